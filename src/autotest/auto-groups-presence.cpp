/*
 * Drives the resident side of the running application: tray item, menus, small window, hotkey,
 * notices, reminders and start at login. The scenarios act through the Resident and Shell objects,
 * through scripts in the page and through BusCall, which asks the services on the session bus what
 * reached them and has them send clicks. Replies come back as JSON text, which the helpers parse
 * and search. The steps share one window and one set of settings, so their order matters: the
 * window is brought to the front before a step that expects to hide it. Sending notices and
 * switching autostart happen only when environment variables ask for it.
 */
#include "autotest/auto-groups-presence.h"

#include <gtk/gtk.h>

#include <memory>

#include "base/config.h"
#include "base/dates.h"
#include "desktop/linux/x11-hotkey.h"
#include "core/presence/notification-center.h"
#include "core/presence/hotkey-combo.h"
#include "desktop/presence/autostart-switch.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/shell.h"

namespace qvn::AutoTest {
namespace {

using nlohmann::json;

// One asynchronous call on the session bus. The main loop keeps running
// meanwhile: the desktop stand-ins call back into this very process.
struct BusCall {
  const char* name;
  const char* path;
  const char* iface;
  const char* method;
  // A floating variant or null. The call takes it over, so one BusCall can be awaited only once.
  GVariant* params;
  // Shared with the pending callback, which writes the result here before it resumes the
  // coroutine. Stays null when the call fails or there is no bus.
  std::shared_ptr<GVariant*> reply = std::make_shared<GVariant*>(nullptr);

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
      // Without a bus nobody takes over the floating parameters, so they are sunk and freed here.
      if (params) g_variant_unref(g_variant_ref_sink(params));
      // The coroutine is already suspended at this point. It is resumed from the main loop and not
      // from inside await_suspend, and then finds a null reply.
      g_idle_add_full(G_PRIORITY_DEFAULT, resumeSoon, h.address(), nullptr);
      return;
    }
    struct Pending {
      std::shared_ptr<GVariant*> reply;
      std::coroutine_handle<> h;
    };
    // The timeout is 10000 ms, so a service that never answers ends as a failed call and the
    // scenario goes on.
    g_dbus_connection_call(
        bus, name, path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          // Takes ownership of the Pending first, so it is freed once the resumed coroutine gives
          // control back.
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          *p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
          p->h.resume();
        },
        new Pending{reply, h});
    // The running call keeps its own reference to the connection.
    g_object_unref(bus);
  }
  // The reply (owned by the caller), or nothing when the call failed.
  GVariant* await_resume() { return *reply; }
  static gboolean resumeSoon(gpointer h) {
    std::coroutine_handle<>::from_address(h).resume();
    return G_SOURCE_REMOVE;
  }
};

// The tray service's bus name, and the interface on it through which the tests list items, read
// them and click them.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherQa = "org.qvn.Qa.Watcher";

// The first member of a reply as text ("" for none), freeing the reply.
std::string firstText(GVariant* reply) {
  std::string out;
  if (reply && g_variant_n_children(reply) > 0) {
    GVariant* first = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(first, nullptr);
    g_variant_unref(first);
  }
  if (reply) g_variant_unref(reply);
  return out;
}

// Does not throw on bad text: the result is then a discarded value, which is neither object nor
// array, so the type tests of the callers turn it away.
json parsed(const std::string& text) { return json::parse(text, nullptr, false); }
// Bad text becomes an empty object, so that value() and contains() can be used on the result and
// give their defaults. A failed script or bus call then fails the checks instead of throwing.
json parsedText(const std::string& text) {
  json j = parsed(text);
  return j.is_discarded() ? json::object() : j;
}

// For the methods that take an item name and answer with JSON text. A failed call gives a
// discarded value, which idOf and toggleOf answer with -1.
Task<json> watcherCall(const char* method, const std::string& item) {
  BusCall call{kWatcher, "/StatusNotifierWatcher", kWatcherQa, method, g_variant_new("(s)", item.c_str())};
  GVariant* reply = co_await call;
  co_return parsed(firstText(reply));
}

// The state of the main menu's reminder action, in the same hours that the settings hold: 1 for
// hourly. Nothing when the action is missing or has no state.
std::optional<std::int64_t> remindState(Shell& s) {
  GAction* a = g_action_map_lookup_action(G_ACTION_MAP(s.app()), "remind-menu");
  if (!a) return std::nullopt;
  GVariant* st = g_action_get_state(a);
  if (!st) return std::nullopt;
  std::int64_t v = g_variant_get_int64(st);
  g_variant_unref(st);
  return v;
}

// The dbusmenu id of the item whose label starts with `label`, depth first.
int idOf(const json& node, const std::string& label) {
  // -1 stands for not found, so a caller tests for `>= 0`; 0 is a valid id. A node is tried before
  // its children, and the first match wins.
  if (!node.is_object()) return -1;
  auto props = node.find("props");
  if (props != node.end() && props->is_object()) {
    auto l = props->find("label");
    if (l != props->end() && l->is_string() && l->get<std::string>().rfind(label, 0) == 0) return node.value("id", -1);
  }
  if (auto kids = node.find("children"); kids != node.end() && kids->is_array())
    for (const auto& c : *kids)
      if (int id = idOf(c, label); id >= 0) return id;
  return -1;
}

// The check mark of the item with this id: 1 for set, 0 for clear, -1 when the item is missing or
// has no mark. A node without an id reads as -2, so that it cannot equal a failed idOf result of
// -1.
int toggleOf(const json& node, int id) {
  if (!node.is_object()) return -1;
  if (node.value("id", -2) == id) {
    auto props = node.find("props");
    return props != node.end() && props->is_object() ? props->value("toggle-state", -1) : -1;
  }
  if (auto kids = node.find("children"); kids != node.end() && kids->is_array())
    for (const auto& c : *kids)
      if (int t = toggleOf(c, id); t >= 0) return t;
  return -1;
}

// Items without a label are left out, so positions here need not match positions in the menu.
std::vector<std::string> topTitles(GMenuModel* bar) {
  std::vector<std::string> out;
  if (!bar) return out;
  for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) {
    char* label = nullptr;
    if (g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
      out.push_back(label);
      g_free(label);
    }
  }
  return out;
}

// The detailed action of an item labelled `title` anywhere below `menu`.
std::optional<std::string> actionOf(GMenuModel* menu, const std::string& title) {
  // Three results: the action's name, "" for an item that has no action, nothing when no item
  // matches. Only section links are followed, so items inside a nested submenu are not found.
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    char* label = nullptr;
    // An item without a label leaves `label` null. The && keeps it from being compared, and g_free
    // accepts null.
    bool match = g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label) && title == label;
    g_free(label);
    if (match) {
      char* action = nullptr;
      if (!g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) return std::string();
      std::string a = action;
      g_free(action);
      return a;
    }
    if (GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION)) {
      auto found = actionOf(section, title);
      g_object_unref(section);
      if (found) return found;
    }
  }
  return std::nullopt;
}

// The caller owns the returned menu and must unref it. Null when the bar is missing, no label
// matches or the item has no submenu.
GMenuModel* submenuTitled(GMenuModel* bar, const std::string& title) {
  for (int i = 0; bar && i < g_menu_model_get_n_items(bar); ++i) {
    char* label = nullptr;
    bool match = g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &label) && title == label;
    g_free(label);
    if (match) return g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU);
  }
  return nullptr;
}

// Reads GTK's own visible flag, which changes as soon as the window is hidden or shown, without
// waiting for the X server.
bool visible(Shell& s) { return s.window() && gtk_widget_get_visible(GTK_WIDGET(s.window())); }

// Without a window manager the focus of a window mapped again can get lost
// while it is still being mapped: ask again until the window is in front.
// Showing a window that is already in front makes the X server send it a
// focus-out and a focus-in; until GTK has handled both, its answer is stale.
// So the answer counts only when, after a round trip to the server, no event
// is left for GTK to handle.
bool inFront(Shell& s) {
  gdk_display_sync(gdk_display_get_default());
  // Leaves without calling show() while events are waiting, so that one request for focus is
  // worked off before the next is made.
  if (!s.window() || gdk_events_pending()) return false;
  if (gtk_window_is_active(s.window())) return true;
  s.show();
  return false;
}

// 0 by 0 when there is no window.
std::pair<int, int> size(Shell& s) {
  int w = 0, h = 0;
  if (s.window()) gtk_window_get_size(s.window(), &w, &h);
  return {w, h};
}

// The sizes are whole pixels, so a difference below 1 means equal: 440 against 441 does not pass.
bool near(std::pair<int, int> a, std::pair<int, int> b) {
  return std::abs(a.first - b.first) < 1 && std::abs(a.second - b.second) < 1;
}

}  // namespace

// Runs from the item's texts through the menus, small window and hotkey to clicks over the bus.
// Later steps rely on the window being shown again by the earlier ones.
Task<> statusItemAndMenus(Run& run) {
  Shell& shell = run.shell;
  Resident& r = run.parts.resident();
  // The page reports its status some time after loading, and the checks on the line, badge and
  // tooltip read what it brought. The result is not used: on a timeout those checks fail by
  // themselves.
  co_await until(8, [&r] { return r.statusItem().line().find("目安まであと4問") != std::string::npos; });

  auto titles = r.statusItem().menuTitles();
  run.note("tray_menu", titles);
  run.check("i_status_item_exists", r.statusItem().onBus());
  run.check("i_status_line_from_page", r.statusItem().line() == "今日 3問・2分｜目安まであと4問");
  run.check("i_status_button_title", r.statusItem().buttonTitle().empty());
  // The badge carries the number of questions left, the same 4 as in the line above.
  run.check("i_dock_badge", r.statusItem().badge() == std::optional<std::string>("4"));
  const char* expected[] = {"窓を出す",
                            "窓を隠す",
                            "問題集を開く",
                            "勉強ログを開く",
                            "勉強計画を開く",
                            "リマインド通知",
                            "通知を試す",
                            "ログイン時に起動",
                            "小窓モード",
                            "データ",
                            "今すぐバックアップ",
                            "バックアップから戻す",
                            "バックアップを書き出す",
                            "書き出したデータを読み込む",
                            "バックアップの保存先を開く",
                            "ログイン診断の記録を開く",
                            "終了"};
  // Tray titles may carry more text around the wanted words, so containing them is enough; the top
  // menus below must match exactly.
  bool allTray = true;
  for (const char* want : expected) {
    bool found = false;
    for (const auto& t : titles) found = found || t.find(want) != std::string::npos;
    allTray = allTray && found;
  }
  run.check("i_tray_menu_items", allTray);

  GMenuModel* bar = gtk_application_get_menubar(shell.app());
  auto top = topTitles(bar);
  run.note("app_menu", top);
  bool allTop = true;
  for (const char* want : {"データ", "移動", "常駐", "表示", "編集", "ウインドウ"}) {
    bool found = false;
    for (const auto& t : top) found = found || t == want;
    allTop = allTop && found;
  }
  run.check("i_app_menu_has_data_go_resident", allTop);

  bool miniKey = false;
  if (GMenuModel* view = submenuTitled(bar, "表示")) {
    // Accelerators are looked up by action name, so an item that is missing or has an empty action
    // leaves miniKey false.
    if (auto action = actionOf(view, "小窓モード（常に手前）"); action && !action->empty()) {
      gchar** accels = gtk_application_get_accels_for_action(shell.app(), action->c_str());
      for (gchar** a = accels; a && *a; ++a) {
        guint key = 0;
        // Splits the accelerator into key and modifiers; only the key is compared, so M with other
        // modifiers would pass too.
        GdkModifierType mods{};
        gtk_accelerator_parse(*a, &key, &mods);
        miniKey = miniKey || key == GDK_KEY_m;
      }
      g_strfreev(accels);
    }
    g_object_unref(view);
  }
  run.check("i_mini_item_in_view_menu", miniKey);

  // The window's size arrives from the X server, a moment after the request.
  bool window = shell.window() != nullptr;
  // Taken before the switch, because the second toggle must bring back exactly this size.
  auto size0 = size(shell);
  r.toggleMini();
  // (GCC 12 mishandles co_await inside ?: and &&: keep each in its own statement.)
  bool small = false;
  if (window) small = co_await until(3, [&] { return near(size(shell), {440, 780}); });
  auto size1 = size(shell);
  // Small mode must show in three places: the flag, window level 3 instead of 0, and the size of
  // 440 by 780 that the server reports.
  run.check("i_mini_on", window && r.miniOn() && r.windowLevel() == 3 && small);
  r.toggleMini();
  bool back = false;
  if (window) back = co_await until(3, [&] { return near(size(shell), size0); });
  run.check("i_mini_off_restores", window && !r.miniOn() && r.windowLevel() == 0 && back);
  auto size2 = size(shell);
  run.note("mini", {{"before", {size0.first, size0.second}},
                    {"small", {size1.first, size1.second}},
                    {"after", {size2.first, size2.second}}});

  run.check("i_hotkey_registered", r.hotkeyRegistered());
  shell.show();
  // The first press is expected to hide the window, so it has to be in front by then.
  co_await until(3, [&] { return inFront(shell); });
  r.hotkey().press();
  // Read right after the press, with no wait: false here means that the press hid the window.
  bool first = visible(shell);
  r.hotkey().press();
  run.check("i_hotkey_toggles_window", window && !first && visible(shell));
  run.note("hotkey", {{"registered", r.hotkeyRegistered()}, {"hid_on_first_fire", !first}});

  // A real key press through the X server reaches the grab.
  co_await until(3, [&] { return inFront(shell); });
  const char* argv[] = {"/usr/bin/xdotool", "key", "ctrl+shift+y", nullptr};
  // Blocks the main loop until the tool has exited, so the key event is handled only in the wait
  // below. Success means no more than that the tool ran; its exit status is not read, and the
  // hidden window is the proof.
  bool sent = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                           GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr);
  bool hidden = false;
  if (sent) hidden = co_await until(3, [&] { return !visible(shell); });
  run.check("i_hotkey_real_press", hidden);
  // Whether or not the key press worked, the steps below start with a shown window.
  shell.show();

  // A key that another program holds is reported, and the application runs on
  // with its own hotkey registered again.
  auto conflict = X11Hotkey::grabWhileHeldElsewhere(
      {HotkeySpec::keyCode("K").value_or(0), HotkeySpec::control | HotkeySpec::option});
  r.registerHotkey();
  // A value in `conflict` is the report of the refused grab. The own hotkey must be registered
  // again after it.
  run.check("i_hotkey_conflict_reported", conflict.has_value() && r.hotkeyRegistered());
  run.note("hotkey_conflict", conflict.value_or("none"));

  // Over the bus, as a desktop's tray sees it: the tooltip, and a click that
  // moves the reminder check mark in the tray and the main menu at once.
  BusCall itemsCall{kWatcher, "/StatusNotifierWatcher", kWatcherQa, "Items", nullptr};
  GVariant* listed = co_await itemsCall;
  std::string item;
  if (listed) {
    GVariant* names = g_variant_get_child_value(listed, 0);
    if (g_variant_n_children(names) > 0) {
      // "&s" borrows the text from `names`, so it is copied into `item` before that is freed. With
      // no item listed, `item` stays empty and the bus checks below fail without making their
      // calls.
      const char* first = nullptr;
      g_variant_get_child(names, 0, "&s", &first);
      item = first;
    }
    g_variant_unref(names);
    g_variant_unref(listed);
  }
  json props;
  if (!item.empty()) props = co_await watcherCall("Properties", item);
  std::string tip;
  // Each level is tested before it is read, since a failed call leaves no object here. The text is
  // at index 2 of the tooltip, hence the size above 2.
  if (props.is_object() && props.contains("ToolTip") && props["ToolTip"].is_array() && props["ToolTip"].size() > 2 &&
      props["ToolTip"][2].is_string())
    tip = props["ToolTip"][2].get<std::string>();
  run.check("i_tooltip_from_page", tip == "クオルバニ問題集 — 今日 3問・2分｜目安まであと4問");

  json layout;
  if (!item.empty()) layout = co_await watcherCall("Layout", item);
  int hourly = idOf(layout, "1時間ごと");
  int off = idOf(layout, "オフ");
  bool moved = false;
  // The click carries the item's id, so both entries must be found in the layout first.
  if (hourly >= 0 && off >= 0) {
    BusCall clickHourly{kWatcher, "/StatusNotifierWatcher", kWatcherQa, "Click",
                        g_variant_new("(si)", item.c_str(), hourly)};
    GVariant* done = co_await clickHourly;
    if (done) g_variant_unref(done);
    // Waits for the setting before the layout is read again, otherwise the old check marks could
    // still be there.
    bool set = co_await until(3, [&r] { return r.settings().reminderHours == 1; });
    json after = co_await watcherCall("Layout", item);
    // After the click on the hourly entry the tray must show 1 there and 0 at the off entry, and
    // the main menu's action must hold 1. All of them follow the one setting.
    moved = set && toggleOf(after, hourly) == 1 && toggleOf(after, off) == 0 && remindState(shell) == 1;
    // Puts the reminder back to off, so the rest of the run goes on without it.
    BusCall clickOff{kWatcher, "/StatusNotifierWatcher", kWatcherQa, "Click", g_variant_new("(si)", item.c_str(), off)};
    done = co_await clickOff;
    if (done) g_variant_unref(done);
    co_await until(3, [&r] { return r.settings().reminderHours == 0; });
  }
  run.check("i_tray_click_moves_checks", moved);

  // A left click on the item (Activate) hides the window in front and shows it again.
  bool toggled = false;
  if (!item.empty()) {
    // Under load the window can take a while to come to the front; a click
    // before that shows it instead of hiding it.
    shell.show();
    co_await until(10, [&] { return inFront(shell); });
    BusCall activate{kWatcher, "/StatusNotifierWatcher", kWatcherQa, "Activate", g_variant_new("(s)", item.c_str())};
    GVariant* a1 = co_await activate;
    if (a1) g_variant_unref(a1);
    // The two clicks are the same call. Waiting for the hidden window between them makes sure that
    // the second one starts from there and shows it.
    bool hid = co_await until(10, [&] { return !visible(shell); });
    BusCall again{kWatcher, "/StatusNotifierWatcher", kWatcherQa, "Activate", g_variant_new("(s)", item.c_str())};
    GVariant* a2 = co_await again;
    if (a2) g_variant_unref(a2);
    bool shown = co_await until(10, [&] { return visible(shell); });
    toggled = hid && shown;
  }
  run.check("i_status_click_toggles_window", toggled);
  run.note("tray", {{"item", item}, {"tooltip", tip}});
}

// Sends a test notice, then checks clicks, the page's own commands and a weekly reminder against
// what the notification server received. Without the environment variable only the authorization
// state is noted.
Task<> notifications(Run& run) {
  Resident& r = run.parts.resident();
  // Shared with the callback, because the answer may come after the wait has timed out and this
  // function has moved on.
  auto auth = std::make_shared<std::optional<std::string>>();
  r.authorizationStatus([auth](std::string s) { *auth = s; });
  // Conditions capture by reference only: GCC 12 may destroy a temporary
  // argument of a coroutine twice, which a by-value shared_ptr does not survive.
  co_await until(8, [&auth] { return auth->has_value(); });
  run.note("notification_auth_before", auth->value_or("unknown"));
  if (Config::env("QVN_AUTOTEST_NOTIFY") != std::optional<std::string>("1")) {
    run.note("notification", "skipped（QVN_AUTOTEST_NOTIFY=1 で実行）");
    co_return;
  }
  auto box = std::make_shared<std::optional<Notices::TestResult>>();
  r.sendTestNotification([box](Notices::TestResult t) {
    // Only the first answer counts, so a second call cannot change a result that is already noted.
    if (!*box) *box = t;
  });
  co_await until(8, [&box] { return box->has_value(); });
  std::string result = *box ? "auth=" + (*box)->after + " shown=" + ((*box)->shown ? "true" : "false")
                            : "timeout（許可の窓が出て答え待ちの可能性）";
  run.note("notification", {{"result", result}, {"log", r.notices().log()}});
  run.check("j_notification_attempted", true);
  QaLog::add("notification-test " + (*box ? result : std::string("timeout")));

  // A click on the shown notice, sent by the notification server, brings the window back.
  run.shell.hide();
  BusCall click{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.qvn.Qa.Notifications",
                "ClickLast", g_variant_new("(s)", "default")};
  GVariant* clicked = co_await click;
  if (clicked) g_variant_unref(clicked);
  run.check("j_notification_click_shows_window", co_await until(5, [&run] { return visible(run.shell); }));

  // The page's own notice and weekly reminders, through the bridge.
  std::string outText = co_await jsText(run.shell, R"(
const post = (cmd, args) => window.webkit.messageHandlers.qvn.postMessage({cmd, args});
const refused = async (cmd, args) => { try { await post(cmd, args); return 'accepted'; } catch (e) { return e.message; } };
const out = {};
out.before = await post('notify_status', {});
out.bad = await refused('notify_sync_reminders', {items: [{slot: 3, weekday: 1, hour: 0, minute: 0, body: 'x'}]});
out.badKind = await refused('notify_sync_reminders', {items: 'x'});
out.afterBad = await post('notify_status', {});
out.sync = await post('notify_sync_reminders', {items: [
  {slot: 0, weekday: 2, hour: 7, minute: 30, body: '朝の1問'}, {slot: 1, weekday: 2, hour: 19, minute: 0, body: '夜'}]});
out.synced = await post('notify_status', {});
out.clear = await post('notify_sync_reminders', {items: []});
out.cleared = await post('notify_status', {});
out.notify = await post('notify', {text: '<i>ページ</i>の通知'});
out.noText = await refused('notify', {text: ''});
return JSON.stringify(out);)");
  json out = parsedText(outText);
  // -1 when the answer is missing. This is why `before` must be at least 0 in the check below: two
  // missing answers would compare equal, -1 with -1, and look like an unchanged schedule.
  auto count = [&out](const char* key) {
    return out.contains(key) && out[key].is_object() ? out[key].value("reminderCount", -1) : -1;
  };
  // Expected for both wrong inputs, the item with slot 3 and the list that is plain text. The text
  // shows that the check of the items refused them and not some other error.
  const std::string refusal = "ARGS: リマインドの曜日・時刻・枠を確認してください";
  run.check("j_sync_bad_items_refused_changes_nothing",
            out.value("bad", "") == refusal && out.value("badKind", "") == refusal && count("before") >= 0 &&
                count("afterBad") == count("before"));
  std::error_code ec;
  auto schedule = Config::dataDir() / "scheduled-notifications.json";
  // Passes only when the owner may read and write and nobody else has any right, that is mode
  // 0600. The form with `ec` does not throw, so a missing file fails the check instead of ending
  // the run.
  bool ownerOnly = (std::filesystem::status(schedule, ec).permissions() & std::filesystem::perms::all) ==
                   (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The two reminders must be counted after the first call and be gone after the empty list, which
  // clears the schedule.
  run.check("j_sync_reminders_scheduled", out.value("sync", false) == true && count("synced") == 2 &&
                                              out.value("clear", false) == true && count("cleared") == 0 && ownerOnly);
  BusCall shownCall{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.qvn.Qa.Notifications",
                    "Shown", nullptr};
  GVariant* shownReply = co_await shownCall;
  json shown = parsedText(firstText(shownReply));
  std::string lastBody =
      shown.is_array() && !shown.empty() && shown.back().is_object() ? shown.back().value("body", "") : "";
  // The page's text must arrive with its tags as plain characters. The refused empty text comes
  // after it and shows nothing, so this notice is still the last one.
  run.check("j_page_notice_shown", out.value("notify", false) == true && lastBody == "<i>ページ</i>の通知" &&
                                       out.value("noText", "") == "text がありません");
  run.note("notify_bridge", out);

  // The same signal from anyone but the server, for a notice we did issue, is ignored.
  std::uint32_t lastID =
      shown.is_array() && !shown.empty() && shown.back().is_object() ? shown.back().value("id", 0u) : 0u;
  run.shell.hide();
  // Broadcast from this process's own connection, so the message looks like the server's except
  // for its sender.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", lastID, "default"), nullptr);
    g_object_unref(bus);
  }
  // Gives a wrongly accepted signal time to show the window before it is looked at.
  co_await settle();
  bool stayedHidden = !visible(run.shell);
  // The same id, this time clicked through the server. It proves that the notice could still be
  // clicked, so the silence before was due to the sender.
  BusCall real{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.qvn.Qa.Notifications", "Click",
               g_variant_new("(us)", lastID, "default")};
  GVariant* realReply = co_await real;
  if (realReply) g_variant_unref(realReply);
  bool shownByServer = co_await until(5, [&run] { return visible(run.shell); });
  // An id of 0 means that no notice was found, and ignoring a click on that would prove nothing.
  run.check("j_forged_click_ignored", lastID != 0 && stayedHidden && shownByServer);

  // A weekly reminder two minutes ahead, delivered when its time comes; a
  // click on it while the start page is shown goes to the page's hook.
  std::string synced = co_await jsText(run.shell, R"(
window.QvnNotify = window.QvnNotify || {};
window.QvnNotify.noticeTap = (kind) => { window.__qaTapped = kind; };
const at = new Date(Date.now() + 120000);
const item = {slot: 2, weekday: at.getDay() + 1, hour: at.getHours(), minute: at.getMinutes(), body: '週の1問'};
const ok = await window.webkit.messageHandlers.qvn.postMessage({cmd: 'notify_sync_reminders', args: {items: [item]}});
return ok === true ? 'ok' : 'no';)");
  // Deliver what is due three minutes on, as the schedule's timer would then.
  if (NotificationCenter* center = r.notices().center()) center->fireDue(Dates::nowMs() + 180000);
  // The schedule holds whole minutes, so the reminder is due between one and two minutes ahead:
  // set at 10:00:40, it is for 10:02:00. Three minutes on, at 10:03:40, is past that in any case.
  // The script adds 1 to getDay(), which makes Sunday day 1.
  std::string weeklyBody;
  // Up to 30 tries with 100 ms between them. The reminder has to be the last notice shown before
  // going on, because the click below goes to whichever is last.
  for (int i = 0; i < 30 && weeklyBody.empty(); ++i) {
    BusCall list{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.qvn.Qa.Notifications", "Shown",
                 nullptr};
    GVariant* listReply = co_await list;
    json all = parsedText(firstText(listReply));
    if (all.is_array() && !all.empty() && all.back().is_object() && all.back().value("body", "") == "週の1問")
      weeklyBody = "週の1問";
    else co_await sleepFor(std::chrono::milliseconds(100));
  }
  BusCall tap{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.qvn.Qa.Notifications",
              "ClickLast", g_variant_new("(s)", "default")};
  GVariant* tapReply = co_await tap;
  if (tapReply) g_variant_unref(tapReply);
  std::string tapped;
  // The hook runs in the page some time after the click. Until then the script gives "", which
  // keeps the loop going.
  for (int i = 0; i < 30 && tapped.empty(); ++i) {
    tapped = co_await jsText(run.shell, "return String(window.__qaTapped || '')", 5);
    if (tapped.empty()) co_await sleepFor(std::chrono::milliseconds(100));
  }
  // Removes the weekly reminder again, so that none of this run stays scheduled.
  std::string cleared = co_await jsText(run.shell, R"(
const ok = await window.webkit.messageHandlers.qvn.postMessage({cmd: 'notify_sync_reminders', args: {items: []}});
return ok === true ? 'ok' : 'no';)");
  run.check("j_weekly_reminder_fires_and_tap_reaches_page",
            synced == "ok" && weeklyBody == "週の1問" && tapped == "study-remind" && cleared == "ok");
  run.note("weekly", {{"synced", synced}, {"body", weeklyBody}, {"tapped", tapped}});
}

// Switches autostart on and off again and reads the state after each step. It ends switched off
// whatever `before` was; that value is only noted.
Task<> startAtLogin(Run& run) {
  if (Config::env("QVN_AUTOTEST_AUTOSTART") != std::optional<std::string>("1")) {
    run.note("autostart", "skipped（QVN_AUTOTEST_AUTOSTART=1 で実行）");
    co_return;
  }
  std::string before = AutostartSwitch::statusName();
  auto e1 = run.parts.resident().setAutostart(true);
  std::string afterRegister = AutostartSwitch::statusName();
  auto e2 = run.parts.resident().setAutostart(false);
  std::string afterUnregister = AutostartSwitch::statusName();
  // A second attempt when the first removal did not take effect. The check looks at the final
  // state, so it passes if either attempt worked, and the note keeps both.
  if (afterUnregister != "notRegistered") (void)run.parts.resident().setAutostart(false);
  std::string final = AutostartSwitch::statusName();
  run.note("autostart", {{"before", before},
                         {"after_register", afterRegister},
                         {"register_error", e1.value_or("none")},
                         {"after_unregister", afterUnregister},
                         {"unregister_error", e2.value_or("none")},
                         {"final", final}});
  // Waiting for the user's approval also counts as registered.
  run.check("k_autostart_registered", afterRegister == "enabled" || afterRegister == "requiresApproval");
  run.check("k_autostart_unregistered_at_end", final == "notRegistered");
  co_return;
}

}  // namespace qvn::AutoTest
