"""The voice commands end to end: parts downloaded from a loopback server, then speech
through the stand-in speech library, all through the page bridge."""
import gzip
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def stand_in():
    """The stand-in speech library of the unit-test build, with its runtime file beside it."""
    path = os.environ.get("QVN_E2E_STANDIN") or os.path.join(REPO, "build", "standin-0.17", "libvoicevox_core.so")
    return path if os.path.isfile(path) else None


def dictionary_archive():
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data in (("open_jtalk_dic_utf_8-1.11/sys.dic", b"SYSDIC" * 1000),
                           ("open_jtalk_dic_utf_8-1.11/matrix.bin", os.urandom(50000))):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return gzip.compress(buf.getvalue())


@unittest.skipUnless(stand_in(), "the stand-in speech library is built with the unit tests")
class Voice(harness.OneRunTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        files = os.path.join(cls.home.root, "parts")
        os.makedirs(files)
        model = os.urandom(150000)
        dic = dictionary_archive()
        for name, data in (("0.vvm", model), ("dic.tar.gz", dic)):
            with open(os.path.join(files, name), "wb") as f:
                f.write(data)
        cls.parts = subprocess.Popen(["/usr/bin/python3", os.path.join(REPO, "tests", "voice", "part-server.py"),
                                      "--dir", files], stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(harness.end, cls.parts)
        port = int(cls.parts.stdout.readline())
        base = "http://127.0.0.1:%d" % port
        # The model comes slowly, so progress is reported many times a second.
        table = [{"url": base + "/slow/0.vvm", "sha256": hashlib.sha256(model).hexdigest(), "bytes": len(model)},
                 {"url": base + "/plain/dic.tar.gz", "sha256": hashlib.sha256(dic).hexdigest(), "bytes": len(dic)}]
        cls.total = len(model) + len(dic)
        table_file = os.path.join(cls.home.root, "parts.json")
        with open(table_file, "w") as f:
            json.dump(table, f)
        cls.home.env["QVN_ZUNDA_PARTS"] = table_file
        cls.home.env["QVN_VOICEVOX_CORE"] = stand_in()
        cls.server.start_at("/voice.html")
        cls.start_for_class(harness.app_copy(cls.home.root))
        try:
            cls.report = cls.server.next_report(kind="voice", timeout=90)
        finally:
            cls.app.kill()

    def test_before_installation(self):
        s = self.report["statusBefore"]["value"]
        self.assertEqual((s["installed"], s["supported"], s["downloadBytes"]), (False, True, self.total))
        self.assertEqual(self.report["speakBefore"], {"ok": False, "error": "ZUNDA: not_installed"})

    def test_download_installs_and_refuses_a_second_one(self):
        self.assertEqual(self.report["download"], {"ok": True, "value": True})
        self.assertEqual(self.report["busy"], {"ok": False, "error": "ZUNDA: busy"})
        s = self.report["statusAfter"]["value"]
        self.assertEqual((s["installed"], s["partial"], s["downloading"]), (True, False, False))

    def test_progress_is_thinned_and_ends_at_the_total(self):
        p = self.report["progress"]
        self.assertGreater(len(p), 3)
        self.assertEqual(p[-1]["done"], self.total)
        self.assertTrue(all(e["total"] == self.total for e in p))
        self.assertEqual([e["done"] for e in p], sorted(e["done"] for e in p))
        # About one event per 0.2 s: never more than the span allows, and typically that far apart
        # (page-side times carry the main loop's delivery jitter).
        span = p[-1]["at"] - p[0]["at"]
        self.assertLessEqual(len(p), span / 200 + 2, [e["at"] for e in p])
        gaps = sorted(b["at"] - a["at"] for a, b in zip(p[:-2], p[1:-1]))
        self.assertGreater(gaps[len(gaps) // 2], 150, gaps)

    def test_speech_comes_back_as_base64_wav(self):
        self.assertTrue(self.report["speakOk"], self.report["wavHead"])
        self.assertEqual(self.report["wavHead"][:4], "RIFF")
        self.assertEqual(self.report["wavHead"][8:12], "WAVE")
        self.assertEqual(self.report["prepare"], {"ok": True, "value": None})
        self.assertEqual(self.report["tooLong"], {"ok": False, "error": "ARGS: text がありません"})

    def test_remove_takes_everything(self):
        self.assertEqual(self.report["release"], {"ok": True, "value": None})
        self.assertEqual(self.report["remove"], {"ok": True, "value": None})
        self.assertEqual(self.report["speakAfterRemove"], {"ok": False, "error": "ZUNDA: not_installed"})
        self.assertEqual(self.report["statusRemoved"]["value"]["installed"], False)
        self.assertFalse(os.path.exists(os.path.join(self.home.data_dir(), "voicevox")))


if __name__ == "__main__":
    unittest.main()
