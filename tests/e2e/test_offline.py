"""The load watchdog: an origin that cannot be reached ends on the built-in offline page within the
watch (12 s) plus the probe (2.5 s); a host that answers, or a page that reports itself loaded in
time, keeps its page."""
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WATCH = 12.0
PROBE = 2.5
SLACK = 4.0
SHOWN = "[qvn-qa] offline-page shown"


class Offline(harness.AppTestCase):
    origins = 0  # each test stands for the origin itself

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        u = harness.urllib.parse.urlsplit(cls.origin)
        cls.host, cls.port = u.hostname, u.port

    def start(self, *args, **options):
        self.started = time.monotonic()
        return super().start(*args, **options)

    def offline_within(self, seconds):
        return harness.wait_until(lambda: SHOWN in self.app.lines, seconds)

    def listener(self, backlog):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.host, self.port))
        s.listen(backlog)
        self.addCleanup(s.close)
        return s

    def assert_offline_in_time(self):
        self.assertTrue(self.offline_within(WATCH + PROBE + SLACK), self.app.lines)
        took = time.monotonic() - self.started
        self.assertGreaterEqual(took, WATCH - 0.5)
        self.assertLess(took, WATCH + PROBE + SLACK)

    def test_server_that_stops_ends_on_the_offline_page(self):
        server = harness.Server(self.origin)
        server.routes["/"] = ("text/html; charset=utf-8", b"<title>quiet</title><p>no page_ok here</p>")
        self.start()
        harness.wait_until(lambda: any(l == "[qvn-qa] navigate" for l in self.app.lines), 20)
        server.close()
        self.assert_offline_in_time()

    def test_host_that_never_answers_ends_on_the_offline_page(self):
        # A listener that never accepts, its queue filled: new connections are never answered.
        s = self.listener(0)
        fill = []
        for _ in range(8):
            c = socket.socket()
            c.setblocking(False)
            c.connect_ex((self.host, self.port))
            fill.append(c)
            self.addCleanup(c.close)
        self.start()
        self.assert_offline_in_time()
        self.assertTrue(s.fileno() >= 0)

    def test_port_that_resets_connections_counts_as_reachable(self):
        # The probe only asks whether a TCP connection can be made; this port accepts and drops
        # each one, so the view keeps WebKit's failed load and shows no offline page.
        s = self.listener(16)
        s.settimeout(0.2)
        stop = harness.threading.Event()

        def drop():
            while not stop.is_set():
                try:
                    c, _ = s.accept()
                    c.close()
                except OSError:
                    pass
        t = harness.threading.Thread(target=drop, daemon=True)
        t.start()
        self.addCleanup(lambda: (stop.set(), t.join(2)))
        self.start()
        self.assertFalse(self.offline_within(WATCH + PROBE + SLACK), self.app.lines)

    def test_offline_page_hides_a_docked_site_view(self):
        server, second = harness.Server(self.origin), harness.Server(harness.second_origin(self.origin))
        self.addCleanup(server.close)
        self.addCleanup(second.close)
        self.home.env["QVN_SITE_ALLOW_LOOPBACK"] = "1"
        second.routes["/red.html"] = ("text/html; charset=utf-8", b"<body style='background:#ff0000'></body>")
        offline = "qvn-shell://localhost/offline.html?to=" + harness.urllib.parse.quote(self.origin + "/", safe="")
        server.routes["/"] = ("text/html; charset=utf-8", ("""<script>(async () => {
          const agent = window.QvnDesktop.agent;
          await agent.placeSite({x: 0, y: 0, w: 400, h: 300});
          await agent.openSite(%r + "/red.html");
          const state = await agent.siteState();
          await fetch("/report", {method: "POST", body: JSON.stringify({kind: "docked", state})});
          setTimeout(() => { location.href = %r; }, 1500);
        })()</script>""" % (harness.second_origin(self.origin), offline)).encode())
        self.start()
        state = server.next_report(kind="docked", timeout=30)["state"]
        self.assertTrue(state["visible"] and state["docked"], state)
        win = harness.wait_until(harness.windows)[0]
        red = (255, 0, 0)
        self.assertGreater(harness.screenshot(win, "docked").count(red, (0, 0, 400, 300)), 10000)
        # The offline page replaces the page; the docked site view must not stay over it.
        self.assertTrue(harness.wait_until(lambda: harness.screenshot(win, "offline").count(red) == 0, 10),
                        "the docked site view stayed over the offline page")

    def test_offline_handler_judges_host_and_path_only_and_serves_utf8_only(self):
        server = harness.Server(self.origin)
        self.addCleanup(server.close)
        page = ("<!doctype html><meta charset=utf-8><script>fetch(%r + '/report', {method: 'POST', mode: 'no-cors',"
                " body: JSON.stringify({kind: 'offline', where: location.href})})</script>" % self.origin)
        cases = (
            # An offline page in a frame, on a port: served (the main view would refuse it).
            ("<iframe src='qvn-shell://localhost:8080/offline.html?to=x'></iframe>", page.encode(), True),
            # A bundled page that is not UTF-8 is never served.
            ("<script>location.href = 'qvn-shell://localhost/offline.html?to=x'</script>",
             page.encode() + b"<p>\xff\xfe</p>", False),
        )
        for opener, resource, served in cases:
            with self.subTest(served=served):
                server.drain()
                root = harness.tempfile.mkdtemp(prefix="qvn-e2e-offline-")
                self.addCleanup(harness.shutil.rmtree, root, ignore_errors=True)
                exe = harness.app_copy(root)
                with open(os.path.join(root, "app", "resources", "offline.html"), "wb") as f:
                    f.write(resource)
                server.routes["/"] = ("text/html; charset=utf-8", opener.encode())
                self.start(exe=exe)
                try:
                    got = server.next_report(kind="offline", timeout=8)
                except (TimeoutError, harness.queue.Empty):
                    got = None
                self.app.kill()
                self.app = None
                if served:
                    self.assertIsNotNone(got, "the offline page with a port was not served")
                    self.assertIn("localhost:8080/offline.html", got["where"])
                else:
                    self.assertIsNone(got, "a bundled page that is not UTF-8 was served")

    def test_page_ok_late_but_in_time_keeps_the_page(self):
        server = harness.Server(self.origin)
        server.routes["/"] = ("text/html; charset=utf-8", (
            "<script>setTimeout(() => window.QvnDesktop.pageOk(), 8000)</script>").encode())
        self.start()
        self.assertTrue(harness.wait_until(lambda: "[qvn-qa] page-ok" in self.app.lines, 20), self.app.lines)
        server.close()
        self.assertFalse(self.offline_within(WATCH + PROBE + SLACK - 8.0), self.app.lines)


if __name__ == "__main__":
    unittest.main()
