#!/usr/bin/env python3
"""A 50 MiB granted file read whole into the page through `agent_read_file`, a
PDF and a text file, against `cat` of the same file. Each round times `cat`,
then the page's call from its postMessage to its settled promise, with the
peak memory of the UI and web processes over their figures just before the
call (VmHWM after clearing it, so a short peak is not missed). Prints the
median of the rounds: the time, its ratio to `cat`, and each process's growth
as a ratio to the reply's length. Not a test.

    cmake -S . -B build-backup-bench -DQVN_RELEASE=OFF -DQVN_QA_LOG=ON -DQVN_BUILD_TESTS=OFF \\
          -DQVN_ORIGIN=http://127.0.0.1:47851
    cmake --build build-backup-bench -j8
    QVN_E2E_BUILD=build-backup-bench dbus-run-session -- xvfb-run -a python3 bench/agent/read-bench.py [rounds]
"""
import base64
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402
from test_agent_folders import folder_record  # noqa: E402

SIZE = 50 * 1024 * 1024
FOLDER_ID = "00112233445566ff"

# Asks for each read at /go (which answers when the bench is ready for it),
# reads, and reports the time and what arrived.
PAGE = """<!doctype html><meta charset="utf-8"><title>bench</title><script>
(async () => {
  const h = window.webkit.messageHandlers.qvn;
  const report = (o) => fetch('/report', { method: 'POST', body: JSON.stringify(o) });
  for (;;) {
    const go = await (await fetch('/go')).json();
    if (!go.path) break;
    const t0 = performance.now();
    let r = null, error = null;
    try { r = await h.postMessage({ cmd: 'agent_read_file', args: { id: '%s', path: go.path } }); }
    catch (e) { error = String(e.message); }
    const ms = performance.now() - t0;
    const big = r ? (r.kind === 'text' ? r.text : r.base64) : '';
    await report({ kind: 'read', ms, error, keys: r ? Object.keys(r) : [], length: big.length,
                   head: big.slice(0, 16), truncated: r ? r.truncated : null });
  }
})().catch((e) => fetch('/report', { method: 'POST', body: JSON.stringify({ kind: 'error', detail: String(e) }) }));
</script>""" % FOLDER_ID


def status_bytes(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def web_pid(ui):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if parent == ui and comm == "WebKitWebProces":
            return int(pid)
    return None


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def cat_ms(path):
    t = time.monotonic()
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
    return (time.monotonic() - t) * 1000


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    origin = harness.build_setting("origin")
    server = harness.Server(origin)
    home = harness.Home()
    folder = os.path.join(home.root, "materials")
    os.makedirs(folder)
    files = {"pdf": os.path.join(folder, "big.pdf"), "text": os.path.join(folder, "big.md")}
    with open(files["pdf"], "wb") as f:
        f.write(os.urandom(SIZE))
    # Mostly ASCII with some two- and three-byte characters and combining marks.
    line = ("The quick brown fox jumps over the lazy dog. クオルバニ問題集 e\u0301 "
            "0123456789\n").encode()
    with open(files["text"], "wb") as f:
        f.write((line * (SIZE // len(line) + 1))[:SIZE])
    os.makedirs(home.data_dir(), exist_ok=True)
    with open(os.path.join(home.data_dir(), "agent-folders.json"), "w") as f:
        json.dump([{"id": FOLDER_ID, "name": "materials", "added": 1,
                    "bookmark": base64.b64encode(folder_record(folder)).decode()}], f)

    queue = []
    ready = threading.Condition()

    def go(handler):
        with ready:
            ready.wait_for(lambda: queue)
            path = queue.pop(0)
        body = json.dumps({"path": path}).encode()
        handler.send_response(200)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)

    def ask(path):
        with ready:
            queue.append(path)
            ready.notify_all()

    server.routes["/"] = ("text/html; charset=utf-8", PAGE.encode())
    server.routes["/go"] = go
    app = harness.App(harness.app_copy(home.root), home)
    try:
        ui = app.proc.pid
        web = harness.wait_until(lambda: web_pid(ui), 30)
        if not web:
            print("no web process")
            return 1
        print(f"UI process {ui}, web process {web}", flush=True)
        figures = {k: [] for k in files}
        # One unmeasured read of each first: the page's and the workers' first use.
        order = [k for k in files] + [k for _ in range(rounds) for k in files]
        for i, kind in enumerate(order):
            cat = cat_ms(files[kind])
            time.sleep(0.5)
            before = {p: status_bytes(p, "VmRSS") for p in (ui, web)}
            for p in (ui, web):
                reset_peak(p)
            ask(os.path.basename(files[kind]))
            r = server.next_report(timeout=120)
            peak = {p: status_bytes(p, "VmHWM") for p in (ui, web)}
            if r.get("kind") != "read" or r.get("error"):
                print("read failed:", r)
                return 1
            if i >= len(files):
                figures[kind].append((r["ms"], cat, (peak[ui] - before[ui]) / r["length"],
                                      (peak[web] - before[web]) / r["length"], r))
        ask("")
        print(f"{rounds} rounds, medians; growth is the peak over the figure before the call, "
              f"divided by the reply's long string")
        for kind, rows in figures.items():
            ms = statistics.median(r[0] for r in rows)
            cat = statistics.median(r[1] for r in rows)
            last = rows[-1][4]
            print(f"{kind:5} 50 MiB: {ms:7.1f} ms  cat {cat:5.1f} ms  ratio {ms / cat:6.1f}x  "
                  f"UI growth {statistics.median(r[2] for r in rows):5.2f}x  "
                  f"web growth {statistics.median(r[3] for r in rows):5.2f}x  "
                  f"(reply {last['length']} units, keys {','.join(last['keys'])}, truncated {last.get('truncated')})")
        return 0
    finally:
        ask("")
        app.kill()
        server.close()
        home.close()


if __name__ == "__main__":
    sys.exit(main())
