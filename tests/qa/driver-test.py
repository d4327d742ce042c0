#!/usr/bin/env python3
"""The driver's verdict: a false, missing or mistyped check fails; a check no list names still counts."""

import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location("driver", os.path.join(HERE, "driver.py"))
driver = importlib.util.module_from_spec(found)
found.loader.exec_module(driver)


class Judge(unittest.TestCase):
    def test_cases(self):
        expected = ["a_one", "a_two"]
        cases = [
            # (name, document, passed, failed, a line that must be said)
            ("all true", {"results": {"a_one": True, "a_two": True, "all": True}}, 2, 0, None),
            ("one false", {"results": {"a_one": True, "a_two": False}}, 1, 1, "false: a_two"),
            ("one missing", {"results": {"a_one": True}}, 1, 1, "missing: a_two"),
            ("text is no pass", {"results": {"a_one": True, "a_two": "true"}}, 1, 1,
             "missing: a_two (not a Bool: 'true')"),
            ("no document", {}, 0, 2, "missing: a_one"),
            ("results not an object", {"results": [True]}, 0, 2, "missing: a_one"),
            ("unlisted false counts", {"results": {"a_one": True, "a_two": True, "z_x": False}}, 2, 1,
             "false: z_x"),
            ("unlisted true counts", {"results": {"a_one": True, "a_two": True, "z_x": True}}, 3, 0,
             "not in checks/*.txt: z_x"),
        ]
        for name, doc, passed, failed, line in cases:
            with self.subTest(name):
                p, f, lines = driver.judge(doc, expected)
                self.assertEqual((p, f), (passed, failed))
                if line:
                    self.assertIn(line, lines)

    def test_all_is_not_a_check(self):
        p, f, lines = driver.judge({"results": {"a_one": True, "a_two": True, "all": False}}, ["a_one", "a_two"])
        self.assertEqual((p, f, lines), (2, 0, []))


class Lists(unittest.TestCase):
    def test_names_comments_and_duplicates(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "b.txt"), "w", encoding="utf-8") as f:
                f.write("# group b\nb_one\n\nb_two  # trailing note\n")
            with open(os.path.join(d, "a.txt"), "w", encoding="utf-8") as f:
                f.write("a_one\nb_one\n")
            with open(os.path.join(d, "notes.md"), "w", encoding="utf-8") as f:
                f.write("not_a_check\n")
            self.assertEqual(driver.expected_checks(d), ["a_one", "b_one", "b_two"])

    def test_shipped_lists_are_well_formed(self):
        names = driver.expected_checks()
        self.assertTrue(names)
        for name in names:
            # Lower-case snake case, led by the group's letter; the folder
            # checks carry the file names they are about ("m_refuse_secret_.env").
            self.assertRegex(name, r"^[a-z]_[a-z0-9_.~-]+$")


if __name__ == "__main__":
    unittest.main()
