#!/usr/bin/env python3
"""The listener's throughput with an --output template beside one plain file, in one run (by hand,
never by ctest): N RFC 3164 wire lines over TCP (LF framing)
  - from one sender over one connection: a plain file, then --output '{date}.jsonl';
  - from 100 senders (127.0.1.1 ... 127.0.1.100), one connection each, all at once: a plain file,
    then --output '{sender}/{date}.jsonl'.
Each run starts a listener of its own, sends everything, closes the connections, stops the listener
(SIGTERM natively, SIGINT for the Windows tool under Wine) and waits for its exit: the rate is the
messages over the time from the first byte sent to the exit, which includes the clean stop's writing
of every record. Each run is repeated (--repeat, 3 by default), the runs taking turns, and the median taken; the
records written are counted after each run (all N, or the run is marked).
Usage: bench/listen_templates_bench.py [--messages N] [--repeat R] [--work DIR]
                                       [--tool PATH | --wine BUILD_DIR] [--listener-option ARG]...
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def payload(count, senders):
    """The wire lines of each sender: count lines in all, spread over the senders in turn."""
    parts = [[] for _ in range(senders)]
    for i in range(count):
        parts[i % senders].append(
            "<34>Oct 11 22:14:15 mymachine su[%d]: 'su root' failed for lonvick on /dev/pts/8 (%d)\n" % (i % 997, i))
    return ["".join(part).encode() for part in parts]


def start_listener(command, windows, output, options):
    args = command + ["listen", "--tcp", "127.0.0.1:0", "--output", output] + options
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = b""
    deadline = time.time() + 120
    while time.time() < deadline:
        line = process.stderr.readline()
        if not line:
            break
        errors += line
        text = line.decode(errors="replace").strip()
        if text.startswith("listening on tcp "):
            return process, int(text.rsplit(":", 1)[1]), errors
    process.kill()
    raise RuntimeError("the listener did not start: " + errors.decode(errors="replace"))


def send_all(port, parts, sources):
    def send(data, source):
        with socket.create_connection(("127.0.0.1", port), source_address=(source, 0)) as connection:
            connection.sendall(data)
    threads = [threading.Thread(target=send, args=(part, source)) for part, source in zip(parts, sources)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def count_records(folder):
    count = 0
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as records:
                count += sum(block.count(b"\n") for block in iter(lambda: records.read(1 << 20), b""))
    return count


def run_once(command, windows, work, output, parts, sources, options):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    target = os.path.join(work, output)
    if windows:
        target = "Z:" + os.path.abspath(target).replace("/", "\\")
    process, port, _ = start_listener(command, windows, target, options)
    time.sleep(1)
    started = time.monotonic()
    send_all(port, parts, sources)
    process.send_signal(signal.SIGINT if windows else signal.SIGTERM)
    process.stderr.read()
    process.wait()
    elapsed = time.monotonic() - started
    return elapsed, count_records(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=1000000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--work", default=os.path.join(SRC, "build", "listen-templates-bench"))
    parser.add_argument("--tool", default=os.path.join(SRC, "build", "native", "bin", "rfc3164-host"))
    parser.add_argument("--wine", help="a Windows build folder: its rfc3164-host.exe under Wine")
    parser.add_argument("--listener-option", action="append", default=[])
    arguments = parser.parse_args()
    windows = arguments.wine is not None
    if windows:
        command = [os.path.join(SRC, "cmake", "wine-run.sh"), arguments.wine,
                   os.path.join(arguments.wine, "bin", "rfc3164-host.exe")]
    else:
        command = [arguments.tool]
    one = payload(arguments.messages, 1)
    hundred = payload(arguments.messages, 100)
    senders = ["127.0.1.%d" % (i + 1) for i in range(100)]
    runs = [
        ("1 sender, plain file", "records.jsonl", one, ["127.0.0.1"]),
        ("1 sender, {date}", "{date}.jsonl", one, ["127.0.0.1"]),
        ("100 senders, plain file", "records.jsonl", hundred, senders),
        ("100 senders, {sender}/{date}", "{sender}/{date}.jsonl", hundred, senders),
    ]
    # The runs take turns, repeat after repeat, so that a change in the machine's load falls on all.
    results = {name: [] for name, _, _, _ in runs}
    for repeat in range(arguments.repeat):
        for name, output, parts, sources in runs:
            elapsed, written = run_once(command, windows, arguments.work, output, parts, sources,
                                        arguments.listener_option)
            results[name].append(elapsed)
            mark = "" if written == arguments.messages else "  (records written: %d)" % written
            print("%-30s run %d: %.2f s, %.0f messages/s%s" % (name, repeat + 1, elapsed,
                                                                arguments.messages / elapsed, mark), file=sys.stderr)
    rates = {name: arguments.messages / statistics.median(times) for name, times in results.items()}
    print("| run | messages/s (median of %d) | beside the plain file |" % arguments.repeat)
    print("|---|---|---|")
    for name, _, _, _ in runs:
        plain = rates[name.split(",")[0] + ", plain file"]
        print("| %s | %.0f | %.2f |" % (name, rates[name], rates[name] / plain))
    shutil.rmtree(arguments.work, ignore_errors=True)


if __name__ == "__main__":
    main()
