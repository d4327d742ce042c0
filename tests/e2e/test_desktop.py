"""What the Linux desktop expects of a program: its command line, an installed tree that finds its
files, signals that quit cleanly, private files whatever the umask, and a window that stays
reachable when there is no status area."""
import json
import os
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# Reports whether the bundled bridge script ran and whether a bridge call got through the
# web extension, and leaves a persistent cookie behind.
DESKTOP_PAGE = b"""<!doctype html><meta charset="utf-8"><title>desktop</title><script>
document.cookie = "qvn_e2e=kept; max-age=86400; path=/";
(async () => {
  const r = {kind: "desktop", desktop: !!window.QvnDesktop};
  try { await window.webkit.messageHandlers.qvn.postMessage({cmd: "page_ok"}); r.call = "accepted"; }
  catch (e) { r.call = String(e && e.message); }
  fetch("/report", {method: "POST", body: JSON.stringify(r)});
})();
</script>"""


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def window_hints(wid):
    r = subprocess.run(["xprop", "-id", wid, "WM_HINTS"], capture_output=True, text=True)
    return r.stdout


class Desktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.origin = harness.build_setting("origin")
        cls.server = harness.Server(cls.origin)
        cls.server.routes["/"] = ("text/html; charset=utf-8", DESKTOP_PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.home = harness.Home()
        self.apps = []
        self.watcher = None
        self.server.drain()

    def tearDown(self):
        for a in self.apps:
            a.kill()
        if self.watcher:
            self.watcher.stop()
        self.home.close()

    def start(self, *args, exe=None):
        app = harness.App(exe or os.path.join(harness.build_dir(), "quorvani"), self.home, *args)
        self.apps.append(app)
        return app

    def run_exe(self, *args, exe=None):
        return subprocess.run([exe or os.path.join(harness.build_dir(), "quorvani"), *args], env=self.home.env,
                              capture_output=True, text=True, timeout=30)

    def status_area(self):
        self.watcher = harness.Watcher(self.home.root)

    # ---- command line

    def test_help_version_and_unknown_options_never_reach_the_running_copy(self):
        self.status_area()
        app = self.start("--hidden")
        self.server.next_report(kind="desktop")
        self.assertTrue(harness.wait_until(self.watcher.registered))
        v = self.run_exe("--version")
        self.assertEqual((v.returncode, v.stdout.strip()), (0, "クオルバニ問題集 " + harness.build_setting("version")))
        h = self.run_exe("--help")
        self.assertEqual(h.returncode, 0)
        self.assertIn("--hidden", h.stdout)
        for bad in ("--no-such-option", "--SELFTEST", "--selftest=1"):
            b = self.run_exe(bad)
            self.assertEqual(b.returncode, 1, b)
            self.assertEqual(len((b.stdout + b.stderr).strip().splitlines()), 1, b)
        # None of them brought the hidden window forward; a plain launch does.
        self.assertEqual(harness.windows(), [])
        self.assertEqual(self.run_exe().returncode, 0)
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)
        self.assertEqual(app.quit(), 0)

    # ---- installed tree

    def test_installed_tree_finds_its_resources_and_web_extension(self):
        prefix = os.path.join(self.home.root, "prefix")
        r = subprocess.run(["cmake", "--install", harness.build_dir(), "--prefix", prefix],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        exe = os.path.join(prefix, "bin", "quorvani")
        app = self.start(exe=exe)
        report = self.server.next_report(kind="desktop", timeout=40)
        self.assertEqual(report, {"kind": "desktop", "desktop": True, "call": "accepted"}, app.lines)
        self.assertEqual(app.quit(), 0)

        # Without its web extension the program says so in one line and runs on.
        ext = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs if f == "qvn-webext.so"]
        self.assertEqual(len(ext), 1)
        os.remove(ext[0])
        app = self.start(exe=exe)
        self.server.next_report(kind="desktop", timeout=40)
        missing = [l for l in app.lines if "qvn-webext.so" in l]
        self.assertEqual(len(missing), 1, app.lines)
        self.assertIn("見つかりません", missing[0])
        self.assertEqual(app.quit(), 0)

    # ---- signals

    def test_term_int_and_hup_quit_like_the_quit_command(self):
        frame = os.path.join(self.home.data_dir(), "window-state.json")
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig=sig.name):
                app = self.start()
                self.server.next_report(kind="desktop")
                self.assertEqual(len(harness.wait_until(harness.windows)), 1)
                if os.path.exists(frame):
                    os.remove(frame)
                app.proc.send_signal(sig)
                self.assertEqual(app.wait(15), 0, app.lines)
                # The quit clean-up ran: the frame was saved on the way out.
                with open(frame) as f:
                    self.assertEqual(sorted(json.load(f)), ["h", "w", "x", "y"])
                self.assertEqual(mode(frame), 0o600)

    # ---- private files

    def test_data_and_cache_folders_are_owner_only_under_umask_022(self):
        old = os.umask(0o022)
        try:
            app = self.start()
        finally:
            os.umask(old)
        self.server.next_report(kind="desktop")
        self.assertEqual(app.quit(), 0)
        data = self.home.data_dir()
        cache = os.path.join(self.home.env["XDG_CACHE_HOME"], harness.build_setting("bundleID"))
        for d in (data, os.path.join(data, "webkit"), cache, os.path.join(cache, "webkit")):
            self.assertEqual(mode(d), 0o700, d)
        cookies = os.path.join(data, "webkit", "cookies.sqlite")
        self.assertEqual(mode(cookies), 0o600)
        # WebKit kept its cookies in the file made for it.
        with sqlite3.connect(cookies) as db:
            names = [r[0] for r in db.execute("SELECT name FROM moz_cookies")]
        self.assertIn("qvn_e2e", names)

    # ---- status area

    def test_without_a_status_area_the_window_is_minimised_not_hidden(self):
        app = self.start("--hidden")
        self.server.next_report(kind="desktop")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("minimised-no-status-area")), app.lines)
        ids = harness.wait_until(harness.windows)
        self.assertEqual(len(ids), 1, "a hidden start without a status area stays in the task switcher")
        self.assertIn("Iconic", window_hints(ids[0]))
        self.assertTrue([l for l in app.lines if "ステータスエリア" in l], app.lines)
        app.activate("close")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("closed-minimised")), app.lines)
        self.assertEqual(len(harness.windows()), 1)

        # A status area that appears later takes over: closing hides again.
        self.status_area()
        self.assertTrue(harness.wait_until(self.watcher.registered))
        app.activate("front")
        app.activate("close")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("closed-hidden")), app.lines)
        self.assertTrue(harness.wait_until(lambda: harness.windows() == []))
        self.assertEqual(app.quit(), 0)

    def test_with_a_status_area_hidden_start_and_close_hide_the_window(self):
        self.status_area()
        app = self.start("--hidden")
        self.server.next_report(kind="desktop")
        self.assertTrue(harness.wait_until(self.watcher.registered))
        self.assertEqual(harness.windows(), [])
        self.assertEqual(app.qa_lines("minimised-no-status-area"), [])
        self.assertEqual(self.run_exe().returncode, 0)
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)
        app.activate("close")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("closed-hidden")), app.lines)
        self.assertTrue(harness.wait_until(lambda: harness.windows() == []))
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
