"""Writes what an X window shows (or the whole screen) as a PNG for people
and as raw RGB for the tests: grab-window.py WINDOW-ID|root OUT-BASE.
Prints the width and height. Runs with /usr/bin/python3 (python3-gi)."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

Gdk.init([])
display = Gdk.Display.get_default()
if sys.argv[1] == "root":
    win = Gdk.get_default_root_window()
else:
    win = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1], 0))
w, h = win.get_width(), win.get_height()
pb = Gdk.pixbuf_get_from_window(win, 0, 0, w, h)
if pb.get_has_alpha():
    pb = pb.add_alpha(False, 0, 0, 0).copy()
pb.savev(sys.argv[2] + ".png", "png", [], [])
stride, n = pb.get_rowstride(), pb.get_n_channels()
data = pb.get_pixels()
with open(sys.argv[2] + ".rgb", "wb") as f:
    for y in range(h):
        row = data[y * stride:y * stride + w * n]
        f.write(bytes(b for i, b in enumerate(row) if i % n < 3) if n != 3 else row)
print(w, h)
