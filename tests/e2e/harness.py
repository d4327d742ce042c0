"""Shared pieces of the end-to-end tests: a loopback web server, a private
home for each run, the application started from a test build, and the base
classes the test classes stand on.

Run inside a private session bus and a virtual display, e.g.
    dbus-run-session -- xvfb-run -a python3 -m unittest discover -s tests/e2e
with QVN_E2E_BUILD naming a build whose origin points at 127.0.0.1.
"""
import http.server
import json
import os
import queue
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")


def build_dir():
    d = os.environ.get("QVN_E2E_BUILD")
    if not d:
        raise RuntimeError("QVN_E2E_BUILD is not set")
    return os.path.abspath(d)


def second_origin(origin):
    """The test's other origin: the next port on the loopback host."""
    return "http://127.0.0.1:%d" % (urllib.parse.urlsplit(origin).port + 1)


def build_setting(name):
    """A constant of the build's generated configuration header."""
    with open(os.path.join(build_dir(), "generated", "build-config.h"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r'\b%s = "([^"]*)"' % re.escape(name), text)
    if not m:
        raise RuntimeError("no %s in build-config.h" % name)
    return m.group(1)


class Server:
    """Serves tests/e2e/site and records what pages POST to /report."""

    def __init__(self, origin):
        parts = urllib.parse.urlsplit(origin)
        self.reports = queue.Queue()
        self.requests = []  # (method, path) of every request, in order
        self.routes = {}
        self.headers = {}  # path -> extra response headers
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(("GET", self.path))
                path = urllib.parse.urlsplit(self.path).path
                if callable(server.routes.get(path)):
                    server.routes[path](self)  # answers the request itself
                    return
                if path in server.routes:
                    ctype, body = server.routes[path]
                else:
                    name = "index.html" if path == "/" else path.lstrip("/")
                    full = os.path.normpath(os.path.join(SITE, name))
                    if not full.startswith(SITE + os.sep) or not os.path.isfile(full):
                        self.send_error(404)
                        return
                    with open(full, "rb") as f:
                        body = f.read()
                    ctype = ("text/html; charset=utf-8" if full.endswith(".html") else
                             "text/javascript; charset=utf-8" if full.endswith(".js") else "application/octet-stream")
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for k, v in server.headers.get(path, {}).items():
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                server.requests.append(("POST", self.path))
                n = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(n)
                if urllib.parse.urlsplit(self.path).path == "/report":
                    try:
                        server.reports.put(json.loads(body))
                    except ValueError:
                        server.reports.put({"bad": body.decode("utf-8", "replace")})
                self.send_response(204)
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer((parts.hostname, parts.port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def start_at(self, page):
        """Makes the origin's root send the view on to `page`, where a run starts."""
        self.routes["/"] = ("text/html; charset=utf-8", ("<script>location.replace('%s')</script>" % page).encode())

    def drain(self):
        """Forgets reports and requests left over from earlier tests."""
        self.requests.clear()
        while not self.reports.empty():
            self.reports.get_nowait()

    def next_report(self, timeout=30.0, kind=None):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no report%s within %.0f s" % (" " + kind if kind else "", timeout))
            r = self.reports.get(timeout=left)
            if kind is None or r.get("kind") == kind:
                return r

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Home:
    """A fresh HOME and XDG folders for one test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qvn-e2e-")
        self.env = dict(os.environ)
        for key, sub in (("HOME", ""), ("XDG_DATA_HOME", ".local/share"), ("XDG_CONFIG_HOME", ".config"),
                         ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, exist_ok=True)
            self.env[key] = path
        self.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        self.env["NO_AT_BRIDGE"] = "1"
        self.env["GTK_A11Y"] = "none"

    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], build_setting("bundleID"))

    def install_claude(self, script):
        """A stand-in Claude Code tool at its first install place, with consent given."""
        tool = os.path.join(self.env["HOME"], ".local", "bin", "claude")
        os.makedirs(os.path.dirname(tool), exist_ok=True)
        with open(tool, "w") as f:
            f.write(script)
        os.chmod(tool, stat.S_IRWXU)
        os.makedirs(self.data_dir(), exist_ok=True)
        with open(os.path.join(self.data_dir(), "user-defaults.json"), "w") as f:
            json.dump({"ownCliAllowed": True}, f)

    def record_handoffs(self):
        """Makes a recorder the default handler of http, https and mailto addresses; returns a
        function that gives the addresses handed to it so far."""
        log = os.path.join(self.root, "handoffs.log")
        script = os.path.join(self.root, "record-handoff.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf \'%%s\\n\' "$1" >> %s\n' % log)
        os.chmod(script, stat.S_IRWXU)
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"]
        with open(os.path.join(apps, "record-handoff.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=record\nExec=%s %%u\nMimeType=%s;\n"
                    % (script, ";".join(kinds)))
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join("%s=record-handoff.desktop\n" % k for k in kinds))

        def handed():
            if not os.path.exists(log):
                return []
            with open(log, encoding="utf-8") as f:
                return f.read().splitlines()
        return handed

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def app_copy(root, scripts=None):
    """A copy of the test build's program with its own resources folder, so a
    test can inject probe scripts in place of the bundled ones."""
    dest = os.path.join(root, "app")
    os.makedirs(dest, exist_ok=True)
    b = build_dir()
    shutil.copy2(os.path.join(b, "quorvani"), dest)
    if os.path.isdir(os.path.join(b, "web-extensions")):
        shutil.copytree(os.path.join(b, "web-extensions"), os.path.join(dest, "web-extensions"), dirs_exist_ok=True)
    shutil.copytree(os.path.join(b, "resources"), os.path.join(dest, "resources"), dirs_exist_ok=True)
    for name, text in (scripts or {}).items():
        with open(os.path.join(dest, "resources", name), "w", encoding="utf-8") as f:
            f.write(text)
    return os.path.join(dest, "quorvani")


class App:
    """One run of the application; always ended by its process id."""

    def __init__(self, exe, home, *args, cwd=None, stdin=None):
        """`stdin`: bytes piped to the program's standard input, then closed."""
        self.proc = subprocess.Popen([exe, *args], env=home.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, cwd=cwd,
                                     stdin=subprocess.PIPE if stdin is not None else None)
        if stdin is not None:
            self.proc.stdin.buffer.write(stdin)
            self.proc.stdin.close()
        self.lines = []
        self.calls = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        with self.proc.stdout:
            for line in self.proc.stdout:
                self.lines.append(line.rstrip("\n"))

    def activate(self, action, timeout=15.0):
        """Runs one of the application's actions ("quit", "close", "front") over the session bus."""
        bundle = build_setting("bundleID")
        path = "/" + bundle.replace(".", "/").replace("-", "_")
        subprocess.run(["gdbus", "call", "--session", "--dest", bundle, "--object-path", path,
                        "--method", "org.gtk.Actions.Activate", action, "[]", "{}"],
                       capture_output=True, timeout=timeout)

    def menu(self, ident):
        """Chooses a menu item by its identifier, as a click on it would; the
        call runs beside the test (a confirmation holds it until answered)."""
        bundle = build_setting("bundleID")
        path = "/" + bundle.replace(".", "/").replace("-", "_")
        call = subprocess.Popen(["gdbus", "call", "--session", "--dest", bundle, "--object-path", path,
                                 "--method", "org.gtk.Actions.Activate", "menu-action", "[<'%s'>]" % ident, "{}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.calls.append(call)
        return call

    def _reap(self):
        for call in self.calls:
            end(call)

    def quit(self, timeout=15.0):
        """Quits through the application's own quit action on the session bus."""
        self.activate("quit", timeout)
        return self.wait(timeout)

    def qa_lines(self, word):
        return [l for l in self.lines if l == "[qvn-qa] " + word]

    def wait(self, timeout):
        try:
            rc = self.proc.wait(timeout=timeout)
            self.reader.join(5)
            self._reap()
            return rc
        except subprocess.TimeoutExpired:
            self.kill()
            raise

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(5)
        self._reap()


def program():
    """The test build's program."""
    return os.path.join(build_dir(), "quorvani")


def end(proc):
    """Ends a helper process by its id, if it still runs, and reaps it."""
    if proc.poll() is None:
        proc.kill()
    proc.wait()


class ServedTestCase(unittest.TestCase):
    """Serves, for the class, the build's origin from tests/e2e/site as
    `server` and, with `origins = 2`, the next port's as `second` (`origins =
    0`: neither; `servers_per_test`: new ones for each test). What the end-
    to-end classes start is ended by its process id when its test or class is
    over, also when the set-up failed."""

    origins = 1
    servers_per_test = False
    loopback_sites = False  # development builds open loopback sites only when asked to

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.origin = build_setting("origin")
        cls.other = second_origin(cls.origin)
        if not cls.servers_per_test:
            cls._serve(cls, cls.addClassCleanup)

    @classmethod
    def _serve(cls, owner, cleanup):
        owner.servers = []
        for name, origin in (("server", cls.origin), ("second", cls.other))[:cls.origins]:
            server = Server(origin)
            cleanup(server.close)
            setattr(owner, name, server)
            owner.servers.append(server)

    @classmethod
    def new_home(cls):
        home = Home()
        if cls.loopback_sites:
            home.env["QVN_SITE_ALLOW_LOOPBACK"] = "1"
        return home


class OneRunTestCase(ServedTestCase):
    """A class whose checks all read one run of the program: setUpClass makes
    the class's `home` and `start_for_class` starts that run in it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.home = cls.new_home()
        cls.addClassCleanup(cls.home.close)

    @classmethod
    def start_for_class(cls, exe=None, *args):
        cls.app = App(exe or program(), cls.home, *args)
        cls.addClassCleanup(cls.app.kill)
        return cls.app


class AppTestCase(ServedTestCase):
    """Each test has a fresh `home`, the servers' records forgotten, and
    `start` to run the program in it."""

    def setUp(self):
        super().setUp()
        self.exe = program()
        self.apps = []
        self.app = None
        self.home = None
        self.addCleanup(self._end_test)
        if self.servers_per_test:
            self._serve(self, self.addCleanup)
        self.fresh_home()

    def fresh_home(self):
        """Ends this test's runs so far and gives it a new home, the servers' records forgotten."""
        self.end_runs()
        if self.home:
            self.home.close()
        self.home = self.new_home()
        for server in self.servers:
            server.drain()

    def start(self, *args, exe=None, **options):
        """Runs the program (`exe`, else the test's `exe`) in the test's home;
        `options` as App takes them. The newest run is also `app`."""
        app = App(exe or self.exe, self.home, *args, **options)
        self.addCleanup(app.kill)
        self.apps.append(app)
        self.app = app
        return app

    def status_area(self):
        """A stand-in status area on the test's bus, as `watcher`, stopped when the test ends."""
        self.watcher = Watcher(self.home.root)
        self.addCleanup(self.watcher.stop)
        return self.watcher

    def beside(self, proc):
        """A helper process the test started, ended when the test is."""
        self.addCleanup(end, proc)
        return proc

    def end_runs(self):
        # `app` may have been started without `start`.
        for app in self.apps + ([self.app] if self.app else []):
            app.kill()

    def _end_test(self):
        self.end_runs()
        self.home.close()


def run_site_app(server, second, steps, env=None):
    """Runs the application with loopback sites allowed (and `env` added to
    its environment), hands it to `steps` and returns what that returns; then
    ends the application, its home and both servers. On a failure the end of
    its output goes to standard error."""
    home = Home()
    home.env["QVN_SITE_ALLOW_LOOPBACK"] = "1"
    home.env.update(env or {})
    app = App(program(), home)
    try:
        return steps(app)
    except Exception:
        print("\n".join(app.lines[-60:]), file=sys.stderr)
        raise
    finally:
        app.kill()
        home.close()
        server.close()
        second.close()


class Watcher:
    """The stand-in status area (a StatusNotifierWatcher) of the scripted run, on the test's bus."""

    SCRIPT = os.path.join(os.path.dirname(HERE), "qa", "services", "sni-watcher.py")

    def __init__(self, root):
        self.record = os.path.join(root, "sni.jsonl")
        ready = os.path.join(root, "sni.ready")
        self.proc = subprocess.Popen(["/usr/bin/python3", self.SCRIPT, "--record", self.record, "--ready", ready],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: os.path.exists(ready) or self.proc.poll() is not None, 15) \
                or self.proc.poll() is not None:
            self.stop()
            raise RuntimeError("the status area stand-in did not start")

    def registered(self):
        """Items that registered with it so far."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(l)["item"] for l in f if '"register"' in l]

    def properties(self, item):
        """An item's StatusNotifierItem properties as plain values (IconPixmap as [[w, h, bytes]])."""
        r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                            "--object-path", "/StatusNotifierWatcher", "--method", "org.qvn.Qa.Watcher.Properties",
                            item], capture_output=True, text=True, timeout=10)
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        # gdbus prints the reply as a GVariant tuple holding one string.
        from gi.repository import GLib
        return json.loads(GLib.Variant.parse(GLib.VariantType("(s)"), r.stdout.strip(), None, None).unpack()[0])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def bus_has(name):
    """Whether the session bus has an owner of that name."""
    r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                       capture_output=True, text=True, timeout=10)
    return "true" in r.stdout


def windows(name="クオルバニ問題集", pattern=None):
    """Ids of the visible top-level windows with that title (or whose title
    matches the regular expression `pattern`)."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern or "^%s$" % name],
                       capture_output=True, text=True)
    return [w for w in r.stdout.split() if w]


class Image:
    """What a window showed: pixels as (r, g, b) tuples."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def count(self, colour, box=None, tolerance=24):
        """How many pixels of `box` (x0, y0, x1, y1) lie near `colour`."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        return sum(1 for y in range(y0, y1) for x in range(x0, x1)
                   if max(abs(a - b) for a, b in zip(self.pixel(x, y), colour)) <= tolerance)


def screenshot(window, name):
    """Grabs a window id (or "root") into an Image; the PNG goes to the folder
    named by QVN_E2E_SHOTS when set, for people to look at."""
    folder = os.environ.get("QVN_E2E_SHOTS") or tempfile.mkdtemp(prefix="qvn-shot-")
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, name)
    r = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "grab-window.py"), str(window), base],
                       capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise RuntimeError("no screenshot: " + r.stderr)
    w, h = (int(v) for v in r.stdout.split())
    with open(base + ".rgb", "rb") as f:
        rgb = f.read()
    if not os.environ.get("QVN_E2E_SHOTS"):
        shutil.rmtree(folder, ignore_errors=True)
    return Image(w, h, rgb)


def wait_until(pred, timeout=20.0, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = pred()
        if v:
            return v
        time.sleep(step)
    return pred()
