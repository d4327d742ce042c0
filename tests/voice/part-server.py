"""Loopback server of voice part files for the download tests.

The first path piece picks the behaviour, the rest names a file in --dir:
  /plain/F      ranges honoured, ETag and Accept-Ranges sent
  /norange/F    ranges ignored: always the whole file with 200
  /drop/F       the first request of F breaks off after half the body; later ones as plain
  /crlf/F       as /drop, with a carriage return inside its ETag and Last-Modified
  /long/F       a body longer than the file
  /slow/F       the body in small pieces with pauses
  /redirect-http/F   a redirect to plain http
  /status/N     an empty answer with status N
GET /_log answers the Range headers seen so far, as JSON. Prints its port on stdout.
"""
import argparse
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
args = parser.parse_args()

log = []
dropped = set()
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_GET(self):
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = parts[0], parts[1] if len(parts) > 1 else ""
        with lock:
            log.append({"path": self.path, "range": self.headers.get("Range"), "ifRange": self.headers.get("If-Range")})
        if mode == "_log":
            with lock:
                return self.answer(200, json.dumps(log).encode())
        if mode == "status":
            return self.answer(int(name), b"")
        if mode == "redirect-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/plain/%s" % (self.server.server_address[1], name))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.join(args.dir, os.path.basename(name))
        if not os.path.isfile(path):
            return self.answer(404, b"")
        with open(path, "rb") as f:
            body = f.read()
        etag = '"%d-%d"' % (len(body), int(os.path.getmtime(path)))
        modified = None
        if mode == "crlf":
            mode, etag, modified = "drop", etag + "\rX-Injected: etag", "Thu, 01 Jan 2026 00:00:00 GMT\rX-Injected: date"
        rng = self.headers.get("Range")
        if mode in ("plain", "drop", "slow") and rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            if self.headers.get("If-Range") in (None, etag) and start < len(body):
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
                self.send_header("Content-Length", str(len(body) - start))
                self.send_header("ETag", etag)
                self.send_header("Accept-Ranges", "bytes")
                self.end_headers()
                self.wfile.write(body[start:])
                return
        if mode == "long":
            body = body + b"x" * 100000
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        if mode != "norange":
            self.send_header("ETag", etag)
            self.send_header("Accept-Ranges", "bytes")
        if modified:
            self.send_header("Last-Modified", modified)
        self.end_headers()
        with lock:
            first_drop = mode == "drop" and name not in dropped
            dropped.add(name) if first_drop else None
        if first_drop:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if mode == "slow":
            for i in range(0, len(body), 1024):
                self.wfile.write(body[i:i + 1024])
                self.wfile.flush()
                time.sleep(0.02)
            return
        self.wfile.write(body)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-body are part of the tests


server = Server(("127.0.0.1", 0), Handler)
if args.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
