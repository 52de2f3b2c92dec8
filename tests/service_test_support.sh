# What the Wine service tests share, beside wine_test_support.sh (source that first). Under Wine a
# service lives only while the prefix's server runs, so the test keeps the server running until
# finish stops it. The service processes write the event log on their standard error (Wine keeps no
# event log), which the test reads from $work/session.log.

# The Wine loader of the test's bitness.
wine_loader() {
    if [ "${RFC_WINE_ARCH:-win32}" = win64 ]; then
        command -v wine64 || echo /usr/lib/wine/wine64
    else
        echo wine
    fi
}

# Starts the prefix's session: a server that stays until it is stopped, and the prefix's services
# (those of automatic start among them) with the event log channel open and their standard error
# added to $work/session.log.
begin_session() {
    (
        export WINEPREFIX="$work/wineprefix" WINEARCH=${RFC_WINE_ARCH:-win32} WINEDLLOVERRIDES="mscoree,mshtml="
        export WINEDEBUG=-all
        wineserver -p </dev/null >/dev/null 2>&1 || exit 1
        WINEDEBUG=-all,+eventlog timeout 120 "$(wine_loader)" cmd /c exit </dev/null >/dev/null 2>>"$work/session.log"
    ) || { echo "cannot start a Wine session in $work/wineprefix" >&2; exit 1; }
}

# Creates the test's fresh prefix and begins its session.
start_service_session() {
    stop_prefix
    rm -rf "$work/wineprefix" "$work/session.log"
    (
        export WINEPREFIX="$work/wineprefix" WINEARCH=${RFC_WINE_ARCH:-win32} WINEDLLOVERRIDES="mscoree,mshtml="
        export WINEDEBUG=-all
        timeout 300 "$(wine_loader)" wineboot -i >/dev/null 2>&1 || exit 1
        timeout 60 wineserver -w
    ) || { echo "cannot create the Wine prefix $work/wineprefix" >&2; exit 1; }
    begin_session
    # The server stays until it is stopped: stop it however the test ends.
    trap stop_prefix EXIT
}

# The state word sc query gives (RUNNING, STOPPED, ...), or nothing when there is no such service.
service_state() {
    run sc query "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: [0-9]*  *\([A-Z_]*\).*/\1/p'
}

# wait_for_state NAME STATE SECONDS: true once the service is in STATE, false after SECONDS.
wait_for_state() {
    local i
    for ((i = 0; i < $3 * 4; i++)); do
        [ "$(service_state "$1")" = "$2" ] && return 0
        sleep 0.25
    done
    return 1
}

# wait_for_field NAME FIELD VALUE SECONDS: true once sc query shows FIELD as VALUE, false after
# SECONDS. A service that just reported STOPPED may show its exit code a moment later.
wait_for_field() {
    local i
    for ((i = 0; i < $4 * 4; i++)); do
        [ "$(service_field "$1" "$2")" = "$3" ] && return 0
        sleep 0.25
    done
    return 1
}

# The value of FIELD (WIN32_EXIT_CODE, SERVICE_EXIT_CODE, WAIT_HINT, ...) in sc query's output.
service_field() {
    run sc query "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *: \([0-9a-fx]*\).*/\1/p"
}

# The Linux process id of the service NAME's program ("... service run --name NAME ..."), if any runs.
service_pid() {
    ps -e -o pid=,stat=,args= | awk -v name="service run --name $1" \
        'index($0, name) && $2 !~ /^Z/ { print $1; exit }'
}

# wait_process_gone PID SECONDS: true once PID has ended (a zombie has ended).
wait_process_gone() {
    local i state
    for ((i = 0; i < $2 * 4; i++)); do
        state=$(ps -o stat= -p "$1" 2>/dev/null)
        [ -z "$state" ] || [[ "$state" == Z* ]] && return 0
        sleep 0.25
    done
    return 1
}

# The event log lines that mention TEXT.
events_with() { grep -F -- "$1" "$work/session.log"; }

# begin_service_test FILE...: a fresh prefix and session, empty $work/bin and $work/out, the FILEs
# copied into $work/bin (the first is the host tool, named rfc3164-host.exe there); sets exe to the
# tool's Windows path, and host runs its service command.
begin_service_test() {
    mkdir -p "$work"
    start_service_session
    rm -rf "$work/bin" "$work/out"
    mkdir -p "$work/bin" "$work/out"
    cp "$1" "$work/bin/rfc3164-host.exe" || exit 1
    shift
    [ $# -eq 0 ] || cp "$@" "$work/bin/" || exit 1
    exe=$(windows_path "$work/bin/rfc3164-host.exe")
}
host() { run "$exe" service "$@"; }
