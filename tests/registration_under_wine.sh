#!/usr/bin/env bash
# Self-registration of the real DLL under Wine, with the platform's own tools, in a prefix of its own:
# regsvr32 registers it, reg query finds every key and value, VBScript and JScript clients run by
# cscript and a compiled client (the host tool) activate it through the registry, regsvr32 /u removes
# it (twice), and HKEY_CLASSES_ROOT is then byte for byte as it was before.
# Usage: registration_under_wine.sh SOURCE_DIR WORK_DIR BIN_DIR
set -u
src=$1
work=$2
bin=$3
source "$src/tests/wine_test_support.sh"

clsid='{CF0B2CE2-11D2-4481-A73A-743D944176D4}'
libid='{80BC4D49-E095-4766-A885-2735948D3F4B}'
iid='{B3A496F7-30DF-44E4-BDA3-62F884A78D8A}'

mkdir -p "$work"
# The module in a folder whose name holds an apostrophe and a space.
folder="$work/it's a folder"
rm -rf "$folder"
mkdir -p "$folder"
cp "$bin/RFC3164Decoder.dll" "$folder/"
module=$(windows_path "$folder/RFC3164Decoder.dll")
module_folder=$(windows_path "$folder/")

# Wine's script host registers its own type library on its first run; let it do so before the
# registry is taken as it was.
echo 'WScript.Quit 0' >"$work/nothing.vbs"
run cscript //nologo "$(windows_path "$work/nothing.vbs")" >/dev/null 2>&1

run reg export HKCR "$(windows_path "$work/before.reg")" /y >/dev/null || fail "reg export before registration"

run regsvr32 /s "$module"
status=$?
[ "$status" -eq 0 ] || fail "regsvr32 /s exited $status"

# expect KEY NAME DATA: the value NAME ("" for the default value) of KEY holds the string DATA;
# with no DATA, the key only has to exist.
expect() {
    local key=$1 name=$2 output
    if [ $# -lt 3 ]; then
        run reg query "$key" >/dev/null 2>&1 || fail "no key $key"
        return
    fi
    if [ -z "$name" ]; then
        output=$(run reg query "$key" /ve 2>&1 | tr -d '\r')
        name='(Default)'
    else
        output=$(run reg query "$key" /v "$name" 2>&1 | tr -d '\r')
    fi
    if ! grep -qxF "    $name    REG_SZ    $3" <<<"$output"; then
        fail "$key [$name] is not \"$3\": $output"
    fi
}

expect 'HKCR\Orvex.RFC3164Decoder.1' '' 'RFC3164Decoder Class'
expect 'HKCR\Orvex.RFC3164Decoder.1\CLSID' '' "$clsid"
expect 'HKCR\Orvex.RFC3164Decoder' '' 'RFC3164Decoder Class'
expect 'HKCR\Orvex.RFC3164Decoder\CLSID' '' "$clsid"
expect 'HKCR\Orvex.RFC3164Decoder\CurVer' '' 'Orvex.RFC3164Decoder.1'
expect "HKCR\\CLSID\\$clsid" '' 'RFC3164Decoder Class'
expect "HKCR\\CLSID\\$clsid\\ProgID" '' 'Orvex.RFC3164Decoder.1'
expect "HKCR\\CLSID\\$clsid\\VersionIndependentProgID" '' 'Orvex.RFC3164Decoder'
expect "HKCR\\CLSID\\$clsid\\Programmable" ''
expect "HKCR\\CLSID\\$clsid\\InprocServer32" '' "$module"
expect "HKCR\\CLSID\\$clsid\\InprocServer32" 'ThreadingModel' 'Apartment'
expect "HKCR\\CLSID\\$clsid\\TypeLib" '' "$libid"
# What RegisterTypeLib writes for the library and its dual interface.
expect "HKCR\\TypeLib\\$libid\\1.0" '' 'RFC3164Decoder 1.0 Type Library'
# The platform key of the library is its system kind, which is the prefix's bitness here.
expect "HKCR\\TypeLib\\$libid\\1.0\\409\\${RFC_WINE_ARCH:-win32}" '' "$module"
expect "HKCR\\TypeLib\\$libid\\1.0\\HELPDIR" '' "$module_folder"
expect "HKCR\\TypeLib\\$libid\\1.0\\FLAGS" '' '8'
expect "HKCR\\Interface\\$iid" '' 'IRFC3164Decoder'
expect "HKCR\\Interface\\$iid\\ProxyStubClsid" '' '{00020424-0000-0000-C000-000000000046}'
expect "HKCR\\Interface\\$iid\\ProxyStubClsid32" '' '{00020424-0000-0000-C000-000000000046}'
expect "HKCR\\Interface\\$iid\\TypeLib" '' "$libid"
expect "HKCR\\Interface\\$iid\\TypeLib" 'Version' '1.0'

# Script clients, through the registry.
cat >"$work/client.vbs" <<'EOF'
Set decoder = CreateObject("Orvex.RFC3164Decoder")
WScript.Echo TypeName(decoder)
On Error Resume Next
decoder.NoSuchMember
WScript.Echo Err.Number
EOF
cat >"$work/client.js" <<'EOF'
var decoder = new ActiveXObject("Orvex.RFC3164Decoder.1");
WScript.Echo(typeof decoder);
EOF
output=$(run cscript //nologo "$(windows_path "$work/client.vbs")" 2>&1 | tr -d '\r')
[ "$output" = $'IRFC3164Decoder\n438' ] || fail "VBScript client printed: $output"
output=$(run cscript //nologo "$(windows_path "$work/client.js")" 2>&1 | tr -d '\r')
[ "$output" = 'object' ] || fail "JScript client printed: $output"

# A compiled client: CLSIDFromProgID and CoCreateInstance, then decoding.
output=$(run "$bin/rfc3164-host.exe" decode --progid Orvex.RFC3164Decoder "$src/samples/messages.log")
status=$?
[ "$status" -eq 0 ] || fail "rfc3164-host --progid exited $status"
[ "$output" = "$(cat "$src/tests/data/messages.expected.jsonl")" ] || fail "rfc3164-host --progid printed: $output"

for pass in 1 2; do
    run regsvr32 /u /s "$module"
    status=$?
    [ "$status" -eq 0 ] || fail "regsvr32 /u /s (pass $pass) exited $status"
done

run reg export HKCR "$(windows_path "$work/after.reg")" /y >/dev/null || fail "reg export after unregistration"
cmp -s "$work/before.reg" "$work/after.reg" ||
    fail "HKEY_CLASSES_ROOT differs after unregistration: $(diff <(iconv -f UTF-16 -t UTF-8 "$work/before.reg") \
        <(iconv -f UTF-16 -t UTF-8 "$work/after.reg") | head -40)"

finish "registration"
