#!/usr/bin/python3
"""The console's answers while many pictures wait: the real server (--headless) with one order of
PICTURES pictures without settings files (as bench_queue --make-queue lays them), once every picture
has been told in the log, polled for SECONDS by one client as the page polls: every second the six GET
routes of the page with If-None-Match (mostly 304 answers), and one GET /api/v1/status without it (a
whole answer). Prints one line:

    console mode=headless pictures=10000 orders=1 status_median_ms=… status_p95_ms=…
        notmodified_median_ms=… notmodified_p95_ms=… poll_median_ms=… queue_median_ms=… queue_kb=…
        cpu_pct=… rss_mb=…

status_*: GET /api/v1/status answered whole; notmodified_*: the same answered 304; poll: the page's six
requests of one second together; queue: its GET /api/v1/queue (with If-None-Match) alone, queue_kb its
largest whole answer; cpu_pct: the server's CPU over the SECONDS (utime + stime of
/proc/<pid>/stat) as % of one core.

    bench_console.py --server build-bench/src/qarnserver --make build-bench/bench/bench_queue
        [--pictures 10000] [--seconds 30]

Starts a private scheduler of its own (scripts/cups-private.sh) for the format's printer.
"""
import argparse
import datetime
import http.client
import json
import math
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "bench-console-password"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return round(int(line.split()[1]) / 1024)
    return 0


def p95(values):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(0.95 * len(ordered)) - 1)]


def log_count(folder, text):
    try:
        with open(os.path.join(folder, "QarnServer.log"), encoding="utf-8", errors="replace") as log:
            return log.read().count(text)
    except FileNotFoundError:
        return 0


class Client:
    """One keep-alive connection with the session's cookie, as a browser tab holds it."""

    def __init__(self, port):
        self.port = port
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        self.cookie = ""
        self.etags = {}

    def request(self, method, path, body=None, conditional=False):
        headers = {"Cookie": self.cookie} if self.cookie else {}
        if body is not None:
            headers["Content-Type"] = "application/json"
        if conditional and path in self.etags:
            headers["If-None-Match"] = self.etags[path]
        for attempt in (1, 2):
            try:
                started = time.perf_counter()
                self.connection.request(method, path, body=body, headers=headers)
                response = self.connection.getresponse()
                data = response.read()
                elapsed = (time.perf_counter() - started) * 1000
                break
            except (http.client.HTTPException, ConnectionError):
                # The server closed the connection it kept: a new one, as a browser opens.
                self.connection.close()
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
                if attempt == 2:
                    raise
        if response.getheader("ETag"):
            self.etags[path] = response.getheader("ETag")
        return response, data, elapsed

    def log_in(self):
        response, data, _ = self.request("POST", "/api/v1/login", json.dumps({"password": PASSWORD}))
        if response.status != 200:
            raise SystemExit(f"bench-console: login answered {response.status}: {data[:200]!r}")
        cookie = response.getheader("Set-Cookie") or ""
        self.cookie = cookie.split(";", 1)[0]


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--server", required=True)
    arguments.add_argument("--make", required=True)
    arguments.add_argument("--pictures", type=int, default=10000)
    arguments.add_argument("--seconds", type=int, default=30)
    options = arguments.parse_args()
    server = os.path.realpath(options.server)
    make = os.path.realpath(options.make)

    cups = tempfile.mkdtemp(prefix="qarn-console-cups.")
    folder = tempfile.mkdtemp(prefix="qarn-console.")
    process = None
    try:
        subprocess.run([f"{ROOT}/scripts/cups-private.sh", "start", cups, f"{ROOT}/tests/data/ppd"],
                       check=True, stdout=subprocess.DEVNULL)
        os.mkdir(os.path.join(folder, "run"), 0o700)
        port = free_port()
        with open(os.path.join(folder, "QarnServer.ini"), "w", newline="") as settings:
            settings.write(f"[Main]\r\nAutoStart=1\r\n[Web]\r\nAddress=127.0.0.1\r\nPort={port}\r\n")
        env = dict(os.environ, CUPS_SERVER=f"{cups}/cups.sock", XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                   HOME=folder)
        env.pop("DISPLAY", None)
        subprocess.run([make, "--make-queue", folder, "0", "1", "bare", "Photo_Alpha"], check=True, env=env)
        subprocess.run([server, "--web-password"], input=PASSWORD + "\n", text=True, cwd=folder, env=env,
                       check=True, capture_output=True)
        process = subprocess.Popen([server, "--headless"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for _ in range(200):
            if log_count(folder, "РАБОТАЕТ"):
                break
            time.sleep(0.1)
        subprocess.run([make, "--make-queue", folder, str(options.pictures), "1", "bare", "Photo_Alpha"],
                       check=True, env=env)
        # Every picture told once: the queue is as large as it gets.
        for _ in range(1200):
            if log_count(folder, "Нет файла параметров печати") >= options.pictures:
                break
            time.sleep(0.1)
        else:
            raise SystemExit("bench-console: the server did not tell every picture in 120 s")

        client = Client(port)
        client.log_in()
        today = datetime.date.today()
        first = today - datetime.timedelta(days=13)
        page = ["/api/v1/status", "/api/v1/queue", "/api/v1/printers",
                f"/api/v1/statistics?from={first}&to={today}", "/api/v1/history?limit=200",
                "/api/v1/log?lines=200"]
        queue_bytes = 0  # the largest whole answer to the queue
        for path in page:  # the page's first look: whole answers, ETags kept
            response, body, _ = client.request("GET", path, conditional=True)
            if path == "/api/v1/queue":
                queue_bytes = len(body)

        whole, not_modified, polls, queue = [], [], [], []
        ticks = os.sysconf("SC_CLK_TCK")
        before = cpu_ticks(process.pid)
        started = time.monotonic()
        for second in range(options.seconds):
            time.sleep(max(0.0, started + second - time.monotonic()))
            response, _, elapsed = client.request("GET", "/api/v1/status")
            if response.status == 200:
                whole.append(elapsed)
            round_ms = 0.0
            for path in page:
                response, body, elapsed = client.request("GET", path, conditional=True)
                round_ms += elapsed
                if path == "/api/v1/status" and response.status == 304:
                    not_modified.append(elapsed)
                if path == "/api/v1/queue":
                    queue.append(elapsed)
                    queue_bytes = max(queue_bytes, len(body))
            polls.append(round_ms)
        time.sleep(max(0.0, started + options.seconds - time.monotonic()))
        cpu = (cpu_ticks(process.pid) - before) * 100 / ticks / (time.monotonic() - started)
        if not whole or not not_modified:
            raise SystemExit(f"bench-console: {len(whole)} whole and {len(not_modified)} 304 answers "
                             "to the status")
        print(f"console mode=headless pictures={options.pictures} orders=1 "
              f"status_median_ms={statistics.median(whole):.2f} status_p95_ms={p95(whole):.2f} "
              f"notmodified_median_ms={statistics.median(not_modified):.2f} "
              f"notmodified_p95_ms={p95(not_modified):.2f} poll_median_ms={statistics.median(polls):.2f} "
              f"queue_median_ms={statistics.median(queue):.2f} "
              f"queue_kb={queue_bytes / 1024:.0f} cpu_pct={cpu:.2f} rss_mb={rss_mb(process.pid)}")
    finally:
        if process and process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
        subprocess.run([f"{ROOT}/scripts/cups-private.sh", "stop", cups], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(cups, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
