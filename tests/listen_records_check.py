#!/usr/bin/env python3
"""Compares the records of `rfc3164-host listen` with the messages a sender put on the wire.

Usage: listen_records_check.py --sent FILE --records FILE --transport tcp|udp [--host TEXT]
                               [--connections N] [--after EPOCH] -- DECODE_COMMAND...

FILE of --sent holds one message per line, as sent without its framing (any bytes but LF). Every
record must be one of them: `pri`, `facility` and `severity` from a valid PRI, and the decoder's fields
equal to what DECODE_COMMAND (`rfc3164-host decode`, reading standard input) gives for the text after
the PRI. Every message arrives exactly once; over TCP in the order sent on each connection (`from`).
With --connections N, every message came over each of N connections: exactly once on each.
`received` is UTC with microseconds, not before --after; `from` names the transport and the sender's
address as the records write it (--host: 127.0.0.1, [::1]).
"""
import argparse
import datetime
import json
import re
import subprocess
import sys

RECEIVED = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
LISTENER_FIELDS = ("received", "from", "pri", "facility", "severity")


def split_pri(message):
    """(pri, text): '<', 1 to 3 digits, '>', value 0..191; otherwise no PRI and the whole message."""
    if message.startswith(b"<"):
        end = message.find(b">", 1, 5)
        digits = message[1:end] if end > 1 else b""
        if digits and all(0x30 <= c <= 0x39 for c in digits) and int(digits) <= 191:
            return int(digits), message[end + 1 :]
    return None, message


def expected_records(messages, decode_command):
    texts = [split_pri(m) for m in messages]
    stdin = b"".join(text + b"\n" for _, text in texts)
    run = subprocess.run(decode_command, input=stdin, capture_output=True, timeout=300)
    if run.returncode != 0:
        sys.exit(f"decode exited {run.returncode}: {run.stderr.decode(errors='replace')}")
    decoded = [json.loads(line) for line in run.stdout.decode().splitlines() if line.strip()]
    if len(decoded) != len(messages):
        sys.exit(f"decode gave {len(decoded)} records for {len(messages)} texts")
    expected = []
    for (pri, _), fields in zip(texts, decoded):
        fields.pop("line")
        head = {} if pri is None else {"pri": pri, "facility": pri // 8, "severity": pri % 8}
        expected.append(json.dumps({**head, **fields}, sort_keys=True))
    return expected


def check(numbered, messages, expected, transport, source, after):
    """Faults of the records [(number, line)] against the messages, each expected exactly once."""
    waiting = {}
    for index, key in enumerate(expected):
        waiting.setdefault(key, []).append(index)
    faults = []
    seen = set()
    last_on = {}
    for number, line in numbered:
        record = json.loads(line)
        received, origin = record.get("received", ""), record.get("from", "")
        if not RECEIVED.match(received):
            faults.append(f"record {number}: received {received!r}")
        elif datetime.datetime.fromisoformat(received.replace("Z", "+00:00")) < after:
            faults.append(f"record {number}: received {received} before the test began")
        if not source.match(origin):
            faults.append(f"record {number}: from {origin!r}")
        if "truncated" in record:
            faults.append(f"record {number}: truncated")
            record.pop("truncated")
        for name in ("received", "from"):
            record.pop(name, None)
        key = json.dumps(record, sort_keys=True)
        candidates = waiting.get(key)
        if not candidates:
            kind = "again" if key in expected else "that was never sent"
            faults.append(f"record {number}: a message {kind}: {line[:300]}")
            continue
        index = candidates.pop(0)
        seen.add(index)
        if transport == "tcp":
            if index < last_on.get(origin, -1):
                faults.append(f"record {number}: message {index + 1} after message {last_on[origin] + 1}")
            last_on[origin] = index
    missing = [i for i in range(len(messages)) if i not in seen]
    for index in missing[:20]:
        faults.append(f"message {index + 1} never arrived: {messages[index][:200]!r}")
    if len(missing) > 20:
        faults.append(f"... {len(missing)} messages never arrived")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sent", required=True)
    parser.add_argument("--records", required=True)
    parser.add_argument("--transport", choices=("tcp", "udp"), required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--connections", type=int, default=0)
    parser.add_argument("--after", type=float, default=0.0)
    parser.add_argument("decode", nargs="+")
    args = parser.parse_args()

    with open(args.sent, "rb") as f:
        messages = f.read().split(b"\n")
    if messages and messages[-1] == b"":
        messages.pop()
    with open(args.records, "rb") as f:
        lines = f.read().decode("utf-8").splitlines()

    expected = expected_records(messages, args.decode)
    source = re.compile(r"^%s %s:\d+$" % (args.transport, re.escape(args.host)))
    after = datetime.datetime.fromtimestamp(int(args.after), datetime.timezone.utc)
    numbered = list(enumerate(lines, 1))
    if args.connections:
        # Each connection carries every message once.
        connections = {}
        for number, line in numbered:
            connections.setdefault(json.loads(line).get("from"), []).append((number, line))
        faults = []
        if len(connections) != args.connections:
            faults.append(f"{len(connections)} connections, not {args.connections}")
        for origin, records in connections.items():
            faults += [f"{origin}: {fault}" for fault in check(records, messages, expected, args.transport,
                                                             source, after)]
    else:
        faults = check(numbered, messages, expected, args.transport, source, after)

    for fault in faults[:50]:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} fault(s) in {len(lines)} records of {len(messages)} messages", file=sys.stderr)
        return 1
    print(f"{len(lines)} records: every message once, with the fields Decode gives")
    return 0


if __name__ == "__main__":
    sys.exit(main())
