#!/usr/bin/env bash
# The service frame under Wine's service manager, over a stand-in listener that receives nothing:
# our install and uninstall beside the platform's sc and reg; START_PENDING -> RUNNING once the
# listener is ready; sc stop -> STOP_PENDING with a wait hint -> STOPPED with exit code 0 after the
# listener's clean stop, and the process gone; a service of automatic start started by the next
# session; the exit codes of a failure while running and of refused listen options in sc query, with
# their event log messages; what install and uninstall refuse. The listener's own start failures are
# tested with the real listener in service_under_wine.sh.
# Usage: service_frame_under_wine.sh SOURCE_DIR WORK_DIR PROGRAM
set -u
src=$1
work=$2
program=$3
source "$src/tests/wine_test_support.sh"
source "$src/tests/service_test_support.sh"

begin_service_test "$program"
eventlog='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'
services='HKLM\SYSTEM\CurrentControlSet\Services'

# reg_value KEY NAME: the data of a registry value, or nothing.
reg_value() {
    run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# --- Install, start, stop, with a relative --output made absolute.
output="$work/out/records.txt"
said=$(cd "$work/out" && host install --name RfcFrame --demand-start --output records.txt --tcp 127.0.0.1:1 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "install exited $status: $said"
grep -q "^installed service RfcFrame (demand start): " <<<"$said" || fail "install said: $said"
image=$(reg_value "$services\\RfcFrame" ImagePath)
expected_image="\"$exe\" service run --name RfcFrame --output $(windows_path "$work/out/records.txt") --tcp 127.0.0.1:1"
[ "$image" = "$expected_image" ] || fail "ImagePath is '$image', not '$expected_image'"
[ "$(reg_value "$services\\RfcFrame" Start)" = 0x3 ] || fail "RfcFrame is not a demand start service"
[ "$(reg_value "$eventlog\\RfcFrame" EventMessageFile)" = "$exe" ] || fail "no event source RfcFrame for $exe"
[ "$(reg_value "$eventlog\\RfcFrame" TypesSupported)" = 0x7 ] || fail "event source types are not 7"
[ "$(service_state RfcFrame)" = STOPPED ] || fail "RfcFrame is not STOPPED after install"

said=$(host install --name RfcFrame --output x.txt 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "install of a taken name exited $status"
grep -q "a service named RfcFrame already exists" <<<"$said" || fail "install of a taken name said: $said"

run sc start RfcFrame >/dev/null
wait_for_state RfcFrame RUNNING 60 || fail "RfcFrame did not reach RUNNING: $(run sc query RfcFrame)"
[ "$(cat "$output" 2>/dev/null)" = ready ] || fail "the listener was not ready when RUNNING"
pid=$(service_pid RfcFrame)
[ -n "$pid" ] || fail "no process runs RfcFrame"
stopping=$(run sc stop RfcFrame | tr -d '\r')
grep -q "STATE *: 3  STOP_PENDING" <<<"$stopping" || fail "sc stop did not give STOP_PENDING: $stopping"
grep -q "WAIT_HINT *: 0x7530" <<<"$stopping" || fail "STOP_PENDING without a 30 s wait hint: $stopping"
wait_for_state RfcFrame STOPPED 60 || fail "RfcFrame did not stop"
[ "$(service_field RfcFrame WIN32_EXIT_CODE)" = 0 ] || fail "clean stop: WIN32_EXIT_CODE is not 0"
[ "$(service_field RfcFrame SERVICE_EXIT_CODE)" = 0 ] || fail "clean stop: SERVICE_EXIT_CODE is not 0"
[ "$(printf 'ready\nstopped')" = "$(cat "$output")" ] || fail "the listener did not stop cleanly: $(cat "$output")"
[ -z "$pid" ] || wait_process_gone "$pid" 30 || fail "the process of RfcFrame is still there after STOPPED"
events_with "Service RfcFrame is running: rfc3164-host listen --output" | grep -qF "listening on tcp 127.0.0.1:1" ||
    fail "no running event for RfcFrame with the listener's addresses"
events_with "Service RfcFrame stopped." | grep -F "listening on tcp 127.0.0.1:1" | grep -qF "received 0 messages" ||
    fail "the stopped event does not carry what the listener said"

# --- Uninstall stops a running service, then removes it and its event source.
run sc start RfcFrame >/dev/null
wait_for_state RfcFrame RUNNING 60 || fail "RfcFrame did not start again"
said=$(host uninstall --name RfcFrame 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "uninstall exited $status: $said"
[ "${said//$'\r'/}" = "removed service RfcFrame" ] || fail "uninstall said: $said"
[ "$(tail -n 1 "$output")" = stopped ] || fail "uninstall did not stop the service cleanly"
[ -z "$(service_state RfcFrame)" ] || fail "RfcFrame is still there after uninstall"
run reg query "$eventlog\\RfcFrame" >/dev/null 2>&1 && fail "the event source RfcFrame is still there"

# --- Automatic start is the default: the next session (the machine's next start) starts it.
host install --name RfcAuto --output "$(windows_path "$work/out/auto.txt")" >/dev/null || fail "install RfcAuto"
[ "$(reg_value "$services\\RfcAuto" Start)" = 0x2 ] || fail "RfcAuto is not an automatic start service"
[ "$(service_state RfcAuto)" = STOPPED ] || fail "RfcAuto started before the next session"
stop_prefix
begin_session
wait_for_state RfcAuto RUNNING 60 || fail "RfcAuto did not start with the session"
[ "$(cat "$work/out/auto.txt" 2>/dev/null)" = ready ] || fail "RfcAuto's listener is not ready"
host uninstall --name RfcAuto >/dev/null || fail "uninstall RfcAuto"
[ "$(tail -n 1 "$work/out/auto.txt")" = stopped ] || fail "uninstall did not stop RfcAuto cleanly"

# --- Failures (the listener's own ones are in service_under_wine.sh, with the real listener).
# A failure after RUNNING: code 5, and the event says it failed rather than could not start.
host install --name RfcLate --demand-start --output "$(windows_path "$output")" --stand-in-fail runtime >/dev/null
run sc start RfcLate >/dev/null
wait_for_state RfcLate STOPPED 60 || fail "RfcLate did not end STOPPED"
sleep 0.5
[ "$(service_field RfcLate SERVICE_EXIT_CODE)" = 5 ] || fail "a failure while running is not code 5"
events_with "Service RfcLate failed (service-specific exit code 5)" | grep -qF "cannot write the output" ||
    fail "no event log error for the failure while running"
host uninstall --name RfcLate >/dev/null || fail "uninstall RfcLate"

# A service created with sc whose listen options are refused: code 1.
run sc create RfcBad binPath= "$exe service run --name RfcBad --output x --bogus" >/dev/null
run sc start RfcBad >/dev/null
wait_for_state RfcBad STOPPED 60 || fail "RfcBad did not end STOPPED"
sleep 0.5
[ "$(service_field RfcBad SERVICE_EXIT_CODE)" = 1 ] || fail "refused listen options are not code 1"
run sc delete RfcBad >/dev/null

# --- What install and uninstall refuse.
# refused STATUS MESSAGE ARGUMENTS...
refused() {
    local expected=$1 message=$2 said status
    shift 2
    said=$(host "$@" 2>&1)
    status=$?
    [ "$status" -eq "$expected" ] || fail "service $* exited $status, not $expected"
    grep -qF -- "$message" <<<"$said" || fail "service $* said: $said"
}
refused 1 "there is no service named RfcNobody" uninstall --name RfcNobody
refused 2 "service install needs --output FILE" install --name RfcX --tcp 127.0.0.1:1
refused 2 "unknown option '--bogus'" install --name RfcX --output x --bogus
[ -z "$(service_state RfcX)" ] || fail "a refused install left service RfcX"
run sc create RfcForeign binPath= "C:\\windows\\system32\\cmd.exe /c exit" >/dev/null
refused 1 "service RfcForeign was not installed by rfc3164-host; it is left as it is" uninstall --name RfcForeign
[ "$(service_state RfcForeign)" = STOPPED ] || fail "uninstall touched a service it did not install"
run sc delete RfcForeign >/dev/null

finish "The service frame"
