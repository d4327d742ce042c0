#!/usr/bin/python3
"""Stand-in org.freedesktop.Notifications server for the scripted run.

Records every Notify and CloseNotification call (JSON lines, --record FILE) and offers a control
interface org.qvn.Qa.Notifications on the same object so a scenario can read what was shown and
"click" a notification (ActionInvoked, then NotificationClosed with reason 2, as a desktop does).

    /usr/bin/python3 notify-server.py --record notify.jsonl [--ready FILE]
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus import GLib, Recorder, Service, arg, to_plain  # noqa: E402

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
    <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
  </interface>
  <interface name="org.qvn.Qa.Notifications">
    <method name="Shown"><arg name="json" type="s" direction="out"/></method>
    <method name="Click">
      <arg name="id" type="u" direction="in"/>
      <arg name="action_key" type="s" direction="in"/>
      <arg name="done" type="b" direction="out"/>
    </method>
    <method name="ClickLast">
      <arg name="action_key" type="s" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
  </interface>
</node>
"""

FDN = "org.freedesktop.Notifications"
QA = "org.qvn.Qa.Notifications"


class Notifications:
    def __init__(self, record):
        self.rec = Recorder(record)
        self.shown = []  # every Notify call, in order
        self.open = set()
        self.next_id = 1
        self.svc = Service(FDN, "/org/freedesktop/Notifications", XML, {
            (FDN, "GetCapabilities"): self.caps,
            (FDN, "Notify"): self.notify,
            (FDN, "CloseNotification"): self.close,
            (FDN, "GetServerInformation"): self.info,
            (QA, "Shown"): self.list_shown,
            (QA, "Click"): self.click,
            (QA, "ClickLast"): self.click_last,
        })

    def caps(self, _sender):
        return GLib.Variant("(as)", (["actions", "body", "persistence"],))

    def info(self, _sender):
        return GLib.Variant("(ssss)", ("qa-notify", "qvn", "1", "1.2"))

    def notify(self, sender, app, replaces, icon, summary, body, actions, hints, timeout):
        nid = replaces if replaces and replaces in self.open else self.next_id
        if nid == self.next_id:
            self.next_id += 1
        entry = {"id": nid, "sender": sender, "app": app, "icon": icon, "summary": summary,
                 "body": body, "actions": list(actions), "hints": to_plain(hints),
                 "timeout": timeout, "replaces": replaces}
        self.shown.append(entry)
        self.open.add(nid)
        self.rec.write("notify", **entry)
        return GLib.Variant("(u)", (nid,))

    def close(self, _sender, nid):
        self.rec.write("close", id=nid)
        if nid in self.open:
            self.open.discard(nid)
            self.svc.emit(FDN, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
        return None

    def list_shown(self, _sender):
        return GLib.Variant("(s)", (json.dumps(self.shown, ensure_ascii=False),))

    def click(self, _sender, nid, action):
        if nid not in self.open:
            return GLib.Variant("(b)", (False,))
        self.rec.write("click", id=nid, action=action)
        self.svc.emit(FDN, "ActionInvoked", GLib.Variant("(us)", (nid, action)))
        self.open.discard(nid)
        self.svc.emit(FDN, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        return GLib.Variant("(b)", (True,))

    def click_last(self, sender, action):
        for entry in reversed(self.shown):
            if entry["id"] in self.open:
                self.click(sender, entry["id"], action)
                return GLib.Variant("(u)", (entry["id"],))
        return GLib.Variant("(u)", (0,))


if __name__ == "__main__":
    Notifications(arg("record")).svc.run(arg("ready"))
