#!/usr/bin/env bash
# The service frame under Wine's service manager, over a stand-in listener that receives nothing:
# our install and uninstall beside the platform's sc and reg; the account the service runs as, its
# failure actions and preshutdown time, the output folder's access, the warning about a program
# folder that everyone may change, and the event source rule; START_PENDING -> RUNNING once the
# listener is ready; sc stop -> STOP_PENDING with a wait hint -> STOPPED with exit code 0 after the
# listener's clean stop, and the process gone; a check point that moves while the stop makes progress
# and stands still while it hangs, and a hung stop ended with its own exit code; a service of
# automatic start started by the next session; the exit codes of a failure while running and of
# refused listen options in sc query, with their event log messages; the output's messages while it
# runs as event log warnings; what install and uninstall refuse. The listener's own start failures
# are tested with the real listener in service_under_wine.sh.
# Usage: service_frame_under_wine.sh SOURCE_DIR WORK_DIR PROGRAM PROBE
set -u
src=$1
work=$2
program=$3
probe_program=$4
source "$src/tests/wine_test_support.sh"
source "$src/tests/service_test_support.sh"

begin_service_test "$program"
cp "$probe_program" "$work/service_probe.exe" || exit 1
# probe config NAME | probe acl PATH: what the system reads back (see service_stand_in/service_probe.cpp).
probe() { run "$(windows_path "$work/service_probe.exe")" "$@" | tr -d '\r'; }
eventlog='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'
services='HKLM\SYSTEM\CurrentControlSet\Services'

# refused STATUS MESSAGE ARGUMENTS...
refused() {
    local expected=$1 message=$2 said status
    shift 2
    said=$(host "$@" 2>&1)
    status=$?
    [ "$status" -eq "$expected" ] || fail "service $* exited $status, not $expected"
    grep -qF -- "$message" <<<"$said" || fail "service $* said: $said"
}

# reg_value KEY NAME: the data of a registry value, or nothing.
reg_value() {
    run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# --- Install, start, stop, with a relative --output made absolute.
output="$work/out/records.txt"
out_folder=$(windows_path "$work/out")
said=$(cd "$work/out" && host install --name RfcFrame --demand-start --output records.txt --tcp 127.0.0.1:1 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "install exited $status: $said"
grep -qF 'installed service RfcFrame (demand start, account NT SERVICE\RfcFrame): ' <<<"$said" ||
    fail "install said: $said"
image=$(reg_value "$services\\RfcFrame" ImagePath)
expected_image="\"$exe\" service run --name RfcFrame --output $(windows_path "$work/out/records.txt") --tcp 127.0.0.1:1"
[ "$image" = "$expected_image" ] || fail "ImagePath is '$image', not '$expected_image'"
[ "$(reg_value "$services\\RfcFrame" Start)" = 0x3 ] || fail "RfcFrame is not a demand start service"
[ "$(reg_value "$eventlog\\RfcFrame" EventMessageFile)" = "$exe" ] || fail "no event source RfcFrame for $exe"
[ "$(reg_value "$eventlog\\RfcFrame" TypesSupported)" = 0x7 ] || fail "event source types are not 7"
[ "$(service_state RfcFrame)" = STOPPED ] || fail "RfcFrame is not STOPPED after install"

# Its own virtual account, the failure actions and the time it has at shutdown, as the system reads
# them back (what sc qc and sc qfailure show on Windows).
config=$(probe config RfcFrame)
grep -qxF 'account: NT SERVICE\RfcFrame' <<<"$config" || fail "RfcFrame's account: $config"
grep -qxF 'preshutdown timeout: 30000 ms' <<<"$config" || fail "RfcFrame's preshutdown time: $config"
if grep -q '^failure actions: cannot be read' <<<"$config"; then
    echo "NOTE: Wine keeps no failure actions: $(grep '^failure actions' <<<"$config")"
else
    grep -qxF 'failure actions: reset after 86400 s; restart after 60000 ms; restart after 60000 ms; restart after 60000 ms' \
        <<<"$config" || fail "RfcFrame's failure actions: $config"
    grep -qxF 'stop with an error is a failure: yes' <<<"$config" || fail "RfcFrame's failure flag: $config"
fi
# The output folder's access: given, or why not said in words with the folder (Wine finds no SID for
# a virtual account: LookupAccountName does not know NT SERVICE\NAME).
grep -F "$out_folder" <<<"$said" | grep -qE "may read and write|rfc3164-host: warning: .*give NT SERVICE.RfcFrame read and write access" ||
    fail "install said nothing of the output folder's access: $said"
# The program's folder is not open to everyone here: no warning about it.
grep -q "can change the program's files" <<<"$said" && fail "a warning about the program's folder: $said"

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
grep -q "WAIT_HINT *: 0x61a8" <<<"$stopping" || fail "STOP_PENDING without a 25 s wait hint: $stopping"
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
wait_for_field RfcLate SERVICE_EXIT_CODE 5 30 || fail "a failure while running is not code 5"
events_with "Service RfcLate failed (service-specific exit code 5)" | grep -qF "cannot write the output" ||
    fail "no event log error for the failure while running"
host uninstall --name RfcLate >/dev/null || fail "uninstall RfcLate"

# --- The stop's check point moves only while the stop makes progress.
# checkpoint NAME: the check point sc query shows, in decimal.
checkpoint() { printf '%d' "$(service_field "$1" CHECKPOINT)"; }
# A stop that makes progress until the test lets it end: the check point moves on.
slow="$work/out/slow.txt"
host install --name RfcSlow --demand-start --output "$(windows_path "$slow")" --stand-in-stop slow >/dev/null ||
    fail "install RfcSlow"
run sc start RfcSlow >/dev/null
wait_for_state RfcSlow RUNNING 60 || fail "RfcSlow did not reach RUNNING"
run sc stop RfcSlow >/dev/null
first=$(checkpoint RfcSlow)
moved=
for _ in $(seq 120); do
    [ "$(service_state RfcSlow)" = STOP_PENDING ] || break
    [ "$(checkpoint RfcSlow)" -gt "$first" ] && moved=yes && break
    sleep 0.5
done
[ -n "$moved" ] || fail "the check point of a stop that makes progress did not move from $first"
touch "$slow.release"
wait_for_state RfcSlow STOPPED 60 || fail "RfcSlow did not stop once released"
[ "$(service_field RfcSlow SERVICE_EXIT_CODE)" = 0 ] || fail "RfcSlow's stop is not clean"
host uninstall --name RfcSlow >/dev/null || fail "uninstall RfcSlow"

# A stop that hangs: the check point stands still (the service manager sees the hang once the wait
# hint has passed), and after 60 s the service ends its process with code 6 and says why.
hang="$work/out/hang.txt"
host install --name RfcHang --demand-start --output "$(windows_path "$hang")" --stand-in-stop hang >/dev/null ||
    fail "install RfcHang"
run sc start RfcHang >/dev/null
wait_for_state RfcHang RUNNING 60 || fail "RfcHang did not reach RUNNING"
pid=$(service_pid RfcHang)
run sc stop RfcHang >/dev/null
first=$(checkpoint RfcHang)
sleep 3
[ "$(service_state RfcHang)" = STOP_PENDING ] || fail "RfcHang is not STOP_PENDING while its stop hangs"
[ "$(checkpoint RfcHang)" = "$first" ] || fail "the check point of a hung stop moved from $first to $(checkpoint RfcHang)"
wait_for_state RfcHang STOPPED 180 || fail "RfcHang's hung stop was never ended"
wait_for_field RfcHang WIN32_EXIT_CODE 1066 30 || fail "RfcHang: WIN32_EXIT_CODE is not 1066"
[ "$(service_field RfcHang SERVICE_EXIT_CODE)" = 6 ] || fail "a hung stop is not code 6"
[ -z "$pid" ] || wait_process_gone "$pid" 30 || fail "the process of RfcHang is still there after STOPPED"
events_with "Service RfcHang did not stop within 60 s (service-specific exit code 6)" |
    grep -qF "listening on tcp 127.0.0.1:1" || fail "no event log error for the hung stop, with what the listener said"
host uninstall --name RfcHang >/dev/null || fail "uninstall RfcHang"

# --- Other accounts, by their usual names.
# account_of NAME: the account the system has for the service.
account_of() { probe config "$1" | sed -n 's/^account: //p'; }
said=$(host install --name RfcLocal --demand-start --account LocalService --output "$(windows_path "$output")" 2>&1) ||
    fail "install RfcLocal: $said"
[ "$(account_of RfcLocal)" = 'NT AUTHORITY\LocalService' ] || fail "RfcLocal's account is $(account_of RfcLocal)"
acl=$(probe acl "$out_folder")
if grep -qF "NT AUTHORITY\LocalService may read and write $out_folder" <<<"$said"; then
    grep -qF '(A;OINP;0x12019f;;;LS)' <<<"$acl" || fail "the output folder's access list has no entry for LocalService: $acl"
else
    # Wine keeps no access lists on files: the entry is written, and install says it was not kept.
    grep -qF "rfc3164-host: warning: the access list of $out_folder did not keep the entry for NT AUTHORITY\LocalService" \
        <<<"$said" || fail "install RfcLocal said nothing of the output folder's access: $said"
    echo "NOTE: the output folder's access list under Wine: $acl"
fi
run sc start RfcLocal >/dev/null
wait_for_state RfcLocal RUNNING 60 || fail "RfcLocal did not reach RUNNING"
said=$(host uninstall --name RfcLocal 2>&1) || fail "uninstall RfcLocal: $said"
grep -qF '(A;OINP;0x12019f;;;LS)' <<<"$(probe acl "$out_folder")" &&
    fail "the output folder's entry for LocalService is still there after uninstall"
[ "$acl" = "$(probe acl "$out_folder")" ] || grep -qF "removed NT AUTHORITY\LocalService's access to $out_folder" <<<"$said" ||
    fail "uninstall RfcLocal did not say it removed the entry: $said"

said=$(host install --name RfcSystem --demand-start --account 'NT AUTHORITY\SYSTEM' --output "$(windows_path "$output")" 2>&1) ||
    fail "install RfcSystem: $said"
said=${said//$'\r'/}
[ "$(account_of RfcSystem)" = LocalSystem ] || fail "RfcSystem's account is $(account_of RfcSystem)"
# SYSTEM may already write there: nothing is added, so nothing is removed.
grep -qxF "LocalSystem may already read and write $out_folder" <<<"$said" || fail "install RfcSystem said: $said"
said=$(host uninstall --name RfcSystem 2>&1)
[ "${said//$'\r'/}" = "removed service RfcSystem" ] || fail "uninstall RfcSystem said: $said"

refused 1 "cannot find the account .\\nobody-here: " install --name RfcNobody --account '.\nobody-here' \
    --output "$(windows_path "$output")"
[ -z "$(service_state RfcNobody)" ] || fail "an install with an unknown account left service RfcNobody"

# --- An event source that another application owns is refused, and left alone.
run reg add "$eventlog\\RfcOther" /v EventMessageFile /t REG_EXPAND_SZ /d '%SystemRoot%\system32\other.dll' /f >/dev/null
refused 1 "the Application log's event source RfcOther belongs to C:\\windows\\system32\\other.dll; choose another --name" \
    install --name RfcOther --output "$(windows_path "$output")"
[ -z "$(service_state RfcOther)" ] || fail "a refused install left service RfcOther"
[ "$(reg_value "$eventlog\\RfcOther" EventMessageFile)" = '%SystemRoot%\system32\other.dll' ] ||
    fail "a refused install changed another application's event source"
run reg add "$eventlog\\RfcNoFile" /v TypesSupported /t REG_DWORD /d 7 /f >/dev/null
refused 1 "the Application log's event source RfcNoFile belongs to another application" \
    install --name RfcNoFile --output "$(windows_path "$output")"
# One that became another's after install stays at uninstall.
host install --name RfcShared --demand-start --output "$(windows_path "$output")" >/dev/null 2>&1 || fail "install RfcShared"
run reg add "$eventlog\\RfcShared" /v EventMessageFile /t REG_EXPAND_SZ /d 'C:\other\app.exe' /f >/dev/null
said=$(host uninstall --name RfcShared 2>&1)
[ "${said//$'\r'/}" = "$(printf '%s\n%s' "left the Application log's event source RfcShared: it belongs to C:\other\app.exe" \
    "removed service RfcShared")" ] || fail "uninstall RfcShared said: $said"
[ "$(reg_value "$eventlog\\RfcShared" EventMessageFile)" = 'C:\other\app.exe' ] ||
    fail "uninstall removed another application's event source"
for source in RfcOther RfcNoFile RfcShared; do
    run reg delete "$eventlog\\$source" /f >/dev/null
done

# --- A program folder that everyone may change: install warns, in words, and installs.
chmod o+w "$work/bin"
said=$(host install --name RfcOpen --demand-start --output "$(windows_path "$output")" 2>&1) || fail "install RfcOpen: $said"
chmod o-w "$work/bin"
grep -qF "rfc3164-host: warning: users who are not administrators can change the program's files, and through them run their code as NT SERVICE\RfcOpen:" \
    <<<"$said" || fail "no warning about a program folder that everyone may change: $said"
grep -qF "  $(windows_path "$work/bin"): Everyone may add files, delete its files" <<<"$said" ||
    fail "the warning does not say who may do what: $said"
[ -n "$(service_state RfcOpen)" ] || fail "RfcOpen was not installed after the warning"
host uninstall --name RfcOpen >/dev/null || fail "uninstall RfcOpen"

# An output that fails while the service runs and takes writes again: each message is an event (a
# warning) as it comes, and the service runs on.
host install --name RfcNotice --demand-start --output "$(windows_path "$work/out/notice.txt")" \
    --stand-in-fail notice >/dev/null 2>&1 || fail "install RfcNotice"
run sc start RfcNotice >/dev/null
wait_for_state RfcNotice RUNNING 60 || fail "RfcNotice did not reach RUNNING"
for _ in $(seq 120); do
    events_with "Service RfcNotice: the output takes writes again" >/dev/null && break
    sleep 0.25
done
events_with "warn:eventlog" | grep -qF "Service RfcNotice: cannot write the output: stand-in; records are kept" ||
    fail "no event log warning for the output's failure while running"
events_with "warn:eventlog" | grep -qF "Service RfcNotice: the output takes writes again" ||
    fail "no event log warning for the output taking writes again"
[ "$(service_state RfcNotice)" = RUNNING ] || fail "RfcNotice did not run on after the output's messages"
host uninstall --name RfcNotice >/dev/null || fail "uninstall RfcNotice"

# A service created with sc whose listen options are refused: code 1.
run sc create RfcBad binPath= "$exe service run --name RfcBad --output x --bogus" >/dev/null
run sc start RfcBad >/dev/null
wait_for_state RfcBad STOPPED 60 || fail "RfcBad did not end STOPPED"
wait_for_field RfcBad SERVICE_EXIT_CODE 1 30 ||
    fail "refused listen options are not code 1: $(run sc query RfcBad | tr -d "\r" | tr -s " " | tr "\n" " ")"
run sc delete RfcBad >/dev/null

# --- What install and uninstall refuse.
refused 1 "there is no service named RfcNobody" uninstall --name RfcNobody
refused 2 "service install needs --output FILE" install --name RfcX --tcp 127.0.0.1:1
refused 2 "unknown option '--bogus'" install --name RfcX --output x --bogus
[ -z "$(service_state RfcX)" ] || fail "a refused install left service RfcX"
run sc create RfcForeign binPath= "C:\\windows\\system32\\cmd.exe /c exit" >/dev/null
refused 1 "service RfcForeign was not installed by rfc3164-host; it is left as it is" uninstall --name RfcForeign
[ "$(service_state RfcForeign)" = STOPPED ] || fail "uninstall touched a service it did not install"
run sc delete RfcForeign >/dev/null

finish "The service frame"
