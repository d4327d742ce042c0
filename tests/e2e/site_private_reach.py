"""Inside a private network namespace (run by test_site.py through
`unshare -n -m`): 10.1.2.3 on the loopback device with a listener on it, a
hosts entry naming it, and the site browser asked every way to reach it.
Prints one JSON line: the page's report, the main page's report and how many
connections the listener took."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ADDRESS, PORT, NAME = "10.1.2.3", 48699, "private-reach.test"


def network():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "addr", "add", ADDRESS + "/32", "dev", "lo"], check=True)
    hosts = tempfile.NamedTemporaryFile("w", suffix=".hosts", delete=False)
    hosts.write("127.0.0.1 localhost\n%s %s\n" % (ADDRESS, NAME))
    hosts.close()
    subprocess.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)


def listener():
    """Counts every connection made to the private address."""
    sock = socket.create_server((ADDRESS, PORT))
    counted = []

    def serve():
        while True:
            conn, _ = sock.accept()
            conn.settimeout(2)
            try:
                first = conn.recv(200).decode("latin-1").split("\r\n")[0]
            except OSError:
                first = ""
            counted.append(first)
            conn.close()

    threading.Thread(target=serve, daemon=True).start()
    return counted


def main():
    network()
    counted = listener()
    origin = harness.build_setting("origin")
    other = harness.second_origin(origin)
    server, second = harness.Server(origin), harness.Server(other)
    target = "http://%s:%d" % (ADDRESS, PORT)

    def redirect(handler):
        handler.send_response(302)
        handler.send_header("Location", target + "/redirected")
        handler.send_header("Content-Length", "0")
        handler.end_headers()

    second.routes["/redirect-private"] = redirect
    server.routes["/"] = ("text/html; charset=utf-8", (
        "<script>location.replace('/site-main.html?case=private&other=%s&target=%s&name=%s')</script>"
        % (urllib.parse.quote(other), urllib.parse.quote(target),
           urllib.parse.quote("https://%s:%d" % (NAME, PORT)))).encode())
    page, main_report = harness.run_site_app(server, second, lambda app: (
        second.next_report(kind="private-page", timeout=40), server.next_report(kind="site", timeout=60)))
    print(json.dumps({"page": page, "main": main_report, "connections": len(counted), "requests": counted}))


if __name__ == "__main__":
    main()
