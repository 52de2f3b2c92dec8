#!/usr/bin/env bash
# The network listener against the receivers users run today, in one run on one payload (run by hand,
# never by ctest). Receivers: `rfc3164-host listen` natively (build/native), the Windows tool under Wine
# activating the class through the registry (build/windows-x86, or build/windows-x64 with --wine64,
# registered in that build's prefix),
# syslog-ng (network source, JSON file destination) and rsyslog (imtcp/imudp, JSON template to omfile),
# each writing one JSON record per message with the received time, the sender, PRI, facility,
# severity, timestamp, host name and message; for RFC 5424 also the version, app name, process id,
# message id and the structured data as an object (rsyslog: its default parser chain, then
# mmpstrucdata for the structured data; syslog-ng: flags(syslog-protocol), the SDATA name-value
# pairs as an object). Two payloads of N wire lines each, LF framing: RFC 3164, and RFC 5424 with
# structured data (--payloads chooses). Runs, each on a receiver started for it:
#   tcp x1   the payload over one connection from socat;
#   tcp x4   the same lines cut in 4, over 4 connections at once;
#   udp      the first M lines as datagrams, as fast as the sender can;
# and with --transports holding tls (not by default), over TLS to the same receivers with the same
# certificates (tests/make_test_certificates.sh's listener certificate, no client certificate asked):
#   tls x1   the payload over one TLS connection from socat's openssl address;
#   tls x4   the 4 parts over 4 TLS connections at once;
# our listener with --tls, rsyslog's imtcp with the ossl stream driver (anonymous authentication),
# syslog-ng's network source with transport("tls"), the floor socat's OPENSSL-LISTEN. The cipher each
# negotiated, as the sender saw it, is given below the table.
# Reports messages/s from the first byte sent to the last record written while the receiver runs,
# records lost (missing once it has stopped), records written only at the stop, the receiver's peak
# resident memory (VmHWM) and the ratios of our listener to the others.
# The floor beside them: socat receiving the same connections and writing their bytes to the file.
# Each run is repeated (--repeat R, 3 by default; round by round, every receiver in each round) on a
# receiver started for it, after it has been idle for 2 seconds (Wine starts its own services beside
# the first program); the table gives the median rate and the worst loss and memory of the repeats.
# Wine's server is kept running for the whole benchmark, so that its services start once.
# Usage: bench/listen_bench.sh [--messages N] [--udp-messages M] [--receivers "floor native wine syslog-ng rsyslog"]
#                              [--payloads "rfc3164 rfc5424"] [--transports "tcp udp tls"] [--wine64]
#                              [--listener-option ARG]... [--repeat R] [--work DIR]
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
messages=1000000
udp_messages=200000
receivers="floor native wine syslog-ng rsyslog"
payloads="rfc3164 rfc5424"
transports="tcp udp"
repeat=3
work=$src/build/listen-bench
wine_dir=$src/build/windows-x86
listener_options=()
while [ $# -gt 0 ]; do
    case "$1" in
    --wine64)
        wine_dir=$src/build/windows-x64
        export RFC_WINE_ARCH=win64
        shift
        continue
        ;;
    --listener-option) listener_options+=("$2") ;;
    --messages) messages=$2 ;;
    --udp-messages) udp_messages=$2 ;;
    --receivers) receivers=$2 ;;
    --payloads) payloads=$2 ;;
    --transports) transports=$2 ;;
    --repeat) repeat=$2 ;;
    --work) work=$2 ;;
    *)
        echo "usage: $0 [--messages N] [--udp-messages M] [--receivers LIST] [--payloads LIST]" \
            "[--transports LIST] [--wine64]" \
            "[--listener-option ARG]... [--repeat R] [--work DIR]" >&2
        exit 2
        ;;
    esac
    shift 2
done
source "$src/tests/syslog_peers.sh"
source "$src/tests/listener_process.sh"
peers_present || exit 1
measure=$src/bench/listen_bench_measure.py
udp_buffer=4194304

mkdir -p "$work"
certs=$work/certs
if [[ " $transports " == *" tls "* ]]; then
    bash "$src/tests/make_test_certificates.sh" "$certs" || { echo "cannot make the certificates" >&2; exit 1; }
fi
for form in $payloads; do
    payload=$work/payload-$form.txt
    if [ ! -f "$payload.4" ] || [ "$(cat "$payload.count" 2>/dev/null)" != "$messages" ]; then
        echo "making the $form payload: $messages wire lines" >&2
        python3 "$measure" payload "$payload" "$messages" 4 "$form" && echo "$messages" >"$payload.count" || exit 1
    fi
    echo "$form payload: $messages lines, $(($(stat -c %s "$payload") / 1000000)) MB; UDP: $udp_messages datagrams" >&2
done

# start_receiver NAME DIR FORM [tls]: starts it with its records in DIR/records.jsonl, reading the
# payload's format; sets receiver_pid (the process to measure), tcp_port and udp_port. With tls, its
# stream socket takes TLS instead of plain TCP (tcp_port is then that socket's).
start_receiver() {
    local name=$1 dir=$2 form=$3 tls=${4:-} flags= fields stream
    records=$dir/records.jsonl
    case "$name" in
    native | wine)
        listener_kind=$name
        if [ "$name" = wine ]; then listener_tool=$wine_dir/bin/rfc3164-host.exe; else
            listener_tool=$src/build/native/bin/rfc3164-host; fi
        stream=(--tcp 127.0.0.1:0)
        [ -z "$tls" ] || stream=(--tls 127.0.0.1:0 --tls-cert "$(listener_path "$certs/server.pem")"
            --tls-key "$(listener_path "$certs/server.key")")
        start_listener "$dir" "${stream[@]}" --udp 127.0.0.1:0 --udp-buffer "$udp_buffer" "${listener_options[@]}" \
            --output "$(listener_path "$records")" || return 1
        receiver_pid=$listener_pid
        tcp_port=$listener_tcp
        [ -z "$tls" ] || tcp_port=$listener_tls
        udp_port=$listener_udp
        ;;
    syslog-ng)
        tcp_port=$(free_port)
        udp_port=$(free_port)
        fields='timestamp=\"$S_MONTH_ABBREV $S_DAY $S_HOUR:$S_MIN:$S_SEC\" hostname=$HOST message=$MSGHDR$MSG'
        stream='transport("tcp")'
        [ -z "$tls" ] || stream="transport(\"tls\") tls(key-file(\"$certs/server.key\") cert-file(\"$certs/server.pem\") peer-verify(optional-untrusted))"
        if [ "$form" = rfc5424 ]; then
            flags=" flags(syslog-protocol)"
            fields='version=int(1) timestamp=$S_ISODATE hostname=$HOST app_name=$PROGRAM procid=$PID msgid=$MSGID --key .SDATA.* --rekey .SDATA.* --shift 7 --add-prefix structured_data. message=$MSG'
        fi
        cat >"$dir/syslog-ng.conf" <<EOF
@version: 3.38
options { threaded(yes); use-dns(no); use-fqdn(no); keep-hostname(yes); chain-hostnames(no); stats-freq(0);
          frac-digits(6); log-fifo-size(200000); };
source s_net {
    network(ip("127.0.0.1") port($tcp_port) $stream max-connections(16) log-iw-size(160000) flags(no-multi-line)$flags);
    network(ip("127.0.0.1") port($udp_port) transport("udp") so-rcvbuf($udp_buffer)$flags);
};
destination d_records {
    file("$records" template("\$(format-json received=\$R_ISODATE from=\$SOURCEIP pri=int(\$PRI) facility=int(\$FACILITY_NUM) severity=int(\$SEVERITY_NUM) $fields)\n"));
};
log { source(s_net); destination(d_records); };
EOF
        start_syslog_ng "$dir" "tcp:$tcp_port" "udp:$udp_port" || return 1
        receiver_pid=$syslog_ng_pid
        ;;
    floor)
        # No receiver at all: socat writes the bytes it is sent to the file (TCP and TLS only).
        tcp_port=$(free_port)
        udp_port=
        stream=TCP-LISTEN:$tcp_port,bind=127.0.0.1,reuseaddr,fork
        [ -z "$tls" ] || stream=OPENSSL-LISTEN:$tcp_port,bind=127.0.0.1,reuseaddr,fork,cert=$certs/server.pem,key=$certs/server.key,verify=0
        socat -u -b 262144 "$stream" "OPEN:$records,creat,append" &
        receiver_pid=$!
        wait_bound "$receiver_pid" "tcp:$tcp_port" || return 1
        ;;
    rsyslog)
        tcp_port=$(free_port)
        udp_port=$(free_port)
        # The header by the default parser chain; the structured data as an object by mmpstrucdata.
        fields='\"timestamp\":\"%timereported:::date-rfc3164,json%\",\"hostname\":\"%hostname:::json%\",\"message\":\"%syslogtag:::json%%msg:::json%\"'
        local structure= driver= files=
        if [ -n "$tls" ]; then
            driver=' StreamDriver.Name="ossl" StreamDriver.Mode="1" StreamDriver.AuthMode="anon"'
            files=" DefaultNetstreamDriverCAFile=\"$certs/ca.pem\" DefaultNetstreamDriverCertFile=\"$certs/server.pem\" DefaultNetstreamDriverKeyFile=\"$certs/server.key\""
        fi
        if [ "$form" = rfc5424 ]; then
            fields='\"version\":%protocol-version%,\"timestamp\":\"%timereported:::date-rfc3339,json%\",\"hostname\":\"%hostname:::json%\",\"app_name\":\"%app-name:::json%\",\"procid\":\"%procid:::json%\",\"msgid\":\"%msgid:::json%\",\"structured_data\":%$!rfc5424-sd%,\"message\":\"%msg:::json%\"'
            structure='module(load="mmpstrucdata")
action(type="mmpstrucdata" sd_name.lowercase="off")'
        fi
        cat >"$dir/rsyslog.conf" <<EOF
global(workDirectory="$dir/work" maxMessageSize="64k" net.enableDNS="off"$files)
module(load="imtcp"$driver)
module(load="imudp")
input(type="imtcp" address="127.0.0.1" port="$tcp_port")
input(type="imudp" address="127.0.0.1" port="$udp_port" rcvbufSize="$udp_buffer")
template(name="records" type="string" string="{\"received\":\"%timegenerated:::date-rfc3339%\",\"from\":\"%inputname% %fromhost-ip%\",\"pri\":%pri%,\"facility\":%syslogfacility%,\"severity\":%syslogseverity%,$fields}\n")
$structure
action(type="omfile" file="$records" template="records" asyncWriting="on" ioBufferSize="256k" flushInterval="1")
EOF
        start_rsyslogd "$dir" "tcp:$tcp_port" "udp:$udp_port" || return 1
        receiver_pid=$rsyslogd_pid
        ;;
    esac
}

stop_receiver() {
    case "$1" in
    native | wine)
        stop_listener
        [ "$listener_status" -eq 0 ] || echo "$1: the listener exited $listener_status" >&2
        ;;
    syslog-ng) stop_process "$syslog_ng_pid" ;;
    floor) stop_process "$receiver_pid" ;;
    rsyslog) stop_process "$rsyslogd_pid" ;;
    esac
}

end_all() {
    local pid
    for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null; done
    [ -z "${wine_server_kept:-}" ] || WINEPREFIX=$wine_dir/wineprefix wineserver -k 2>/dev/null
}
trap end_all EXIT

if [[ " $receivers " == *" wine "* ]]; then
    register_under_wine "$wine_dir/bin/RFC3164Decoder.dll" || { echo "regsvr32 /s failed" >&2; exit 1; }
    # The server and the services it starts stay until the end (stopped by end_all).
    WINEPREFIX=$wine_dir/wineprefix wineserver -p && wine_server_kept=1
fi

declare -A rate lost late memory rates cipher
runs=
for transport in $transports; do
    case "$transport" in
    tcp) runs="$runs tcp1 tcp4" ;;
    udp) runs="$runs udp" ;;
    tls) runs="$runs tls1 tls4" ;;
    esac
done
# The rounds go outside: each round runs every receiver once, so that the machine's slower and faster
# minutes (a shared host's) fall on all receivers alike and not on whichever ran then.
for form in $payloads; do
    payload=$work/payload-$form.txt
    for ((round = 1; round <= repeat; round++)); do
        for receiver in $receivers; do
            for run in $runs; do
                [ "$receiver/$run" != floor/udp ] || continue
                dir=$work/$form-$receiver-$run
                rm -rf "$dir"
                mkdir -p "$dir"
                if ! start_receiver "$receiver" "$dir" "$form" "$([[ $run == tls* ]] && echo tls)"; then
                    echo "$receiver: did not start" >&2
                    continue
                fi
                sleep 2
                case "$run" in
                tcp1) expected=$messages result=$(python3 "$measure" tcp "$records" "$tcp_port" "$messages" "$payload") ;;
                tcp4) expected=$messages result=$(python3 "$measure" tcp "$records" "$tcp_port" "$messages" "$payload".[1-4]) ;;
                udp) expected=$udp_messages result=$(python3 "$measure" udp "$records" "$udp_port" "$udp_messages" "$payload") ;;
                tls1) expected=$messages result=$(python3 "$measure" tls "$records" "$tcp_port" "$messages" "$payload") ;;
                tls4) expected=$messages result=$(python3 "$measure" tls "$records" "$tcp_port" "$messages" "$payload".[1-4]) ;;
                esac
                [[ $result != *cipher=* ]] || cipher[$form,$receiver,$run]=${result##*cipher=}
                peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$receiver_pid/status" 2>/dev/null)
                stop_receiver "$receiver"
                seconds=${result#seconds=}
                seconds=${seconds%% *}
                got=${result##*records=}
                got=${got%% *}
                # Records that only the stop wrote (held back while the receiver idled) count as late, not lost.
                final=$(wc -l <"$records" 2>/dev/null || echo 0)
                one_rate=$(awk -v n="$got" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }')
                one_memory=$(awk -v k="${peak:-0}" 'BEGIN { printf "%.1f", k / 1024 }')
                key=$form,$receiver,$run
                rates[$key]="${rates[$key]:-} $one_rate"
                lost[$key]=$(( (expected - final) > ${lost[$key]:-0} ? expected - final : ${lost[$key]:-0} ))
                late[$key]=$(( (final - got) > ${late[$key]:-0} ? final - got : ${late[$key]:-0} ))
                memory[$key]=$(printf '%s\n%s\n' "$one_memory" "${memory[$key]:-0}" | sort -g | tail -1)
                printf '%-8s %-10s %-5s %8s s %9s records  %9s msg/s  lost %7s  late %7s  peak %7s MiB\n' "$form" \
                    "$receiver" "$run" "$seconds" "$got" "$one_rate" "$((expected - final))" "$((final - got))" \
                    "$one_memory" >&2
            done
        done
    done
done
# The median of each run's repeats.
for key in "${!rates[@]}"; do
    rate[$key]=$(printf '%s\n' ${rates[$key]} | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
done

echo
echo "| payload | receiver | run | messages/s (median of $repeat) | lost (worst) | written only at the stop (worst) | peak RSS (MiB, largest) |"
echo "|---|---|---|---|---|---|---|"
for form in $payloads; do
    for receiver in $receivers; do
        for run in $runs; do
            key=$form,$receiver,$run
            [ -n "${rate[$key]:-}" ] || continue
            echo "| $form | $receiver | $run | ${rate[$key]} | ${lost[$key]} | ${late[$key]} | ${memory[$key]} |"
        done
    done
done
echo
ratio() {
    [ -n "${rate[$1,$2,$4]:-}" ] && [ -n "${rate[$1,$3,$4]:-}" ] || return 0
    awk -v a="${rate[$1,$2,$4]}" -v b="${rate[$1,$3,$4]}" -v l="$1: $2 / $3, $4" 'BEGIN { if (b > 0) printf "%s: %.2f\n", l, a / b }'
}
for form in $payloads; do
    for run in tcp1 tcp4 tls1 tls4; do
        ratio "$form" native floor "$run"
        ratio "$form" native rsyslog "$run"
        ratio "$form" native syslog-ng "$run"
        ratio "$form" wine rsyslog "$run"
        ratio "$form" wine syslog-ng "$run"
    done
done
if [ -n "${cipher[*]:-}" ]; then
    echo
    echo "TLS: the cipher each receiver negotiated, as the sender saw it:"
    for key in "${!cipher[@]}"; do echo "  ${key//,/ }: ${cipher[$key]}"; done | sort
fi
