#!/usr/bin/env bash
# Real syslog senders against `rfc3164-host listen` over loopback, each run beside a listener of its
# own: util-linux logger over UDP and TCP (IPv4 and IPv6), with and without --octet-count, in RFC 3164
# and in its default RFC 5424 (with its time-quality element, and with --sd-id/--sd-param); rsyslogd
# (started here with a private configuration) forwarding over TCP, octet-counted and LF-framed, and
# over UDP with its traditional forward template, and octet-counted over TCP in RFC 5424
# (RSYSLOG_SyslogProtocol23Format); syslog-ng's loggen replaying a file of wire lines over 3 TCP
# connections, and sending its own RFC 5424 messages (--syslog-proto) through a socat relay that
# records them; socat sending RFC 3164, RFC 5424, lines without a header and NUL bytes interleaved on
# one connection in both framings. What each sender put on the wire is known (logger prints it,
# rsyslogd writes it to a file beside the forward, loggen sends the file on each connection, the relay
# keeps what passed, socat sends a file), and listen_records_check.py holds the records to it: every
# message exactly once (in order per TCP connection), RFC 5424 fields as sent, otherwise the fields
# Decode gives for the text after the PRI and the whole text where it gives no message.
# Natively the tool loads the shared object beside it; under Wine the Windows tool activates the class
# by ProgID after regsvr32 in the test's own prefix, and receives from the Linux senders.
# Usage: listen_real_senders.sh native|wine SOURCE_DIR WORK_DIR BIN_DIR
set -u
listener_kind=$1
src=$2
work=$3
bin=$4
source "$src/tests/syslog_peers.sh"
source "$src/tests/listener_process.sh"

peers_present || exit 1
mkdir -p "$work"
use_listener_tool "$bin"
set_decode_command

# The message bodies that logger sends (one per line, each numbered so that every message differs):
# ASCII, UTF-8, ill-formed UTF-8, a tab, what looks like a PRI or a header inside, blanks at either
# end, JSON's special characters, a long one and an empty one.
message_bodies() {
    local round
    for ((round = 1; round <= 4; round++)); do
        printf '#%d plain text of a message\n' "$round"
        printf '#%d UTF-8 \xc3\xa9\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80\n' "$round"
        printf '#%d ill-formed \xff\xfe and cut \xc3( \xe6\x97 bytes\n' "$round"
        printf '#%d a tab\there\n' "$round"
        printf '#%d <34>Oct 11 22:14:15 a header inside\n' "$round"
        printf '   #%d leading and trailing blanks   \n' "$round"
        printf '#%d quote " backslash \\ slash / and %%s %%n\n' "$round"
        printf '#%d long %s\n' "$round" "$(head -c 3000 /dev/zero | tr '\0' 'x')"
        printf '#%d\n' "$round"
    done
}

# logger_sends udp|tcp [--octet-count] [--rfc5424 [LOGGER OPTION...]]: logger sends the bodies (in RFC
# 3164 unless --rfc5424 is given); what it sent is what it printed (-s), without the octet count over
# TCP (there it is framing; in a datagram it is part of the message).
logger_sends() {
    local transport=$1 port counted= format=(--rfc3164)
    shift
    [ "$transport" = tcp ] && port=$listener_tcp || port=$listener_udp
    [ "${1:-}" = --octet-count ] && counted=1
    [[ " $* " == *" --rfc5424 "* ]] && format=()
    message_bodies | timeout 60 logger -s "${format[@]}" "--$transport" "$@" -n "$server" -P "$port" -S 8192 \
        -t peer-test -p local3.notice 2>"$dir/logger.out" || { fail "$name: logger failed"; return; }
    if [ "$transport" = tcp ] && [ -n "$counted" ]; then
        sed 's/^[0-9]* //' "$dir/logger.out" >"$dir/sent.txt"
    else
        cp "$dir/logger.out" "$dir/sent.txt"
    fi
}

# RFC 5424 wire lines: the RFC's examples, structured data with escapes, repeated names and several
# elements, every field "-", a BOM, UTF-8 and ill-formed bytes. (Values as %s: no printf escapes.)
rfc5424_wire_lines() {
    local round rounds=${1:-4}
    for ((round = 1; round <= rounds; round++)); do
        printf '%s\xef\xbb\xbf%s #%d\n' '<34>1 2003-10-11T22:14:15.003Z mymachine.example.com su - ID47 - ' \
            "'su root' failed for lonvick on /dev/pts/8" "$round"
        printf '%s #%d\n' "<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - - %% It's time to make the do-nuts." \
            "$round"
        printf '%s #%d\n' '<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut="3" eventSource="Application" eventID="1011"][examplePriority@32473 class="high"] An application event log entry...' \
            "$round"
        printf '%s\xc3\xa9 ill-formed \xff #%d\n' \
            '<13>1 2026-12-13T01:02:03+05:30 h app 42 M1 [esc@1 q="say \"hi\"" b="a\\b" k="x\]y" o="\n"][rep@1 a="1" b="2" a="3"] UTF-8 ' \
            "$round"
        printf '%s #%d\n' '<13>1 - - - - - - every field nil' "$round"
    done
}

# rsyslog_forwards udp|tcp [FRAMING [TEMPLATE]]: rsyslogd takes the wire lines (and, with a TEMPLATE,
# RFC 5424 wire lines too) on a TCP input of its own and forwards them with TEMPLATE (its traditional
# forward template by default); it also writes each message in the same form to sent.txt, one per
# line: the ground truth.
rsyslog_forwards() {
    local transport=$1 input port framing= template=${3:-RSYSLOG_TraditionalForwardFormat}
    local sent_template=sentLine
    [ "$transport" = tcp ] && port=$listener_tcp || port=$listener_udp
    [ $# -gt 1 ] && framing="tcp_framing=\"$2\""
    # The traditional template has no LF at its end, which the file needs; any other is taken as it is.
    [ "$template" = RSYSLOG_TraditionalForwardFormat ] || sent_template=$template
    input=$(free_port)
    cat >"$dir/rsyslog.conf" <<EOF
global(workDirectory="$dir/work" maxMessageSize="64k" net.enableDNS="off")
module(load="imtcp")
input(type="imtcp" address="127.0.0.1" port="$input" ruleset="forward")
$rsyslog_sent_line
ruleset(name="forward") {
    action(type="omfile" file="$dir/sent.txt" template="$sent_template")
    action(type="omfwd" target="127.0.0.1" port="$port" protocol="$transport" $framing
           template="$template")
}
EOF
    if [ "$template" = RSYSLOG_TraditionalForwardFormat ]; then
        wire_lines >"$dir/input.txt"
    else
        # Without those of an invalid PRI, which rsyslogd sends as "<invld>".
        { wire_lines | grep -av -e '^<192>' -e '^<1000>' -e '^<34 '; rfc5424_wire_lines; } >"$dir/input.txt"
    fi
    rsyslogd_relays "$input"
}

# loggen_sends [ROUNDS]: loggen replays the wire lines as they are, the whole file over each of 3 TCP
# connections at once.
loggen_sends() {
    wire_lines "${1:-4}" >"$dir/sent.txt"
    connections=3
    loggen 60 --inet --stream --read-file "$dir/sent.txt" --dont-parse --rate 100000 --quiet \
        --active-connections "$connections" 127.0.0.1 "$listener_tcp" 2>"$dir/loggen.err" ||
        fail "$name: loggen failed: $(cat "$dir/loggen.err")"
}

# loggen_syslog_proto: loggen makes and sends its own RFC 5424 messages (a BOM before each MSG, the
# structured data given), octet-counted over one connection, through a socat relay that keeps what
# passed: those are the messages sent (each ends with an LF inside its frame, which is not kept).
loggen_syslog_proto() {
    local relay relay_pid tries
    relay=$(free_port)
    socat -u -r "$dir/wire.bin" "TCP-LISTEN:$relay,bind=127.0.0.1,reuseaddr" "TCP:127.0.0.1:$listener_tcp" &
    relay_pid=$!
    wait_bound "$relay_pid" "tcp:$relay" || { fail "$name: the relay did not start"; return; }
    loggen 60 --inet --stream --syslog-proto --sdata '[test@1 name="va\"l\]ue" name="second" other="\\x"]' \
        --number 2000 --size 300 --rate 100000 --quiet 127.0.0.1 "$relay" 2>"$dir/loggen.err" ||
        fail "$name: loggen failed: $(cat "$dir/loggen.err")"
    # The relay ends once it has passed on all that came.
    for ((tries = 0; tries < 600; tries++)); do
        kill -0 "$relay_pid" 2>/dev/null || break
        sleep 0.1
    done
    stop_process "$relay_pid"
    python3 - "$dir/wire.bin" "$dir/sent.txt" <<'EOF' || fail "$name: what passed the relay is not octet-counted frames"
import sys
data = open(sys.argv[1], "rb").read()
messages, at = [], 0
while at < len(data):
    space = data.index(b" ", at)
    count = int(data[at:space])
    messages.append(data[space + 1 : space + 1 + count])
    at = space + 1 + count
assert messages and all(m.endswith(b"\n") and b"\n" not in m[:-1] for m in messages)
open(sys.argv[2], "wb").write(b"".join(m.rstrip(b"\r\n") + b"\n" for m in messages))
EOF
}

# mixed_stream: RFC 3164 with and without a header, RFC 5424, and NUL bytes, interleaved on one TCP
# connection, octet-counted (those with a PRI) and LF-framed in turn; socat sends the stream.
mixed_stream() {
    local round
    {
        wire_lines 2
        rfc5424_wire_lines 2
        printf '<13>Oct 11 22:14:15 gate01 before\0after #%d\n' 1 2
        for round in 1 2; do
            printf '%s\0%s #%d\n' '<13>1 - host app - - [nul@1 v="a' 'b"] a NUL in the value' "$round"
        done
        printf '<13>1 - host app - - - a NUL \0 in the MSG #%d\n' 1 2
        printf '<13>\0 a NUL first, no header #%d\n' 1 2
        printf '<13>link down on port 7 #%d\n' 1 2
        printf '<13>Oct 11 22:14:15 gate01\n'
    } >"$dir/sent.txt"
    python3 - "$dir/sent.txt" "$dir/stream.bin" <<'EOF' || fail "$name: no stream"
import sys
messages = open(sys.argv[1], "rb").read().split(b"\n")[:-1]
# Octet-counted in turn where the message starts with a PRI (any other frame is a line).
stream = b"".join(b"%d %s" % (len(m), m) if i % 2 and m.startswith(b"<") else m + b"\n"
                  for i, m in enumerate(messages))
open(sys.argv[2], "wb").write(stream)
EOF
    timeout 60 socat -u "OPEN:$dir/stream.bin" "TCP:127.0.0.1:$listener_tcp" || fail "$name: socat failed"
}

# scenario NAME udp|tcp SENDER ARGS...: a listener of its own; SENDER fills sent.txt (and sets
# connections when it sends the whole of it over each of several); the records are then held to it.
scenario() {
    name=$1
    local transport=$2
    shift 2
    dir=$work/$name
    rm -rf "$dir"
    mkdir -p "$dir"
    start_listener "$dir" --tcp "$host:0" --udp "$host:0" --udp-buffer 4194304 "${listener_options[@]}" \
        --output "$(listener_path "$dir/records.jsonl")" || { fail "$name: the listener did not start"; return; }
    # The counter line at exit names as many messages of that transport as were sent.
    sends_are_recorded "$transport" "messages: .*\b$transport {count}\b" --host "$host" -- "$@"
}

# The listener's address as it takes it and as records name it, and the senders' name for it; more
# options for the listener.
listener_options=()
host=127.0.0.1
server=127.0.0.1
scenario logger_udp udp logger_sends udp
scenario logger_udp_octet_count udp logger_sends udp --octet-count
scenario logger_tcp tcp logger_sends tcp
scenario logger_tcp_octet_count tcp logger_sends tcp --octet-count
scenario rsyslog_tcp_octet_counted tcp rsyslog_forwards tcp octet-counted
scenario rsyslog_tcp_lf tcp rsyslog_forwards tcp traditional
scenario rsyslog_udp udp rsyslog_forwards udp
scenario loggen_tcp tcp loggen_sends
# RFC 5424: logger's own (with its time-quality element), and with structured data of the command line.
scenario logger_rfc5424_udp udp logger_sends udp --rfc5424
scenario logger_rfc5424_tcp tcp logger_sends tcp --rfc5424
scenario logger_rfc5424_sd_udp udp logger_sends udp --rfc5424 --msgid ID47 --sd-id zoo@123 \
    --sd-param 'tiger="hungry"' --sd-param 'note="a \"quoted\" \] \\ value"' --sd-id manager@123 \
    --sd-param 'onMeeting="yes"'
scenario logger_rfc5424_sd_tcp tcp logger_sends tcp --octet-count --rfc5424 --sd-id zoo@123 \
    --sd-param 'tiger="hungry"' --sd-param 'tiger="again"'
# That template, and loggen, end each message with an LF inside its frame, which the listener drops.
scenario rsyslog_rfc5424_tcp_octet_counted tcp rsyslog_forwards tcp octet-counted RSYSLOG_SyslogProtocol23Format
scenario loggen_syslog_proto tcp loggen_syslog_proto
scenario mixed_stream tcp mixed_stream
# Many batches over several decoding threads: the records of each connection still come in order.
listener_options=(--decoders 2)
scenario loggen_tcp_two_decoders tcp loggen_sends 1000
listener_options=()
host='[::1]'
server=::1
scenario logger_udp_ipv6 udp logger_sends udp
scenario logger_tcp_ipv6 tcp logger_sends tcp --octet-count
scenario logger_rfc5424_tcp_ipv6 tcp logger_sends tcp --octet-count --rfc5424

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "real senders ($listener_kind): every check passed"
