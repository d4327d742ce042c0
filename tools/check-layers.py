#!/usr/bin/env python3
"""Checks the include graph of src/ against the layers.

Each layer may include only the layers listed for it, whatever the spelling
of the include: quoted or angled, written from src/, from the including
file's folder or climbing with "..". An include is resolved the way the
compiler resolves it (the including file's folder first for a quoted one,
then src/), and the file it reaches is what the rule is checked on. Includes
are also written from src/ and never climb. No two folders include each
other both ways.

Exit status 1 with one line per fault. The build runs it before compiling
(--stamp FILE touches FILE when all is well); ctest runs it too.
"""
import os
import re
import sys

ALLOWED = {
    "base": ("base",),
    "core/linux": ("base", "core/linux"),
    "core": ("base", "core"),
    "selfcheck": ("base", "core", "selfcheck"),
    "autotest/runner": ("base", "core", "autotest/runner"),
    # the main view's request guard applies the origin rules themselves
    "webext": ("base", "core/bridge", "core/rules", "webext"),
    # the site browser's request guard applies the site rules themselves
    "webext/site": ("base", "core/agent", "webext"),
    "desktop": ("base", "core", "desktop", "selfcheck"),
    # the one guarded hook that starts the scripted self-check in its builds
    "desktop/app": ("base", "core", "desktop", "selfcheck", "autotest"),
    "autotest": ("base", "core", "desktop", "autotest"),
}
GENERATED = {"build-config.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(path):
    best = ""
    for layer in ALLOWED:
        if (path == layer or path.startswith(layer + "/")) and len(layer) > len(best):
            best = layer
    return best


def inside(path, layers):
    return any(path == a or path.startswith(a + "/") for a in layers)


def resolve(src, here, quote, inc):
    """The src/-relative file an include reaches, how it was found, or None
    when it is not a file of src/ (a system or generated header)."""
    tries = []
    if quote == '"':
        tries.append(("beside", os.path.join(here, inc)))
    tries.append(("root", inc))
    for how, rel in tries:
        rel = os.path.normpath(rel)
        if rel == ".." or rel.startswith("../") or os.path.isabs(rel):
            continue
        if os.path.isfile(os.path.join(src, rel)):
            return rel, how
    return None, None


def check(src):
    faults = []
    edges = {}
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(folder, name), src)
            here = os.path.dirname(rel)
            layer = layer_of(rel)
            with open(os.path.join(src, rel), encoding="utf-8") as f:
                text = f.read()
            for quote, inc in INCLUDE.findall(text):
                if inc in GENERATED:
                    continue
                target, how = resolve(src, here, quote, inc)
                if target is None:
                    continue
                if ".." in inc.split("/"):
                    faults.append(f"{rel}: include climbs: {inc}")
                elif how == "beside" and target != os.path.normpath(inc):
                    faults.append(f"{rel}: include not written from src/: {inc}")
                allowed = ALLOWED.get(layer, ())
                if not inside(target, allowed):
                    reached = inc if target == os.path.normpath(inc) else f"{inc} ({target})"
                    faults.append(f"{rel}: layer rule: {layer or '?'} may include only {', '.join(allowed) or 'nothing'};"
                                  f" {reached} is in {layer_of(target) or '?'}")
                there = os.path.dirname(target)
                if there != here:
                    edges.setdefault(here, set()).add(there)
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, ()):
                faults.append(f"folders include each other: {a} <-> {b}")
    return faults


def main(argv):
    stamp = None
    if len(argv) > 2 and argv[1] == "--stamp":
        stamp = argv[2]
        argv = argv[:1] + argv[3:]
    root = argv[1] if len(argv) > 1 else "."
    faults = check(os.path.join(root, "src"))
    for line in faults:
        print(line)
    if faults:
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
