"""The page bridge end to end: only the main frame of the main view is served."""
import os
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

REFUSED = "この画面では殻の機能を使えません"
UNKNOWN = "未知の命令です"
# Runs beside the real bridge script and gets the same nonce filled in. On the
# offline page, whose policy lets it reach no server, it reports what a page
# there can reach by going back to the origin with the report in the address.
PROBE_STORAGE = """window.__testNonce = '__QVN_NONCE__';
if (location.protocol === 'qvn-shell:') (async () => {
  const r = {kind: 'offline', desktop: !!window.QvnDesktop};
  try { await window.webkit.messageHandlers.qvn.postMessage({cmd: 'page_ok'}); r.call = 'accepted'; }
  catch (e) { r.call = e.message; }
  location.replace(__QVN_ORIGINS__[0] + '/bridge-relay.html#' + encodeURIComponent(JSON.stringify(r)));
})();
"""
# A stand-in for the Claude Code tool that reports a rate limit and fails.
STAND_IN_TOOL = """#!/bin/sh
cat >/dev/null
echo '{"type":"rate_limit_event","rate_limit_info":{"status":"rejected","rateLimitType":"five_hour"}}'
echo '{"type":"result","subtype":"error_during_execution","is_error":true,"result":"limit"}'
exit 1
"""


class Bridge(harness.OneRunTestCase):
    origins = 2

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Consent and a tool that fails beside a rate-limit report.
        cls.home.install_claude(STAND_IN_TOOL)
        # Characters that WebKit leaves raw in the address must not cost the page its bridge.
        cls.server.start_at("/bridge-gate.html?other=%s&raw=[1]|^{}`#x|" % urllib.parse.quote(cls.other))
        cls.start_for_class(harness.app_copy(cls.home.root, {"storage-snapshot.js": PROBE_STORAGE}))
        try:
            cls.report = cls.server.next_report(kind="bridge", timeout=60)
            try:
                cls.offline = cls.server.next_report(kind="offline", timeout=20)
            except Exception:  # no report in time
                cls.offline = None
        finally:
            cls.app.kill()

    def test_main_frame_is_served(self):
        r = self.report
        self.assertTrue(r["present"])
        self.assertTrue(r["frozen"])
        self.assertFalse(r["hookEnumerable"])
        self.assertEqual(r["pageOk"], {"ok": True, "value": None})
        self.assertEqual(r["goodStatus"], {"ok": True, "value": None})
        self.assertEqual(r["argsString"], {"ok": True, "value": None})
        self.assertEqual(r["halfPair"], {"ok": True, "value": None})
        self.assertEqual(r["nullStatus"], {"ok": True, "value": None})
        self.assertIn("[qvn-qa] page-ok", self.app.lines)
        # Refused reports leave the held status alone; a null one empties it.
        self.assertEqual([l for l in self.app.lines if l.startswith("[qvn-qa] set-status")],
                         ["[qvn-qa] set-status answers=3", "[qvn-qa] set-status answers=0"])

    def test_errors_reject_with_their_text(self):
        r = self.report
        for bad in (r["badStatus"], r["textStatus"]):
            self.assertEqual(bad, {"ok": False, "error": "進捗の形が正しくありません", "value": None})
        self.assertEqual(r["argRefusal"], {"ok": False, "error": "ARGS: text がありません", "value": None})
        for u in r["unknown"]:
            self.assertEqual(u, {"ok": False, "error": UNKNOWN, "value": None})
        for b in r["bodies"]:
            self.assertEqual(b, {"ok": False, "error": REFUSED, "value": None})

    def test_value_and_error_reach_the_page_whole(self):
        both = self.report["bothReply"]
        if both.get("error", "").startswith("UNAVAILABLE"):
            self.skipTest("the assistant service is not in this build")
        self.assertFalse(both["ok"])
        self.assertTrue(both["error"].startswith("FAILED: "), both)
        self.assertEqual(both["value"], {"rateLimit": {"status": "rejected", "rateLimitType": "five_hour"}})

    def test_every_other_frame_and_view_is_refused(self):
        frames = {f["origin"]: f for f in self.report["frames"]}
        self.assertEqual(set(frames), {self.origin, self.other}, self.report["frames"])
        for f in frames.values():
            self.assertFalse(f["desktop"], "the page script runs in the main frame only")
            self.assertEqual(f["own"], REFUSED)
        self.assertEqual(frames[self.other]["child"], REFUSED)
        second = self.report["second"]
        self.assertTrue(second["opened"] and second["handler"], second)
        self.assertEqual(second["call"], {"ok": False, "error": REFUSED, "value": None})

    def test_offline_page_has_no_bridge(self):
        self.assertEqual(self.offline, {"kind": "offline", "desktop": False, "call": REFUSED}, self.app.lines)

    def test_events_need_the_run_nonce(self):
        r = self.report
        self.assertFalse(r["wrongNonceTaken"])
        self.assertTrue(r["rightNonceTaken"])
        self.assertEqual(r["events"], [{"n": 2}])


if __name__ == "__main__":
    unittest.main()
