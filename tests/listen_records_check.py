#!/usr/bin/env python3
"""Compares the records of `rfc3164-host listen` with the messages a sender put on the wire.

Usage: listen_records_check.py --sent FILE --records FILE --transport tcp|tls|udp [--host TEXT]
                               [--connections N] [--after EPOCH] -- DECODE_COMMAND...

FILE of --sent holds one message per line, as sent without its framing (any bytes but LF). Every
record must be one of them: `pri`, `facility` and `severity` from a valid PRI; after a PRI, a message that starts "1 " and
follows RFC 5424 has `version` 1 and its fields as this script's own reading of the grammar gives them;
any other has the decoder's fields as DECODE_COMMAND (`rfc3164-host decode`, reading standard input)
gives them for the text after the PRI with each NUL byte as "#000", and when the decoder writes no
message, that whole text as the message. Every message arrives exactly once; over TCP and TLS in the
order sent on each connection (`from`). With --connections N, every message came over each of N connections:
exactly once on each. `received` is UTC with microseconds, not before --after; `from` names the
transport and the sender's address as the records write it (--host: 127.0.0.1, [::1]). Members are
compared in their order.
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


LIMITS = (255, 48, 128, 32)  # HOSTNAME, APP-NAME, PROCID, MSGID
TIMESTAMP = re.compile(rb"^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.\d{1,6})?(Z|[+-](\d\d):(\d\d))\Z")
SD_NAME = re.compile(rb"[\x21\x23-\x3c\x3e-\x5c\x5e-\x7e]{1,33}")
BOM = b"\xef\xbb\xbf"


def text_of(data):
    return data.decode("utf-8", errors="replace")


def valid_timestamp(token):
    m = TIMESTAMP.match(token)
    if not m:
        return False
    year, month, day, hour, minute, second = (int(g) for g in m.groups()[:6])
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    days = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    if not (1 <= month <= 12 and 1 <= day <= days[month - 1] and hour <= 23 and minute <= 59 and second <= 59):
        return False
    return m.group(9) is None or (int(m.group(9)) <= 23 and int(m.group(10)) <= 59)


def read_rfc5424(text):
    """The record members of an RFC 5424 message after its PRI (whole, not cut), or None."""
    if not text.startswith(b"1 "):
        return None
    record = {"version": 1}
    at = 2
    for name, limit in zip(("timestamp", "hostname", "app_name", "procid", "msgid"), (32,) + LIMITS):
        space = text.find(b" ", at)
        if space <= at:
            return None
        token = text[at:space]
        if token != b"-":
            if name == "timestamp":
                if not valid_timestamp(token):
                    return None
            elif len(token) > limit or any(c < 33 or c > 126 for c in token):
                return None
            record[name] = token.decode("ascii")
        at = space + 1
    if text[at : at + 1] == b"-":
        at += 1
    elif text[at : at + 1] == b"[":
        sd = {}
        while text[at : at + 1] == b"[":
            name = SD_NAME.match(text, at + 1)
            if not name or len(name.group()) > 32 or text[name.end() : name.end() + 1] not in (b" ", b"]"):
                return None
            element_id = name.group().decode("ascii")
            if element_id in sd:
                return None
            params = {}
            at = name.end()
            while text[at : at + 1] == b" ":
                name = SD_NAME.match(text, at + 1)
                if not name or len(name.group()) > 32 or text[name.end() : name.end() + 2] != b'="':
                    return None
                end = name.end() + 2
                while end < len(text) and text[end] != 0x22:
                    end += 2 if text[end] == 0x5C else 1
                if end >= len(text):
                    return None
                value = text_of(re.sub(rb'\\(["\\\]])', rb"\1", text[name.end() + 2 : end]))
                params.setdefault(name.group().decode("ascii"), []).append(value)
                at = end + 1
            if text[at : at + 1] != b"]":
                return None
            at += 1
            sd[element_id] = {k: v[0] if len(v) == 1 else v for k, v in params.items()}
        record["structured_data"] = sd
    else:
        return None
    if at < len(text):
        if text[at] != 0x20:
            return None
        message = text[at + 1 :]
        record["message"] = text_of(message[3:] if message.startswith(BOM) else message)
    return record


def expected_records(messages, decode_command):
    texts = [split_pri(m) for m in messages]
    rfc5424 = [read_rfc5424(text) if pri is not None else None for pri, text in texts]
    # Everything else goes to the decoder, each NUL byte as #000.
    handed = [text.replace(b"\0", b"#000") for pri, text in texts]
    others = [i for i, fields in enumerate(rfc5424) if fields is None]
    if any(b"\n" in handed[i] for i in others):
        sys.exit("a text for the decoder holds an LF: the decode command reads lines")
    stdin = b"".join(handed[i] + b"\n" for i in others)
    run = subprocess.run(decode_command, input=stdin, capture_output=True, timeout=300)
    if run.returncode != 0:
        sys.exit(f"decode exited {run.returncode}: {run.stderr.decode(errors='replace')}")
    decoded = [json.loads(line) for line in run.stdout.decode().splitlines() if line.strip()]
    if len(decoded) != len(others):
        sys.exit(f"decode gave {len(decoded)} records for {len(others)} texts")
    for i, fields in zip(others, decoded):
        fields.pop("line")
        fields.setdefault("message", text_of(handed[i]))
        rfc5424[i] = fields
    expected = []
    for (pri, _), fields in zip(texts, rfc5424):
        head = {} if pri is None else {"pri": pri, "facility": pri // 8, "severity": pri % 8}
        expected.append(json.dumps({**head, **fields}))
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
        key = json.dumps(record)
        candidates = waiting.get(key)
        if not candidates:
            kind = "again" if key in expected else "that was never sent"
            faults.append(f"record {number}: a message {kind}: {line[:300]}")
            continue
        index = candidates.pop(0)
        seen.add(index)
        if transport in ("tcp", "tls"):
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
    parser.add_argument("--transport", choices=("tcp", "tls", "udp"), required=True)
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
    print(f"{len(lines)} records: every message once, with its fields as sent or as Decode gives them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
