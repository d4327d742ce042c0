"""A Secret Service that owns its name and never answers: the key commands
answer KEYCHAIN within their bound (the listing within a short one of its own), the window and the bridge keep answering
meanwhile, no key dialog is shown, and quitting during a call is clean."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

KEYCHAIN = "KEYCHAIN: キーリングに保存できませんでした"


class HungKeyring(harness.OneRunTestCase):
    @classmethod
    def setUpClass(cls):
        if harness.bus_has("org.freedesktop.secrets"):
            raise unittest.SkipTest("another Secret Service serves this bus")
        cls.service = subprocess.Popen(["/usr/bin/python3", os.path.join(harness.HERE, "hung-secret-service.py")],
                                       stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(harness.end, cls.service)
        if cls.service.stdout.readline().strip() != "ready":
            raise unittest.SkipTest("the stand-in Secret Service did not start")
        super().setUpClass()
        cls.server.start_at("/keyring.html")
        cls.start_for_class()
        cls.rc = None
        try:
            cls.report = cls.server.next_report(kind="keyring", timeout=90)
            cls.windows = harness.windows()
            cls.server.next_report(kind="quit-now", timeout=30)
            cls.rc = cls.app.quit()
        finally:
            cls.app.kill()
            harness.end(cls.service)

    def test_key_commands_answer_keychain_and_no_dialog_is_shown(self):
        self.assertEqual(self.report["list"], {"ok": False, "error": KEYCHAIN})
        self.assertEqual(self.report["edit"], {"ok": False, "error": KEYCHAIN})
        self.assertEqual(len(self.windows), 1, "only the main window")

    def test_the_listing_gives_up_sooner_than_an_edit(self):
        # The listing never prompts, so it does not wait out the bound that
        # an unlock prompt needs.
        self.assertLess(self.report["listMs"], 3000)
        self.assertGreater(self.report["editMs"], 10000)

    def test_the_bridge_answers_while_the_keyring_is_asked(self):
        for m in self.report["meanwhile"]:
            self.assertTrue(m["ok"])
            self.assertLess(m["ms"], 2000)

    def test_quitting_during_a_call_is_clean(self):
        self.assertEqual(self.rc, 0, self.app.lines[-20:])


if __name__ == "__main__":
    unittest.main()
