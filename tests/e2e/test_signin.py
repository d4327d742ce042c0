"""Sign-in end to end through the real Linux plumbing: the page's open_auth opens the default
browser (a stand-in of ours, named in the test home's mimeapps.list), which follows the fake sign-in
service's redirect and hands the callback address to `gio open`; the desktop entry of the callback
scheme launches the program, whose launch hands the address to the running copy."""
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER = os.path.join(HERE, "stand-in-browser.py")


class FakeSignIn:
    """The hosted sign-in service on 127.0.0.1 over https: its authorize endpoint sends the browser
    to the callback address with a code (mode "code"), with a code and a fragment ("fragment"), or
    shows a page and waits for the user ("hold")."""

    def __init__(self, origin, folder):
        parts = urllib.parse.urlsplit(origin)
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                       check=True, capture_output=True)
        self.mode, self.code, self.requests = "hold", "", []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                service.requests.append(self.path)
                target = query.get("redirect_to", "")
                if url.path != "/auth/v1/authorize" or query.get("provider") != "google" or not target:
                    self.send_error(400)
                    return
                if service.mode == "hold":
                    body = b"<p>sign in</p>"
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                location = target + "?code=" + urllib.parse.quote(service.code)
                if service.mode == "fragment":
                    location += "#token=leak"
                self.send_response(302)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer((parts.hostname, parts.port), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def desktop_entry(path, exec_line, types):
    with open(path, "w", encoding="utf-8") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nMimeType=%s;\n"
                % (os.path.basename(path), exec_line, ";".join(types)))


class SignIn(harness.AppTestCase):
    @classmethod
    def setUpClass(cls):
        cls.auth = harness.build_setting("authOrigin")
        cls.scheme = harness.build_setting("callbackScheme")
        cls.bundle = harness.build_setting("bundleID")
        cls.callback = cls.scheme + "://auth-callback"
        if not cls.auth.startswith("https://127.0.0.1:"):
            raise unittest.SkipTest("the build's sign-in origin is not a loopback test service")
        super().setUpClass()
        cls.folder = tempfile.mkdtemp(prefix="qvn-e2e-signin-")
        cls.addClassCleanup(harness.shutil.rmtree, cls.folder, ignore_errors=True)
        cls.service = FakeSignIn(cls.auth, cls.folder)
        cls.addClassCleanup(cls.service.close)
        cls.server.start_at("/signin.html?auth=%s" % urllib.parse.quote(cls.auth, safe=""))

    def setUp(self):
        super().setUp()
        self.exe = harness.app_copy(self.home.root)
        self.seq, self.held = 0, []
        self.server.routes.pop("/cmd", None)
        self.service.mode = "hold"
        self.browser_log = os.path.join(self.home.root, "browser.log")
        self.home.env["QVN_STAND_IN_LOG"] = self.browser_log
        apps = os.path.join(self.home.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        desktop_entry(os.path.join(apps, "stand-in-browser.desktop"),
                      "/usr/bin/python3 %s %%u" % BROWSER, ["x-scheme-handler/https"])
        self.defaults = {"x-scheme-handler/https": "stand-in-browser.desktop"}
        self.write_defaults()

    # ---- set-up helpers

    def write_defaults(self):
        with open(os.path.join(self.home.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for k, v in self.defaults.items():
                f.write("%s=%s\n" % (k, v))

    def install_entry(self):
        """The program's own desktop entry, as installed, naming this copy."""
        with open(os.path.join(harness.build_dir(), "data", self.bundle + ".desktop"), encoding="utf-8") as f:
            text = f.read()
        self.assertIn("MimeType=x-scheme-handler/%s;" % self.scheme, text)
        text = text.replace("Exec=quorvani ", "Exec=%s " % self.exe)
        with open(os.path.join(self.home.env["XDG_DATA_HOME"], "applications", self.bundle + ".desktop"), "w") as f:
            f.write(text)
        self.defaults["x-scheme-handler/" + self.scheme] = self.bundle + ".desktop"
        self.write_defaults()

    def start(self):
        app = super().start()
        self.report("ready", 60)
        return app

    def command(self, **cmd):
        self.seq += 1
        cmd["seq"] = self.seq
        self.server.routes["/cmd"] = ("application/json", json.dumps(cmd).encode())

    def report(self, kind, timeout):
        """The next report of that kind; reports of other kinds wait for their own turn."""
        for i, r in enumerate(self.held):
            if r.get("kind") == kind:
                return self.held.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            r = self.server.next_report(timeout=max(0.01, deadline - time.monotonic()))
            if r.get("kind") == kind:
                return r
            self.held.append(r)

    def open_auth(self, **extra):
        self.command(op="open", **extra)
        return self.report("opened", 90)

    def event(self, timeout=30):
        return self.report("event", timeout)

    def data_file(self, name):
        path = os.path.join(self.home.data_dir(), name)
        with open(path, encoding="utf-8") as f:
            return f.read()

    def trace(self):
        return [json.loads(line) for line in self.data_file("auth-trace.jsonl").splitlines()]

    def stages(self):
        return [(t["stage"], t["via"], t["detail"]) for t in self.trace()]

    def sign_in_windows(self):
        return harness.windows("ログイン")

    def press_stop(self):
        wins = harness.wait_until(self.sign_in_windows)
        self.assertEqual(len(wins), 1)
        subprocess.run(["xdotool", "windowfocus", "--sync", wins[0], "key", "--window", wins[0], "Return"],
                       capture_output=True, timeout=10)

    def round_trip(self, code):
        self.service.mode, self.service.code = "code", code
        self.assertEqual(self.open_auth()["ok"], 1)
        ev = self.event()
        self.assertEqual(ev["name"], "qvn-auth-callback", ev)
        url = self.callback + "?code=" + code
        self.assertEqual(ev["payload"]["url"], url)
        self.assertEqual(ev["payload"]["id"], hashlib.sha256(code.encode()).hexdigest())
        ex = self.report("exchange", 30)
        self.assertEqual([c["url"] for c in ex["listed"]], [url])
        self.assertIs(ex["acked"], True)
        self.assertEqual(ex["after"], [])
        self.assertEqual(harness.wait_until(lambda: not self.sign_in_windows(), 10), True)

    def assert_nothing_kept(self, code):
        queue = json.loads(self.data_file("auth-callbacks.json"))
        self.assertEqual(queue["pending"], [])
        self.assertNotIn(code, self.data_file("auth-callbacks.json"))
        trace = self.data_file("auth-trace.jsonl")
        for secret in (code, "auth-callback", "127.0.0.1", self.scheme):
            self.assertNotIn(secret, trace)

    # ---- the tests

    def hide_window(self):
        # Hiding leaves no window only where a status area can bring it back.
        self.assertTrue(harness.wait_until(self.watcher.registered))
        bundle = self.bundle
        subprocess.run(["gdbus", "call", "--session", "--dest", bundle, "--object-path",
                        "/" + bundle.replace(".", "/").replace("-", "_"),
                        "--method", "org.gtk.Actions.Activate", "hide", "[]", "{}"],
                       capture_output=True, timeout=15)
        self.assertTrue(harness.wait_until(lambda: not harness.windows(), 10))

    def test_callback_travels_browser_desktop_entry_and_running_copy(self):
        self.install_entry()
        self.status_area()
        self.start()
        self.hide_window()
        self.round_trip("e2e-code-1234")
        # The callback brings the hidden window back.
        self.assertEqual(len(harness.wait_until(harness.windows, 10)), 1)
        self.assertEqual(self.stages()[:4], [
            ("open_requested", "none", "authorize_url_ok"), ("session_started", "aswebauth", "ok"),
            ("callback_received", "aswebauth", "code"), ("page_exchange", "page", "ok")])
        self.assert_nothing_kept("e2e-code-1234")
        with open(self.browser_log) as f:
            self.assertEqual(f.read().splitlines(), ["loaded 302", "handed over 0"])
        # Our installed entry already handles the scheme: nothing else is written.
        self.assertFalse(os.path.exists(os.path.join(self.home.env["XDG_DATA_HOME"], "applications",
                                                     self.bundle + ".signin.desktop")))

        # The same code from a second sign-in is a replay.
        self.assertEqual(self.open_auth()["ok"], 1)
        self.assertEqual(self.event(), {"kind": "event", "name": "qvn-auth-ended", "payload": {"reason": "failed"}})
        self.assertEqual(self.stages()[-1], ("callback_duplicate", "aswebauth", "code"))

    def test_program_without_an_installed_entry_registers_its_scheme(self):
        self.start()
        self.round_trip("build-tree-code")
        entry = os.path.join(self.home.env["XDG_DATA_HOME"], "applications", self.bundle + ".signin.desktop")
        with open(entry) as f:
            text = f.read()
        self.assertIn('Exec="%s" %%u' % self.exe, text)
        self.assertIn("MimeType=x-scheme-handler/%s;" % self.scheme, text)
        with open(os.path.join(self.home.env["XDG_CONFIG_HOME"], "mimeapps.list")) as f:
            self.assertIn("x-scheme-handler/%s=%s.signin.desktop" % (self.scheme, self.bundle), f.read())
        self.assert_nothing_kept("build-tree-code")

    def test_with_no_browser_to_open_the_page_learns_failed_and_the_user_reads_why(self):
        self.install_entry()
        os.remove(os.path.join(self.home.env["XDG_DATA_HOME"], "applications", "stand-in-browser.desktop"))
        del self.defaults["x-scheme-handler/https"]
        self.write_defaults()
        r = subprocess.run(["gio", "mime", "x-scheme-handler/https"], env=self.home.env, capture_output=True, text=True)
        if "No default applications" not in r.stdout:
            self.skipTest("this machine has a default browser")
        app = self.start()
        self.assertEqual(self.open_auth()["ok"], 1)
        self.assertEqual(self.event()["payload"], {"reason": "failed"})
        self.assertEqual(self.stages()[-1], ("session_start_failed", "aswebauth", "cannotstart"))
        self.assertTrue(harness.wait_until(lambda: "[qvn-qa] dialog ログインのためのブラウザを開けませんでした" in app.lines),
                        app.lines[-10:])
        self.assertEqual(self.sign_in_windows(), [])

    def test_stop_cancels_busy_leaves_the_session_and_quit_cancels(self):
        self.install_entry()
        app = self.start()
        opened = self.open_auth(count=2)
        self.assertEqual(opened["ok"], 2)
        self.assertEqual(self.event()["payload"], {"reason": "busy"})
        self.assertEqual(len(self.sign_in_windows()), 1)
        self.press_stop()
        self.assertEqual(self.event()["payload"], {"reason": "cancelled"})
        self.assertEqual(harness.wait_until(lambda: not self.sign_in_windows(), 10), True)
        self.assertIn(("session_busy", "aswebauth", "busy"), self.stages())
        self.assertEqual(self.stages()[-1], ("session_cancelled", "aswebauth", "user"))

        # A new sign-in opens at once; quitting while it runs cancels it.
        self.assertEqual(self.open_auth()["ok"], 1)
        harness.wait_until(self.sign_in_windows)
        self.assertEqual(app.quit(), 0)
        self.assertEqual(self.stages()[-1], ("session_cancelled", "aswebauth", "user"))
        queue = json.loads(self.data_file("auth-callbacks.json"))
        self.assertEqual(sorted(queue), ["acknowledged", "pending"])
        self.assertEqual([s for s in self.stages() if s[0] == "session_started"], [("session_started", "aswebauth", "ok")] * 2)

    def test_callback_with_a_fragment_fails(self):
        self.install_entry()
        self.start()
        self.service.mode, self.service.code = "fragment", "frag-code"
        self.assertEqual(self.open_auth()["ok"], 1)
        self.assertEqual(self.event()["payload"], {"reason": "failed"})
        self.assertEqual(self.stages()[-1], ("callback_invalid", "aswebauth", "shape"))
        self.assertNotIn("frag-code", self.data_file("auth-callbacks.json"))

    def test_callback_while_no_session_runs_changes_nothing(self):
        self.install_entry()
        app = self.start()
        before = self.data_file("auth-callbacks.json")
        subprocess.run(["gio", "open", self.callback + "?code=unasked-code"], env=self.home.env,
                       capture_output=True, timeout=30)
        line = "[qvn] ログインの途中ではないため、戻りの URL を受け取りませんでした"
        self.assertTrue(harness.wait_until(lambda: line in app.lines, 20), app.lines[-10:])
        self.assertEqual(self.data_file("auth-callbacks.json"), before)
        self.assertFalse(os.path.exists(os.path.join(self.home.data_dir(), "auth-trace.jsonl")))
        self.assertFalse(any("unasked-code" in l for l in app.lines))
        self.assertTrue(self.server.reports.empty() and not self.held)

    def test_a_thousand_open_auth_give_one_window_and_busy_events(self):
        self.install_entry()
        self.start()
        opened = self.open_auth(count=1000, quiet=True)
        self.assertEqual((opened["ok"], opened["busy"]), (1000, 999))
        self.assertEqual(len(self.sign_in_windows()), 1)
        self.assertEqual(len(self.trace()), 200)
        self.press_stop()
        self.assertEqual(self.event()["payload"], {"reason": "cancelled"})
        self.assertEqual(len(self.service.requests), 1)


if __name__ == "__main__":
    unittest.main()
