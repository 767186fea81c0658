#!/usr/bin/env python3
"""The tracker's writes beside a running server.

    bench/tracker_locks.py --bin VELK_MCP --data FOLDER [--seconds N] [--modes delete,wal]
                           [--timeouts 0,1000] [--scenarios alone,short,whole] [--pause S]

For each journal mode, busy timeout and scenario, a writer appends one
session to a copy of FOLDER's dazizezere.db every 100-200 ms for N seconds
through one connection it keeps open, as the tracker does: BEGIN, INSERT,
COMMIT, and a ROLLBACK when the commit is refused. Meanwhile, by scenario:

  alone  no server runs;
  short  one server process answers 7-day calls, each sent S seconds
         (default 2) after the last answer came, as an assistant does;
  whole  the same with calls over the whole history (seconds each on a
         large history).

A refused commit is counted "during a call" when its attempt overlapped a
call (from the request written to the answer read), and "idle" otherwise:
the server had been asked nothing then. The figure to reach is zero idle
refusals in every mode. Prints one table row (Markdown) per case.

Standard library only; the writer runs in this process, the server as a
child, so both see the same clock.
"""
import argparse
import json
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

APPS = ["Editor", "Browser", "Terminal", "Mail", "Chat"]


def writer(path, busy_ms, stop, attempts):
    # isolation_level=None: the statements below are the transactions.
    conn = sqlite3.connect(path, timeout=busy_ms / 1000.0, isolation_level=None, check_same_thread=False)
    rng = random.Random(7)
    while not stop.is_set():
        time.sleep(rng.uniform(0.1, 0.2))
        start = time.monotonic()
        ok = True
        error = ""
        try:
            conn.execute("BEGIN")
            conn.execute(
                "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, source_timestamp,"
                " device_id, metadata_hash) VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'),"
                " 'app_usage', ?, 'BENCH', 'direct_observation')",
                (rng.choice(APPS), rng.uniform(5, 300), time.time()),
            )
            conn.execute("COMMIT")
        except sqlite3.OperationalError as e:
            ok = False
            error = str(e)
            try:
                conn.execute("ROLLBACK")
            except sqlite3.OperationalError:
                pass
        attempts.append((start, time.monotonic(), ok, error))
    conn.close()


class Server:
    def __init__(self, binary, folder):
        env = dict(os.environ, VELK_DATA_DIR=folder, VELK_MCP_SETTINGS_PATH="/nonexistent/mcp-settings.json")
        env.pop("DAZIZEZERE_DB_PATH", None)
        self.proc = subprocess.Popen([binary, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}})

    def request(self, method, params):
        self.next_id += 1
        line = json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError("the server ended")
        return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def calls_for(scenario):
    since = "7d" if scenario == "short" else "all"
    return [
        ("get_range_totals", {"since": since}),
        ("get_top_apps", {"since": since}),
        ("get_daily_trend", {"since": since}),
        ("get_hourly_distribution", {"since": since}),
    ]


def run_case(args, mode, busy_ms, scenario):
    with tempfile.TemporaryDirectory(prefix="velk-locks-") as folder:
        for name in os.listdir(args.data):
            if name.endswith(".db"):
                shutil.copy(os.path.join(args.data, name), folder)
        path = os.path.join(folder, "dazizezere.db")
        with sqlite3.connect(path, isolation_level=None) as conn:
            conn.execute("PRAGMA journal_mode=" + mode)
        conn.close()
        stop = threading.Event()
        attempts = []
        calls = []  # (start, end)
        server = Server(args.bin, folder) if scenario != "alone" else None
        thread = threading.Thread(target=writer, args=(path, busy_ms, stop, attempts))
        thread.start()
        deadline = time.monotonic() + args.seconds
        n = 0
        try:
            while time.monotonic() < deadline:
                if server is None:
                    time.sleep(0.2)
                    continue
                time.sleep(args.pause)
                tool, arguments = calls_for(scenario)[n % 4]
                n += 1
                start = time.monotonic()
                server.request("tools/call", {"name": tool, "arguments": arguments})
                calls.append((start, time.monotonic()))
        finally:
            stop.set()
            thread.join()
            if server is not None:
                server.close()
        during = idle = 0
        errors = set()
        for start, end, ok, error in attempts:
            if ok:
                continue
            errors.add(error)
            if any(s < end and start < e for s, e in calls):
                during += 1
            else:
                idle += 1
        busy_call = sum(e - s for s, e in calls)
        return {
            "mode": mode, "busy_ms": busy_ms, "scenario": scenario, "commits": len(attempts),
            "during": during, "idle": idle, "calls": len(calls), "call_seconds": busy_call,
            "errors": sorted(errors),
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--data", required=True, help="a folder holding dazizezere.db")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--pause", type=float, default=2)
    parser.add_argument("--modes", default="delete,wal")
    parser.add_argument("--timeouts", default="0,1000", help="busy timeouts of the writer, milliseconds")
    parser.add_argument("--scenarios", default="alone,short,whole")
    args = parser.parse_args()
    print("| journal | busy timeout | beside | commits | failed during a call | failed while idle | calls (s in calls) |")
    print("|---|---|---|---:|---:|---:|---|")
    for mode in args.modes.split(","):
        for busy_ms in (int(t) for t in args.timeouts.split(",")):
            for scenario in args.scenarios.split(","):
                r = run_case(args, mode, busy_ms, scenario)
                beside = {"alone": "nothing", "short": "7-day calls", "whole": "whole-history calls"}[scenario]
                calls = f"{r['calls']} ({r['call_seconds']:.1f} s)" if scenario != "alone" else "-"
                print(f"| {mode} | {busy_ms / 1000:g} s | {beside} | {r['commits']} | {r['during']} | {r['idle']} |"
                      f" {calls} |", flush=True)
                if r["errors"]:
                    print(f"<!-- errors: {'; '.join(r['errors'])} -->", file=sys.stderr)


if __name__ == "__main__":
    main()
