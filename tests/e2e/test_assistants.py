"""The assistant commands end to end: consent and key dialogs, a Claude Code
run through a stand-in tool, and the key store's refusals."""
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# Records what it was given and answers like the real tool's stream-JSON.
STAND_IN_TOOL = """#!/bin/sh
printf '%%s\\n' "$@" > %(rec)s/args
cat > %(rec)s/stdin
tr '\\0' '\\n' < /proc/$$/environ > %(rec)s/env
sleep 0.5
echo '{"type":"system","subtype":"init","apiKeySource":"none"}'
echo '{"type":"result","subtype":"success","is_error":false,"result":"答え","total_cost_usd":0.01}'
"""


KEY = "sk-ant-" + "k" * 33


def private_keyring(home):
    """A gnome-keyring of the test's own home on the session bus, unlocked;
    nothing when another Secret Service already serves the bus."""
    if harness.bus_has("org.freedesktop.secrets") or not shutil.which("gnome-keyring-daemon"):
        return None
    env = dict(home.env)
    env.pop("DISPLAY", None)
    proc = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                            env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(b"qvn-e2e")
    proc.stdin.close()
    if not harness.wait_until(lambda: harness.bus_has("org.freedesktop.secrets"), timeout=10):
        harness.end(proc)
        return None
    return proc


def press(key, title="クオルバニ問題集", text=None):
    """Focuses the newest window with that title (a dialog over the main
    window) and presses a key in it."""
    ids = harness.wait_until(lambda: len(harness.windows(title)) >= 2 and harness.windows(title), timeout=20)
    if not ids or len(ids) < 2:
        raise AssertionError("no dialog appeared")
    subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=10)
    if text:
        subprocess.run(["xdotool", "type", "--delay", "5", text], timeout=30)
    subprocess.run(["xdotool", "key", key], timeout=10)


class Assistants(harness.OneRunTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.rec = os.path.join(cls.home.root, "rec")
        os.makedirs(cls.rec)
        cls.home.install_claude(STAND_IN_TOOL % {"rec": cls.rec})
        cls.home.env["ANTHROPIC_API_KEY"] = "sk-must-not-reach-the-tool"
        cls.keyring = private_keyring(cls.home)
        page = "/assistants.html?keyring=%d" % (1 if cls.keyring else 0)
        cls.server.start_at(page)
        cls.start_for_class(harness.app_copy(cls.home.root))
        try:
            cls.server.next_report(kind="asking-consent", timeout=60)
            press("Return")  # the default button: "使う"
            cls.server.next_report(kind="asking-key", timeout=60)
            press("Escape")  # closing the key dialog counts as "やめる"
            if cls.keyring:
                cls.server.next_report(kind="typing-key", timeout=60)
                press("Return", text="  " + KEY)  # typed into the hidden field, saved trimmed
            cls.report = cls.server.next_report(kind="assistants", timeout=60)
        finally:
            cls.app.kill()
            if cls.keyring:
                harness.end(cls.keyring)

    def test_consent_is_forgotten_then_given_in_the_dialog(self):
        r = self.report
        self.assertEqual(r["forget"], {"ok": True, "value": None})
        self.assertEqual(r["statusBefore"]["value"], {"found": True, "allowed": False})
        self.assertEqual(r["notAllowed"]["error"], "NOT_ALLOWED: まだ許可されていません")
        self.assertEqual(r["allow"], {"ok": True, "value": True})
        self.assertEqual(r["statusAfter"]["value"], {"found": True, "allowed": True})
        with open(os.path.join(self.home.data_dir(), "user-defaults.json")) as f:
            self.assertEqual(json.load(f), {"ownCliAllowed": True})

    def test_run_answers_once_at_a_time(self):
        r = self.report
        self.assertTrue(r["run"]["ok"], r["run"])
        v = r["run"]["value"]
        self.assertEqual((v["ok"], v["text"], v["model"], v["apiKeySource"]), (True, "答え", "opus", "none"))
        self.assertIsInstance(v["ms"], int)
        self.assertEqual(r["busy"]["error"], "BUSY: 前の答えを作っています")
        self.assertEqual(r["badArgs"]["error"], "ARGS: 指示文か質問の形が正しくありません")
        with open(os.path.join(self.rec, "stdin"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "なぜ？")
        with open(os.path.join(self.rec, "args"), encoding="utf-8") as f:
            args = f.read().split("\n")
        self.assertEqual(args[:5], ["-p", "--model", "opus", "--tools", ""])
        with open(os.path.join(self.rec, "env"), encoding="utf-8") as f:
            names = {line.split("=", 1)[0] for line in f.read().split("\n") if line}
        self.assertIn("PATH", names)
        self.assertLessEqual(names, {"HOME", "USER", "LOGNAME", "PATH", "LANG", "LC_ALL", "TMPDIR", "SHELL"})

    def test_key_commands_refuse_and_closing_the_dialog_changes_nothing(self):
        r = self.report
        nothing = [{"provider": "anthropic", "name": "Anthropic", "saved": False, "model": ""},
                   {"provider": "openai", "name": "OpenAI", "saved": False, "model": ""}]
        self.assertEqual(r["list"], {"ok": True, "value": nothing})
        self.assertEqual(r["unknownProvider"]["error"], "ARGS: 知らない口です")
        self.assertEqual(r["noProvider"]["error"], "ARGS: provider がありません")
        self.assertEqual(r["badRequest"]["error"], "ARGS: 送る物の形が正しくありません")
        self.assertEqual(r["editClosed"], {"ok": True, "value": nothing})

    def test_key_typed_in_the_dialog_is_kept_and_relayed(self):
        if not self.keyring:
            self.skipTest("no private Secret Service on this bus")
        r = self.report
        self.assertTrue(r["saved"]["ok"], r["saved"])
        self.assertEqual(r["saved"]["value"][0], {"provider": "anthropic", "name": "Anthropic", "saved": True,
                                                  "model": ""})
        self.assertEqual(r["relayed"], {"ok": True, "value": {"status": 204, "contentType": "", "body": ""}})


if __name__ == "__main__":
    unittest.main()
