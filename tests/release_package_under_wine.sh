#!/usr/bin/env bash
# The release package as a host author receives it: the ZIP, named with the version, holds exactly
# the files it should; its text files have CRLF line ends; the programs in it carry no debug
# sections and name their debug files (which lie beside the ZIP) and say the ZIP's version; the
# sample host compiles for both bitnesses with only the package's files and the compiler; and
# unpacked into a fresh 64-bit Wine prefix both DLLs register from there (each through the regsvr32
# of its bitness), the host tool and the sample host of each bitness decode through the registry,
# and both unregister.
# Usage: release_package_under_wine.sh SOURCE_DIR ZIP WORK_DIR
set -u
src=$1
zip=$2
work=$3
source "$src/tests/wine_test_support.sh"

export RFC_WINE_ARCH=win64

stop_prefix
rm -rf "$work"
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"

version=$(basename "$zip" .zip)
version=${version#RFC3164Decoder-}
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the package's name $(basename "$zip") carries no version"

texts="README-hosts.txt include/rfc3164decoder.h include/rfc3164decoder_i.c sample/sample_host.cpp"
listing=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
[ "$listing" = "./README-hosts.txt ./include/rfc3164decoder.h ./include/rfc3164decoder_i.c \
./sample/sample_host.cpp ./x64/RFC3164Decoder.dll ./x64/rfc3164-host.exe ./x86/RFC3164Decoder.dll \
./x86/rfc3164-host.exe " ] || fail "the package holds: $listing"
for file in $texts; do
    # Every line, the last included, ends with CR LF.
    [ "$(tr -cd '\n' <"$work/unpacked/$file" | wc -c)" -gt 0 ] || fail "$file has no lines"
    grep -qv $'\r$' "$work/unpacked/$file" && fail "$file has a line without CR LF"
    [ "$(tail -c 2 "$work/unpacked/$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$file does not end with CR LF"
done
grep -q "version $version" "$work/unpacked/README-hosts.txt" || fail "README-hosts.txt does not name version $version"
# The package ships the host tool: its text tells how to listen and how to run it as a service.
for topic in "rfc3164-host.exe listen" "rfc3164-host.exe service install" "service uninstall" "SERVICE_EXIT_CODE" \
    "--keep-days"; do
    grep -qF -- "$topic" "$work/unpacked/README-hosts.txt" || fail "README-hosts.txt says nothing of $topic"
done

for arch in x86 x64; do
    case $arch in
    x86) tools=i686-w64-mingw32 format=pei-i386 ;;
    x64) tools=x86_64-w64-mingw32 format=pei-x86-64 ;;
    esac
    for file in RFC3164Decoder.dll rfc3164-host.exe; do
        program=$work/unpacked/$arch/$file
        headers=$("$tools-objdump" -h "$program")
        grep -q "file format $format" <<<"$headers" || fail "$arch/$file is not $format"
        grep -q ' \.debug_' <<<"$headers" && fail "$arch/$file still has debug sections"
        link=$("$tools-objcopy" --dump-section .gnu_debuglink=/dev/stdout "$program" 2>/dev/null | tr -d '\0' | head -c 200)
        [[ "$link" == "$arch-$file.debug"* ]] || fail "$arch/$file names the debug file '$link'"
        [ -s "$(dirname "$zip")/$arch-$file.debug" ] || fail "no $arch-$file.debug beside the package"
    done
done
# Unwind data only where the system uses it: the x64 DLL's .pdata/.xdata, no DWARF tables in either.
for arch in x86 x64; do
    headers=$(x86_64-w64-mingw32-objdump -h "$work/unpacked/$arch/RFC3164Decoder.dll")
    grep -q ' \.eh_frame' <<<"$headers" && fail "$arch/RFC3164Decoder.dll carries DWARF unwind tables"
done
grep -q ' \.pdata' <<<"$(x86_64-w64-mingw32-objdump -h "$work/unpacked/x64/RFC3164Decoder.dll")" ||
    fail "x64/RFC3164Decoder.dll has no .pdata"
grep -q ' \.debug_info' <<<"$(x86_64-w64-mingw32-objdump -h "$(dirname "$zip")/x64-RFC3164Decoder.dll.debug")" ||
    fail "x64-RFC3164Decoder.dll.debug holds no debug information"

# The sample host, compiled as its own comment says with only the package's files (run from sample/),
# once for each bitness; warnings are errors here.
for arch in x86 x64; do
    case $arch in
    x86) compiler=i686-w64-mingw32-g++ ;;
    x64) compiler=x86_64-w64-mingw32-g++ ;;
    esac
    (cd "$work/unpacked/sample" && $compiler -Wall -Wextra -Werror -I../include sample_host.cpp \
        ../include/rfc3164decoder_i.c -o "../$arch/sample_host.exe" -static -lole32 -loleaut32 -luuid) ||
        fail "the sample host does not compile for $arch"
done

line='Oct 11 22:14:15 gate01 link down'
expected='{"line":1,"timestamp":"Oct 11 22:14:15","hostname":"gate01","message":"link down"}'
sample_expected='Oct 11 22:14:15 gate01 link down
  timestamp Oct 11 22:14:15
  hostname  gate01
  message   link down
Jan  5 03:04:05 mail02 queue flushed
  timestamp Jan  5 03:04:05
  hostname  mail02
  message   queue flushed
<13>Oct 11 22:14:15 gate01 up'
# regsvr32_of ARCH [OPTIONS]: the unpacked DLL of ARCH through the regsvr32 of its bitness.
regsvr32_of() {
    local folder='C:\windows\system32'
    [ "$1" = x86 ] && folder='C:\windows\syswow64'
    run "$folder\\regsvr32.exe" "${@:2}" "$(windows_path "$work/unpacked/$1/RFC3164Decoder.dll")"
}
for arch in x86 x64; do
    output=$(run "$work/unpacked/$arch/rfc3164-host.exe" --version | tr -d '\r')
    [ "$output" = "rfc3164-host $version" ] || fail "$arch/rfc3164-host.exe --version printed: $output"
done
for arch in x86 x64; do
    regsvr32_of $arch /s || fail "$arch regsvr32 exited $?"
done
for arch in x86 x64; do
    output=$(printf '%s\n' "$line" | run "$work/unpacked/$arch/rfc3164-host.exe" decode --progid Orvex.RFC3164Decoder)
    [ "$output" = "$expected" ] || fail "$arch host tool printed: $output"
    output=$(run "$work/unpacked/$arch/sample_host.exe" | tr -d '\r')
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || fail "$arch sample host exited $status"
    [ "$output" = "$sample_expected" ] || fail "$arch sample host printed: $output"
done
for arch in x86 x64; do
    regsvr32_of $arch /u /s || fail "$arch regsvr32 /u exited $?"
done

finish "release package"
