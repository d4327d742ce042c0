#!/usr/bin/env python3
"""QA server of the scripted run: the main origin and a second origin on 127.0.0.1.

The two origins are two ports of this one process (a different port is a different origin).
Pages come from site/main/ and site/other/, falling back to site/common/; a few routes are
answered in code (ROUTES). Every request is logged as one JSON line on standard output.

    python3 qa-server.py --config build-autotest/qa-config.json [--ready FILE]

Standard library only, on purpose: it shares no code with the application's URL and JSON handling.
"""

import argparse
import json
import mimetypes
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")


class Site:
    """What both origins share: the stop switch and the file lookup."""

    def __init__(self, config):
        self.config = config
        self.main = f"http://{config['host']}:{config['port']}"
        self.other = f"http://{config['host']}:{config['other_port']}"
        self.servers = []
        self.stopping = threading.Event()

    def stop(self):
        # Called from a request thread: shut the listeners down from another thread.
        self.stopping.set()
        threading.Thread(target=lambda: [s.shutdown() for s in self.servers], daemon=True).start()


def route_stop(handler):
    """GET /__stop on the main origin: answer, then stop; later loads fail."""
    handler.reply(200, b"stopping\n", "text/plain; charset=utf-8")
    handler.site.stop()


def route_config(handler):
    """The two origins, for pages that need to name the other one, and the sign-in origin."""
    body = json.dumps({"main": handler.site.main, "other": handler.site.other,
                       "auth": handler.site.config.get("auth_origin", "")}).encode()
    handler.reply(200, body, "application/json")


def route_set_cookie(handler):
    """A site page that sets the site browser's cookie "qvn_site"."""
    body = "<!doctype html><meta charset=utf-8><title>cookie</title><p>ok</p>".encode()
    handler.reply(200, body, "text/html; charset=utf-8", {"Set-Cookie": "qvn_site=1; Path=/"})


def route_download(handler):
    """A response that must become a download (and be refused)."""
    handler.reply(200, b"download\n", "text/plain; charset=utf-8",
                  {"Content-Disposition": 'attachment; filename="qvn-qa-download.txt"'})


def route_binary(handler):
    """A response of a type no web view can show."""
    handler.reply(200, bytes(range(256)), "application/x-qvn-binary")


def route_redirect(handler):
    """302 to the address in "to" (any address: the browser must refuse it)."""
    to = parse_qs(urlsplit(handler.path).query).get("to", [""])[0]
    handler.reply(302, b"", "text/plain; charset=utf-8", {"Location": to})


# (origin kind, path) -> handler. Origin kind is "main", "other" or "*".
ROUTES = {
    ("main", "/__stop"): route_stop,
    ("*", "/__config"): route_config,
    ("other", "/set-cookie"): route_set_cookie,
    ("*", "/download"): route_download,
    ("*", "/binary"): route_binary,
    ("*", "/redirect"): route_redirect,
}


class Handler(BaseHTTPRequestHandler):
    site = None  # set per server
    kind = "main"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # replaced by one JSON line per request
        pass

    def log_line(self, status):
        line = {"origin": self.kind, "method": self.command, "path": self.path, "status": status}
        print(json.dumps(line), flush=True)

    def reply(self, status, body, ctype, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.log_line(status)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        if self.site.stopping.is_set():
            # A kept-alive connection outlives the listeners: after the stop no
            # load is answered, whichever connection it comes on.
            self.close_connection = True
            return
        path = urlsplit(self.path).path
        fn = ROUTES.get((self.kind, path)) or ROUTES.get(("*", path))
        if fn:
            fn(self)
            return
        self.serve_file(path)

    def serve_file(self, path):
        if path.endswith("/"):
            path += "index.html"
        rel = path.lstrip("/")
        # No way out of the site folder: only plain names below it.
        parts = rel.split("/")
        if any(p in ("", ".", "..") or p.startswith(".") for p in parts):
            self.reply(404, b"not found\n", "text/plain; charset=utf-8")
            return
        for folder in (self.kind, "common"):
            full = os.path.join(SITE, folder, *parts)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    body = f.read()
                ctype = mimetypes.guess_type(full)[0] or "application/octet-stream"
                if ctype.startswith("text/") or ctype == "application/javascript":
                    ctype += "; charset=utf-8"
                self.reply(200, body, ctype)
                return
        self.reply(404, b"not found\n", "text/plain; charset=utf-8")


def serve(config, ready_file=None):
    site = Site(config)
    for kind, port in (("main", config["port"]), ("other", config["other_port"])):
        handler = type(f"{kind.title()}Handler", (Handler,), {"site": site, "kind": kind})
        server = ThreadingHTTPServer((config["host"], port), handler)
        server.daemon_threads = True
        site.servers.append(server)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in site.servers]
    for t in threads:
        t.start()
    print(json.dumps({"ready": True, "main": site.main, "other": site.other}), flush=True)
    if ready_file:
        with open(ready_file, "w", encoding="utf-8") as f:
            f.write(site.main + "\n")
    try:
        for t in threads:
            t.join()
    except KeyboardInterrupt:
        pass
    for s in site.servers:
        s.server_close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    ap.add_argument("--ready")
    a = ap.parse_args()
    with open(a.config, encoding="utf-8") as f:
        config = json.load(f)
    try:
        serve(config, a.ready)
    except OSError as e:
        print(f"[qa-server] cannot listen on {config['host']}:{config['port']}"
              f"/{config['other_port']}: {e}", file=sys.stderr, flush=True)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
