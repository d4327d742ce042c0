#!/usr/bin/env python3
"""tools/check-layers.py on small trees with one seeded include each: every
spelling that crosses a layer is refused with the rule named, the ones that
stay inside pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-layers.py")

# Headers every tree holds.
TREE = ["base/text.h", "core/rules/url.h", "core/linux/notify.h", "core/bridge/wire.h", "core/agent/site-rules.h",
        "desktop/shell/shell.h", "desktop/app/app.h", "autotest/auto-test.h", "selfcheck/checks.h", "webext/ext.h"]

# (including file, include line, expected fault or None)
CASES = [
    ("core/rules/x.cpp", '#include "base/text.h"', None),
    ("core/rules/x.cpp", "#include <base/text.h>", None),
    ("core/rules/x.cpp", '#include "core/linux/notify.h"', None),
    ("core/rules/x.cpp", '#include "desktop/shell/shell.h"', "layer rule: core may include only base, core;"),
    ("core/rules/x.cpp", "#include <desktop/shell/shell.h>", "layer rule: core may include only base, core;"),
    ("core/rules/x.cpp", '#include "../../desktop/shell/shell.h"', "layer rule: core may include only base, core;"),
    ("core/rules/x.cpp", '#include "../../desktop/shell/shell.h"', "include climbs"),
    ("core/rules/x.cpp", '#include "url.h"', "include not written from src/"),
    ("core/linux/x.cpp", '#include "core/rules/url.h"', "layer rule: core/linux may include only base, core/linux;"),
    ("core/linux/x.cpp", "#include <core/rules/url.h>", "layer rule: core/linux may include only base, core/linux;"),
    ("core/linux/x.cpp", '#include "../rules/url.h"', "layer rule: core/linux may include only base, core/linux;"),
    ("base/x.cpp", '#include "core/rules/url.h"', "layer rule: base may include only base;"),
    ("desktop/shell/x.cpp", "#include <autotest/auto-test.h>", "layer rule: desktop may include only base, core, desktop, selfcheck;"),
    ("desktop/shell/x.cpp", '#include "webext/ext.h"', "layer rule: desktop may include only"),
    ("desktop/app/x.cpp", '#include "autotest/auto-test.h"', None),
    ("selfcheck/x.cpp", '#include "desktop/app/app.h"', "layer rule: selfcheck may include only base, core, selfcheck;"),
    ("webext/x.cpp", '#include "core/agent/site-rules.h"',
     "layer rule: webext may include only base, core/bridge, core/rules, webext;"),
    ("webext/x.cpp", '#include "core/bridge/wire.h"', None),
    ("webext/site/x.cpp", '#include "core/agent/site-rules.h"', None),
    ("core/rules/x.cpp", "#include <glib.h>", None),
    ("core/rules/x.cpp", '  #  include   "desktop/shell/shell.h"', "layer rule: core may include only"),
]


def run(tree, stamp=None):
    cmd = [sys.executable, CHECKER] + (["--stamp", stamp] if stamp else []) + [tree]
    return subprocess.run(cmd, capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def make(self, root, extra):
        for rel in TREE:
            path = os.path.join(root, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        for rel, line in extra:
            path = os.path.join(root, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(line + "\n")

    def test_each_spelling(self):
        for rel, line, fault in CASES:
            with self.subTest(file=rel, include=line), tempfile.TemporaryDirectory() as root:
                self.make(root, [(rel, line)])
                got = run(root)
                if fault is None:
                    self.assertEqual(got.returncode, 0, got.stdout)
                    self.assertEqual(got.stdout, "")
                else:
                    self.assertEqual(got.returncode, 1)
                    self.assertIn(fault, got.stdout)
                    self.assertTrue(got.stdout.startswith(rel + ":"), got.stdout)

    def test_stamp_only_when_clean(self):
        with tempfile.TemporaryDirectory() as root:
            stamp = os.path.join(root, "ok")
            self.make(root, [("core/rules/x.cpp", '#include "base/text.h"')])
            self.assertEqual(run(root, stamp).returncode, 0)
            self.assertTrue(os.path.exists(stamp))
            os.remove(stamp)
            self.make(root, [("core/rules/y.cpp", "#include <desktop/shell/shell.h>")])
            self.assertEqual(run(root, stamp).returncode, 1)
            self.assertFalse(os.path.exists(stamp))

    def test_folders_both_ways(self):
        with tempfile.TemporaryDirectory() as root:
            self.make(root, [("core/rules/x.h", '#include "core/linux/notify.h"'),
                             ("core/linux/y.h", '#include "base/text.h"'),
                             ("core/agent/a.h", '#include "core/rules/url.h"'),
                             ("core/rules/b.h", '#include "core/agent/site-rules.h"')])
            got = run(root)
            self.assertEqual(got.returncode, 1)
            self.assertIn("folders include each other: core/agent <-> core/rules", got.stdout)


if __name__ == "__main__":
    unittest.main()
