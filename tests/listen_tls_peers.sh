#!/usr/bin/env bash
# Real TLS senders against `rfc3164-host listen --tls` over loopback, each beside a listener of its own,
# with certificates made for the run (make_test_certificates.sh): rsyslogd forwarding with its ossl
# and gtls stream drivers, with a client certificate (the listener asking for one with --tls-ca and
# --tls-peer) and without (a listener without --tls-ca), octet-counted and LF-framed; syslog-ng's
# network() destination over TLS with a client certificate; loggen --use-ssl over 3 connections;
# gnutls-cli over TLS 1.2 and 1.3 in both framings. What each sent is known (rsyslogd writes it to a
# file beside the forward; the others send a file), and listen_records_check.py holds the records to
# it: every message once, in order per connection, decoded as over TCP, `from` saying tls.
# Then 2,000 connections that never start a handshake: the listener's memory stays bounded, a good
# sender gets through meanwhile, and at the handshake deadline they are closed and counted.
# A sender that resets its connection right after its last messages loses none of them.
# Natively also SIGHUP: the listener takes a certificate from another CA for new connections while an
# open connection goes on, and keeps the files it has when the new ones are broken, saying why.
# Natively the tool loads the shared object beside it; under Wine the Windows tool activates the class
# by ProgID after regsvr32 in the test's own prefix.
# Environment: RFC_SANITIZED=1 (a sanitizer build) leaves out the memory bound, which its shadow
# memory and quarantine would make meaningless.
# Usage: listen_tls_peers.sh native|wine SOURCE_DIR WORK_DIR BIN_DIR
set -u
listener_kind=$1
src=$2
work=$3
bin=$4
source "$src/tests/syslog_peers.sh"
source "$src/tests/listener_process.sh"

peers_present || exit 1
command -v gnutls-cli >/dev/null || { echo "missing gnutls-cli: run .ci/setup" >&2; exit 1; }
# The idle connections' test holds 2,000 at once: the listener and the opener each hold a descriptor
# per connection. Raised before anything starts (under Wine its server holds them too).
idle=2000
open_files=$(ulimit -Hn)
[ "$open_files" = unlimited ] || [ "$open_files" -gt 65536 ] && open_files=65536
ulimit -Sn "$open_files"
rm -rf "$work"
mkdir -p "$work"
use_listener_tool "$bin"
set_decode_command
certs=$work/certs
bash "$src/tests/make_test_certificates.sh" "$certs" || { echo "cannot make the certificates" >&2; exit 1; }
cert() { listener_path "$certs/$1"; }

# wait_said DIR TEXT [COUNT]: waits (60 s at most) until the listener's standard error in DIR holds
# COUNT (1) lines with TEXT.
wait_said() {
    local tries
    for ((tries = 0; tries < 600; tries++)); do
        [ "$(tr -d '\r' <"$1/listener.err" | grep -cF -- "$2")" -ge "${3:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}

# tls_listener DIR client-certificate|any [OPTION...]: a listener on DIR/records.jsonl that asks for a
# client certificate from the test CA naming sender.test, or takes any sender.
tls_listener() {
    local dir=$1 trust=()
    [ "$2" = client-certificate ] && trust=(--tls-ca "$(cert ca.pem)" --tls-peer sender.test)
    shift 2
    start_listener "$dir" --tls 127.0.0.1:0 --tls-cert "$(cert server-chain.pem)" --tls-key "$(cert server.key)" \
        "${trust[@]}" "$@" --output "$(listener_path "$dir/records.jsonl")"
}

# scenario NAME client-certificate|any SENDER ARGS...: a listener of its own; SENDER fills sent.txt (and
# sets connections when it sends the whole of it over each of several); the records are then held to it.
scenario() {
    name=$1
    local trust=$2
    shift 2
    dir=$work/$name
    mkdir -p "$dir"
    tls_listener "$dir" "$trust" || { fail "$name: the listener did not start"; return; }
    # Counted as TLS, and no handshake failed.
    sends_are_recorded tls "; tls {count}; tls handshake failures 0$" -- "$@"
}

# rsyslog_forwards ossl|gtls client-certificate|any octet-counted|traditional: rsyslogd takes the wire
# lines on a plain TCP input of its own and forwards them over TLS (checking the listener's
# certificate and name), with its client certificate or without one; it also writes each message as
# it forwards it to sent.txt.
rsyslog_forwards() {
    local driver=$1 identity= input
    [ "$2" = client-certificate ] &&
        identity="DefaultNetstreamDriverCertFile=\"$certs/client.pem\" DefaultNetstreamDriverKeyFile=\"$certs/client.key\""
    input=$(free_port)
    cat >"$dir/rsyslog.conf" <<EOF
global(workDirectory="$dir/work" maxMessageSize="64k" net.enableDNS="off"
       DefaultNetstreamDriverCAFile="$certs/ca.pem" $identity)
module(load="imtcp")
input(type="imtcp" address="127.0.0.1" port="$input" ruleset="forward")
$rsyslog_sent_line
ruleset(name="forward") {
    action(type="omfile" file="$dir/sent.txt" template="sentLine")
    action(type="omfwd" target="127.0.0.1" port="$listener_tls" protocol="tcp" tcp_framing="$3"
           StreamDriver="$driver" StreamDriverMode="1" StreamDriverAuthMode="x509/name"
           StreamDriverPermittedPeers="localhost" template="RSYSLOG_TraditionalForwardFormat")
}
EOF
    wire_lines >"$dir/input.txt"
    rsyslogd_relays "$input"
}

# syslog_ng_forwards: syslog-ng takes the wire lines, unparsed, on a plain TCP input of its own and
# sends each as it came, LF-framed, with its client certificate, checking the listener's.
syslog_ng_forwards() {
    local input
    input=$(free_port)
    cat >"$dir/syslog-ng.conf" <<EOF
@version: 3.38
source lines { network(ip("127.0.0.1") port($input) transport("tcp") flags(no-parse) log-msg-size(65536)); };
destination listener {
    network("127.0.0.1" port($listener_tls) transport("tls") template("\${MSG}\n")
            tls(ca-file("$certs/ca.pem") cert-file("$certs/client.pem") key-file("$certs/client.key")
                peer-verify(required-trusted)));
};
log { source(lines); destination(listener); };
EOF
    start_syslog_ng "$dir" "tcp:$input" || { fail "$name: syslog-ng did not start"; return; }
    wire_lines >"$dir/sent.txt"
    timeout 60 socat -u "OPEN:$dir/sent.txt" "TCP:127.0.0.1:$input" || fail "$name: socat failed"
    wait_records "$dir/records.jsonl" "$(wc -l <"$dir/sent.txt")"
    stop_process "$syslog_ng_pid"
}

# loggen_sends: loggen replays the wire lines as they are over TLS (without a client certificate), the
# whole file over each of 3 connections at once.
loggen_sends() {
    wire_lines >"$dir/sent.txt"
    connections=3
    loggen 60 --use-ssl --read-file "$dir/sent.txt" --dont-parse --rate 100000 --quiet \
        --active-connections "$connections" 127.0.0.1 "$listener_tls" 2>"$dir/loggen.err" ||
        fail "$name: loggen failed: $(cat "$dir/loggen.err")"
}

# gnutls_sends 1.2|1.3 lf|octets: gnutls-cli, limited to that TLS version, with the client certificate,
# sends the wire lines in that framing (octet-counted: those that start with a PRI) and closes.
gnutls_sends() {
    wire_lines >"$dir/sent.txt"
    python3 - "$dir/sent.txt" "$dir/stream.bin" "$2" <<'EOF' || fail "$name: no stream"
import sys
messages = open(sys.argv[1], "rb").read().split(b"\n")[:-1]
# A frame is octet-counted only where it starts with a PRI; a line without one goes as a line.
framed = (b"%d %s" % (len(m), m) if sys.argv[3] == "octets" and m.startswith(b"<") else m + b"\n"
          for m in messages)
open(sys.argv[2], "wb").write(b"".join(framed))
EOF
    gnutls_client "$1" "$dir/stream.bin" || fail "$name: gnutls-cli ended with $?: $(tail -5 "$dir/gnutls.out")"
    grep -q "^- Description: (TLS$1-" "$dir/gnutls.out" || fail "$name: not TLS $1: $(grep Description "$dir/gnutls.out")"
}

# gnutls_client VERSION FILE: gnutls-cli sends FILE to the listener with the client certificate over
# TLS VERSION, its output in dir/gnutls.out.
gnutls_client() {
    timeout 60 gnutls-cli --x509cafile "$certs/ca.pem" --x509certfile "$certs/client.pem" \
        --x509keyfile "$certs/client.key" --priority "NORMAL:-VERS-ALL:+VERS-TLS$1" -p "$listener_tls" localhost \
        <"$2" >"$dir/gnutls.out" 2>&1
}

scenario rsyslog_ossl_certificate_octet_counted client-certificate rsyslog_forwards ossl client-certificate octet-counted
scenario rsyslog_ossl_certificate_lf client-certificate rsyslog_forwards ossl client-certificate traditional
scenario rsyslog_ossl_anonymous_octet_counted any rsyslog_forwards ossl any octet-counted
scenario rsyslog_ossl_anonymous_lf any rsyslog_forwards ossl any traditional
scenario rsyslog_gtls_certificate_octet_counted client-certificate rsyslog_forwards gtls client-certificate octet-counted
scenario rsyslog_gtls_anonymous_lf any rsyslog_forwards gtls any traditional
scenario syslog_ng_network_tls client-certificate syslog_ng_forwards
scenario loggen_use_ssl any loggen_sends
scenario gnutls_tls12_lf client-certificate gnutls_sends 1.2 lf
scenario gnutls_tls12_octets client-certificate gnutls_sends 1.2 octets
scenario gnutls_tls13_lf client-certificate gnutls_sends 1.3 lf
scenario gnutls_tls13_octets client-certificate gnutls_sends 1.3 octets

# resident_kib FIELD: the listener's VmRSS or VmHWM in KiB (under Wine, of the process that runs the
# Windows program).
resident_kib() {
    sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB$/\1/p" "/proc/$listener_pid/status"
}

# --- 2,000 connections that never start a handshake: bounded memory, a good sender meanwhile, and
# each closed and counted at the deadline.
idle_connections() {
    local seconds=20 baseline peak accepted tries
    name=idle_connections
    dir=$work/$name
    mkdir -p "$dir"
    if [ "$(ulimit -Sn)" -lt $((idle + 200)) ]; then
        fail "$name: the limit on open files ($(ulimit -Hn)) is below $((idle + 200))"
        return
    fi
    tls_listener "$dir" client-certificate --max-connections $((idle + 100)) --tls-handshake-timeout "$seconds" ||
        { fail "$name: the listener did not start"; return; }
    baseline=$(resident_kib VmRSS)
    : >"$dir/idle.out"
    # Opens the connections, says so, then waits until the listener has closed every one (300 s at most).
    python3 - "$listener_tls" "$idle" >"$dir/idle.out" 2>&1 <<'EOF' &
import selectors, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
sockets = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
print("open", flush=True)
watch = selectors.DefaultSelector()
for s in sockets:
    watch.register(s, selectors.EVENT_READ)
closed, deadline = 0, time.monotonic() + 300
while closed < count and time.monotonic() < deadline:
    for key, _ in watch.select(timeout=1):
        try:
            data = key.fileobj.recv(100)
        except OSError:
            data = b""
        if data:
            sys.exit("the listener sent %r before any handshake" % data)
        watch.unregister(key.fileobj)
        key.fileobj.close()
        closed += 1
print("closed", closed, flush=True)
EOF
    local opener=$!
    for ((tries = 0; tries < 600; tries++)); do
        grep -q '^open' "$dir/idle.out" && break
        kill -0 "$opener" 2>/dev/null || break
        sleep 0.1
    done
    grep -q '^open' "$dir/idle.out" || { fail "$name: the connections did not open: $(cat "$dir/idle.out")"; return; }
    # Accepted ones are owned by a process (the listener, under Wine the wineserver); those still in
    # the accept queue are not.
    for ((tries = 0; tries < 600; tries++)); do
        accepted=$(ss -H -t -n -p state established "sport = :$listener_tls" 2>/dev/null | grep -c 'pid=')
        [ "$accepted" -ge "$idle" ] && break
        sleep 0.1
    done
    [ "$accepted" -ge "$idle" ] || fail "$name: only $accepted of $idle connections accepted within 60 s"
    # A good sender meanwhile.
    gnutls_sends 1.3 lf
    wait_records "$dir/records.jsonl" "$(wc -l <"$dir/sent.txt")" ||
        fail "$name: $(wc -l <"$dir/records.jsonl") of $(wc -l <"$dir/sent.txt") records while $idle connections waited"
    peak=$(resident_kib VmHWM)
    echo "$name: resident $baseline KiB before, peak $peak KiB with $idle idle connections open"
    # Each costs its socket until it sends: 16 KiB each is far above that, and far below a TLS layer.
    if [ "${RFC_SANITIZED:-0}" != 1 ] && [ $((peak - baseline)) -gt $((idle * 16)) ]; then
        fail "$name: the listener grew by $((peak - baseline)) KiB for $idle idle connections"
    fi
    for ((tries = 0; tries < 3000; tries++)); do
        kill -0 "$opener" 2>/dev/null || break
        sleep 0.1
    done
    wait "$opener"
    grep -q "^closed $idle$" "$dir/idle.out" || fail "$name: not all were closed: $(cat "$dir/idle.out")"
    wait_said "$dir" "TLS handshake failed: no handshake within $seconds s" "$idle" ||
        fail "$name: not $idle handshake deadlines said"
    stop_listener
    [ "$listener_status" -eq 0 ] || fail "$name: the listener exited $listener_status"
    tr -d '\r' <"$dir/listener.err" | grep -q "; tls $(wc -l <"$dir/sent.txt"); tls handshake failures $idle$" ||
        fail "$name: the counters: $(tail -1 "$dir/listener.err")"
    echo "$name: done"
}
idle_connections

# --- A sender that resets its connection (SO_LINGER 0) right after its last messages, over TCP and TLS:
# every message arrives. The listener (and under Wine the prefix's wineserver, which sees the socket
# for it) is stopped meanwhile, so that the last bytes and the reset reach it at once.
# listener_side_processes: the processes stopped for that (the wineserver of this test's prefix).
listener_side_processes() {
    local pid
    if [ "$listener_kind" = wine ]; then
        for pid in $(pgrep -x wineserver); do
            tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$work/wineprefix" && echo "$pid"
        done
    fi
    echo "$listener_pid"
}

reset_after_sending() {
    local transport port sender tries stopped count=50 sent=0
    name=reset_after_sending
    dir=$work/$name
    mkdir -p "$dir"
    tls_listener "$dir" client-certificate --tcp 127.0.0.1:0 || { fail "$name: the listener did not start"; return; }
    for transport in tcp tls; do
        [ "$transport" = tcp ] && port=$listener_tcp || port=$listener_tls
        rm -f "$dir/go"
        python3 - "$transport" "$port" "$certs" "$count" "$dir/go" >"$dir/$transport.out" 2>&1 <<'EOF' &
import os, socket, ssl, struct, sys, time
transport, port, certs, count, go = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]
s = socket.create_connection(("127.0.0.1", port))
if transport == "tls":
    context = ssl.create_default_context(cafile=certs + "/ca.pem")
    context.load_cert_chain(certs + "/client.pem", certs + "/client.key")
    s = context.wrap_socket(s, server_hostname="localhost")
line = lambda i: b"<13>Oct 11 22:14:15 host app: %s before the reset %d\n" % (transport.encode(), i)
s.sendall(line(1))
print("first", flush=True)
deadline = time.monotonic() + 120
while not os.path.exists(go) and time.monotonic() < deadline:
    time.sleep(0.05)
s.sendall(b"".join(line(i) for i in range(2, count + 1)))
# Over loopback the bytes are in the listener's socket once sendall returns; the reset follows them.
s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
s.close()
print("reset", flush=True)
EOF
        sender=$!
        sent=$((sent + 1))
        wait_records "$dir/records.jsonl" "$sent" || fail "$name: $transport: the first message did not arrive"
        stopped=$(listener_side_processes)
        # shellcheck disable=SC2086
        kill -STOP $stopped
        touch "$dir/go"
        for ((tries = 0; tries < 1200; tries++)); do
            grep -q '^reset' "$dir/$transport.out" && break
            kill -0 "$sender" 2>/dev/null || break
            sleep 0.1
        done
        # shellcheck disable=SC2086
        kill -CONT $stopped
        wait "$sender" || fail "$name: $transport: the sender failed: $(cat "$dir/$transport.out")"
        sent=$((sent + count - 1))
        wait_records "$dir/records.jsonl" "$sent" ||
            fail "$name: $transport: $(grep -c "$transport before the reset" "$dir/records.jsonl") of $count records"
    done
    stop_listener
    [ "$listener_status" -eq 0 ] || fail "$name: the listener exited $listener_status"
    tr -d '\r' <"$dir/listener.err" | grep -q "messages: tcp $count,.*; tls $count; tls handshake failures 0$" ||
        fail "$name: the counters: $(tail -1 "$dir/listener.err")"
    echo "$name: done"
}
reset_after_sending

# --- SIGHUP (POSIX): new certificate files for new connections; an open connection goes on; broken
# files are refused in words and the loaded ones stay.
# hello CA-NAME MESSAGE: a new connection, checking the listener's certificate against CA-NAME.pem,
# sends MESSAGE; prints the issuer's CN of the certificate it got.
hello() {
    timeout 60 python3 - "$certs" "$1" "$listener_tls" "$2" <<'EOF'
import socket, ssl, sys
certs, ca, port, message = sys.argv[1:]
context = ssl.create_default_context(cafile="%s/%s.pem" % (certs, ca))
context.load_cert_chain("%s/client.pem" % certs, "%s/client.key" % certs)
with context.wrap_socket(socket.create_connection(("127.0.0.1", int(port))), server_hostname="localhost") as s:
    print(dict(field[0] for field in s.getpeercert()["issuer"])["commonName"])
    s.sendall(message.encode() + b"\n")
    try:
        s.unwrap()  # close_notify; the listener then closes
    except (OSError, ssl.SSLError):
        pass
EOF
}

reload_certificates() {
    local held issuer step=0
    name=sighup_reload
    dir=$work/$name
    mkdir -p "$dir"
    cp "$certs/server-chain.pem" "$dir/live.pem"
    (umask 077 && cp "$certs/server.key" "$dir/live.key")
    start_listener "$dir" --tls 127.0.0.1:0 --tls-cert "$dir/live.pem" --tls-key "$dir/live.key" \
        --tls-ca "$certs/ca.pem" --output "$dir/records.jsonl" || { fail "$name: the listener did not start"; return; }
    : >"$dir/sent.txt"
    # One connection stays open throughout: openssl s_client fed through a FIFO.
    mkfifo "$dir/held.fifo"
    timeout 300 openssl s_client -connect "127.0.0.1:$listener_tls" -cert "$certs/client.pem" -key "$certs/client.key" \
        -CAfile "$certs/ca.pem" -verify_return_error -quiet -no_ign_eof <"$dir/held.fifo" >/dev/null 2>"$dir/held.err" &
    held=$!
    exec 7>"$dir/held.fifo"
    held_says() {
        echo "<13>Oct 11 22:14:15 host app: held connection $1" >&7
        echo "<13>Oct 11 22:14:15 host app: held connection $1" >>"$dir/sent.txt"
        wait_records "$dir/records.jsonl" "$(wc -l <"$dir/sent.txt")" || fail "$name: held connection $1 did not arrive"
    }
    # new_connection CA-NAME: a new connection gets a certificate of that CA and its message arrives.
    new_connection() {
        step=$((step + 1))
        issuer=$(hello "$1" "<13>Oct 11 22:14:15 host app: new connection $step")
        [ "$issuer" = "$1 test CA" ] || fail "$name: new connection $step got a certificate from '$issuer', not $1's"
        echo "<13>Oct 11 22:14:15 host app: new connection $step" >>"$dir/sent.txt"
        wait_records "$dir/records.jsonl" "$(wc -l <"$dir/sent.txt")" || fail "$name: new connection $step did not arrive"
    }
    held_says 1
    new_connection ca
    # Another CA's certificate and key, then SIGHUP.
    cp "$certs/server-other-chain.pem" "$dir/live.pem"
    cp "$certs/server-other.key" "$dir/live.key"
    kill -HUP "$listener_pid"
    wait_said "$dir" "TLS certificate, key and CA loaded again; new connections use them" ||
        fail "$name: the reload was not said"
    new_connection other
    held_says 2
    # Broken files: each refused in words; the loaded certificate stays.
    local row reloads=0
    for row in "garbage|not a certificate|cannot use --tls-cert $dir/live.pem" \
        "mismatch|$certs/server-chain.pem|does not belong to --tls-cert $dir/live.pem" \
        "missing||cannot read --tls-cert $dir/live.pem"; do
        IFS='|' read -r kind content words <<<"$row"
        case "$kind" in
        garbage) echo "$content" >"$dir/live.pem" ;;
        mismatch) cp "$content" "$dir/live.pem" ;;
        missing) rm -f "$dir/live.pem" ;;
        esac
        reloads=$((reloads + 1))
        kill -HUP "$listener_pid"
        wait_said "$dir" "new connections go on with the files loaded before" "$reloads" ||
            fail "$name: $kind: the refused reload was not said"
        tr -d '\r' <"$dir/listener.err" | grep -F "new connections go on with the files loaded before" | tail -1 |
            grep -qF -- "$words" || fail "$name: $kind: no '$words' in: $(tail -1 "$dir/listener.err")"
        new_connection other
    done
    held_says 3
    exec 7>&-
    stop_process "$held" TERM
    stop_listener
    [ "$listener_status" -eq 0 ] || fail "$name: the listener exited $listener_status"
    tr -d '\r' <"$dir/listener.err" | grep -q "; tls $(wc -l <"$dir/sent.txt"); tls handshake failures 0$" ||
        fail "$name: the counters: $(tail -1 "$dir/listener.err")"
    # Every message once; the held connection's in order on one connection.
    python3 "$src/tests/listen_records_check.py" --sent "$dir/sent.txt" --records "$dir/records.jsonl" \
        --transport tls -- "${decode_command[@]}" || fail "$name: records differ"
    [ "$(grep -F 'held connection' "$dir/records.jsonl" | sed 's/.*"from":"\([^"]*\)".*/\1/' | sort -u | wc -l)" = 1 ] ||
        fail "$name: the held connection's messages came over more than one connection"
    echo "$name: done"
}
[ "$listener_kind" = native ] && reload_certificates

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "listen_tls_peers ($listener_kind): every check passed"
