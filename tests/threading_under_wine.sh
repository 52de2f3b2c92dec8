#!/usr/bin/env bash
# A multithreaded host against the registered DLL under Wine, in a prefix of its own: creation by
# CoCreateInstance from the multithreaded apartment is refused with E_NOINTERFACE, and both ways out
# the host authors' text gives (an apartment thread of its own; DllGetClassObject of the loaded DLL)
# create a decoder and decode (multithreaded_host.cpp).
# Usage: threading_under_wine.sh SOURCE_DIR WORK_DIR BIN_DIR
set -u
src=$1
work=$2
bin=$3
source "$src/tests/wine_test_support.sh"

mkdir -p "$work"
cp "$bin/RFC3164Decoder.dll" "$work/"
module=$(windows_path "$work/RFC3164Decoder.dll")

run regsvr32 /s "$module" || fail "regsvr32 /s exited $?"
output=$(run "$bin/multithreaded_host.exe" "$module" 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
echo "$output"
[ "$status" -eq 0 ] || fail "multithreaded_host exited $status"
[ "$(grep -c '^ok  ' <<<"$output")" -eq 4 ] || fail "not every case of multithreaded_host passed"
run regsvr32 /u /s "$module" || fail "regsvr32 /u /s exited $?"

finish "multithreaded host"
