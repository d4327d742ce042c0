#!/usr/bin/env python3
"""A stand-in for the user's web browser in the sign-in tests.

    stand-in-browser.py URL

Loads the https address, follows one redirect, and hands an address of any other scheme to the
desktop with `gio open`, the way a browser gives a custom-scheme address to its handler. Each step is
one line in the file named by QVN_STAND_IN_LOG. Certificates are not checked: it only ever talks to
the test's own service on 127.0.0.1.
"""
import http.client
import os
import ssl
import subprocess
import sys
import urllib.parse


def log(text):
    path = os.environ.get("QVN_STAND_IN_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(text + "\n")


def main(url):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme != "https":
        log("refused " + parts.scheme)
        return 1
    conn = http.client.HTTPSConnection(parts.hostname, parts.port or 443, timeout=10,
                                       context=ssl._create_unverified_context())
    conn.request("GET", parts.path + ("?" + parts.query if parts.query else ""))
    resp = conn.getresponse()
    location = resp.getheader("Location")
    log("loaded %d" % resp.status)
    if resp.status in (301, 302, 303, 307, 308) and location:
        if urllib.parse.urlsplit(location).scheme in ("http", "https"):
            log("redirect within the web")
            return 0
        rc = subprocess.run(["gio", "open", location]).returncode
        log("handed over %d" % rc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
