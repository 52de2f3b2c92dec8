#!/usr/bin/env bash
# Makes the release package for host authors: build/release/RFC3164Decoder.zip with
#   x86/RFC3164Decoder.dll, x86/rfc3164-host.exe, x64/RFC3164Decoder.dll, x64/rfc3164-host.exe (stripped),
#   include/rfc3164decoder.h and README-hosts.txt,
# and, beside it, the debug information of each program (x86-RFC3164Decoder.dll.debug, ...), which the
# stripped files name through a debug link.
# The programs are built as the windows-x86 and windows-x64 presets build them, with debug information
# added (it changes no code), in build/release/x86 and build/release/x64.
# Usage: cmake/release-package.sh   (run .ci/setup first on a fresh machine)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/release
stage=$out/stage
rm -rf "$stage" "$out/RFC3164Decoder.zip" "$out"/*.debug
mkdir -p "$stage/include"

for arch in x86 x64; do
    case $arch in
    x86) preset=windows-x86 tools=i686-w64-mingw32 ;;
    x64) preset=windows-x64 tools=x86_64-w64-mingw32 ;;
    esac
    build=$out/$arch
    cmake --preset "$preset" -B "$build" -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g >/dev/null
    cmake --build "$build" --target RFC3164Decoder rfc3164-host
    mkdir -p "$stage/$arch"
    for file in RFC3164Decoder.dll rfc3164-host.exe; do
        debug=$out/$arch-$file.debug
        "$tools-objcopy" --only-keep-debug "$build/bin/$file" "$debug"
        "$tools-objcopy" --strip-all --add-gnu-debuglink="$debug" "$build/bin/$file" "$stage/$arch/$file"
    done
done
cp include/rfc3164decoder.h "$stage/include/"
cp include/README-hosts.txt "$stage/"

# Fixed times and order, so that the same sources give the same archive.
find "$stage" -exec touch -d '2000-01-01 00:00:00 UTC' {} +
(cd "$stage" && cmake -E tar cf "$out/RFC3164Decoder.zip" --format=zip --mtime='2000-01-01 00:00:00 UTC' \
    README-hosts.txt include/rfc3164decoder.h x86/RFC3164Decoder.dll x86/rfc3164-host.exe \
    x64/RFC3164Decoder.dll x64/rfc3164-host.exe)
echo "$out/RFC3164Decoder.zip"
