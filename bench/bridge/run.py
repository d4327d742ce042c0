"""Bridge benchmarks (not tests): start-up to the first page_ok answered and
memory against a bare WebKitGTK window, and page_ok round trips.

Run through bench/bridge/run.sh, which builds what it needs.
"""
import http.server
import os
import shutil
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import json
import urllib.parse

APP, BARE, ORIGIN = sys.argv[1], sys.argv[2], sys.argv[3]
# Pairs of runs, ours and the bare window one after the other, the order
# alternating from pair to pair so neither always runs on a warmer machine.
RUNS = int(os.environ.get("BENCH_RUNS", "9"))
CALLS = int(os.environ.get("BENCH_CALLS", "10000"))
# BENCH_BEFORE=<executable>: the round trips of an earlier build of ours too, in the same rounds, so a
# change is measured against the code before it on the same machine at the same time.
BEFORE = os.environ.get("BENCH_BEFORE")
# BENCH_PROFILE=<file>: one pinned run of ours under `perf record`, for the cost per call of our own code.
PROFILE = os.environ.get("BENCH_PROFILE")
# Built beside the bare window: reports when the first top-level window maps.
MAP_WATCH = os.path.join(os.path.dirname(BARE), "map-watch")

PAGE = """<!doctype html><meta charset="utf-8"><title>bench</title><body><script>
const post = (b) => window.webkit.messageHandlers.qvn.postMessage(b);
const report = (o) => fetch('/done', {method: 'POST', body: JSON.stringify(o)});
(async () => {
  await post({cmd: 'page_ok'});
  const loop = Number(new URLSearchParams(location.search).get('loop') || 0);
  if (!loop) return report({first: true});
  await report({first: true});
  // The bench reads each process's CPU time in the quiet moments before and
  // after the calls one after another.
  const quiet = () => new Promise((r) => setTimeout(r, 200));
  await quiet();
  // One after another; the page's clock is coarse (1 ms), so each sample is
  // the mean of a run of 10 calls.
  const per = [];
  const t0 = performance.now();
  for (let b = 0; b < loop / 10; b++) {
    const s = performance.now();
    for (let i = 0; i < 10; i++) await post({cmd: 'page_ok'});
    per.push((performance.now() - s) / 10);
  }
  const total = performance.now() - t0;
  per.sort((a, b) => a - b);
  await report({sequential: true});
  await quiet();
  // Then 64 in flight at a time.
  const c0 = performance.now();
  for (let i = 0; i < loop; i += 64) {
    const n = Math.min(64, loop - i), batch = [];
    for (let k = 0; k < n; k++) batch.push(post({cmd: 'page_ok'}));
    await Promise.all(batch);
  }
  const conc = performance.now() - c0;
  report({loop, totalMs: total, medianMs: per[per.length >> 1], p99Ms: per[Math.floor(per.length * 0.99)], concurrentMs: conc});
})();
</script>"""


class Server:
    def __init__(self):
        parts = urllib.parse.urlsplit(ORIGIN)
        self.events = []
        self.cond = threading.Condition()
        me = self

        class H(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                body = PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                data = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
                with me.cond:
                    me.events.append((time.monotonic(), data))
                    me.cond.notify_all()
                self.send_response(204)
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer((parts.hostname, parts.port), H)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait(self, pred, timeout=60):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, d in self.events:
                    if pred(d):
                        return t, d
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no report")
                self.cond.wait(left)


def tree(pid):
    kids = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open("/proc/%s/stat" % p) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                kids.setdefault(ppid, []).append(int(p))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def pss_kib(pid):
    total = 0
    for p in tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def env_for(home):
    env = dict(os.environ)
    for key, sub in (("HOME", ""), ("XDG_DATA_HOME", ".local/share"), ("XDG_CONFIG_HOME", ".config"),
                     ("XDG_CACHE_HOME", ".cache")):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
        env[key] = os.path.join(home, sub)
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    env["NO_AT_BRIDGE"] = "1"
    return env


def pairs(runs, one, names=("ours", "bare")):
    """Runs `one(name)` for each name `runs` times, the order turning from
    round to round (ours and the bare window alternate); returns {name: [results]}."""
    got = {name: [] for name in names}
    for i in range(runs):
        for k in range(len(names)):
            name = names[(i + k) % len(names)]
            got[name].append(one(name))
    return got


def one_start(server, argv):
    home = tempfile.mkdtemp(prefix="qvn-bench-")
    server.events.clear()
    for _ in range(10):  # the display may refuse a client for a moment after the last run's exit
        watch = subprocess.Popen([MAP_WATCH], stdout=subprocess.PIPE, text=True)
        if watch.stdout.readline().strip() == "ready":
            break
        watch.wait()
        time.sleep(0.5)
    else:
        raise RuntimeError("map-watch did not start")
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env_for(home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        t, _ = server.wait(lambda d: d.get("first"))
        if not select.select([watch.stdout], [], [], 30)[0]:
            raise TimeoutError("no window mapped")
        mapped = float(watch.stdout.readline())
        time.sleep(1.0)  # let the processes settle before reading memory
        mem = pss_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()
        watch.kill()
        watch.wait()
        shutil.rmtree(home, ignore_errors=True)
    return (t - t0) * 1000.0, (mapped - t0) * 1000.0, mem


def starts(server, url):
    cpu = os.environ.get("BENCH_CPU", str(sorted(os.sched_getaffinity(0))[-1]))
    for pinned in (False, True):
        pin = ["taskset", "-c", cpu] if pinned else []
        got = pairs(RUNS, lambda name: one_start(server, pin + ([APP] if name == "ours" else [BARE, url])))
        med = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in got.items()}
        print("start, %s (median of %d alternating pairs)" % ("pinned to CPU %s" % cpu if pinned else "unpinned", RUNS))
        print("  to first page_ok answered: ours %.0f ms, bare window %.0f ms, ratio %.3f (goal <= 1.05)" % (
            med["ours"][0], med["bare"][0], med["ours"][0] / med["bare"][0]))
        print("  to window mapped:          ours %.0f ms, bare window %.0f ms, ratio %.3f (goal <= 1.15)" % (
            med["ours"][1], med["bare"][1], med["ours"][1] / med["bare"][1]))
        print("  memory of all processes (PSS): ours %.1f MiB, bare window %.1f MiB, ratio %.3f (goal <= 1.10)" % (
            med["ours"][2] / 1024, med["bare"][2] / 1024, med["ours"][2] / med["bare"][2]))
        for k in ("ours", "bare"):
            print("  %-4s runs to page_ok %s; to mapped %s" % (k, " ".join("%.0f" % r[0] for r in got[k]),
                                                            " ".join("%.0f" % r[1] for r in got[k])))


def main():
    server = Server()
    url = ORIGIN + "/"
    only = os.environ.get("BENCH_ONLY")
    if only != "loop" and not PROFILE:
        starts(server, url)
    if only != "start":
        loops(server, url)
    server.httpd.shutdown()


def cpu_seconds(pid):
    """CPU time (user + system) of the process tree by part: the UI process
    (the one started), the web processes and their main threads, the network
    process."""
    tick = os.sysconf("SC_CLK_TCK")
    got = {"UI": 0.0, "web": 0.0, "web main thread": 0.0, "network": 0.0}

    def used(path):
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / tick

    for p in tree(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                comm = f.read().strip()
            total = used("/proc/%d/stat" % p)
            if p == pid:
                got["UI"] += total
            elif comm.startswith("WebKitWebProces"):
                got["web"] += total
                got["web main thread"] += used("/proc/%d/task/%d/stat" % (p, p))
            elif comm.startswith("WebKitNetworkPr"):
                got["network"] += total
        except (OSError, ValueError, IndexError):
            pass
    return got


def one_loop(server, url, name, argv):
    global PAGE

    home = tempfile.mkdtemp(prefix="qvn-bench-")
    server.events.clear()
    if name != "bare":
        # Our application always loads the origin's start page: hand it the loop through the page.
        saved = PAGE
        PAGE = PAGE.replace("get('loop') || 0", "get('loop') || %d" % CALLS)
    else:
        argv = argv + [url + "?loop=%d" % CALLS]
    proc = subprocess.Popen(argv, env=env_for(home), stdout=subprocess.DEVNULL, stderr=None if os.environ.get("BENCH_TRACE") else subprocess.DEVNULL)
    try:
        server.wait(lambda d: d.get("first"), timeout=300)
        before = cpu_seconds(proc.pid)
        server.wait(lambda d: d.get("sequential"), timeout=300)
        after = cpu_seconds(proc.pid)
        _, d = server.wait(lambda d: "loop" in d, timeout=300)
    finally:
        if PROFILE:
            proc.send_signal(signal.SIGINT)  # perf writes its data on SIGINT
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                pass
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
        if name != "bare":
            PAGE = saved
    cpu = {k: (after[k] - before[k]) * 1e6 / d["loop"] for k in after}
    return d["loop"] / (d["totalMs"] / 1000.0), d["medianMs"], d["loop"] / (d["concurrentMs"] / 1000.0), cpu


def loops(server, url):
    # Pinned: every process of the run (UI, web, network) shares one CPU, so
    # the figure is the work per call rather than how well it spreads.
    cpu = os.environ.get("BENCH_CPU", str(sorted(os.sched_getaffinity(0))[-1]))
    runs = int(os.environ.get("BENCH_LOOP_RUNS", str(RUNS)))
    # BENCH_LOOP_PINNED=1: the pinned round trips only.
    pinning = (True,) if os.environ.get("BENCH_LOOP_PINNED") == "1" else (False, True)
    if PROFILE:
        rate, _, _, _ = one_loop(server, url, "ours", ["perf", "record", "-q", "-e", "cpu-clock", "-F", os.environ.get("BENCH_PROFILE_HZ", "2000"), "--call-graph", "dwarf,16384",
                                                   "-o", PROFILE, "--", "taskset", "-c", cpu, APP])
        print("profiled %d calls one after another pinned to CPU %s (%.0f/s under the profiler) into %s" % (
            CALLS, cpu, rate, PROFILE))
        return
    for pinned in pinning:
        pin = ["taskset", "-c", cpu] if pinned else []
        names = ("ours", "before", "bare") if BEFORE else ("ours", "bare")
        app = {"ours": APP, "before": BEFORE, "bare": BARE}
        got = pairs(runs, lambda name: one_loop(server, url, name, pin + [app[name]]), names)
        med = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in got.items()}
        print("page_ok round trips, %s (median of %d alternating %s of %d calls)" % (
            "pinned to CPU %s" % cpu if pinned else "unpinned", runs, "rounds" if BEFORE else "pairs", CALLS))
        for k in names:
            print("  %-6s one after another %.0f/s (median %.3f ms per call); 64 in flight %.0f/s; runs %s" % (
                k, med[k][0], med[k][1], med[k][2], " ".join("%.0f" % r[0] for r in got[k])))
        for k in names[:-1]:
            print("  ratio %s/bare: one after another %.3f (goal >= 0.95 pinned), 64 in flight %.3f (goal >= 1.0)" % (
                k, med[k][0] / med["bare"][0], med[k][2] / med["bare"][2]))
        # Where each call's time goes, one after another (CPU time, 1 µs steps at 10,000 calls).
        for k in names:
            parts = got[k][0][3].keys()
            print("  %-6s CPU per call: %s" % (k, ", ".join(
                "%s %.0f µs" % (part, statistics.median(r[3][part] for r in got[k])) for part in parts)))


if __name__ == "__main__":
    main()
