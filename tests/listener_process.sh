# `rfc3164-host listen` as a process, driven only by its command line, for the tests with real senders
# and the benchmark. Source it after tests/syslog_peers.sh, and set:
#   src            the source folder
#   listener_kind  native (build/native's tool, the shared object beside it) or wine (the Windows tool
#                  under Wine, the class activated by ProgID: register it first with register_under_wine)
#   listener_tool  the tool's path
#   wine_dir       for wine: the folder of the private prefix (cmake/wine-run.sh's BUILD_DIR)
# (use_listener_tool sets the last two.)

# fail TEXT: a check that failed, said on standard error and counted in failures.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# end_all: whatever way a test ends, nothing it started keeps running: its own background processes,
# and under Wine the programs of its own prefix (in work). Set as the EXIT trap by use_listener_tool.
end_all() {
    local pid
    for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null; done
    if [ "$listener_kind" = wine ]; then WINEPREFIX="$work/wineprefix" timeout 60 wineserver -k 2>/dev/null; fi
}

# use_listener_tool BIN_DIR: the tool of BIN_DIR in listener_tool; under Wine the prefix is in work
# (made there), the DLL registered in it. Exits the test when it cannot register.
use_listener_tool() {
    trap end_all EXIT
    if [ "$listener_kind" = wine ]; then
        listener_tool=$1/rfc3164-host.exe
        wine_dir=$work
        register_under_wine "$1/RFC3164Decoder.dll" || { echo "regsvr32 /s failed" >&2; exit 1; }
    else
        listener_tool=$1/rfc3164-host
    fi
}

# register_under_wine DLL: regsvr32 /s of the module in wine_dir's prefix.
register_under_wine() {
    "$src/cmake/wine-run.sh" "$wine_dir" regsvr32 /s "$(printf 'Z:%s' "${1//\//\\}")"
}

# A file name as the listener takes it: under Wine the root of this file system is drive Z:.
listener_path() {
    if [ "$listener_kind" = wine ]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}

# decode_command: the same tool's decode command, as an array in decode_command (reads standard input).
set_decode_command() {
    if [ "$listener_kind" = wine ]; then
        decode_command=("$src/cmake/wine-run.sh" "$wine_dir" "$listener_tool" decode --progid Orvex.RFC3164Decoder)
    else
        decode_command=("$listener_tool" decode)
    fi
}

# start_listener DIR ARGS...: runs `listen ARGS` with standard error in DIR/listener.err, waits (60 s at
# most) for one "listening on" line per --tcp/--udp, and sets listener_runner (this shell's child),
# listener_pid (the process that runs the program: to stop, or to measure),
# listener_tcp, listener_udp and listener_tls (the port of the first socket of each transport).
start_listener() {
    local dir=$1 sockets=0 argument tries lines
    shift
    for argument in "$@"; do
        case "$argument" in --tcp | --udp | --tls) sockets=$((sockets + 1)) ;; esac
    done
    local attempt status
    for attempt in 1 2 3; do
        : >"$dir/listener.err"
        if [ "$listener_kind" = wine ]; then
            RFC_WINE_TIMEOUT=900 "$src/cmake/wine-run.sh" "$wine_dir" "$listener_tool" listen \
                --progid Orvex.RFC3164Decoder "$@" </dev/null 2>"$dir/listener.err" &
        else
            "$listener_tool" listen "$@" </dev/null 2>"$dir/listener.err" &
        fi
        listener_runner=$!
        listener_pid=$listener_runner
        listener_tcp=
        listener_udp=
        lines=0
        for ((tries = 0; tries < 600; tries++)); do
            lines=$(tr -d '\r' <"$dir/listener.err" | grep -c '^listening on ')
            [ "$lines" -ge "$sockets" ] && break
            kill -0 "$listener_runner" 2>/dev/null || break
            sleep 0.1
        done
        [ "$lines" -ge "$sockets" ] && break
        # Wine may end a program before it runs a line of it (its server going away as the program
        # starts): the program then said nothing at all, and is started again. A listener that said
        # why it could not start is taken at its word.
        if [ "$listener_kind" != wine ] || [ -s "$dir/listener.err" ] || kill -0 "$listener_runner" 2>/dev/null; then
            break
        fi
        wait "$listener_runner"
        status=$?
        echo "(Wine ended the listener before it said anything, status $status; started again)" >&2
    done
    if [ "$lines" -lt "$sockets" ]; then
        echo "the listener did not report its $sockets socket(s):" >&2
        cat "$dir/listener.err" >&2
        return 1
    fi
    listener_tcp=$(tr -d '\r' <"$dir/listener.err" | sed -n 's/^listening on tcp .*:\([0-9]*\)$/\1/p' | head -1)
    listener_udp=$(tr -d '\r' <"$dir/listener.err" | sed -n 's/^listening on udp .*:\([0-9]*\)$/\1/p' | head -1)
    listener_tls=$(tr -d '\r' <"$dir/listener.err" | sed -n 's/^listening on tls .*:\([0-9]*\)$/\1/p' | head -1)
    if [ "$listener_kind" = wine ]; then
        # The Windows process is the child of wine-run.sh's timeout; the stop goes to it.
        listener_pid=$(windows_process "$listener_runner")
    fi
}

# windows_process PID: the process that runs the Windows program that wine-run.sh (PID) started.
windows_process() {
    local runner=$1 limiter
    limiter=$(pgrep -P "$runner" -x timeout | head -1)
    pgrep -P "$limiter" | head -1
}

# stop_listener: the clean stop (SIGTERM natively; under Wine SIGINT, which Wine hands to the program as
# Ctrl+C), then waits (60 s at most, then kills it) and sets listener_status to the exit status.
stop_listener() {
    if [ "$listener_kind" = wine ]; then
        stop_process "$listener_pid" INT "$listener_runner"
    else
        stop_process "$listener_pid" TERM
    fi
    listener_status=$stopped_status
}

# wait_records FILE COUNT: waits (60 s at most) until FILE holds COUNT records; false if it does not.
wait_records() {
    local file=$1 count=$2 tries
    for ((tries = 0; tries < 600; tries++)); do
        [ -f "$file" ] && [ "$(wc -l <"$file")" -ge "$count" ] && return 0
        sleep 0.1
    done
    return 1
}

# sends_are_recorded TRANSPORT COUNTERS CHECK-OPTION... -- SENDER ARGS...: with the listener of
# $name started in $dir, runs SENDER (it fills $dir/sent.txt, and sets connections when it sends the
# whole of it over each of several), waits for the records, stops the listener, and holds its counter
# line to the regular expression COUNTERS ({count} standing for the messages sent) and the records to
# what was sent (listen_records_check.py with the CHECK-OPTIONs).
sends_are_recorded() {
    local transport=$1 counters=$2 began count
    shift 2
    local check=()
    while [ "$1" != -- ]; do
        check+=("$1")
        shift
    done
    shift
    began=$(date +%s)
    connections=1
    "$@"
    count=$(($(wc -l <"$dir/sent.txt" 2>/dev/null || echo 0) * connections))
    [ "$count" -gt 0 ] || fail "$name: nothing was sent"
    wait_records "$dir/records.jsonl" "$count" ||
        fail "$name: $(wc -l <"$dir/records.jsonl" 2>/dev/null || echo 0) of $count records within 60 s"
    stop_listener
    [ "$listener_status" -eq 0 ] || fail "$name: the listener exited $listener_status: $(cat "$dir/listener.err")"
    counters=${counters//\{count\}/$count}
    tr -d '\r' <"$dir/listener.err" | grep -qE "$counters" ||
        fail "$name: the counters do not match '$counters': $(cat "$dir/listener.err")"
    touch "$dir/records.jsonl"
    timeout 600 python3 "$src/tests/listen_records_check.py" --sent "$dir/sent.txt" --records "$dir/records.jsonl" \
        --transport "$transport" "${check[@]}" --connections "$((connections > 1 ? connections : 0))" \
        --after "$((began - 1))" -- "${decode_command[@]}" || fail "$name: records differ"
    echo "$name: done"
}

# rsyslogd_relays INPUT: starts rsyslogd on $dir/rsyslog.conf (written by the caller: a plain TCP input
# on port INPUT whose ruleset writes each message to sent.txt and forwards it to the listener), sends
# it $dir/input.txt, and stops it once the sent lines and then the listener's records are all in.
rsyslogd_relays() {
    local count
    start_rsyslogd "$dir" "tcp:$1" || { fail "$name: rsyslogd did not start"; return; }
    count=$(wc -l <"$dir/input.txt")
    timeout 60 socat -u "OPEN:$dir/input.txt" "TCP:127.0.0.1:$1" || fail "$name: socat failed"
    wait_records "$dir/sent.txt" "$count" || fail "$name: rsyslogd wrote $(wc -l <"$dir/sent.txt") of $count"
    # The listener's records come next; rsyslogd stops once they are in.
    wait_records "$dir/records.jsonl" "$count"
    stop_process "$rsyslogd_pid"
}
