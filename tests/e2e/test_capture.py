"""`quorvani --capture`: piped text or the X selection reaches the running copy; the page hears
"qvn-capture" with the character count and takes the text once with capture_take."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PAGE = b"""<script>
const report = (r) => fetch('/report', {method: 'POST', body: JSON.stringify(r)});
window.QvnDesktop.on('qvn-capture', (p) => setTimeout(async () => {
  const first = await window.QvnDesktop.captureTake();
  const second = await window.QvnDesktop.captureTake();
  report({kind: 'capture', chars: p.chars, first: first ?? null, second: second ?? null});
}, 1500));
report({kind: 'ready'});
</script>"""

# Owns the PRIMARY selection with a text until killed, like any other X program.
SELECTION_OWNER = """
import gi, sys
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
Gtk.Clipboard.get(Gdk.SELECTION_PRIMARY).set_text(sys.argv[1], -1)
print('owned', flush=True)
Gtk.main()
"""


class Capture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.origin = harness.build_setting("origin")
        cls.server = harness.Server(cls.origin)
        cls.server.routes["/"] = ("text/html; charset=utf-8", PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.home = harness.Home()
        self.server.drain()
        self.exe = os.path.join(harness.build_dir(), "quorvani")
        self.app = harness.App(self.exe, self.home)
        self.server.next_report(kind="ready")
        self.others = []

    def tearDown(self):
        for p in self.others:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.app.kill()
        self.home.close()

    def capture(self, text=None):
        return subprocess.run([self.exe, "--capture"], env=self.home.env, capture_output=True, timeout=30,
                              input=text.encode() if text is not None else None,
                              stdin=None if text is not None else subprocess.DEVNULL)

    def test_piped_text_reaches_the_page_once(self):
        r = self.capture("  \n字字👍🏽\n ")
        self.assertEqual(r.returncode, 0, r.stderr)
        got = self.server.next_report(kind="capture")
        self.assertEqual((got["chars"], got["first"], got["second"]), (3, "字字👍🏽", None))
        self.assertIn("[qvn-qa] capture chars=3", self.app.lines)

    def test_second_capture_before_the_page_takes_replaces_the_first(self):
        self.assertEqual(self.capture("first").returncode, 0)
        self.assertEqual(self.capture("second one").returncode, 0)
        got = [self.server.next_report(kind="capture") for _ in range(2)]
        self.assertEqual(got[0]["first"], "second one")
        self.assertIsNone(got[1]["first"])

    def test_selection_of_another_program_is_taken_when_nothing_is_piped(self):
        owner = subprocess.Popen(["/usr/bin/python3", "-c", SELECTION_OWNER, "選んだ文"], env=self.home.env,
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(owner.stdout.close)
        self.others.append(owner)
        self.assertEqual(owner.stdout.readline().strip(), "owned")
        r = self.capture()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.server.next_report(kind="capture")["first"], "選んだ文")

    def test_no_text_says_so_and_exits_1(self):
        r = self.capture()
        self.assertEqual(r.returncode, 1)
        self.assertIn("文を受け取れませんでした", r.stderr.decode())
        r = self.capture(" \n\t")
        self.assertEqual(r.returncode, 1)


if __name__ == "__main__":
    unittest.main()
