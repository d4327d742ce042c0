#!/usr/bin/env python3
"""A snapshot of about 150 MB from the page to a durable backup file, through the
running application: the page fills IndexedDB, reports itself loaded, and the
first backup check makes the pre-update backup of all of it. Prints the time
from the job's start to the stored file and the peak memory of the
application's processes beside the snapshot size: the UI process, the web
process, the network process (which holds IndexedDB) and all of them summed,
each as its growth over its own figure just before the job. Not a test.

    cmake -S . -B build-backup-bench -DQVN_RELEASE=OFF -DQVN_QA_LOG=ON -DQVN_BUILD_TESTS=OFF \\
          -DQVN_ORIGIN=http://127.0.0.1:47851
    cmake --build build-backup-bench -j8
    QVN_E2E_BUILD=build-backup-bench dbus-run-session -- xvfb-run -a python3 bench/backup/snapshot-bench.py [MiB]
"""
import os
import re
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402

PAGE = """<!doctype html><meta charset="utf-8"><title>bench</title><script>
(async () => {
  const total = %d * 1048576, chunk = 1048576;
  const db = await new Promise((res, rej) => {
    const r = indexedDB.open('bench', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('s', { keyPath: 'id' });
    r.onsuccess = () => res(r.result);
    r.onerror = () => rej(r.error);
  });
  const letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  let seed = 1;
  const piece = () => { let s = ''; for (let i = 0; i < 4096; i++) { seed = (seed * 1103515245 + 12345) %% 2147483648; s += letters[seed %% 62]; } return s; };
  for (let id = 0; id * chunk < total; id++) {
    const parts = [];
    for (let i = 0; i < chunk / 4096; i++) parts.push(i %% 16 === 0 ? piece() : parts[parts.length - 1].slice(1) + letters[i %% 62]);
    await new Promise((res, rej) => {
      const tx = db.transaction('s', 'readwrite');
      tx.objectStore('s').put({ id, text: parts.join('') });
      tx.oncomplete = res; tx.onerror = () => rej(tx.error);
    });
  }
  db.close();
  localStorage.setItem('bench', 'filled');
  await fetch('/report', { method: 'POST', body: JSON.stringify({ kind: 'filled' }) });
  window.QvnDesktop.pageOk();
})().catch((e) => fetch('/report', { method: 'POST', body: JSON.stringify({ kind: 'error', detail: String(e) }) }));
</script>"""


def tree(root):
    """The process and its descendants."""
    parents = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parents[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    out, todo = set(), [root]
    while todo:
        p = todo.pop()
        out.add(p)
        todo.extend(c for c, pp in parents.items() if pp == p and c not in out)
    return out


def rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def role(pid, ui):
    """Which of the application's processes this is."""
    if pid == ui:
        return "ui"
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return "other"
    return {"WebKitWebProces": "web", "WebKitNetworkP": "network", "WebKitNetworkPr": "network"}.get(comm, "other")


def figures(ui):
    """RSS by role, and the sum over the whole tree."""
    out = {"ui": 0, "web": 0, "network": 0, "total": 0}
    for p in tree(ui):
        r = rss(p)
        out["total"] += r
        k = role(p, ui)
        if k in out:
            out[k] += r
    return out


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 140
    origin = harness.build_setting("origin")
    server = harness.Server(origin)
    server.routes["/"] = ("text/html; charset=utf-8", (PAGE % mib).encode())
    home = harness.Home()
    app = harness.App(harness.app_copy(home.root), home)
    keys = ("ui", "web", "network", "total")
    peak = dict.fromkeys(keys, 0)
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            now = figures(app.proc.pid)
            for k in keys:
                peak[k] = max(peak[k], now[k])
            time.sleep(0.05)

    try:
        report = server.next_report(timeout=600)
        if report.get("kind") != "filled":
            print("page failed:", report)
            return 1
        time.sleep(1.0)
        base = figures(app.proc.pid)
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        started = harness.wait_until(lambda: any("snapshot-job backup" in l for l in app.lines), 60)
        t0 = time.monotonic()
        saved = harness.wait_until(lambda: [l for l in app.lines if "snapshot saved pre-update" in l], 600)
        t1 = time.monotonic()
        stop.set()
        sampler.join()
        if not started or not saved:
            print("no stored backup; last lines:", app.lines[-10:])
            return 1
        size = int(re.search(r"(\d+)$", saved[0]).group(1))
        mb = 1048576
        print(f"snapshot: {size} bytes ({size / mb:.1f} MiB)")
        print(f"page -> durable backup file: {t1 - t0:.2f} s")
        for k in keys:
            print(f"{k:8} before {base[k] / mb:6.0f} MiB  peak {peak[k] / mb:6.0f} MiB  "
                  f"growth / snapshot {(peak[k] - base[k]) / size:5.2f}")
        return 0
    finally:
        stop.set()
        app.kill()
        server.close()
        home.close()


if __name__ == "__main__":
    sys.exit(main())
