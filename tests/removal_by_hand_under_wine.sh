#!/usr/bin/env bash
# The host authors' text on removing a registration whose DLL file is already gone, followed as an
# administrator would, under Wine in a prefix of its own: the DLL is registered and its file
# deleted; regsvr32 /u then fails and the keys stay; the reg delete commands of README-hosts.txt
# (the case where no DLL of the other bitness stays registered) leave HKEY_CLASSES_ROOT as it was
# before the registration.
# Usage: removal_by_hand_under_wine.sh SOURCE_DIR WORK_DIR BIN_DIR
set -u
src=$1
work=$2
bin=$3
source "$src/tests/wine_test_support.sh"

stop_prefix
rm -rf "$work"
mkdir -p "$work"
cp "$bin/RFC3164Decoder.dll" "$work/"
module=$(windows_path "$work/RFC3164Decoder.dll")

# The text's commands, one per line, for the 64-bit DLL; a 32-bit prefix has one view and no /reg:.
commands=$(sed -n '/When no DLL of the other bitness stays registered/,/^  [^ ]/p' "$src/include/README-hosts.txt" |
    grep '^    reg delete ')
[ "$(wc -l <<<"$commands")" -ge 5 ] || fail "README-hosts.txt gives no reg delete commands: $commands"
if [ "${RFC_WINE_ARCH:-win32}" = win32 ]; then
    commands=$(sed 's| /reg:[0-9]*$||' <<<"$commands" | sort -u)
fi

run reg export HKCR "$(windows_path "$work/before.reg")" /y >/dev/null || fail "reg export before registration"
run regsvr32 /s "$module" || fail "regsvr32 /s exited $?"
rm "$work/RFC3164Decoder.dll"
run regsvr32 /u /s "$module" && fail "regsvr32 /u of a missing file succeeded"
run reg query 'HKCR\Orvex.RFC3164Decoder' >/dev/null 2>&1 || fail "the keys went with the file"

while read -r line; do
    eval "arguments=(${line#    })"
    # A key that is not there (the interface key of the other view) is reported and changes nothing.
    run "${arguments[@]}" >/dev/null 2>&1
done <<<"$commands"

run reg export HKCR "$(windows_path "$work/after.reg")" /y >/dev/null || fail "reg export after removal"
cmp -s "$work/before.reg" "$work/after.reg" ||
    fail "HKEY_CLASSES_ROOT differs after removal by hand: $(diff <(iconv -f UTF-16 -t UTF-8 "$work/before.reg") \
        <(iconv -f UTF-16 -t UTF-8 "$work/after.reg") | head -40)"

finish "removal by hand"
