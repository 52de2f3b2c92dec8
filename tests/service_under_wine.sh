#!/usr/bin/env bash
# The host as a Windows service under Wine, end to end with the real listener and the platform's own
# tools: the DLL registered with regsvr32, the service installed with `rfc3164-host service install`
# to run as its own virtual account, started with sc, fed by logger over TCP (LF and octet-counted)
# and UDP, stopped with sc while a sender is mid-stream (every message that sender's connection
# completed is in the output exactly once, in order) with an honest wait hint, its process gone
# after STOPPED; the listener's start failures (address taken,
# class not registered, output not writable) end STOPPED with their exit codes in sc query and an
# event log error; uninstall removes the service and its event source. A second service writes a daily
# file per sender through an --output template in local time with --keep-days: the records land in
# the sender's file of the day, the old file of the template goes at start, another file stays.
# Usage: service_under_wine.sh SOURCE_DIR WORK_DIR BIN_DIR
set -u
src=$1
work=$2
bin=$3
source "$src/tests/wine_test_support.sh"
source "$src/tests/service_test_support.sh"

begin_service_test "$bin/rfc3164-host.exe" "$bin/RFC3164Decoder.dll"
records="$work/out/records.jsonl"

run regsvr32 /s "$(windows_path "$work/bin/RFC3164Decoder.dll")" || fail "regsvr32 /s of the DLL"

# A port with no listener here; the service takes it for TCP and UDP. Another program may still take
# it first, so the start below tries a few.
free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
    echo 45514
}

# --- Install and start; RUNNING means every socket listens and the decoder is created.
port=
for attempt in 1 2 3; do
    port=$(free_port)
    host install --name RfcSyslog --demand-start --progid Orvex.RFC3164Decoder --tcp "127.0.0.1:$port" \
        --udp "127.0.0.1:$port" --output "$(windows_path "$records")" >/dev/null || fail "install RfcSyslog"
    run sc start RfcSyslog >/dev/null
    wait_for_state RfcSyslog RUNNING 60 && break
    echo "RfcSyslog did not start on port $port (exit code $(service_field RfcSyslog SERVICE_EXIT_CODE))" >&2
    host uninstall --name RfcSyslog >/dev/null
    port=
done
if [ -z "$port" ]; then
    fail "RfcSyslog never reached RUNNING"
    finish "The Windows service"
fi
pid=$(service_pid RfcSyslog)
[ -n "$pid" ] || fail "no process runs RfcSyslog"
# It runs as its own virtual account (Wine runs every service as the prefix's user all the same).
run reg query 'HKLM\SYSTEM\CurrentControlSet\Services\RfcSyslog' /v ObjectName | tr -d '\r' |
    grep -qE '^ *ObjectName +REG_SZ +NT SERVICE\\RfcSyslog$' || fail "RfcSyslog does not run as NT SERVICE\\RfcSyslog"

# --- logger while it runs: one message per connection or datagram.
logger --rfc3164 -n 127.0.0.1 -P "$port" -T -p local3.warning -t probe "over tcp" || fail "logger over TCP"
logger --rfc3164 -n 127.0.0.1 -P "$port" -T --octet-count -p local3.warning -t probe "over tcp, counted" ||
    fail "logger over TCP, octet-counted"
logger --rfc3164 -n 127.0.0.1 -P "$port" -d -p local3.warning -t probe "over udp" || fail "logger over UDP"

# --- A start that fails because the address is taken (by the running service): code 2.
# start_fails NAME CODE TEXT INSTALL-ARGUMENTS...: installs NAME, starts it, checks that it ends
# STOPPED with service-specific exit code CODE and an event log error holding TEXT, removes it.
start_fails() {
    local name=$1 code=$2 text=$3
    shift 3
    host install --name "$name" --demand-start "$@" >/dev/null || fail "install $name"
    run sc start "$name" >/dev/null
    wait_for_state "$name" STOPPED 60 || fail "$name did not end STOPPED"
    wait_for_field "$name" WIN32_EXIT_CODE 1066 30 || fail "$name: WIN32_EXIT_CODE is not 1066"
    [ "$(service_field "$name" SERVICE_EXIT_CODE)" = "$code" ] ||
        fail "$name: SERVICE_EXIT_CODE is $(service_field "$name" SERVICE_EXIT_CODE), not $code"
    events_with "err:eventlog" | grep -F "Service $name could not start (service-specific exit code $code)" |
        grep -qF -- "$text" || fail "$name: no event log error with '$text'"
    host uninstall --name "$name" >/dev/null || fail "uninstall $name"
}
start_fails RfcTaken 2 "127.0.0.1:$port" --progid Orvex.RFC3164Decoder --tcp "127.0.0.1:$port" \
    --output "$(windows_path "$work/out/taken.jsonl")"

# --- sc stop while a sender is mid-stream over one TCP connection.
rm -f "$work/fed"
(
    for ((i = 1; i <= 3000; i++)); do
        echo "stream $i"
        # Replaced whole, so that a reader never sees the file empty between truncation and write.
        echo "$i" >"$work/fed.next" && mv "$work/fed.next" "$work/fed"
        sleep 0.01
    done
) | logger --rfc3164 -n 127.0.0.1 -P "$port" -T -p local3.warning -t stream 2>/dev/null &
sender=$!
for _ in $(seq 200); do
    [ "$(cat "$work/fed" 2>/dev/null || echo 0)" -ge 100 ] && break
    sleep 0.1
done
fed=$(cat "$work/fed")
stopping=$(run sc stop RfcSyslog | tr -d '\r')
grep -q "STATE *: 3  STOP_PENDING" <<<"$stopping" || fail "sc stop did not give STOP_PENDING: $stopping"
# The wait hint covers the drain (10 s), the output's time (10 s) and the release of the decoders.
grep -q "WAIT_HINT *: 0x61a8" <<<"$stopping" || fail "STOP_PENDING without a 25 s wait hint: $stopping"
wait_for_state RfcSyslog STOPPED 60 || fail "RfcSyslog did not stop"
[ "$(service_field RfcSyslog WIN32_EXIT_CODE)" = 0 ] || fail "clean stop: WIN32_EXIT_CODE is not 0"
[ "$(service_field RfcSyslog SERVICE_EXIT_CODE)" = 0 ] || fail "clean stop: SERVICE_EXIT_CODE is not 0"
[ -z "$pid" ] || wait_process_gone "$pid" 30 || fail "the process of RfcSyslog is still there after STOPPED"
kill "$sender" 2>/dev/null
wait "$sender" 2>/dev/null

# Every message of the stream up to the last one the connection completed, each once and in order;
# at least those fed to the sender before sc stop was run.
received=$(sed -n 's/.*"message":"stream: stream \([0-9]*\)"}$/\1/p' "$records")
count=$(grep -c . <<<"$received")
[ "$received" = "$(seq "$count")" ] ||
    fail "the stream's records are not 1..$count once each, in order: $(diff <(seq "$count") - <<<"$received" | head -5 | tr '\n' ' ')"
[ "$count" -ge "$fed" ] || fail "only $count of the $fed messages sent before the stop were written"
# A message the sender was still sending when the drain's time ran out may follow, marked truncated.
cut=$(grep '"message":"stream: ' "$records" | grep -c '"truncated":true}$')
[ "$cut" -le 1 ] && [ "$(grep -c '"message":"stream: ' "$records")" -eq "$((count + cut))" ] ||
    fail "a stream record that is not a whole message, nor the last one marked truncated"

# Each logger message once, with the PRI's fields and the decoder's.
for message in "over tcp" "over tcp, counted" "over udp"; do
    [ "$(grep -cF "\"message\":\"probe: $message\"}" "$records")" -eq 1 ] ||
        fail "'$message' is not in the records exactly once"
done
grep -F '"message":"probe: over tcp"}' "$records" |
    grep -qE '^\{"received":"[0-9T:.-]+Z","from":"tcp 127\.0\.0\.1:[0-9]+","pri":156,"facility":19,"severity":4,"timestamp":"[A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8}","hostname":"[^"]+",' ||
    fail "the TCP record has not the expected fields: $(grep -F 'over tcp"' "$records")"
grep -F '"message":"probe: over udp"}' "$records" | grep -qF '"from":"udp 127.0.0.1:' ||
    fail "the UDP record does not come from udp"
events_with "Service RfcSyslog is running: rfc3164-host listen --progid" | grep -qF "listening on tcp 127.0.0.1:$port" ||
    fail "the running event does not carry the addresses"
events_with "Service RfcSyslog stopped." | grep -F "listening on udp 127.0.0.1:$port" | grep -qF "messages: tcp" ||
    fail "the stopped event does not carry the listener's lines and counters"

# --- The listener's other start failures: class not registered (3), output not writable (4).
start_fails RfcNoClass 3 "Orvex.NoSuchDecoder" --progid Orvex.NoSuchDecoder --tcp 127.0.0.1:0 \
    --output "$(windows_path "$work/out/noclass.jsonl")"
start_fails RfcNoOutput 4 "no such folder" --progid Orvex.RFC3164Decoder --tcp 127.0.0.1:0 \
    --output "$(windows_path "$work/no such folder/records.jsonl")"

# --- A daily file per sender: a template in local time, old files deleted at start.
daily="$work/out/daily"
mkdir -p "$daily/127.0.0.1"
echo old >"$daily/127.0.0.1/2020-01-01.jsonl"
echo kept >"$daily/127.0.0.1/notes.txt"
before=$(date +%F)
port=$(free_port)
host install --name RfcDaily --demand-start --progid Orvex.RFC3164Decoder --tcp "127.0.0.1:$port" \
    --udp "127.0.0.1:$port" --output "$(windows_path "$daily")\\{sender}\\{date}.jsonl" --local-time \
    --keep-days 30 >/dev/null || fail "install RfcDaily"
run sc start RfcDaily >/dev/null
if wait_for_state RfcDaily RUNNING 60; then
    logger --rfc3164 -n 127.0.0.1 -P "$port" -T -p local3.warning -t daily "daily over tcp" || fail "logger over TCP"
    logger --rfc3164 -n 127.0.0.1 -P "$port" -d -p local3.warning -t daily "daily over udp" || fail "logger over UDP"
    run sc stop RfcDaily >/dev/null
    wait_for_state RfcDaily STOPPED 60 || fail "RfcDaily did not stop"
    after=$(date +%F)
    [ ! -e "$daily/127.0.0.1/2020-01-01.jsonl" ] || fail "--keep-days left the template's old file"
    [ -e "$daily/127.0.0.1/notes.txt" ] || fail "--keep-days deleted a file of another name"
    # The day's file (or the two days', when midnight came meanwhile).
    day=$(cat "$daily/127.0.0.1/$before.jsonl" 2>/dev/null
        [ "$after" = "$before" ] || cat "$daily/127.0.0.1/$after.jsonl" 2>/dev/null)
    for message in "daily over tcp" "daily over udp"; do
        [ "$(grep -cF "\"message\":\"daily: $message\"}" <<<"$day")" -eq 1 ] ||
            fail "'$message' is not in 127.0.0.1's file of the day exactly once: $(ls -R "$daily")"
    done
    [ "$(find "$daily" -type f | wc -l)" -le 3 ] || fail "files beyond the sender's: $(ls -R "$daily")"
else
    fail "RfcDaily never reached RUNNING (exit code $(service_field RfcDaily SERVICE_EXIT_CODE))"
fi
host uninstall --name RfcDaily >/dev/null || fail "uninstall RfcDaily"

# --- Uninstall: the service and its event source are gone.
said=$(host uninstall --name RfcSyslog 2>&1)
[ "${said//$'\r'/}" = "removed service RfcSyslog" ] || fail "uninstall said: $said"
[ -z "$(service_state RfcSyslog)" ] || fail "RfcSyslog is still there after uninstall"
run reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\RfcSyslog' >/dev/null 2>&1 &&
    fail "the event source RfcSyslog is still there after uninstall"

run regsvr32 /u /s "$(windows_path "$work/bin/RFC3164Decoder.dll")"
finish "The Windows service"
