#!/usr/bin/env bash
# The 32-bit and the 64-bit DLL registered side by side in one fresh 64-bit Wine prefix: each through
# the regsvr32 of its own bitness, each in its own registry view; a 32-bit and a 64-bit client each
# activate their own DLL by ProgID (the module file that each process loaded is checked), the host
# tool of each bitness decodes the sample through the registry, cscript of each bitness runs the
# VBScript client, and unregistering one DLL leaves the other's registration exactly as it was (the
# keys the two views share included) and the other DLL working by ProgID.
# Usage: side_by_side_under_wine.sh SOURCE_DIR WORK_DIR X86_BIN_DIR X64_BIN_DIR
# Exits 77 (skipped) when the 32-bit build is not there.
set -u
src=$1
work=$2
bin32=$3
bin64=$4
source "$src/tests/wine_test_support.sh"

for file in RFC3164Decoder.dll rfc3164-host.exe activation_client.exe; do
    if [ ! -f "$bin32/$file" ]; then
        echo "side by side: no $bin32/$file; build the windows-x86 preset first" >&2
        exit 77
    fi
done

export RFC_WINE_ARCH=win64

clsid='{CF0B2CE2-11D2-4481-A73A-743D944176D4}'
libid='{80BC4D49-E095-4766-A885-2735948D3F4B}'
iid='{B3A496F7-30DF-44E4-BDA3-62F884A78D8A}'
system32='C:\windows\system32'
syswow64='C:\windows\syswow64'

# A fresh prefix, so that nothing from another test is registered in it.
stop_prefix
rm -rf "$work"
mkdir -p "$work/x86" "$work/x64"
cp "$bin32/RFC3164Decoder.dll" "$work/x86/"
cp "$bin64/RFC3164Decoder.dll" "$work/x64/"
module32=$(windows_path "$work/x86/RFC3164Decoder.dll")
module64=$(windows_path "$work/x64/RFC3164Decoder.dll")
expected=$(cat "$src/tests/data/messages.expected.jsonl")
cat >"$work/client.vbs" <<'VBS'
Set decoder = CreateObject("Orvex.RFC3164Decoder")
WScript.Echo TypeName(decoder)
On Error Resume Next
decoder.NoSuchMember
WScript.Echo Err.Number
VBS
script=$(windows_path "$work/client.vbs")

# in_view BITS: the InprocServer32 path of the class in the 32-bit or 64-bit registry view, if any.
in_view() {
    run reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /reg:"$1" 2>/dev/null | tr -d '\r' |
        sed -n 's/^    (Default)    REG_SZ    //p'
}
# library_entry KIND: the module registered for the type library on platform KIND (win32, win64).
library_entry() {
    run reg query "HKCR\\TypeLib\\$libid\\1.0\\409\\$1" /ve 2>/dev/null | tr -d '\r' |
        sed -n 's/^    (Default)    REG_SZ    //p'
}
client() {
    local bin=$bin64
    [ "$1" = 32 ] && bin=$bin32
    run "$bin/activation_client.exe" "$2" 2>&1 | tr -d '\r'
}
# works BITS MODULE: a client of that bitness activates MODULE by ProgID and by class id, decodes the
# sample through the registry, and cscript of that bitness runs the VBScript client.
works() {
    local bits=$1 module=$2 bin folder output
    if [ "$bits" = 32 ]; then bin=$bin32 folder=$syswow64; else bin=$bin64 folder=$system32; fi
    for name in Orvex.RFC3164Decoder Orvex.RFC3164Decoder.1 "$clsid"; do
        output=$(client "$bits" "$name")
        [ "$output" = "$bits-bit client: $module" ] || fail "$bits-bit client of $name printed: $output"
    done
    output=$(run "$bin/rfc3164-host.exe" decode --progid Orvex.RFC3164Decoder "$src/samples/messages.log")
    [ "$output" = "$expected" ] || fail "$bits-bit host tool printed: $output"
    output=$(run "$folder\\cscript.exe" //nologo "$script" 2>&1 | tr -d '\r')
    [ "$output" = $'IRFC3164Decoder\n438' ] || fail "$bits-bit cscript printed: $output"
}
# unregistered BITS KIND: nothing of that bitness is left, neither the class in its view nor the
# library's entry for it, and a client of that bitness activates nothing.
unregistered() {
    [ -z "$(in_view "$1")" ] || fail "the $1-bit view still holds: $(in_view "$1")"
    [ -z "$(library_entry "$2")" ] || fail "the library's $2 entry still holds: $(library_entry "$2")"
    client "$1" "$clsid" | grep -q 'not activated' || fail "a $1-bit client still activates the class"
}
# registration BITS KIND: what the registry holds for a DLL of that bitness: its class key in its view,
# the library's entry for it, the ProgID keys and the interface's key as its view sees them.
registration() {
    for key in "CLSID\\$clsid" "Interface\\$iid"; do
        run reg query "HKCR\\$key" /s /reg:"$1" 2>&1 | tr -d '\r'
    done
    # Both views share these; Wine's reg shows them in the 64-bit view.
    for key in Orvex.RFC3164Decoder Orvex.RFC3164Decoder.1; do
        run reg query "HKCR\\$key" /s 2>&1 | tr -d '\r'
    done
    run reg query "HKCR\\TypeLib\\$libid\\1.0\\409\\$2" /s 2>&1 | tr -d '\r'
}

run "$syswow64\\regsvr32.exe" /s "$module32" || fail "32-bit regsvr32 exited $?"
run "$system32\\regsvr32.exe" /s "$module64" || fail "64-bit regsvr32 exited $?"
[ "$(in_view 32)" = "$module32" ] || fail "32-bit view holds: $(in_view 32)"
[ "$(in_view 64)" = "$module64" ] || fail "64-bit view holds: $(in_view 64)"
[ "$(library_entry win32)" = "$module32" ] || fail "the library's win32 entry holds: $(library_entry win32)"
[ "$(library_entry win64)" = "$module64" ] || fail "the library's win64 entry holds: $(library_entry win64)"
works 32 "$module32"
works 64 "$module64"

# unregister_beside BITS MODULE OTHER_BITS OTHER_MODULE: unregisters the DLL of that bitness, which
# leaves nothing of it and the other's registration exactly as it was, the ProgID keys and interface
# key that both views see included, so the other still works by ProgID.
unregister_beside() {
    local folder=$system32 before
    [ "$1" = 32 ] && folder=$syswow64
    before=$(registration "$3" "win$3")
    run "$folder\\regsvr32.exe" /u /s "$2" || fail "$1-bit regsvr32 /u exited $?"
    unregistered "$1" "win$1"
    [ "$(registration "$3" "win$3")" = "$before" ] ||
        fail "the $1-bit unregistration changed the $3-bit registration: $(diff <(echo "$before") <(registration "$3" "win$3"))"
    works "$3" "$4"
}

unregister_beside 32 "$module32" 64 "$module64"
run "$syswow64\\regsvr32.exe" /s "$module32" || fail "32-bit regsvr32 (again) exited $?"
works 32 "$module32"
unregister_beside 64 "$module64" 32 "$module32"

# The last one out takes the shared keys with it.
run "$syswow64\\regsvr32.exe" /u /s "$module32" || fail "32-bit regsvr32 /u (last) exited $?"
unregistered 32 win32
for name in Orvex.RFC3164Decoder Orvex.RFC3164Decoder.1; do
    run reg query "HKCR\\$name" >/dev/null 2>&1 && fail "HKCR\\$name outlived both unregistrations"
done

finish "side by side"
