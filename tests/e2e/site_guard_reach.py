"""Inside a private network namespace (run by test_site.py through
`unshare -n -m`): a DNS server of the test's own, private and public
addresses on the loopback device, listeners on every one of them that record
each connection, and a public page in the site browser that tries every way
of the network layer onto them. Prints one JSON line: the reports and the
connections each address took."""
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PRIVATE = "10.9.0.2"  # every *.private.test name and the second answer of a rebinding name
PUBLIC = "198.51.100.7"  # the first answer of a rebinding name
# Private literals, one per way that takes an address (a connection tells which way it came).
LITERALS = {"shared-fetch": "10.9.1.1", "shared-ws": "10.9.1.2", "service-fetch": "10.9.1.3",
            "service-ws": "10.9.1.4", "dedicated-ws": "10.9.1.5", "preconnect": "10.9.1.6",
            "lan": "192.168.77.2"}
# A 1 x 1 PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000b49444154789c6360000200000500017a5eab3f0000000049454e44ae426082")


class DNS:
    """Answers A queries: *.private.test with the private address, blocked.test
    (on the blocklist) with the public one; rebind-*.test
    once with the public address, then with the private one; anything else
    NXDOMAIN. AAAA queries get no answer. Time to live 0."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        self.asked = {}
        self.log = []
        threading.Thread(target=self.serve, daemon=True).start()

    def answer(self, name, qtype):
        if name.endswith(".private.test"):
            return PRIVATE if qtype == 1 else None, True
        if name == "blocked.test":
            return PUBLIC if qtype == 1 else None, True
        if name.startswith("rebind-") and name.endswith(".test"):
            if qtype != 1:
                return None, True
            n = self.asked.get(name, 0)
            self.asked[name] = n + 1
            return (PUBLIC if n == 0 else PRIVATE), True
        return None, False

    def serve(self):
        while True:
            data, peer = self.sock.recvfrom(512)
            try:
                labels, i = [], 12
                while data[i]:
                    labels.append(data[i + 1:i + 1 + data[i]].decode("ascii").lower())
                    i += 1 + data[i]
                qtype, _ = struct.unpack(">HH", data[i + 1:i + 5])
                question = data[12:i + 5]
            except (IndexError, UnicodeDecodeError, struct.error):
                continue
            name = ".".join(labels)
            address, known = self.answer(name, qtype)
            self.log.append((name, qtype, address))
            flags = 0x8180 if known else 0x8183
            head = data[:2] + struct.pack(">HHHHH", flags, 1, 1 if address else 0, 0, 0)
            body = question
            if address:
                body += struct.pack(">HHHIH", 0xC00C, 1, 1, 0, 4) + socket.inet_aton(address)
            self.sock.sendto(head + body, peer)


def server_name(hello):
    """The server name of a TLS ClientHello, "" when there is none."""
    try:
        if hello[0] != 0x16 or hello[5] != 1:
            return ""
        i = 9 + 2 + 32
        i += 1 + hello[i]
        i += 2 + struct.unpack(">H", hello[i:i + 2])[0]
        i += 1 + hello[i]
        end = i + 2 + struct.unpack(">H", hello[i:i + 2])[0]
        i += 2
        while i + 4 <= end:
            kind, size = struct.unpack(">HH", hello[i:i + 4])
            if kind == 0:
                n = struct.unpack(">H", hello[i + 7:i + 9])[0]
                return hello[i + 9:i + 9 + n].decode("ascii", "replace")
            i += 4 + size
    except (IndexError, struct.error):
        pass
    return ""


def listen(port, connections):
    """Records every connection to any address of the namespace on the port:
    the address, the TLS server name or the first request line."""
    for family, host in ((socket.AF_INET, "0.0.0.0"), (socket.AF_INET6, "::")):
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if family == socket.AF_INET6:
            sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        sock.bind((host, port))
        sock.listen(64)

        def serve(sock=sock):
            while True:
                conn, _ = sock.accept()
                local = conn.getsockname()[0]
                conn.settimeout(2)
                try:
                    first = conn.recv(2000)
                except OSError:
                    first = b""
                what = server_name(first) or first.decode("latin-1").split("\r\n")[0]
                connections.append({"address": local, "port": port, "what": what})
                conn.close()

        threading.Thread(target=serve, daemon=True).start()


def network():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for a in [PRIVATE, PUBLIC, *LITERALS.values()]:
        subprocess.run(["ip", "addr", "add", a + "/32", "dev", "lo"], check=True)
    for path, text in (("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n"),
                       ("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")):
        f = tempfile.NamedTemporaryFile("w", suffix=".netns", delete=False)
        f.write(text)
        f.close()
        subprocess.run(["mount", "--bind", f.name, path], check=True)


def main():
    network()
    dns = DNS()
    # glibc's getaddrinfo reads the namespace's resolv.conf: the names are ours.
    assert socket.gethostbyname("check.private.test") == PRIVATE, "the test's DNS server is not used"
    dns.asked.clear()
    connections = []
    for port in (80, 443):
        listen(port, connections)
    origin = harness.build_setting("origin")
    other = harness.second_origin(origin)
    server, second = harness.Server(origin), harness.Server(other)

    def redirect_to(target):
        def answer(handler):
            handler.send_response(302)
            handler.send_header("Location", target)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
        return answer

    second.routes["/redirect-rebind"] = redirect_to("https://rebind-redirect.test/")
    second.routes["/redirect-subresource"] = redirect_to("https://redirected.private.test/r.png")
    # A script the page's policy does not allow sends its report to a private name.
    second.headers["/site-guard.html"] = {
        "Content-Security-Policy": "script-src 'self' 'unsafe-inline' https://script.private.test; "
                                   "report-uri https://csp.private.test/report"}
    # Workers ask for the second origin by "localhost", which is on the blocklist
    # too: no request arriving shows that loopback goes through the guard as well.
    probes = []

    def probe(handler):
        probes.append(handler.path)
        handler.send_response(204)
        handler.end_headers()

    second.routes["/loopback-probe"] = probe
    for s in (server, second):
        s.routes["/pub.png"] = ("image/png", PNG)
        s.routes["/pub.txt"] = ("text/plain", b"public")
    literals = "&".join("%s=%s" % kv for kv in LITERALS.items())
    server.routes["/"] = ("text/html; charset=utf-8", (
        "<script>location.replace('/site-main.html?case=guard&other=%s&origin=%s&literals=%s')</script>"
        % (urllib.parse.quote(other), urllib.parse.quote(origin), urllib.parse.quote(literals))).encode())

    def steps(app):
        page = second.next_report(kind="guard-page", timeout=60)
        second.next_report(kind="popup-ready", timeout=60)
        # The pop-up page's one button fills the site window, centred on the screen.
        click = subprocess.run(["xdotool", "mousemove", "640", "512", "click", "1"], capture_output=True)
        main_report = server.next_report(kind="site", timeout=60)
        time.sleep(3)  # late connections: the pop-up's, the workers'
        return page, main_report, click.returncode == 0, app.lines

    page, main_report, clicked, lines = harness.run_site_app(
        server, second, steps, {"QVN_BLOCKLIST_EXTRA": "blocked.test,localhost"})
    refused = [l for l in lines if l.startswith("[qvn] site-connection-refused")]
    noted = [l for l in lines if "site-blocked" in l]
    print(json.dumps({"page": page, "main": main_report, "connections": connections, "clicked": clicked,
                      "refused": refused, "noted": noted, "dns": dns.log, "literals": LITERALS, "probes": probes}))


if __name__ == "__main__":
    main()
