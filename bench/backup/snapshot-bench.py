#!/usr/bin/env python3
"""A snapshot of about 150 MB from the page to a durable backup file, through the
running application: the page fills IndexedDB, reports itself loaded, and the
first backup check makes the pre-update backup of all of it. Prints the time
from the job's start to the stored file and the peak memory of the
application's processes beside the snapshot size: the UI process, the web
process, the network process (which holds IndexedDB) and all of them summed,
each as its growth over its own figure just before the job. With --restore it
then restores that backup through the data menu and prints the same figures
from the confirmation to the page's result (safety copy, the snapshot handed
to the page, applying it and comparing). With --non-ascii every record begins
with one two-byte character, so every page string that holds a record needs
two bytes a character. Not a test.

    cmake -S . -B build-backup-bench -DQVN_RELEASE=OFF -DQVN_QA_LOG=ON -DQVN_BUILD_TESTS=OFF \\
          -DQVN_ORIGIN=http://127.0.0.1:47851
    cmake --build build-backup-bench -j8
    QVN_E2E_BUILD=build-backup-bench dbus-run-session -- xvfb-run -a python3 bench/backup/snapshot-bench.py [MiB] [--restore] [--non-ascii]
"""
import os
import glob
import re
import subprocess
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
      tx.objectStore('s').put({ id, text: %s + parts.join('') });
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


class Sampler:
    """Peak RSS by role while it runs."""

    def __init__(self, pid):
        self.pid = pid
        self.base = figures(pid)
        self.peak = dict(self.base)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            now = figures(self.pid)
            for k in KEYS:
                self.peak[k] = max(self.peak[k], now[k])
            time.sleep(0.05)

    def end(self):
        self.stop.set()
        self.thread.join()


KEYS = ("ui", "web", "network", "total")


def show(title, seconds, sampler, size):
    mb = 1048576
    print(f"{title}: {seconds:.2f} s")
    for k in KEYS:
        print(f"  {k:8} before {sampler.base[k] / mb:6.0f} MiB  peak {sampler.peak[k] / mb:6.0f} MiB  "
              f"growth / snapshot {(sampler.peak[k] - sampler.base[k]) / size:5.2f}")


def restore(app, home, name):
    """Restores the named backup through the data menu, answering its confirmation."""
    bundle = harness.build_setting("bundleID")
    path = "/" + bundle.replace(".", "/").replace("-", "_")
    call = subprocess.Popen(["gdbus", "call", "--session", "--dest", bundle, "--object-path", path,
                             "--method", "org.gtk.Actions.Activate", "menu-action", "[<'restore:%s'>]" % name, "{}"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ids = harness.wait_until(lambda: len(harness.windows()) >= 2 and harness.windows(), 20)
    if not ids:
        call.kill()
        return False
    subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=10)
    subprocess.run(["xdotool", "key", "Return"], timeout=10)
    call.wait(timeout=30)
    return True


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    mib = int(args[0]) if args else 140
    origin = harness.build_setting("origin")
    server = harness.Server(origin)
    first = "'\\u00e9'" if "--non-ascii" in sys.argv else "''"
    server.routes["/"] = ("text/html; charset=utf-8", (PAGE % (mib, first)).encode())
    home = harness.Home()
    app = harness.App(harness.app_copy(home.root), home)
    try:
        report = server.next_report(timeout=600)
        if report.get("kind") != "filled":
            print("page failed:", report)
            return 1
        time.sleep(1.0)
        sampler = Sampler(app.proc.pid)
        started = harness.wait_until(lambda: any("snapshot-job backup" in l for l in app.lines), 60)
        t0 = time.monotonic()
        saved = harness.wait_until(lambda: [l for l in app.lines if "snapshot saved pre-update" in l], 600)
        t1 = time.monotonic()
        sampler.end()
        if not started or not saved:
            print("no stored backup; last lines:", app.lines[-10:])
            return 1
        size = int(re.search(r"(\d+)$", saved[0]).group(1))
        print(f"snapshot: {size} bytes ({size / 1048576:.1f} MiB)")
        show("page -> durable backup file", t1 - t0, sampler, size)
        if "--restore" not in sys.argv:
            return 0
        files = glob.glob(os.path.join(home.data_dir(), "backups", "qvn-pre-update-*.json"))
        time.sleep(2.0)
        sampler = Sampler(app.proc.pid)
        if not files or not restore(app, home, os.path.basename(files[0])):
            sampler.end()
            print("could not start the restore")
            return 1
        t0 = time.monotonic()
        done = harness.wait_until(lambda: [l for l in app.lines if "snapshot result" in l], 900)
        t1 = time.monotonic()
        sampler.end()
        if not done or "ok=true" not in done[0]:
            print("restore failed:", done or app.lines[-10:])
            return 1
        show("restore, confirmation -> page's result", t1 - t0, sampler, size)
        return 0
    finally:
        app.kill()
        server.close()
        home.close()


if __name__ == "__main__":
    sys.exit(main())
