"""The main view stays on the origin: other origins open outside, sub-frames load anything."""
import os
import socket
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class MainView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.serve_origins(cls, home=False)

    @classmethod
    def tearDownClass(cls):
        harness.close_origins(cls)

    def setUp(self):
        self.home = harness.Home()
        for s in (self.server, self.second):
            s.drain()
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.kill()
        self.home.close()

    def run_step(self, step, extra=""):
        self.server.routes["/"] = ("text/html; charset=utf-8", (
            "<script>location.replace('/nav.html?step=%s&other=%s%s')</script>"
            % (step, urllib.parse.quote(self.other), extra)
        ).encode())
        self.app = harness.App(os.path.join(harness.build_dir(), "quorvani"), self.home)
        return self.server.next_report(kind="nav")

    def qa_lines(self, word, timeout=10.0):
        return harness.wait_until(lambda: [l for l in self.app.lines if l == "[qvn-qa] " + word], timeout)

    def test_sub_frame_of_another_origin_loads(self):
        self.assertEqual(self.run_step("frame")["step"], "frame-added")
        framed = self.second.next_report(kind="framed", timeout=20)
        self.assertFalse(framed["top"])

    def test_leaving_the_origin_opens_outside_and_page_stays(self):
        self.assertEqual(self.run_step("leave")["step"], "leaving")
        self.assertTrue(self.qa_lines("external"), self.app.lines)
        time.sleep(1.0)
        self.assertTrue(self.second.reports.empty(), "another origin must never run in the main view")

    def test_window_open_same_origin_loads_in_main_view(self):
        self.run_step("open-same")
        arrived = self.server.next_report(kind="nav", timeout=20)
        self.assertEqual(arrived["step"], "arrived")
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)

    def test_window_open_other_origin_goes_outside(self):
        self.run_step("open-other")
        self.assertTrue(self.qa_lines("external"), self.app.lines)
        time.sleep(1.0)
        self.assertTrue(self.second.reports.empty())

    def test_unreachable_outside_address_goes_outside_once_and_page_stays(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            dead = "http://127.0.0.1:%d" % s.getsockname()[1]
        # The socket is closed: nothing listens there, so the load fails before any response.
        self.assertEqual(self.run_step("unreachable", "&dead=" + urllib.parse.quote(dead))["step"], "leaving")
        self.assertTrue(self.qa_lines("external"), self.app.lines)
        self.server.drain()
        # Reports keep coming from the same page after the failed load: no error page took the view.
        ticks = [self.server.next_report(kind="nav", timeout=10) for _ in range(3)]
        for t in ticks:
            self.assertEqual(t["step"], "still-here")
            self.assertIn("/nav.html?step=unreachable", t["where"])
        self.assertEqual(len(self.qa_lines("external")), 1, self.app.lines)


if __name__ == "__main__":
    unittest.main()
