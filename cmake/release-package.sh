#!/usr/bin/env bash
# Makes the release package for host authors: build/release/RFC3164Decoder-VERSION.zip with
#   README-hosts.txt, include/rfc3164decoder.h, include/rfc3164decoder_i.c, sample/sample_host.cpp
#   (text files with CRLF line ends, as Windows editors and compilers expect),
#   x86/RFC3164Decoder.dll, x86/rfc3164-host.exe, x64/RFC3164Decoder.dll, x64/rfc3164-host.exe (stripped),
# and, beside it, the debug information of each program (x86-RFC3164Decoder.dll.debug, ...), which the
# stripped files name through a debug link. VERSION is the project's (CMakeLists.txt).
# The programs are built as the windows-x86 and windows-x64 presets build them, with debug information
# added (it changes no code), in build/release/x86 and build/release/x64.
# Usage: cmake/release-package.sh          (run .ci/setup first on a fresh machine)
#        cmake/release-package.sh --path   prints the package's path only
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/release
version=$(sed -n 's/^project(RFC3164Decoder VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release-package: no version in CMakeLists.txt" >&2; exit 1; }
zip=$out/RFC3164Decoder-$version.zip
if [ "${1:-}" = --path ]; then
    echo "$zip"
    exit 0
fi
stage=$out/stage
rm -rf "$stage" "$out"/RFC3164Decoder*.zip "$out"/*.debug
mkdir -p "$stage/include" "$stage/sample"

for arch in x86 x64; do
    case $arch in
    x86) preset=windows-x86 tools=i686-w64-mingw32 ;;
    x64) preset=windows-x64 tools=x86_64-w64-mingw32 ;;
    esac
    build=$out/$arch
    # Only the module and the tool: no test libraries needed.
    cmake --preset "$preset" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g >/dev/null
    cmake --build "$build" --target RFC3164Decoder rfc3164-host
    mkdir -p "$stage/$arch"
    for file in RFC3164Decoder.dll rfc3164-host.exe; do
        debug=$out/$arch-$file.debug
        "$tools-objcopy" --only-keep-debug "$build/bin/$file" "$debug"
        "$tools-objcopy" --strip-all --add-gnu-debuglink="$debug" "$build/bin/$file" "$stage/$arch/$file"
    done
done
# crlf SOURCE TARGET: the text with CRLF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf include/README-hosts.txt "$stage/README-hosts.txt"
crlf include/rfc3164decoder.h "$stage/include/rfc3164decoder.h"
crlf include/rfc3164decoder_i.c "$stage/include/rfc3164decoder_i.c"
crlf sample/sample_host.cpp "$stage/sample/sample_host.cpp"
grep -q "version $version" "$stage/README-hosts.txt" ||
    { echo "release-package: README-hosts.txt does not name version $version" >&2; exit 1; }

# Fixed times and order, so that the same sources give the same archive.
find "$stage" -exec touch -d '2000-01-01 00:00:00 UTC' {} +
(cd "$stage" && cmake -E tar cf "$zip" --format=zip --mtime='2000-01-01 00:00:00 UTC' \
    README-hosts.txt include/rfc3164decoder.h include/rfc3164decoder_i.c sample/sample_host.cpp \
    x86/RFC3164Decoder.dll x86/rfc3164-host.exe x64/RFC3164Decoder.dll x64/rfc3164-host.exe)
echo "$zip"
