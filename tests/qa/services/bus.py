"""Small GDBus helpers shared by the desktop stand-in services of the scripted run.

Run the services with /usr/bin/python3: they need python3-gi."""

import json
import os
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


class Recorder:
    """Appends one JSON object per line to a file, so a test can read what happened."""

    def __init__(self, path):
        self.path = path

    def write(self, kind, **fields):
        if not self.path:
            return
        fields["event"] = kind
        fields["at"] = int(time.time() * 1000)
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(fields, ensure_ascii=False, sort_keys=True) + "\n")


def to_plain(value):
    """A GLib.Variant (or its unpacked form) as JSON-friendly Python values."""
    if isinstance(value, GLib.Variant):
        value = value.unpack()
    if isinstance(value, dict):
        return {str(k): to_plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_plain(v) for v in value]
    if isinstance(value, bytes):
        return list(value)
    return value


class Service:
    """Owns one bus name and exports objects described by introspection XML.

    handlers maps (interface, method) to a function taking (sender, *args) and giving a
    GLib.Variant tuple or None; props maps (interface, property) to a function giving a Variant."""

    def __init__(self, name, path, xml, handlers, props=None, replace=False):
        self.name = name
        self.path = path
        self.node = Gio.DBusNodeInfo.new_for_xml(xml)
        self.handlers = handlers
        self.props = props or {}
        self.conn = None
        self.loop = GLib.MainLoop()
        self.ready_file = None
        flags = Gio.BusNameOwnerFlags.REPLACE if replace else Gio.BusNameOwnerFlags.NONE
        self.owner = Gio.bus_own_name(Gio.BusType.SESSION, name, flags,
                                      self._on_bus, self._on_name, self._on_lost)

    def _on_bus(self, conn, _name):
        self.conn = conn
        for iface in self.node.interfaces:
            conn.register_object(self.path, iface, self._call, self._get, None)

    def _on_name(self, _conn, name):
        print(f"[qa-bus] owns {name}", flush=True)
        if self.ready_file:
            with open(self.ready_file, "w", encoding="utf-8") as f:
                f.write(name + "\n")

    def _on_lost(self, _conn, name):
        print(f"[qa-bus] could not own {name}", file=sys.stderr, flush=True)
        self.loop.quit()

    def _call(self, _conn, sender, _path, iface, method, params, invocation):
        fn = self.handlers.get((iface, method))
        if fn is None:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        try:
            out = fn(sender, *params.unpack())
        except Exception as e:  # a faulty request must not take the service down
            invocation.return_dbus_error("org.qvn.Qa.Error.Failed", str(e))
            return
        invocation.return_value(out)

    def _get(self, _conn, _sender, _path, iface, prop):
        fn = self.props.get((iface, prop))
        return fn() if fn else None

    def emit(self, iface, signal_name, params):
        if self.conn is not None:
            self.conn.emit_signal(None, self.path, iface, signal_name, params)

    def run(self, ready_file=None):
        self.ready_file = ready_file
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, self._stop)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, self._stop)
        self.loop.run()
        Gio.bus_unown_name(self.owner)

    def _stop(self):
        self.loop.quit()
        return GLib.SOURCE_REMOVE


def arg(name, default=None):
    """The value after "--name" on the command line."""
    flag = "--" + name
    argv = sys.argv[1:]
    if flag in argv:
        i = argv.index(flag)
        if i + 1 < len(argv):
            return argv[i + 1]
    return default
