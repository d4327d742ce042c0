#!/usr/bin/env python3
"""Checks the include graph of src/ against the layers.

Each layer may include only the layers listed for it; no include climbs with
"..", and no two folders include each other both ways. Exit status 1 with one
line per fault.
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
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    best = ""
    for layer in ALLOWED:
        if (path == layer or path.startswith(layer + "/")) and len(layer) > len(best):
            best = layer
    return best


def main(root):
    src = os.path.join(root, "src")
    faults = []
    edges = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(folder, name), src)
            here = os.path.dirname(rel)
            layer = layer_of(rel)
            with open(os.path.join(src, rel), encoding="utf-8") as f:
                text = f.read()
            for inc in INCLUDE.findall(text):
                if inc in GENERATED:
                    continue
                if ".." in inc.split("/"):
                    faults.append(f"{rel}: include climbs: {inc}")
                    continue
                if not os.path.exists(os.path.join(src, inc)):
                    if os.path.exists(os.path.join(folder, inc)):
                        faults.append(f"{rel}: include not written from src/: {inc}")
                    continue
                if not any(inc.startswith(a + "/") for a in ALLOWED[layer]):
                    faults.append(f"{rel}: {layer or '?'} may not include {inc}")
                there = os.path.dirname(inc)
                if there != here:
                    edges.setdefault(here, set()).add(there)
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, ()):
                faults.append(f"folders include each other: {a} <-> {b}")
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
