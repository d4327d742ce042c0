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

    def start(self):
        self.started = time.monotonic()
        return super().start()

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
