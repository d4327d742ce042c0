#!/usr/bin/python3
"""Stand-in org.kde.StatusNotifierWatcher for the scripted run, with a host registered.

Items register as a desktop tray expects; the control interface org.qvn.Qa.Watcher lets a
scenario read an item's properties and its dbusmenu layout, and click a menu item or the item.
Registrations are recorded as JSON lines (--record FILE).

    /usr/bin/python3 sni-watcher.py --record sni.jsonl [--ready FILE]
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus import Gio, GLib, Recorder, Service, arg, to_plain  # noqa: E402

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.qvn.Qa.Watcher">
    <method name="Items"><arg type="as" direction="out"/></method>
    <method name="Properties">
      <arg name="item" type="s" direction="in"/><arg name="json" type="s" direction="out"/>
    </method>
    <method name="Layout">
      <arg name="item" type="s" direction="in"/><arg name="json" type="s" direction="out"/>
    </method>
    <method name="Click">
      <arg name="item" type="s" direction="in"/><arg name="id" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="item" type="s" direction="in"/>
    </method>
  </interface>
</node>
"""

SNW = "org.kde.StatusNotifierWatcher"
SNI = "org.kde.StatusNotifierItem"
QA = "org.qvn.Qa.Watcher"
TIMEOUT_MS = 5000


class Watcher:
    def __init__(self, record):
        self.rec = Recorder(record)
        self.items = []  # "bus-name/object-path"
        self.watches = {}
        self.svc = Service(SNW, "/StatusNotifierWatcher", XML, {
            (SNW, "RegisterStatusNotifierItem"): self.register_item,
            (SNW, "RegisterStatusNotifierHost"): self.register_host,
            (QA, "Items"): lambda _s: GLib.Variant("(as)", (self.items,)),
            (QA, "Properties"): self.properties,
            (QA, "Layout"): self.layout,
            (QA, "Click"): self.click,
            (QA, "Activate"): self.activate,
        }, {
            (SNW, "RegisteredStatusNotifierItems"): lambda: GLib.Variant("as", self.items),
            (SNW, "IsStatusNotifierHostRegistered"): lambda: GLib.Variant("b", True),
            (SNW, "ProtocolVersion"): lambda: GLib.Variant("i", 0),
        })

    def register_item(self, sender, service):
        # The argument is either a bus name (object at the usual path) or an object path.
        if service.startswith("/"):
            item = f"{sender}{service}"
            owner = sender
        else:
            item = f"{service}/StatusNotifierItem"
            owner = service
        if item not in self.items:
            self.items.append(item)
            self.watches[item] = Gio.bus_watch_name_on_connection(
                self.svc.conn, owner, Gio.BusNameWatcherFlags.NONE, None,
                lambda _c, _n, it=item: self.drop(it))
            self.rec.write("register", item=item, sender=sender)
            self.svc.emit(SNW, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        return None

    def register_host(self, _sender, _service):
        self.svc.emit(SNW, "StatusNotifierHostRegistered", None)
        return None

    def drop(self, item):
        if item in self.items:
            self.items.remove(item)
            Gio.bus_unwatch_name(self.watches.pop(item))
            self.rec.write("unregister", item=item)
            self.svc.emit(SNW, "StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))

    def _split(self, item):
        if item not in self.items:
            raise ValueError(f"no such item: {item}")
        slash = item.index("/")
        return item[:slash], item[slash:]

    def _call(self, name, path, iface, method, params, reply_type=None):
        return self.svc.conn.call_sync(name, path, iface, method, params,
                                       GLib.VariantType(reply_type) if reply_type else None,
                                       Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)

    def _props(self, item):
        name, path = self._split(item)
        out = self._call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", (SNI,)), "(a{sv})")
        return to_plain(out.unpack()[0])

    def properties(self, _sender, item):
        return GLib.Variant("(s)", (json.dumps(self._props(item), ensure_ascii=False),))

    def _menu(self, item):
        name, _ = self._split(item)
        menu = self._props(item).get("Menu")
        if not menu:
            raise ValueError("item has no menu")
        return name, menu

    def layout(self, _sender, item):
        name, menu = self._menu(item)
        out = self._call(name, menu, "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _rev, root = out.unpack()
        return GLib.Variant("(s)", (json.dumps(node(root), ensure_ascii=False),))

    def click(self, _sender, item, item_id):
        name, menu = self._menu(item)
        self._call(name, menu, "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))
        self.rec.write("click", item=item, id=item_id)
        return None

    def activate(self, _sender, item):
        name, path = self._split(item)
        self._call(name, path, SNI, "Activate", GLib.Variant("(ii)", (0, 0)))
        self.rec.write("activate", item=item)
        return None


def node(entry):
    """A dbusmenu layout node (id, properties, children) as a plain dictionary."""
    ident, props, children = entry
    kids = [c.unpack() if isinstance(c, GLib.Variant) else c for c in children]
    return {"id": ident, "props": to_plain(props), "children": [node(k) for k in kids]}


if __name__ == "__main__":
    Watcher(arg("record")).svc.run(arg("ready"))
