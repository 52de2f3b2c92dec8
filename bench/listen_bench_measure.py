#!/usr/bin/env python3
"""The timed part of listen_bench.sh: makes the payload, sends it, and waits for the receiver's records.

  listen_bench_measure.py payload FILE COUNT PARTS [rfc3164|rfc5424]
      COUNT wire lines (LF-terminated, about 240 bytes each, seeded) in FILE, and the same lines cut
      into PARTS consecutive files FILE.1 .. FILE.PARTS: RFC 3164 (the default), or RFC 5424 with
      structured data (two elements, four parameters) and the same words as MSG.
  listen_bench_measure.py tcp RECORDS PORT EXPECTED FILE...
      one socat per FILE at once, each over its own connection to 127.0.0.1:PORT (LF framing).
  listen_bench_measure.py tls RECORDS PORT EXPECTED FILE...
      the same over TLS (socat's openssl address, the server's certificate not checked); prints also
      the cipher the first connection negotiated.
  listen_bench_measure.py udp RECORDS PORT COUNT FILE
      the first COUNT lines of FILE as datagrams (without their LF), as fast as this loop can.

The measures print one line: `seconds=S records=N`: from just before the first byte was sent to the last
write of RECORDS (its modification time), once RECORDS holds EXPECTED lines or has not grown for a while.
"""
import os
import random
import socket
import subprocess
import sys
import time

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
PROGRAMS = ["sshd", "CRON", "kernel", "su", "systemd", "postfix/smtpd", "nginx", "dhclient"]
WORDS = ("session opened for user root by uid 0 connection from 192.0.2.17 port 51234 accepted publickey "
         "failed password invalid user admin disconnected received signal starting stopping reload queue "
         "message delivered status sent relay local timeout retry after error warning notice").split()


def payload(path, count, parts, form="rfc3164"):
    rng = random.Random(3164)
    lines = []
    for index in range(count):
        pri = rng.randrange(192)
        if form == "rfc5424":
            header = ('<%d>1 2026-%02d-%02dT%02d:%02d:%02d.%06d+00:00 host%03d %s %d ID%d '
                      '[origin@32473 ip="192.0.2.%d" software="bench"][meta@32473 sequenceId="%d" '
                      'sysUpTime="%d"] ') % (
                pri, rng.randrange(1, 13), rng.randrange(1, 29), rng.randrange(24), rng.randrange(60),
                rng.randrange(60), rng.randrange(1000000), rng.randrange(500), rng.choice(PROGRAMS).split("/")[0],
                rng.randrange(1, 65536), rng.randrange(100), rng.randrange(256), index, rng.randrange(1 << 20))
            size = rng.randrange(30, 110)
        else:
            header = "<%d>%s %2d %02d:%02d:%02d host%03d %s[%d]: " % (
                pri, rng.choice(MONTHS), rng.randrange(1, 29), rng.randrange(24), rng.randrange(60),
                rng.randrange(60), rng.randrange(500), rng.choice(PROGRAMS), rng.randrange(1, 65536))
            size = rng.randrange(120, 260)
        words = []
        while sum(len(w) + 1 for w in words) < size:
            words.append(rng.choice(WORDS))
        lines.append((header + " ".join(words) + " #%d\n" % index).encode())
    with open(path, "wb") as f:
        f.writelines(lines)
    share = (count + parts - 1) // parts
    for part in range(parts):
        with open("%s.%d" % (path, part + 1), "wb") as f:
            f.writelines(lines[part * share : (part + 1) * share])


def line_count(path):
    count = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 22)
            if not block:
                return count
            count += block.count(b"\n")


def wait_records(records, expected, began, quiet_seconds=6.0, limit_seconds=600.0):
    """Polls RECORDS; returns (seconds to its last write, lines) once it holds EXPECTED lines, or once it
    has not grown for quiet_seconds (records lost), or after limit_seconds."""
    size, changed, counted_size = -1, time.monotonic(), -1
    lines = 0
    deadline = changed + limit_seconds
    while time.monotonic() < deadline:
        time.sleep(0.02)
        try:
            stat = os.stat(records)
        except FileNotFoundError:
            stat = None
        now = time.monotonic()
        current = stat.st_size if stat else -1
        if current != size:
            size, changed = current, now
            continue
        # The file stands still: count it once per size.
        if stat and current != counted_size and now - changed >= 0.2:
            counted_size = current
            lines = line_count(records)
            if lines >= expected:
                return stat.st_mtime - began, lines
        if now - changed >= quiet_seconds:
            break
    stat = os.stat(records) if os.path.exists(records) else None
    return ((stat.st_mtime - began) if stat else float("nan")), (line_count(records) if stat else 0)


def tcp(records, port, expected, files):
    began = time.time()
    senders = [subprocess.Popen(["socat", "-u", "-b", "262144", "OPEN:" + path, "TCP:127.0.0.1:%d" % port])
               for path in files]
    for sender in senders:
        if sender.wait(timeout=600) != 0:
            sys.exit("socat failed")
    return wait_records(records, expected, began)


def tls(records, port, expected, files, log):
    began = time.time()
    # -d -d: socat says the cipher of each connection on standard error.
    senders = [subprocess.Popen(["socat", "-d", "-d", "-u", "-b", "262144", "OPEN:" + path,
                                 "OPENSSL:127.0.0.1:%d,verify=0" % port],
                                stderr=open("%s.%d" % (log, index), "wb"))
               for index, path in enumerate(files)]
    for sender in senders:
        if sender.wait(timeout=600) != 0:
            sys.exit("socat failed (see %s.*)" % log)
    result = wait_records(records, expected, began)
    cipher = "unknown"
    with open(log + ".0", "rb") as f:
        for line in f.read().decode(errors="replace").splitlines():
            if "SSL connection using " in line:
                cipher = line.split("SSL connection using ", 1)[1].strip()
    return result + (cipher,)


def udp(records, port, count, path):
    with open(path, "rb") as f:
        datagrams = [line.rstrip(b"\n") for _, line in zip(range(count), f)]
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.connect(("127.0.0.1", port))
    send = sender.send
    began = time.time()
    for datagram in datagrams:
        try:
            send(datagram)
        except OSError:  # a receiver that is not reading yet may refuse a datagram; it counts as lost
            pass
    return wait_records(records, len(datagrams), began)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "payload":
        payload(args[0], int(args[1]), int(args[2]), *args[3:4])
        return
    if command == "tcp":
        seconds, lines = tcp(args[0], int(args[1]), int(args[2]), args[3:])
    elif command == "tls":
        seconds, lines, cipher = tls(args[0], int(args[1]), int(args[2]), args[3:], args[0] + ".sender")
        print("seconds=%.3f records=%d cipher=%s" % (seconds, lines, cipher))
        return
    else:
        seconds, lines = udp(args[0], int(args[1]), int(args[2]), args[3])
    print("seconds=%.3f records=%d" % (seconds, lines))


if __name__ == "__main__":
    main()
