#!/usr/bin/env bash
# `rfc3164-host listen --tls` against openssl s_client and raw sockets over loopback, with
# certificates made for the run (make_test_certificates.sh): the start-up refusals, a table of
# handshakes that must fail (each with the reason it gives, counted, the listener going on), a
# client that stalls mid-handshake while another sends, and good sends over TLS 1.2 and 1.3, LF and
# octet-counted, each message once and in order, `from` saying tls.
# Natively the tool loads the shared object beside it; under Wine the Windows tool activates the
# class by ProgID after regsvr32 in the test's own prefix.
# Usage: listen_tls.sh native|wine SOURCE_DIR WORK_DIR BIN_DIR
set -u
listener_kind=$1
src=$2
work=$3
bin=$4
source "$src/tests/syslog_peers.sh"
source "$src/tests/listener_process.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
end_all() {
    local pid
    for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null; done
    if [ "$listener_kind" = wine ]; then WINEPREFIX="$work/wineprefix" timeout 60 wineserver -k 2>/dev/null; fi
}
trap end_all EXIT
if [ "$listener_kind" = wine ]; then
    listener_tool=$bin/rfc3164-host.exe
    wine_dir=$work
    register_under_wine "$bin/RFC3164Decoder.dll" || { echo "regsvr32 /s failed" >&2; exit 1; }
else
    listener_tool=$bin/rfc3164-host
fi
certs=$work/certs
bash "$src/tests/make_test_certificates.sh" "$certs" || { echo "cannot make the certificates" >&2; exit 1; }
cert() { listener_path "$certs/$1"; }

# The listener's whole command, run to its end (for the refusals): sets run_status and run_errors.
run_listener() {
    if [ "$listener_kind" = wine ]; then
        run_errors=$(RFC_WINE_TIMEOUT=120 "$src/cmake/wine-run.sh" "$wine_dir" "$listener_tool" listen \
            --progid Orvex.RFC3164Decoder "$@" </dev/null 2>&1 >/dev/null)
    else
        run_errors=$(timeout 60 "$listener_tool" listen "$@" </dev/null 2>&1 >/dev/null)
    fi
    run_status=$?
}

# --- Start-up refusals: exit status 1 and the reason in words.
refusal() {
    local expected=$1
    shift
    run_listener --tls 127.0.0.1:0 "$@"
    [ "$run_status" -eq 1 ] || fail "start-up with $* ended with $run_status, not 1: $run_errors"
    grep -qF -- "$expected" <<<"$run_errors" || fail "start-up with $*: no '$expected' in: $run_errors"
}
refusal "cannot read --tls-cert" --tls-cert "$(cert missing.pem)" --tls-key "$(cert server.key)"
refusal "cannot read --tls-key" --tls-cert "$(cert server.pem)" --tls-key "$(cert missing.key)"
refusal "does not belong to --tls-cert" --tls-cert "$(cert server.pem)" --tls-key "$(cert unrelated.key)"
refusal "is encrypted" --tls-cert "$(cert server.pem)" --tls-key "$(cert server-encrypted.key)"
refusal "expired on" --tls-cert "$(cert server-expired.pem)" --tls-key "$(cert server-expired.key)"
refusal "cannot use --tls-ca" --tls-cert "$(cert server.pem)" --tls-key "$(cert server.key)" \
    --tls-ca "$(cert server.key)"
if [ "$listener_kind" = native ]; then
    cp "$certs/server.key" "$certs/open.key"
    chmod 644 "$certs/open.key"
    refusal "chmod 600 '$certs/open.key'" --tls-cert "$(cert server.pem)" --tls-key "$(cert open.key)"
fi

# --- One listener for the rest: client certificates from the CA, naming sender.test or cn-only.test.
run=$work/run
mkdir -p "$run"
start_listener "$run" --tls 127.0.0.1:0 --tls-cert "$(cert server-chain.pem)" --tls-key "$(cert server.key)" \
    --tls-ca "$(cert ca.pem)" --tls-peer sender.test --tls-peer cn-only.test --tls-handshake-timeout 4 \
    --output "$(listener_path "$run/records.jsonl")" || exit 1
port=$listener_tls
[ -n "$port" ] || { echo "no 'listening on tls' line" >&2; cat "$run/listener.err" >&2; exit 1; }

# send_tls VERSION CERT-NAME FILE: openssl s_client sends FILE and closes; its status in sent_status.
send_tls() {
    local version=$1 name=$2 file=$3 identity=()
    [ -n "$name" ] && identity=(-cert "$certs/$name.pem" -key "$certs/$name.key")
    timeout 60 openssl s_client -connect "127.0.0.1:$port" "-$version" "${identity[@]}" -CAfile "$certs/ca.pem" \
        -verify_return_error -servername localhost -quiet -no_ign_eof <"$file" >/dev/null 2>"$run/client.err"
    sent_status=$?
}

# wait_said TEXT: waits (60 s at most) until a refusal on the listener's standard error holds TEXT.
wait_said() {
    local tries
    for ((tries = 0; tries < 600; tries++)); do
        tr -d '\r' <"$run/listener.err" | grep -F 'TLS handshake failed: ' | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

# A client that sends the start of a handshake and then nothing: it must not hold up the others.
python3 - "$port" >"$run/stall.out" 2>&1 <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
# A TLS handshake record's header and the first bytes of a ClientHello, then silence.
s.sendall(bytes([0x16, 0x03, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0xfc, 0x03, 0x03]))
print("sent", flush=True)
time.sleep(120)
PY
staller=$!
for ((tries = 0; tries < 600; tries++)); do grep -q sent "$run/stall.out" 2>/dev/null && break; sleep 0.1; done

# --- Good sends meanwhile: TLS 1.2 and 1.3, LF-framed and octet-counted, certificates by DNS name
# and by CN alone.
expected=$run/expected.txt
: >"$expected"
good=0
for row in "tls1_2 client lf" "tls1_3 client lf" "tls1_3 cn-only octets" "tls1_2 client octets"; do
    read -r version name framing <<<"$row"
    file=$run/$version-$name-$framing.wire
    : >"$file"
    for ((i = 1; i <= 200; i++)); do
        body="<13>Oct 11 22:14:15 host app: $version $name $framing message $i"
        echo "$version $name $framing message $i" >>"$expected"
        if [ "$framing" = lf ]; then printf '%s\n' "$body" >>"$file"; else printf '%d %s' "${#body}" "$body" >>"$file"; fi
    done
    send_tls "$version" "$name" "$file"
    [ "$sent_status" -eq 0 ] || fail "s_client $row ended with $sent_status: $(cat "$run/client.err")"
    good=$((good + 200))
done
wait_records "$run/records.jsonl" "$good" || fail "only $(wc -l <"$run/records.jsonl") of $good records came"
# The staller is still mid-handshake: nothing said about it yet unless its deadline passed.

# --- Handshakes that fail: each row's sender and the reason the listener gives.
refused=0
expect_refusal() {
    local reason=$1
    refused=$((refused + 1))
    wait_said "$reason" || fail "no refusal saying '$reason' after $2"
}
printf '<13>Oct 11 22:14:15 host app: plain text on the TLS port\n' >"$run/plain.wire"
timeout 30 python3 -c "
import socket, sys
s = socket.create_connection(('127.0.0.1', $port)); s.sendall(open('$run/plain.wire', 'rb').read())
s.settimeout(20)
try:
    s.recv(100)
except OSError:
    pass" 2>/dev/null
expect_refusal "it does not speak TLS" "plain text"
send_tls tls1_3 stranger "$run/plain.wire"
expect_refusal "(not from --tls-ca)" "a certificate of another CA"
send_tls tls1_3 expired "$run/plain.wire"
expect_refusal "certificate has expired" "an expired certificate"
send_tls tls1_3 not-yet-valid "$run/plain.wire"
expect_refusal "certificate is not yet valid" "a certificate not yet valid"
send_tls tls1_3 wrong-name "$run/plain.wire"
expect_refusal "names none of --tls-peer" "a certificate naming other.test"
send_tls tls1_3 "" "$run/plain.wire"
expect_refusal "it sent no client certificate" "no certificate"
timeout 60 openssl s_client -connect "127.0.0.1:$port" -tls1_1 -cipher 'DEFAULT:@SECLEVEL=0' -quiet -no_ign_eof \
    <"$run/plain.wire" >/dev/null 2>&1
expect_refusal "older than 1.2" "TLS 1.1"
expect_refusal "no handshake within 4 s" "a client stalled mid-handshake"
kill "$staller" 2>/dev/null

stop_listener
[ "$listener_status" -eq 0 ] || fail "the listener ended with $listener_status"
errors=$(tr -d '\r' <"$run/listener.err")
counted=$(sed -n 's/.*; tls handshake failures \([0-9]*\).*/\1/p' <<<"$errors")
[ "$counted" = "$refused" ] || fail "tls handshake failures $counted, not $refused: $errors"
grep -q "; tls $good;" <<<"$errors" || fail "not 'tls $good' in the counters: $errors"
# Each refusal is said once.
said=$(grep -c 'TLS handshake failed' <<<"$errors")
[ "$said" = "$refused" ] || fail "$said refusals said for $refused: $errors"
# Every message once, in order per connection, from a tls sender; none of the refused ones.
python3 - "$run/records.jsonl" "$expected" <<'PY' || fail "the records do not match what was sent"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8", errors="replace")]
expected = [line.rstrip("\n") for line in open(sys.argv[2])]
got = []
for r in records:
    if not r.get("from", "").startswith("tls 127.0.0.1:"):
        sys.exit("from: %r" % r.get("from"))
    text = json.dumps(r)
    marker = [e for e in expected if text.endswith(": " + e + '"}') or (": " + e + '"') in text]
    got.append(marker[0] if marker else text)
if got != expected:
    missing = [e for e in expected if e not in got]
    sys.exit("%d records, %d expected; missing e.g. %r; unexpected e.g. %r" % (
        len(got), len(expected), missing[:2], [g for g in got if g not in expected][:2]))
PY

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s); the listener said:" >&2
    cat "$run/listener.err" >&2
    exit 1
fi
echo "listen_tls ($listener_kind): all good"
