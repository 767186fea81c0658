#!/usr/bin/env python3
"""One server process through a long mixed session: does it stay flat?

    bench/long_session.py --bin VELK_MCP --data FOLDER [--calls 5000] [--no-writer]

Sends CALLS requests one after another (each answered before the next, but
for cancellations): tool calls over short and long ranges, the list
methods, prompts, resources, completions, pings, and calls cancelled as soon
as sent, while a writer appends a session to a copy of FOLDER every 200 ms.
Reports the server's resident memory, open file descriptors and threads
after the first call and after every 1,000th, and per kind of request the
time of its first and its last occurrence (and the median of the first and
the last hundred, which the noise of a shared machine moves far less).
Standard library only.
"""
import argparse
import json
import os
import queue
import random
import shutil
import sqlite3
import statistics
import subprocess
import tempfile
import threading
import time


def proc_figures(pid):
    figures = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "Threads"):
                figures[key] = int(value.split()[0])
    figures["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
    return figures


def writer(path, stop):
    conn = sqlite3.connect(path, timeout=5, isolation_level=None, check_same_thread=False)
    while not stop.wait(0.2):
        try:
            conn.execute(
                "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES"
                " ('bench', 30, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'), 'app_usage',"
                " 'direct_observation')")
        except sqlite3.OperationalError:
            pass
    conn.close()


KINDS = [
    # (kind, method, params), weights below
    ("tool 7d", "tools/call", {"name": "get_top_apps", "arguments": {"since": "7d"}}),
    ("tool today", "tools/call", {"name": "get_range_totals", "arguments": {"since": "today"}}),
    ("tool 90d", "tools/call", {"name": "get_daily_trend", "arguments": {"since": "90d"}}),
    ("tool all", "tools/call", {"name": "get_hourly_distribution", "arguments": {"since": "all"}}),
    ("tools/list", "tools/list", {}),
    ("prompts/list", "prompts/list", {}),
    ("prompts/get", "prompts/get", {"name": "weekly_review", "arguments": {}}),
    ("resources/list", "resources/list", {}),
    ("resources/read", "resources/read", {"uri": "velk://guide"}),
    ("completion", "completion/complete",
     {"ref": {"type": "ref/prompt", "name": "app_in_depth"}, "argument": {"name": "app", "value": "C"}}),
    ("ping", "ping", {}),
    ("cancelled", "tools/call", {"name": "get_sessions", "arguments": {"since": "30d"}}),
]
WEIGHTS = [20, 10, 8, 2, 8, 5, 5, 5, 5, 8, 20, 4]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--no-writer", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="velk-long-") as folder:
        for name in os.listdir(args.data):
            if name.endswith(".db"):
                shutil.copy(os.path.join(args.data, name), folder)
        env = dict(os.environ, VELK_DATA_DIR=folder, VELK_MCP_SETTINGS_PATH="/nonexistent/mcp-settings.json")
        server = subprocess.Popen([args.bin, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        answers = queue.Queue()

        def read():
            for line in server.stdout:
                answers.put(json.loads(line).get("id"))
            answers.put(None)

        threading.Thread(target=read, daemon=True).start()
        stop = threading.Event()
        write_thread = None
        if not args.no_writer:
            write_thread = threading.Thread(target=writer, args=(os.path.join(folder, "dazizezere.db"), stop))
            write_thread.start()

        def send(message):
            server.stdin.write((json.dumps(message) + "\n").encode())
            server.stdin.flush()

        def wait_for(wanted):
            while True:
                got = answers.get(timeout=120)
                if got == wanted:
                    return
                if got is None:
                    raise RuntimeError("the server ended")

        send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "b", "version": "1"}}})
        wait_for(0)
        rng = random.Random(5)
        times = {}
        samples = []
        started = time.monotonic()
        for n in range(1, args.calls + 1):
            kind, method, params = rng.choices(KINDS, WEIGHTS)[0]
            start = time.monotonic()
            send({"jsonrpc": "2.0", "id": n, "method": method, "params": params})
            if kind == "cancelled":
                send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": n}})
                # Whatever was answered is drained by the next wait; a ping marks the spot.
                send({"jsonrpc": "2.0", "id": f"p{n}", "method": "ping"})
                wait_for(f"p{n}")
            else:
                wait_for(n)
            times.setdefault(kind, []).append(time.monotonic() - start)
            if n == 1 or n % 1000 == 0:
                samples.append((n, proc_figures(server.pid)))
        elapsed = time.monotonic() - started
        stop.set()
        if write_thread:
            write_thread.join()
        server.stdin.close()
        server.wait()

    print(f"{args.calls} requests in {elapsed:.0f} s" + ("" if args.no_writer else ", a writer appending every 200 ms"))
    print()
    print("| after call | RSS (MB) | peak RSS (MB) | open fds | threads |")
    print("|---:|---:|---:|---:|---:|")
    for n, f in samples:
        print(f"| {n} | {f['VmRSS'] / 1024:.1f} | {f['VmHWM'] / 1024:.1f} | {f['fds']} | {f['Threads']} |")
    print()
    print("| request | count | first (ms) | last (ms) | median of first 100 (ms) | median of last 100 (ms) |")
    print("|---|---:|---:|---:|---:|---:|")
    for kind, _, _ in KINDS:
        t = times.get(kind, [])
        if not t:
            continue
        print(f"| {kind} | {len(t)} | {t[0] * 1000:.1f} | {t[-1] * 1000:.1f} |"
              f" {statistics.median(t[:100]) * 1000:.1f} | {statistics.median(t[-100:]) * 1000:.1f} |")


if __name__ == "__main__":
    main()
