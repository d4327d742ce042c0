"""`quorvani --capture`: piped text or the X selection reaches the running copy; the page hears
"qvn-capture" with the character count and takes the text once with capture_take."""
import os
import socket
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
// A text that came with the launch, before the page could hear of it.
window.QvnDesktop.captureTake().then((t) => report({kind: 'ready', initial: t ?? null}));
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


class Capture(harness.AppTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server.routes["/"] = ("text/html; charset=utf-8", PAGE)

    def setUp(self):
        super().setUp()
        self.start()
        self.server.next_report(kind="ready")

    def capture(self, text=None, stdin=None):
        if isinstance(text, str):
            text = text.encode()
        return subprocess.run([self.exe, "--capture"], env=self.home.env, capture_output=True, timeout=30,
                              input=text, stdin=stdin if stdin is not None or text is not None else subprocess.DEVNULL)

    def own_primary(self, text):
        owner = subprocess.Popen(["/usr/bin/python3", "-c", SELECTION_OWNER, text], env=self.home.env,
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(owner.stdout.close)
        self.beside(owner)
        self.assertEqual(owner.stdout.readline().strip(), "owned")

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
        self.own_primary("選んだ文")
        r = self.capture()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.server.next_report(kind="capture")["first"], "選んだ文")

    def test_no_text_says_so_and_exits_1(self):
        r = self.capture()
        self.assertEqual(r.returncode, 1)
        self.assertIn("文を受け取れませんでした", r.stderr.decode())
        r = self.capture(" \n\t")
        self.assertEqual(r.returncode, 1)

    def test_piped_input_without_text_never_sends_a_selection(self):
        # Another program holds a selection; a pipe, a socket or a file with
        # nothing or only white space in it is no reason to send that instead.
        self.own_primary("copied secret")
        empty = os.path.join(self.home.root, "empty.txt")
        open(empty, "wb").close()
        with open(empty, "rb") as f:
            r = self.capture(stdin=f)
        self.assertEqual((r.returncode, r.stderr.decode().strip()), (1, "文を受け取れませんでした"))
        for text in (b"", " \n\t\u3000".encode()):
            r = self.capture(text)
            self.assertEqual((r.returncode, r.stderr.decode().strip()), (1, "文を受け取れませんでした"), text)

        a, b = socket.socketpair()
        b.sendall(b"\n \n")
        b.close()
        with a:
            r = self.capture(stdin=a.fileno())
        self.assertEqual(r.returncode, 1, r.stderr)
        # The first capture the page hears of is the next real one.
        self.assertEqual(self.capture("後の文").returncode, 0)
        self.assertEqual(self.server.next_report(kind="capture")["first"], "後の文")
        self.assertNotIn("copied secret", "\n".join(self.app.lines))

    def test_text_with_nul_arrives_whole_with_and_without_a_running_copy(self):
        for text in ("前\0後", "\0先頭", "\0"):
            r = self.capture(text)
            self.assertEqual(r.returncode, 0, r.stderr)
            got = self.server.next_report(kind="capture")
            self.assertEqual((got["first"], got["chars"]), (text, len(text)))
        # No running copy: the launch keeps the text itself.
        self.app.kill()
        self.server.drain()
        self.start("--capture", stdin="前\0後\n".encode())
        self.assertEqual(self.server.next_report(kind="ready")["initial"], "前\0後")


if __name__ == "__main__":
    unittest.main()
