/*
 * Connects the menu bar, keyboard shortcuts and named actions to the Shell. Menu entries and
 * accelerators refer to actions by name; activating one reaches a handler that looks the name up
 * in a table and calls the Shell, or passes a string id on to Resident. install() runs from
 * AppDelegate::onStartup, before there is a window, so several handlers test for a missing window
 * or web view at the time of use. The bar is built in full at once, but GTK first gets an empty
 * menu that a later main-loop turn fills.
 */
#include "desktop/app/main-menu.h"

#include <string>

#include "base/config.h"
#include "base/main-hop.h"
#include "core/presence/menu-dispatch.h"
#include "core/shell/handoff-notice.h"
#include "desktop/app/shell-services.h"
#include "desktop/app/update-check.h"
#include "desktop/backup/data-service.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/app-icon.h"
#include "desktop/shell/main-view.h"
#include "desktop/shell/shell.h"

namespace qvn::MainMenu {
namespace {

using Fn = void (*)(Shell&);

// Holds a plain function pointer, so the lambdas in the table can capture nothing and take what
// they need from the Shell argument.
struct ShellAction {
  const char* name;
  Fn fn;
};

// Edit commands go to the focused web view, as the standard editing actions would.
void editing(Shell& s, const char* command) {
  // Without a web view the command is dropped.
  if (s.webView()) webkit_web_view_execute_editing_command(s.webView(), command);
}

// The menu's privacy items say so when no settings program opened the panel.
void openPrivacy(Shell& s, const char* kind) {
  if (s.openPrivacy(kind)) return;
  auto notice = HandoffNotice::settings();
  s.tell(notice.title, notice.message);
}

// Names stand here without the "app." prefix that menus and accelerators use: "zoom-in" here is
// "app.zoom-in" there. QuitSignals also activates "quit" by name, so a rename has to reach each
// place that spells it. g_application_quit ends the main loop even though launch() holds the
// application.
const ShellAction kActions[] = {
    {"quit", [](Shell& s) { g_application_quit(G_APPLICATION(s.app())); }},
    {"hide", [](Shell& s) { s.hide(); }},
    {"reload", [](Shell& s) { s.mainView().reload(); }},
    {"zoom-reset", [](Shell& s) { s.mainView().zoomReset(); }},
    {"zoom-in", [](Shell& s) { s.mainView().zoomIn(); }},
    {"zoom-out", [](Shell& s) { s.mainView().zoomOut(); }},
    {"undo", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_UNDO); }},
    {"redo", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_REDO); }},
    {"cut", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_CUT); }},
    {"copy", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_COPY); }},
    {"paste", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_PASTE); }},
    {"select-all", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
    {"fullscreen",
     [](Shell& s) {
       if (!s.window()) return;
       GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s.window()));
       // The GdkWindow is null until the widget is realized; that counts as not fullscreen, so the
       // toggle then asks for fullscreen.
       if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(s.window());
       else gtk_window_fullscreen(s.window());
     }},
    {"minimize",
     [](Shell& s) {
       if (s.window()) gtk_window_iconify(s.window());
     }},
    {"zoom-window",
     [](Shell& s) {
       if (!s.window()) return;
       if (gtk_window_is_maximized(s.window())) gtk_window_unmaximize(s.window());
       else gtk_window_maximize(s.window());
     }},
    {"close",
     [](Shell& s) {
       // Requests a close as the title bar button would, instead of destroying the window, so the
       // window's own close handling still decides what happens.
       if (s.window()) gtk_window_close(s.window());
     }},
    {"front", [](Shell& s) { s.show(); }},
    {"update-check", [](Shell& s) { UpdateCheck::check([&s](const std::string& url) { s.openOutside(url, false); }); }},
    {"privacy-microphone", [](Shell& s) { openPrivacy(s, "microphone"); }},
    {"privacy-speech", [](Shell& s) { openPrivacy(s, "speech"); }},
    {"about", [](Shell& s) { AppIcon::showAbout(s.window(), "クオルバニ問題集", Config::version); }},
};

// Three slots hold at most two shortcuts plus the null that ends the list. GTK reads up to that
// null, so a third shortcut needs a larger array.
struct Accel {
  const char* action;
  const char* keys[3];
};

// Command shortcuts become Ctrl on Linux.
const Accel kAccels[] = {
    {"app.quit", {"<Control>q", nullptr}},
    {"app.hide", {"<Control>h", nullptr}},
    {"app.undo", {"<Control>z", nullptr}},
    {"app.redo", {"<Control><Shift>z", nullptr}},
    {"app.cut", {"<Control>x", nullptr}},
    {"app.copy", {"<Control>c", nullptr}},
    {"app.paste", {"<Control>v", nullptr}},
    {"app.select-all", {"<Control>a", nullptr}},
    {"app.reload", {"<Control>r", nullptr}},
    {"app.fullscreen", {"<Control><Super>f", "F11", nullptr}},
    {"app.zoom-reset", {"<Control>0", nullptr}},
    {"app.zoom-in", {"<Control>equal", "<Control>plus", nullptr}},
    {"app.zoom-out", {"<Control>minus", nullptr}},
    {"app.menu-action::open-browser", {"<Control><Shift>o", nullptr}},
    {"app.menu-action::back", {"<Control>bracketleft", nullptr}},
    {"app.menu-action::forward", {"<Control>bracketright", nullptr}},
    {"app.minimize", {"<Control>m", nullptr}},
    {"app.close", {"<Control>w", nullptr}},
};

// One handler serves the whole table, and the activated action's own name picks the row:
// "app.reload" arrives here as "reload". Names must stay unique, since the loop does not stop at a
// match and a second row with the same name would run too.
void onShellAction(GSimpleAction* action, GVariant*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* name = g_action_get_name(G_ACTION(action));
  for (const auto& a : kActions)
    if (std::string(a.name) == name) a.fn(*shell);
}

// Serves ids that travel as the action's string target: Ctrl+[ is bound to
// "app.menu-action::back", so param holds "back" and Resident::menuAction receives it. The action
// is registered with a string type, so param is a string whenever this runs. The text belongs to
// param.
void onMenuAction(GSimpleAction*, GVariant* param, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* id = g_variant_get_string(param, nullptr);
  shell->services().resident().menuAction(id);
}

// The parent keeps its own reference to the section, so the local one is dropped and the returned
// pointer is borrowed: usable while the parent lives, and not to be unreferenced by callers. The
// null label makes it a separated group with no heading.
GMenu* section(GMenu* parent) {
  GMenu* s = g_menu_new();
  g_menu_append_section(parent, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
  return s;
}

// Takes over the caller's reference to menu; the bar keeps its own.
void submenu(GMenu* bar, const char* title, GMenu* menu) {
  g_menu_append_submenu(bar, title, G_MENU_MODEL(menu));
  g_object_unref(menu);
}

GMenu* appMenu() {
  GMenu* m = g_menu_new();
  GMenu* about = section(m);
  g_menu_append(about, "クオルバニ問題集について", "app.about");
  // Only the entry depends on availability; install() registers the action either way.
  if (UpdateCheck::available()) g_menu_append(about, "アップデートを確認…", "app.update-check");
  GMenu* privacy = g_menu_new();
  g_menu_append(privacy, "マイクの許可を開く…", "app.privacy-microphone");
  g_menu_append(privacy, "音声認識の許可を開く…", "app.privacy-speech");
  GMenu* p = section(m);
  g_menu_append_submenu(p, "マイクと音声認識の許可", G_MENU_MODEL(privacy));
  g_object_unref(privacy);
  // Linux has no Services menu and no hiding of other programs.
  g_menu_append(section(m), "クオルバニ問題集を隠す", "app.hide");
  g_menu_append(section(m), "クオルバニ問題集を終了", "app.quit");
  return m;
}

GMenu* editMenu() {
  GMenu* m = g_menu_new();
  GMenu* a = section(m);
  g_menu_append(a, "取り消す", "app.undo");
  g_menu_append(a, "やり直す", "app.redo");
  GMenu* b = section(m);
  g_menu_append(b, "切り取り", "app.cut");
  g_menu_append(b, "コピー", "app.copy");
  g_menu_append(b, "貼り付け", "app.paste");
  g_menu_append(b, "すべてを選択", "app.select-all");
  return m;
}

GMenu* viewMenu(Shell& shell) {
  GMenu* m = g_menu_new();
  GMenu* a = section(m);
  g_menu_append(a, "再読み込み", "app.reload");
  // Asking for Resident makes it if nothing has yet, and DataService along with it. The item comes
  // back with a reference to release, and the menu copies what it is given, hence the unref right
  // after the append.
  GMenuItem* mini = shell.services().resident().makeMiniItem(true);
  g_menu_append_item(a, mini);
  g_object_unref(mini);
  g_menu_append(a, "フルスクリーンにする", "app.fullscreen");
  GMenu* b = section(m);
  g_menu_append(b, "実際のサイズ", "app.zoom-reset");
  g_menu_append(b, "拡大", "app.zoom-in");
  g_menu_append(b, "縮小", "app.zoom-out");
  GMenuItem* open = MenuDispatch::item("この画面をブラウザで開く", "open-browser");
  g_menu_append_item(section(m), open);
  g_object_unref(open);
  return m;
}

GMenu* goMenu() {
  GMenu* m = g_menu_new();
  struct {
    const char* title;
    const char* id;
  } nav[] = {{"問題集", "nav-quiz"},
             {"勉強ログ", "nav-log"},
             {"勉強計画", "nav-plan"},
             {"ランキング", "nav-ranking"},
             {"マイページ", "nav-account"}};
  GMenu* a = section(m);
  for (const auto& n : nav) {
    GMenuItem* it = MenuDispatch::item(n.title, n.id);
    g_menu_append_item(a, it);
    g_object_unref(it);
  }
  GMenu* b = section(m);
  for (auto [title, id] : {std::pair{"戻る", "back"}, std::pair{"進む", "forward"}}) {
    GMenuItem* it = MenuDispatch::item(title, id);
    g_menu_append_item(b, it);
    g_object_unref(it);
  }
  return m;
}

GMenu* windowMenu() {
  GMenu* m = g_menu_new();
  GMenu* a = section(m);
  g_menu_append(a, "しまう", "app.minimize");
  g_menu_append(a, "拡大/縮小", "app.zoom-window");
  g_menu_append(a, "閉じる", "app.close");
  g_menu_append(section(m), "すべてを手前に移動", "app.front");
  return m;
}

}  // namespace

// The actions keep the Shell's bare address, so it must live as long as they can be activated;
// AppDelegate::run resets it only after the main loop has returned.
void install(GtkApplication* app, Shell& shell) {
  for (const auto& a : kActions) {
    GSimpleAction* act = g_simple_action_new(a.name, nullptr);
    g_signal_connect(act, "activate", G_CALLBACK(onShellAction), &shell);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(act));
    g_object_unref(act);
  }
  GSimpleAction* menuAct = g_simple_action_new("menu-action", G_VARIANT_TYPE_STRING);
  g_signal_connect(menuAct, "activate", G_CALLBACK(onMenuAction), &shell);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(menuAct));
  g_object_unref(menuAct);
  for (const auto& a : kAccels) gtk_application_set_accels_for_action(app, a.action, a.keys);

  GMenu* bar = g_menu_new();
  submenu(bar, "クオルバニ問題集", appMenu());
  submenu(bar, "編集", editMenu());
  submenu(bar, "表示", viewMenu(shell));
  submenu(bar, "移動", goMenu());
  GMenu* resident = g_menu_new();
  for (GMenuItem* it :
       {shell.services().resident().makeRemindMenu(true), shell.services().resident().makeAutostartItem(true)}) {
    g_menu_append_item(resident, it);
    g_object_unref(it);
  }
  submenu(bar, "常駐", resident);
  GMenuItem* data = shell.services().data().makeDataMenu();
  g_menu_append_item(bar, data);
  g_object_unref(data);
  submenu(bar, "ウインドウ", windowMenu());
  // The window takes its bar's titles on the main loop's first turn, before it
  // is first drawn: laying out their text no longer holds back its map request.
  GMenu* shown = g_menu_new();
  // GTK follows the change signals of this still empty model, so items appended later show up
  // without setting the menu bar again.
  gtk_application_set_menubar(app, G_MENU_MODEL(shown));
  // The lambda takes over both local references and releases them after the copy; until it runs,
  // nothing else owns bar. Copying an item keeps its link to the submenu, so the menus are shared
  // and not rebuilt.
  toMain([shown, bar] {
    // Seven top-level items are in bar at this point, so i runs from 0 to 6 and their order is
    // kept.
    const int n = g_menu_model_get_n_items(G_MENU_MODEL(bar));
    for (int i = 0; i < n; ++i) {
      GMenuItem* item = g_menu_item_new_from_model(G_MENU_MODEL(bar), i);
      g_menu_append_item(shown, item);
      g_object_unref(item);
    }
    g_object_unref(bar);
    g_object_unref(shown);
  });
}

}  // namespace qvn::MainMenu
