"""Start-up, injected scripts, window frame, single instance and the self-check mode."""
import json
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROBE_BRIDGE = (
    "window.__probeOrder = (window.__probeOrder || '') + 'b';"
    "window.__probe = {scheme: '__QVN_SCHEME__', origins: __QVN_ORIGINS__, nonce: '__QVN_NONCE__',"
    " nonce2: '__QVN_NONCE__'};"
)
PROBE_STORAGE = "window.__probeOrder = (window.__probeOrder || '') + 's'; window.__probe2 = true;"


class Spine(harness.AppTestCase):
    def setUp(self):
        super().setUp()
        self.exe = harness.app_copy(self.home.root, {"bridge.js": PROBE_BRIDGE, "storage-snapshot.js": PROBE_STORAGE})

    def frame_file(self):
        return os.path.join(self.home.data_dir(), "window-state.json")

    def test_window_shows_page_with_both_scripts_filled_in(self):
        self.start()
        r = self.server.next_report(kind="loaded")
        self.assertEqual(r["order"], "bs", "bridge script first, then the storage script")
        self.assertTrue(r["second"])
        p = r["probe"]
        self.assertEqual(p["scheme"], harness.build_setting("callbackScheme"))
        # A development build keeps its files apart from the installed application's.
        self.assertEqual(harness.build_setting("bundleID"), harness.build_setting("callbackScheme") + ".dev")
        self.assertEqual(p["origins"], [self.origin])
        self.assertRegex(p["nonce"], r"^[0-9a-f]{32}$")
        self.assertEqual(p["nonce"], p["nonce2"])
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)

    def test_quit_saves_frame_owner_only_and_next_start_restores_it(self):
        os.makedirs(self.home.data_dir(), exist_ok=True)
        with open(self.frame_file(), "w") as f:
            json.dump({"x": 100, "y": 120, "w": 900, "h": 700}, f)
        app = self.start()
        self.server.next_report(kind="loaded")
        self.assertEqual(app.quit(), 0)
        mode = stat.S_IMODE(os.stat(self.frame_file()).st_mode)
        self.assertEqual(mode, 0o600)
        with open(self.frame_file()) as f:
            saved = json.load(f)
        self.assertEqual(sorted(saved), ["h", "w", "x", "y"])
        self.assertEqual((saved["x"], saved["y"], saved["w"], saved["h"]), (100, 120, 900, 700))

    def test_corrupt_frame_file_gives_default_frame(self):
        os.makedirs(self.home.data_dir(), exist_ok=True)
        with open(self.frame_file(), "w") as f:
            f.write("{\"x\": 1, \"y\": ")
        app = self.start()
        self.server.next_report(kind="loaded")
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)
        self.assertEqual(app.quit(), 0)
        with open(self.frame_file()) as f:
            saved = json.load(f)
        self.assertLessEqual(saved["w"], 1440)
        self.assertLessEqual(saved["h"], 900)
        self.assertGreaterEqual(saved["w"], 400)

    def test_second_launch_exits_zero_and_leaves_one_window(self):
        self.start()
        self.server.next_report(kind="loaded")
        second = self.start()
        self.assertEqual(second.wait(15), 0)
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)

    def test_hidden_start_shows_no_window_until_launched_again(self):
        # Hidden means hidden only where a status area can bring the window back.
        watcher = harness.Watcher(self.home.root)
        self.addCleanup(watcher.stop)
        self.start("--hidden")
        self.server.next_report(kind="loaded")
        self.assertTrue(harness.wait_until(watcher.registered))
        self.assertEqual(harness.windows(), [])
        self.assertEqual(self.start().wait(15), 0)
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)

    def test_selftest_needs_no_display_or_bus(self):
        env = dict(self.home.env)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(k, None)
        r = subprocess.run([self.exe, "--hidden", "--selftest"], env=env, capture_output=True, text=True, timeout=300)
        report = json.loads(r.stdout)
        self.assertEqual(sorted(report), ["failed", "ok", "passed", "total", "version"])
        self.assertEqual(r.returncode, 0 if report["ok"] else 1)
        self.assertEqual(report["total"], report["passed"] + len(report["failed"]))


if __name__ == "__main__":
    unittest.main()
