"""The gate compares the frame's real security origin, whatever the page replaces.

Pages on the origin replace what a conversion of the origin text would call
(String, Object.prototype.toString and valueOf, String.prototype's methods,
Symbol.toPrimitive) so that it yields another text. Ordinary pages stay served;
a page whose Content-Security-Policy sandboxes it has an opaque origin and stays
refused, also when a third-party frame brings it into the main view with
window.open.
"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

REFUSED = "この画面では殻の機能を使えません"
KINDS = ["String", "toString", "stringMethods", "toPrimitive"]
SANDBOX = {"Content-Security-Policy": "sandbox allow-scripts"}


class BridgeOrigin(harness.OneRunTestCase):
    origins = 2

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # (name, sandboxed, replaced, opened by a third-party frame)
        steps = [("plain-" + k, False, [k], False) for k in KINDS]
        steps.append(("plain-all", False, KINDS, False))
        steps.append(("sandboxed", True, [], False))
        steps += [("sandboxed-" + k, True, [k], False) for k in KINDS]
        steps.append(("sandboxed-all", True, KINDS, False))
        steps.append(("opened-sandboxed", True, KINDS, True))
        cls.names = [s[0] for s in steps]
        with open(os.path.join(harness.SITE, "bridge-origin.html"), encoding="utf-8") as f:
            probe = f.read()
        paths = []
        n = 0
        for name, sandboxed, kinds, opened in steps:
            if opened:  # an ordinary page whose cross-origin frame opens the step
                paths.append(("/origin/%d.html" % n, {"n": n, "opener": cls.other}, False))
                n += 1
            # A sandboxed page would pass with the gate's own origin; an
            # ordinary one would fail with a foreign one.
            fake = cls.origin if sandboxed else "http://evil.example"
            paths.append(("/origin/%d.html" % n, {"n": n, "name": name, "tamper": kinds, "fake": fake}, sandboxed))
            n += 1
        for i, (path, step, sandboxed) in enumerate(paths):
            step["next"] = cls.origin + paths[i + 1][0] if i + 1 < len(paths) else ""
            body = "<script>const STEP = %s;</script>\n%s" % (json.dumps(step), probe)
            cls.server.routes[path] = ("text/html; charset=utf-8", body.encode())
            if sandboxed:
                cls.server.headers[path] = SANDBOX
        cls.server.start_at("/origin/0.html")
        cls.start_for_class()
        cls.reports = {}
        try:
            for _ in steps:
                r = cls.server.next_report(kind="origin", timeout=30)
                cls.reports[r["name"]] = r
        except Exception:  # the missing steps fail their own checks
            pass
        finally:
            cls.app.kill()

    def outcome(self, name):
        self.assertIn(name, self.reports, "no report of %s; got %s" % (name, sorted(self.reports)))
        return self.reports[name]

    def test_ordinary_pages_are_served_whatever_they_replace(self):
        for name in self.names:
            if name.startswith("plain-"):
                with self.subTest(name):
                    r = self.outcome(name)
                    self.assertEqual(r["origin"], self.origin)
                    self.assertEqual(r["call"], "accepted")

    def test_sandboxed_pages_are_refused_whatever_they_replace(self):
        for name in self.names:
            if name.startswith("sandboxed"):
                with self.subTest(name):
                    r = self.outcome(name)
                    self.assertEqual(r["origin"], "null")
                    self.assertEqual(r["call"], REFUSED)

    def test_the_handler_is_set_up_in_every_page(self):
        self.assertFalse([l for l in self.app.lines if "bridge setup failed" in l], self.app.lines)

    def test_a_sandboxed_page_opened_by_a_third_party_frame_is_refused(self):
        r = self.outcome("opened-sandboxed")
        self.assertEqual(r["origin"], "null")
        self.assertEqual(r["call"], REFUSED)


if __name__ == "__main__":
    unittest.main()
