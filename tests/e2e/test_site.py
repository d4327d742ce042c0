"""The site browser end to end: its storage apart from the web app's, no
bridge in it, bad input refused, a page that hangs, a storm of pop-ups, and
(in a private network namespace) no way to the local network."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class SiteBrowser(harness.AppTestCase):
    origins = 2
    loopback_sites = True

    def run_case(self, case, timeout=40, query=""):
        self.server.start_at("/site-main.html?case=%s&other=%s%s" % (case, urllib.parse.quote(self.other), query))
        self.start()
        return self.server.next_report(kind="site", timeout=timeout)

    def test_site_storage_and_bridge_stay_apart_from_the_web_app(self):
        self.server.start_at("/site-main.html?case=iso")
        self.start()
        got = {}
        while len(got) < 2:
            r = self.server.next_report(timeout=40)
            got[r["kind"]] = r
        main, site = got["site"], got["iso-site"]
        self.assertTrue(main["opened"], main)
        # Same origin, other store: neither side sees the other's cookie or localStorage.
        self.assertNotIn("main_c", site["cookie"])
        self.assertIsNone(site["ls"])
        self.assertFalse(site["handler"])
        self.assertEqual(site["desktop"], "undefined")
        self.assertNotIn("site_c", main["cookie"])
        self.assertIsNone(main["ls"])

    def test_bad_rectangles_and_a_two_megabyte_address_are_refused(self):
        r = self.run_case("bad")
        self.assertEqual(r["placed"], ["RECT"] * 5, r)
        self.assertEqual(r["long"], "URL")
        self.assertFalse(r["state"]["docked"])

    def test_reading_a_page_that_never_answers_times_out(self):
        r = self.run_case("loop", timeout=60)
        self.assertTrue(r["opened"], r)
        self.assertEqual(r["read"], "TIMEOUT")
        self.assertGreaterEqual(r["seconds"], 19)
        self.assertLess(r["seconds"], 30)
        self.assertTrue(r["stopped"])

    def test_an_open_answers_the_refusal_of_its_own_page_and_no_other(self):
        self.home.env["QVN_BLOCKLIST_EXTRA"] = "blocked.example"
        r = self.run_case("moves", timeout=120, query="&to=" + urllib.parse.quote("https://blocked.example/"))
        # A page that moves itself at once: the open answers that refusal; a
        # sub-frame's refused move leaves the open loaded.
        self.assertEqual(r["at"], {"href": "BLOCKED", "replace": "BLOCKED", "meta": "BLOCKED", "frame": "ok"}, r)
        # The earlier page's refusals, while a newer open waits, never end it.
        self.assertEqual(r["newer"], ["ok"] * 8, r)

    def test_a_page_cannot_steer_the_websocket_check(self):
        # A listed host that the second origin's server answers for.
        self.home.env["QVN_BLOCKLIST_EXTRA"] = "localhost"
        hits = []

        def count(handler):
            hits.append(urllib.parse.urlsplit(handler.path).path)
            handler.send_error(404)

        self.second.routes["/ws-refused"] = count
        self.second.routes["/ws-ok"] = count
        port = urllib.parse.urlsplit(self.other).port
        r = self.run_case("ws", timeout=60, query="&target=" + urllib.parse.quote("ws://localhost:%d/ws-refused" % port))
        self.assertEqual(set(r["opened"].values()), {"ok"}, r)
        pages = {}
        while len(pages) < 5:
            p = self.second.next_report(kind="ws", timeout=20)
            pages[p["attack"]] = p
        for attack in ("plain", "url", "href", "string"):
            self.assertEqual(pages[attack]["ws"], "refused", pages[attack])
        self.assertEqual(pages["allowed"]["ws"], "made", pages["allowed"])
        self.assertTrue(harness.wait_until(lambda: "/ws-ok" in hits, 10), hits)
        time.sleep(1)
        self.assertNotIn("/ws-refused", hits)

    def test_a_page_that_wedges_its_process_does_not_wedge_the_browser(self):
        r = self.run_case("wedge", timeout=150)
        self.assertEqual((r["opened"], r["read"], r["stuck"]), ("ok", "TIMEOUT", "TIMEOUT"), r)
        self.assertEqual(r["afterRead"], {"same": "ok", "other": "ok"}, r)
        self.assertEqual(r["afterOpen"], {"same": "ok", "other": "ok"}, r)
        self.assertIsNone(self.app.proc.poll(), "the application must live on")

    def test_a_read_cuts_between_characters_and_repairs_lone_surrogates(self):
        r = self.run_case("text", timeout=60)
        pair, lone = r["pair"], r["lone"]
        # The limit falls between the two halves of an emoji: the cut comes before it.
        self.assertNotIn("err", pair, r)
        self.assertEqual(pair["text"], "a" * 199999)
        self.assertEqual((pair["chars"], pair["truncated"]), (200011, True))
        self.assertNotIn("err", lone, r)
        self.assertEqual((lone["text"], lone["title"]), ("x\ufffdy\ufffd", "t\ufffdz"))

    @unittest.skipUnless(shutil.which("cc"), "needs a C compiler")
    def test_without_its_network_guard_the_site_browser_loads_nothing(self):
        # Every listen() fails in the program: the guard cannot start.
        shim = os.path.join(self.home.root, "no-listen.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", shim,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "no-listen.c")], check=True)
        self.home.env["LD_PRELOAD"] = shim
        asked = []
        self.second.routes["/site-guardless.html"] = lambda handler: (asked.append(handler.path),
                                                                      handler.send_error(404))
        r = self.run_case("guardless")
        self.assertEqual(r["opened"], "LOAD", r)
        self.assertEqual(asked, [])
        self.assertTrue(any("見張りを始められません" in l for l in self.app.lines), self.app.lines[-20:])

    @unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
    def test_a_thousand_window_opens_give_three_windows_at_most(self):
        self.assertTrue(self.run_case("storm")["opened"])
        popups = lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "ログイン確認"],
                                        capture_output=True, text=True).stdout.split()
        # The page's one button fills the site window, centred on the screen.
        subprocess.run(["xdotool", "mousemove", "640", "512", "click", "1"], check=True)
        got = self.second.next_report(kind="storm", timeout=20)["got"]
        print("window.open storm: %d windows" % got, file=sys.stderr)
        self.assertLessEqual(got, 3)
        self.assertTrue(harness.wait_until(lambda: len(popups()) == got, 10), (got, popups()))
        time.sleep(1)
        self.assertEqual(len(popups()), got)
        self.assertIsNone(self.app.proc.poll(), "the application must live on")


def run_in_namespace(test, name):
    """Runs one of the namespace scripts beside this file; its last line's JSON."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    run = subprocess.run(["unshare", "-n", "-m", sys.executable, script], capture_output=True, text=True,
                         timeout=200)
    test.assertEqual(run.returncode, 0, run.stderr[-3000:])
    return json.loads(run.stdout.strip().splitlines()[-1])


def can_make_namespaces():
    if not shutil.which("unshare") or not shutil.which("ip"):
        return False
    return subprocess.run(["unshare", "-n", "-m", "true"], capture_output=True).returncode == 0


class PrivateReach(unittest.TestCase):
    @unittest.skipUnless(can_make_namespaces(), "needs network and mount namespaces (root)")
    def test_the_site_browser_never_reaches_the_local_network(self):
        r = run_in_namespace(self, "site_private_reach.py")
        self.assertEqual(r["connections"], 0, r)
        self.assertEqual(r["page"]["ws"], "refused")
        self.assertTrue(r["main"]["page"], r)
        self.assertEqual((r["main"]["redirect"], r["main"]["direct"], r["main"]["named"]),
                         ("PRIVATE", "PRIVATE", "PRIVATE"))


class NetworkGuard(unittest.TestCase):
    """Names that resolve to private addresses, names that resolve public first
    and private next, and the ways around the web process's request check:
    no connection reaches a private address, a public page still loads."""

    @unittest.skipUnless(can_make_namespaces(), "needs network and mount namespaces (root)")
    @unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
    def test_no_connection_reaches_a_private_address(self):
        r = run_in_namespace(self, "site_guard_reach.py")
        # A rebinding name may be connected to on its public answer (WebKit connects while a
        # navigation is still being decided): allowed, it is the address that was checked.
        private = [c for c in r["connections"] if c["address"] != "198.51.100.7"]
        print("guard: %d refused, connections %s" % (len(r["refused"]), r["connections"]), file=sys.stderr)
        self.assertEqual(private, [], r)
        page, main = r["page"], r["main"]
        self.assertTrue(main["page"], r)
        self.assertEqual((page["img"], page["crossImg"], page["fetch"]), (True, True, "public"), page)
        self.assertEqual((page["dedicated"], page["shared"], page["service"]), ("public", "public", "registered"), page)
        self.assertFalse(page["redirected"], page)
        self.assertNotEqual(main["open"], "ok", main)
        self.assertNotEqual(main["redirect"], "ok", main)
        self.assertTrue(main["nav"] and main["popup"] and r["clicked"], r)
        # The guard itself refused them: every way, not a lookup that failed.
        hosts = {l.split()[-1] for l in r["refused"]}
        for way in ("img", "css", "font", "script", "fetch", "xhr", "events", "beacon", "ws", "dworker",
                    "dworker-ws", "sworker", "redirected", "preconnect"):
            self.assertIn(way + ".private.test", hosts, sorted(hosts))
        # A rebinding name is refused by the guard, or by the navigation's own lookup when
        # that one already got the private answer.
        for way in ("open", "redirect", "frame", "move", "popup"):
            name = "rebind-%s.test" % way
            self.assertTrue(name in hosts or any(name in l for l in r["noted"]), (name, r["refused"], r["noted"]))
        for way in ("shared-fetch", "shared-ws", "dedicated-ws", "preconnect"):
            self.assertIn(r["literals"][way], hosts, sorted(hosts))
        # Listed hosts, by name from workers, and loopback too (no way around the guard).
        blocked = [l.split()[-1] for l in r["refused"] if l.split()[2] == "BLOCKED"]
        self.assertIn("blocked.test", blocked, r["refused"])
        self.assertIn("localhost", blocked, r["refused"])
        self.assertEqual(r["probes"], [], r)


if __name__ == "__main__":
    unittest.main()
