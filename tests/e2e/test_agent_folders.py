"""The folder commands end to end: the bridge's and the store's refusals, a
flood of large reads with the application's peak memory and the bridge's
answer time, and the folder chooser."""
import base64
import hashlib
import json
import os
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BIG = 50 * 1024 * 1024  # the largest PDF read whole
PEAK_LIMIT_MB = 1024
READS_AT_ONCE = 4  # the application's file reads under way at once


def folder_record(given):
    """The application's stored folder record (version 1) for a folder."""
    real = os.path.realpath(given)
    st = os.stat(real)
    body = b"QVNF" + bytes([1])
    for text in (given.encode(), real.encode()):
        body += struct.pack("<I", len(text)) + text
    body += struct.pack("<QQ", st.st_dev, st.st_ino)
    return body + hashlib.sha256(body).hexdigest().encode()


def main_loop_latency(stop):
    """Worst answer time (ms) of a D-Bus call that the application's main
    thread serves (its action list), asked every 200 ms until `stop` is set."""
    bundle = harness.build_setting("bundleID")
    path = "/" + bundle.replace(".", "/").replace("-", "_")
    worst = [0.0]

    def ping():
        while not stop.is_set():
            t = time.monotonic()
            subprocess.run(["gdbus", "call", "--session", "--dest", bundle, "--object-path", path,
                            "--method", "org.gtk.Actions.DescribeAll"], capture_output=True, timeout=60)
            worst[0] = max(worst[0], (time.monotonic() - t) * 1000)
            stop.wait(0.2)

    thread = threading.Thread(target=ping, daemon=True)
    thread.start()
    return thread, worst


def web_processes(pid):
    """The ids of the application's web processes (its descendants)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            parents[int(entry)] = (int(fields[1]), stat[stat.find("(") + 1:stat.rfind(")")])
    found = []
    for child, (parent, name) in parents.items():
        up = parent
        while up > 1 and up != pid:
            up = parents.get(up, (0, ""))[0]
        if up == pid and name.startswith("WebKitWebProces"):
            found.append(child)
    return found


def reply_files_held(pid, stop):
    """Most text files (the replies' side files) that the application's web
    processes held at once, counted every 100 ms until `stop` is set: a file
    lives there until the page's side has made page text of it."""
    most = [0]

    def count():
        while not stop.is_set():
            held = 0
            for web in web_processes(pid):
                try:
                    for fd in os.listdir("/proc/%d/fd" % web):
                        if os.readlink("/proc/%d/fd/%s" % (web, fd)).startswith("/memfd:qvn-text"):
                            held += 1
                except OSError:
                    pass
            most[0] = max(most[0], held)
            stop.wait(0.1)

    thread = threading.Thread(target=count, daemon=True)
    thread.start()
    return thread, most


def peak_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return -1


class AgentFolders(harness.OneRunTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = os.path.join(cls.home.root, "materials")
        os.makedirs(folder)
        with open(os.path.join(folder, "big.pdf"), "wb") as f:
            f.write(os.urandom(BIG))
        with open(os.path.join(folder, "a.pdf"), "wb") as f:
            f.write(b"%PDF-1.4 small")
        with open(os.path.join(folder, "a.md"), "w") as f:
            f.write("text")
        os.makedirs(cls.home.data_dir(), exist_ok=True)
        with open(os.path.join(cls.home.data_dir(), "agent-folders.json"), "w") as f:
            json.dump([{"id": "00112233445566ff", "name": "materials", "added": 1,
                        "bookmark": base64.b64encode(folder_record(folder)).decode()}], f)
        cls.server.start_at("/agent-folders.html")
        cls.start_for_class(harness.app_copy(cls.home.root))
        stop = threading.Event()
        thread, cls.uiWorst = main_loop_latency(stop)
        files, cls.heldFiles = reply_files_held(cls.app.proc.pid, stop)
        cls.result = cls.server.next_report(kind="agent-folders", timeout=400)
        cls.peak = peak_mb(cls.app.proc.pid)
        stop.set()
        thread.join(60)
        files.join(60)

    def test_refusals_through_the_bridge(self):
        self.assertEqual(self.result["folders"], [{"id": "00112233445566ff", "name": "materials"}])
        self.assertEqual(self.result["bad"], {
            "noPath": "ARGS", "noId": "ARGS", "fraction": "RANGE", "boolBegin": "RANGE",
            "long1025": "PATH", "long1MB": "PATH", "nul": "PATH", "backslash": "PATH", "dotdot": "PATH",
            "tilde": "PATH", "absolute": "PATH", "pastEnd": "RANGE", "text": "ok"})

    def test_large_reads_stay_bounded_and_the_bridge_answers(self):
        r = self.result
        self.assertEqual(r["okReads"], r["reads"])
        self.assertEqual(r["length"], (BIG + 2) // 3 * 4)
        print("\n%d reads of 50 MiB in %.1f s: peak %d MB (UI process), main loop answered within %d ms, "
              "the page's own bridge calls within %d ms, at most %d replies waiting in the web process"
              % (r["reads"], r["seconds"], self.peak, self.uiWorst[0], r["worstMs"], self.heldFiles[0]),
              file=sys.stderr)
        self.assertLess(self.peak, PEAK_LIMIT_MB)
        # Each waiting reply is a whole file's text in memory: a flood of reads
        # must not pile them up in the web process faster than the page takes
        # them. The web process closes a reply's file a moment apart from the
        # end that frees the read's place, so each place may have one more on
        # its way out (and the page's own long argument has one, once).
        self.assertLessEqual(self.heldFiles[0], 2 * READS_AT_ONCE)
        self.assertLess(self.uiWorst[0], 5000)

    def test_chooser_is_one_at_a_time_and_closes_without_a_folder(self):
        self.assertEqual(self.server.next_report(kind="chooser-open", timeout=30)["second"], "BUSY")
        title = "問題集の材料にするフォルダを選んでください。中のファイルを読むだけで、書き換えません。"
        ids = harness.wait_until(lambda: harness.windows(title), timeout=20)
        self.assertTrue(ids, "the folder chooser did not appear")
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=10)
        subprocess.run(["xdotool", "key", "Escape"], timeout=10)
        self.assertEqual(self.server.next_report(kind="chooser", timeout=30)["first"], "CANCELLED")


if __name__ == "__main__":
    unittest.main()
