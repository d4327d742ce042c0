"""The site guard benchmark's page server: a page with 40 images, 10 scripts
and a stylesheet, on connections kept open as a web server does; with
"close" as the argument every response closes its connection, so each
subresource is a new connection (the guard's worst case: a handshake, a
lookup and a connect for each). Listens on 127.0.0.1 and ::1, prints its
port, then serves until killed."""
import http.server
import socket
import sys

PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000b49444154789c6360000200000500017a5eab3f0000000049454e44ae426082")
BLOB = b"/*" + b"x" * 20000 + b"*/"


def page():
    imgs = "".join('<img src="/i%d.png">' % i for i in range(40))
    scripts = "".join('<script src="/s%d.js"></script>' % i for i in range(10))
    return ('<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="/s.css">'
            '<title>bench</title><p>%s</p>%s' % (imgs, scripts)).encode() + b"<!--" + b"y" * 50000 + b"-->"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body go in two writes: without this each response waits for a delayed ACK.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/":
            body, ctype = page(), "text/html; charset=utf-8"
        elif path.endswith(".png"):
            body, ctype = PNG, "image/png"
        elif path.endswith(".js"):
            body, ctype = BLOB, "text/javascript"
        else:
            body, ctype = BLOB, "text/css"
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if CLOSE:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = CLOSE


class DualStack(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()


CLOSE = sys.argv[1:] == ["close"]
server = DualStack(("::", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
