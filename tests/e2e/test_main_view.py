"""The main view stays on the origin: other origins open outside, sub-frames load anything."""
import os
import socket
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class MainView(harness.AppTestCase):
    origins = 2

    def fresh_home(self):
        """A new home with a recording default browser, and no run yet."""
        super().fresh_home()
        self.handed = self.home.record_handoffs()

    def still_here(self):
        """The page that left reports on: no other page took the main view."""
        ticks = [self.server.next_report(kind="nav", timeout=10) for _ in range(3)]
        for t in ticks:
            self.assertEqual(t["step"], "still-here", ticks)
            self.assertIn("/nav.html?step=", t["where"])
        return ticks

    def run_step(self, step, extra=""):
        self.server.start_at("/nav.html?step=%s&other=%s%s" % (step, urllib.parse.quote(self.other), extra))
        self.start()
        return self.server.next_report(kind="nav")

    def qa_lines(self, word, timeout=10.0):
        return harness.wait_until(lambda: [l for l in self.app.lines if l == "[qvn-qa] " + word], timeout)

    def test_main_frame_to_another_origin_sends_nothing_and_goes_outside(self):
        redirected = self.other + "/framed.html?redirected=1"

        def redirect(handler):
            handler.send_response(302)
            handler.send_header("Location", redirected)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
        self.server.routes["/redirect-out"] = redirect
        cases = {
            "link-out": self.other + "/framed.html?link=1",
            "script-out": self.other + "/framed.html?top=1",
            "form-get-out": self.other + "/sink?secret=s3cret",
            "form-post-out": self.other + "/sink",  # handed out without its body
            "redirect-out": redirected,
        }
        for step, address in cases.items():
            with self.subTest(step=step):
                self.fresh_home()
                self.assertEqual(self.run_step(step)["step"], "leaving")
                self.assertEqual(harness.wait_until(self.handed, 10), [address], self.app.lines)
                self.still_here()
                self.assertEqual(self.second.requests, [], "the program itself sent a request to the other origin")
                self.assertEqual(len(self.qa_lines("external")), 1, self.app.lines)

    def test_addresses_no_frame_may_replace_the_page_are_refused(self):
        for step in ("about-blank", "about-link", "data-url", "blob-url", "offline-host", "offline-port",
                     "offline-path"):
            with self.subTest(step=step):
                self.fresh_home()
                self.assertEqual(self.run_step(step)["step"], "leaving")
                self.assertTrue(self.qa_lines("external-refused"), self.app.lines)
                self.still_here()
                self.assertEqual(self.handed(), [])
                self.assertFalse([l for l in self.app.lines if l == "[qvn-qa] external"], self.app.lines)

    def test_javascript_and_file_addresses_never_reach_a_decision_and_the_page_stays(self):
        # WebKit runs the one as the page's own script and refuses the other itself.
        for step, title in (("javascript-url", "ran"), ("file-url", "nav")):
            with self.subTest(step=step):
                self.fresh_home()
                self.assertEqual(self.run_step(step)["step"], "leaving")
                self.assertEqual(self.still_here()[-1]["title"], title)
                self.assertEqual(self.handed(), [])
                self.assertFalse([l for l in self.app.lines if l.startswith("[qvn-qa] external")], self.app.lines)

    def test_mail_links_go_outside_from_the_main_frame_only(self):
        self.assertEqual(self.run_step("mailto-main")["step"], "leaving")
        self.assertEqual(harness.wait_until(self.handed, 10), ["mailto:someone@example.com"], self.app.lines)
        self.still_here()
        self.fresh_home()
        self.assertEqual(self.run_step("mailto-frame")["step"], "leaving")
        self.still_here()
        time.sleep(1.0)
        self.assertEqual(self.handed(), [])
        self.assertFalse(self.qa_lines("external", timeout=0), self.app.lines)

    def test_empty_and_srcdoc_frames_still_load(self):
        blank = self.run_step("blank-frame")
        self.assertEqual((blank["href"], blank["text"]), ("about:blank", "written"))
        self.fresh_home()
        self.assertEqual(self.run_step("srcdoc-frame")["text"], "inline")

    def saved_files(self):
        """Files in the home outside the program's own data, cache and settings folders."""
        own = [self.home.env[k] for k in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME")]
        found = []
        for folder, _, names in os.walk(self.home.root):
            if any(folder == o or folder.startswith(o + os.sep) for o in own):
                continue
            found += [os.path.join(folder, n) for n in names
                      if n not in ("handoffs.log", "record-handoff.sh")]
        return found

    def test_no_download_starts_from_the_page(self):
        self.server.routes["/dl.txt"] = ("text/plain", b"downloaded")
        self.assertEqual(self.run_step("download-link")["step"], "leaving")
        self.still_here()
        time.sleep(1.0)
        self.assertEqual(self.saved_files(), [])

    def test_the_context_menu_offers_no_download(self):
        # A link's menu: open, open in a new window, then what used to be "Download Linked File".
        self.server.routes["/dl.txt"] = ("text/plain", b"downloaded")
        self.assertEqual(self.run_step("menu-link")["step"], "menu-link")
        win = harness.wait_until(harness.windows)[0]
        subprocess.run(["xdotool", "mousemove", "--window", win, "200", "200", "click", "3"], check=True)
        time.sleep(1.0)
        subprocess.run(["xdotool", "key", "Down", "Down", "Down", "Return"], check=True)
        time.sleep(2.0)
        self.assertEqual(self.saved_files(), [])

    def test_file_panel_is_decided_on_the_asking_frame(self):
        cases = (("file-main", self.server, "open-panel"), ("file-frame-same", self.server, "open-panel"),
                 ("file-frame-other", self.second, "open-panel-refused"))
        for step, ready, event in cases:
            with self.subTest(step=step):
                self.fresh_home()
                self.server.start_at("/nav.html?step=%s&other=%s" % (step, urllib.parse.quote(self.other)))
                self.start()
                ready.next_report(kind="nav" if step == "file-main" else "file-ready", timeout=20)
                win = harness.wait_until(harness.windows)[0]
                time.sleep(0.5)
                subprocess.run(["xdotool", "mousemove", "--window", win, "100", "100", "click", "1"], check=True)
                self.assertTrue(harness.wait_until(
                    lambda: [l for l in self.app.lines if l.startswith("[qvn-qa] open-panel")], 10), self.app.lines)
                self.assertEqual([l for l in self.app.lines if l.startswith("[qvn-qa] open-panel")],
                                 ["[qvn-qa] " + event])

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
