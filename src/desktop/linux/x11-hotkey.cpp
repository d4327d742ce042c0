/*
 * Holds one global hotkey by grabbing the key on the X11 root window. grab() registers the key and
 * installs a GDK event filter; the filter recognises the press, notes which window has the focus
 * and queues runPress, which calls the callback from the main loop. They share the single Grab in
 * current(), so a new hotkey replaces the old one. The callback can pass its Press to
 * focusWithin() to learn whether the focus was inside a given window.
 */
#include "desktop/linux/x11-hotkey.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include <array>
#include <memory>
#include <string>

namespace qvn::X11Hotkey {
namespace {

struct Grab {
  Display* display = nullptr;
  KeyCode code = 0;
  unsigned int mods = 0;
  std::function<void(const Press&)> onPress;
  bool active = false;
};

Grab& current() {
  static Grab g;
  return g;
}

// X matches a grab's modifiers exactly, so a lock that is switched on would keep the hotkey from
// matching. Each key is grabbed four times: plain, with Caps Lock, with Mod2 (usually Num Lock)
// and with both.
constexpr std::array<unsigned int, 4> kLocks = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned int x11Mods(std::uint32_t mods) {
  unsigned int m = 0;
  // The primary modifier of Linux desktops is Control.
  if (mods & (HotkeySpec::command | HotkeySpec::control)) m |= ControlMask;
  if (mods & HotkeySpec::shift) m |= ShiftMask;
  if (mods & HotkeySpec::option) m |= Mod1Mask;
  return m;
}

// X keysym names are case-sensitive: "SPACE" becomes "space" and "K" becomes "k", the name of the
// unshifted key.
std::string keysymName(std::string_view name) {
  if (name == "SPACE") return "space";
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

gboolean runPress(gpointer data) {
  std::unique_ptr<Press> press(static_cast<Press*>(data));
  // Tested again because the hotkey may have been released between the key event and this idle
  // call.
  if (current().active && current().onPress) current().onPress(*press);
  return G_SOURCE_REMOVE;
}

GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xevent);
  Grab& g = current();
  if (!g.active || ev->type != KeyPress) return GDK_FILTER_CONTINUE;
  // Removes the lock bits that kLocks added to the grabs. Control with Num Lock on arrives as
  // ControlMask | Mod2Mask and is compared as ControlMask.
  unsigned int state = ev->xkey.state & ~(LockMask | Mod2Mask);
  if (ev->xkey.keycode != g.code || state != g.mods) return GDK_FILTER_CONTINUE;
  // The grab leaves the focus where it was: ask now, while the key is down.
  Window focus = None;
  int revert = 0;
  XGetInputFocus(ev->xkey.display, &focus, &revert);
  // The work happens later on the main loop, never inside the X event.
  g_idle_add(runPress, new Press{focus, static_cast<std::uint32_t>(ev->xkey.time)});
  return GDK_FILTER_REMOVE;
}

}  // namespace

std::optional<std::string> grab(const HotkeySpec::Key& key, std::function<void(const Press&)> onPress) {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) return std::string("X11 の画面がありません");
  auto name = HotkeySpec::keyName(key.key);
  if (!name) return std::string("キーが分かりません");
  Display* dpy = GDK_DISPLAY_XDISPLAY(gd);
  KeySym sym = XStringToKeysym(keysymName(*name).c_str());
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (code == 0) return std::string("キーがこの配列にありません");
  // The old hotkey is released only when the new key is known to exist on this keyboard, so the
  // errors above leave it working. A failure further down leaves no hotkey at all.
  ungrab();
  Grab& g = current();
  g.display = dpy;
  g.code = code;
  g.mods = x11Mods(key.mods);
  g.onPress = std::move(onPress);
  Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(gd);
  for (unsigned int lock : kLocks) XGrabKey(dpy, code, g.mods | lock, root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey gets no answer of its own. The sync makes the server process all four requests, so
  // that their errors arrive while the trap is still in place.
  XSync(dpy, False);
  int error = gdk_x11_display_error_trap_pop(gd);
  if (error != 0) {
    // Another program holds it: release whatever part we got.
    gdk_x11_display_error_trap_push(gd);
    for (unsigned int lock : kLocks) XUngrabKey(dpy, code, g.mods | lock, root);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
    g = Grab{};
    // The X error code as text: a key held by another client gives BadAccess, so "10".
    return std::to_string(error);
  }
  static bool filtering = false;
  if (!filtering) {
    // A null window makes the filter see the events of all windows. It is added once and stays;
    // while no hotkey is active it lets everything through.
    gdk_window_add_filter(nullptr, filter, nullptr);
    filtering = true;
  }
  g.active = true;
  return std::nullopt;
}

// Opens a second connection, which the server treats as another client, and lets it take the key
// so that grab() meets a real conflict. The result is that error, but nullopt can also mean that
// the setup failed. Once the second connection is open, a hotkey held before is lost.
std::optional<std::string> grabWhileHeldElsewhere(const HotkeySpec::Key& key) {
  GdkDisplay* gd = gdk_display_get_default();
  auto name = HotkeySpec::keyName(key.key);
  if (!gd || !GDK_IS_X11_DISPLAY(gd) || !name) return std::nullopt;
  Display* other = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(gd)));
  if (!other) return std::nullopt;
  KeyCode code = XKeysymToKeycode(other, XStringToKeysym(keysymName(*name).c_str()));
  for (unsigned int lock : kLocks)
    XGrabKey(other, code, x11Mods(key.mods) | lock, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  auto error = grab(key, [](const Press&) {});
  ungrab();
  XCloseDisplay(other);
  return error;
}

// True or false says whether the focus was in the window; nullopt means that the focus named no
// particular window, so the question has no answer.
std::optional<bool> focusWithin(const Press& press, GdkWindow* window) {
  if (press.focus == None || press.focus == PointerRoot) return std::nullopt;
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  Display* dpy = GDK_WINDOW_XDISPLAY(window);
  // Focus on the root window (where it falls back without a window manager)
  // also sends keys to the window under the pointer.
  if (press.focus == DefaultRootWindow(dpy)) return std::nullopt;
  const Window ours = GDK_WINDOW_XID(window);
  GdkDisplay* gd = gdk_window_get_display(window);
  // The focused window may belong to another program and vanish during the walk. The trap absorbs
  // the resulting error, XQueryTree fails, and the answer is false.
  gdk_x11_display_error_trap_push(gd);
  // Up from the focused window (a child of ours, ours, or another program's).
  Window w = press.focus;
  bool found = false;
  while (w != None && !found) {
    if (w == ours) {
      found = true;
      break;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    // A window directly under the root is top-level, so the walk ends there. With focus on a child
    // of ours, the first step up reaches ours and the answer is true.
    if (parent == root) break;
    w = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gd);
  return found;
}

// Does nothing when no hotkey is active, so it can be called repeatedly. The keys are released
// with the stored code and modifiers, which is why the reset comes last; it also turns a press
// still waiting in the main loop into a no-op.
void ungrab() {
  Grab& g = current();
  if (!g.active) return;
  GdkDisplay* gd = gdk_display_get_default();
  if (gd && GDK_IS_X11_DISPLAY(gd)) {
    Window root = DefaultRootWindow(g.display);
    gdk_x11_display_error_trap_push(gd);
    for (unsigned int lock : kLocks) XUngrabKey(g.display, g.code, g.mods | lock, root);
    XSync(g.display, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
  }
  g = Grab{};
}

}  // namespace qvn::X11Hotkey
