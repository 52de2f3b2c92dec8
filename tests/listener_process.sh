# `rfc3164-host listen` as a process, driven only by its command line, for the tests with real senders
# and the benchmark. Source it after tests/syslog_peers.sh, and set:
#   src            the source folder
#   listener_kind  native (build/native's tool, the shared object beside it) or wine (the Windows tool
#                  under Wine, the class activated by ProgID: register it first with register_under_wine)
#   listener_tool  the tool's path
#   wine_dir       for wine: the folder of the private prefix (cmake/wine-run.sh's BUILD_DIR)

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
