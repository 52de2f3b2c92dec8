# The syslog programs that the listener's tests and benchmark talk to: rsyslog (installed by .ci/setup)
# and syslog-ng (its package unpacked by .ci/setup, since the two packages conflict). Each run starts its
# own daemon in the foreground with a private configuration, work folder, pid file and control socket,
# never as the machine's logger. Source it; every function returns non-zero with a message on failure.

syslog_ng_root=${RFC_SYSLOG_NG_ROOT:-/opt/rfc3164-peers/syslog-ng-core}
syslog_ng_modules=$(ls -d "$syslog_ng_root"/usr/lib/syslog-ng/3.*/ 2>/dev/null | head -1)
rsyslogd_program=${RFC_RSYSLOGD:-/usr/sbin/rsyslogd}

# Wire lines as other programs send them: headers of every shape, PRI at its limits, no PRI or an
# invalid one (the whole line then goes to Decode). None begins with a digit (that would be an octet
# count over TCP).
wire_lines() {
    local round rounds=${1:-4} long
    long=$(head -c 3000 /dev/zero | tr '\0' 'y')
    for ((round = 1; round <= rounds; round++)); do
        printf "<34>Oct 11 22:14:15 mymachine su: 'su root' failed for lonvick on /dev/pts/8 #%d\n" "$round"
        printf '<13>Feb  5 01:02:03 host-a app[123]: UTF-8 \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac #%d\n' "$round"
        printf '<0>Dec 31 23:59:59 h0 kernel: PRI zero #%d\n' "$round"
        printf '<191>Jan  1 00:00:00 h191 local7: PRI 191 #%d\n' "$round"
        printf "<165>Aug 24 05:34:00 10.1.2.3 myproc[10]: %%%% It's time to make the do-nuts. #%d\n" "$round"
        printf '<13>no header at all #%d\n' "$round"
        printf '<192>Oct 11 22:14:15 h PRI too large #%d\n' "$round"
        printf '<1000>Oct 11 22:14:15 h four digits #%d\n' "$round"
        printf '<34 Oct 11 22:14:15 h no closing bracket #%d\n' "$round"
        printf 'no PRI Oct 11 22:14:15 h #%d\n' "$round"
        printf '<7>Oct 11 22:14:15 h ill-formed \xff \xc3( bytes #%d\n' "$round"
        printf '<14>Oct 11 22:14:15 h a tab\there #%d\n' "$round"
        printf '<14>Oct 11 22:14:15 h long %s #%d\n' "$long" "$round"
        printf '<14>Oct 11 22:14:15 h trailing blanks #%d   \n' "$round"
    done
}

# rsyslogd's template "sentLine": a message as its traditional forward template sends it, with an LF
# (for a file beside the forward, the ground truth of what went on the wire).
rsyslog_sent_line='template(name="sentLine" type="string"
         string="<%PRI%>%TIMESTAMP% %HOSTNAME% %syslogtag:1:32%%msg:::sp-if-no-1st-sp%%msg%\n")'

# The unpacked syslog-ng finds its libraries, modules and loggen's plugins only when told where they are
# (LD_LIBRARY_PATH, --module-path, SYSLOGNG_PREFIX).

peers_present() {
    local missing=()
    command -v socat >/dev/null || missing+=(socat)
    command -v logger >/dev/null || missing+=(logger)
    [ -x "$rsyslogd_program" ] || missing+=(rsyslogd)
    [ -x "$syslog_ng_root/usr/sbin/syslog-ng" ] || missing+=("$syslog_ng_root/usr/sbin/syslog-ng")
    [ -x "$syslog_ng_root/usr/bin/loggen" ] || missing+=("$syslog_ng_root/usr/bin/loggen")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "missing ${missing[*]}: run .ci/setup" >&2
        return 1
    fi
}

# A loopback port that nothing listens on now (for the daemons, which cannot be given port 0).
free_port() {
    python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.bind(("127.0.0.1", 0))
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
port = s.getsockname()[1]
u.bind(("127.0.0.1", port))
print(port)'
}

# port_bound tcp|udp PORT PID: PID holds a socket listening on (tcp) or bound to (udp) 127.0.0.1:PORT.
port_bound() {
    ss -H -n -p -l "--$1" "sport = :$2" 2>/dev/null | grep -q "pid=$3,"
}

# wait_bound PID tcp:PORT|udp:PORT...: waits (20 s at most) until PID has every socket bound.
wait_bound() {
    local pid=$1 socket tries
    shift
    for socket in "$@"; do
        for ((tries = 0; tries < 200; tries++)); do
            port_bound "${socket%%:*}" "${socket#*:}" "$pid" && break
            kill -0 "$pid" 2>/dev/null || { echo "process $pid ended before binding $socket" >&2; return 1; }
            sleep 0.1
        done
        [ "$tries" -lt 200 ] || { echo "process $pid did not bind $socket within 20 s" >&2; return 1; }
    done
}

# stop_process PID [SIGNAL [CHILD]]: sends SIGNAL (TERM) to PID, waits (60 s at most, then kills PID) for
# CHILD (PID), a child of this shell that ends with it, and sets stopped_status to CHILD's exit status.
stop_process() {
    local pid=$1 signal=${2:-TERM} child=${3:-$1} tries
    kill "-$signal" "$pid" 2>/dev/null
    for ((tries = 0; tries < 600; tries++)); do
        kill -0 "$child" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$child" 2>/dev/null; then
        echo "process $pid did not stop within 60 s; killed" >&2
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$child" 2>/dev/null
    stopped_status=$?
}

# start_rsyslogd DIR SOCKET...: runs rsyslogd in the foreground on DIR/rsyslog.conf (written by the
# caller; the work folder is DIR/work), output on DIR/rsyslogd.log; sets rsyslogd_pid once every
# SOCKET (tcp:PORT, udp:PORT) is bound.
start_rsyslogd() {
    local dir=$1
    shift
    mkdir -p "$dir/work"
    "$rsyslogd_program" -n -f "$dir/rsyslog.conf" -i "$dir/rsyslogd.pid" >"$dir/rsyslogd.log" 2>&1 &
    rsyslogd_pid=$!
    wait_bound "$rsyslogd_pid" "$@" || { stop_process "$rsyslogd_pid"; cat "$dir/rsyslogd.log" >&2; return 1; }
}

# start_syslog_ng DIR SOCKET...: the same for syslog-ng with DIR/syslog-ng.conf; sets syslog_ng_pid.
start_syslog_ng() {
    local dir=$1
    shift
    # A plain command, so that $! is syslog-ng itself.
    env LD_LIBRARY_PATH="$syslog_ng_root/usr/lib/syslog-ng" SYSLOGNG_PREFIX="$syslog_ng_root/usr" \
        "$syslog_ng_root/usr/sbin/syslog-ng" -F -e --no-caps -f "$dir/syslog-ng.conf" \
        --module-path="$syslog_ng_modules" --persist-file="$dir/syslog-ng.persist" \
        --pidfile="$dir/syslog-ng.pid" --control="$dir/syslog-ng.ctl" >"$dir/syslog-ng.log" 2>&1 &
    syslog_ng_pid=$!
    wait_bound "$syslog_ng_pid" "$@" || { stop_process "$syslog_ng_pid"; cat "$dir/syslog-ng.log" >&2; return 1; }
}

# loggen SECONDS ARGS...: syslog-ng's load generator, stopped after SECONDS.
loggen() {
    local seconds=$1
    shift
    timeout "$seconds" env LD_LIBRARY_PATH="$syslog_ng_root/usr/lib/syslog-ng" SYSLOGNG_PREFIX="$syslog_ng_root/usr" \
        "$syslog_ng_root/usr/bin/loggen" "$@"
}
