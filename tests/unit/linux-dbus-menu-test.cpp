/*
 * Tests how DbusMenu presents a GMenu model, first in the same process through titles, layout and
 * click, then over a private session bus through a libdbusmenu client. The fixture builds one
 * model for both; its toggle callback supplies the check marks from hours, and clicked collects
 * the identifiers that clicks report. Tests change the model or hours after the menu exists and
 * expect the new state to show. What crosses the bus arrives later, so the client tests wait for
 * it with waitFor.
 */
#include <gtest/gtest.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

#include <memory>

#include "assistants-support.h"
#include "core/linux/dbus-menu.h"

namespace qvn {
namespace {

using test::waitFor;

// The identifier travels as the action's target, and it is this string that the toggle and click
// callbacks receive.
void identified(GMenu* m, const char* title, const char* id) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_action_and_target_value(it, "app.menu-action", g_variant_new_string(id));
  g_menu_append_item(m, it);
  g_object_unref(it);
}

// The caller gets a borrowed pointer: after the unref the section lives on through the parent's
// link to it, and must not be used once the parent is gone.
GMenu* section(GMenu* parent) {
  GMenu* s = g_menu_new();
  g_menu_append_section(parent, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
  return s;
}

// The client's items, depth first: "-" for a separator, two blanks per
// level, and " ✓" when checked.
void shapeOf(DbusmenuMenuitem* item, int level, std::vector<std::string>& out) {
  // The list belongs to the item, so it is not freed here.
  GList* kids = dbusmenu_menuitem_get_children(item);
  for (GList* l = kids; l; l = l->next) {
    auto* c = DBUSMENU_MENUITEM(l->data);
    std::string line(static_cast<std::size_t>(level) * 2, ' ');
    const char* type = dbusmenu_menuitem_property_get(c, DBUSMENU_MENUITEM_PROP_TYPE);
    if (type && std::string(type) == "separator") {
      line += "-";
    } else {
      const char* label = dbusmenu_menuitem_property_get(c, DBUSMENU_MENUITEM_PROP_LABEL);
      line += label ? label : "";
      if (dbusmenu_menuitem_property_get_int(c, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) == 1) line += " ✓";
    }
    out.push_back(line);
    shapeOf(c, level + 1, out);
  }
}

// Searches depth first and returns the first match, or null. The result is borrowed from the
// client's tree.
DbusmenuMenuitem* byLabel(DbusmenuMenuitem* item, const std::string& label) {
  GList* kids = dbusmenu_menuitem_get_children(item);
  for (GList* l = kids; l; l = l->next) {
    auto* c = DBUSMENU_MENUITEM(l->data);
    const char* own = dbusmenu_menuitem_property_get(c, DBUSMENU_MENUITEM_PROP_LABEL);
    if (own && label == own) return c;
    if (DbusmenuMenuitem* found = byLabel(c, label)) return found;
  }
  return nullptr;
}

class DbusMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = g_menu_new();
    // status and windows stay reachable so that a test can edit these sections while a DbusMenu is
    // watching the model.
    status = section(root);
    g_menu_append(status, "進捗", nullptr);  // no action: shown disabled
    GMenu* win = windows = section(root);
    identified(win, "窓を出す", "show");
    // Two sections inside the submenu give it one separator, which makes four children in the
    // layout.
    GMenu* sub = g_menu_new();
    GMenu* hours = section(sub);
    identified(hours, "オフ", "remind-0");
    identified(hours, "1時間", "remind-1");
    identified(section(sub), "通知を試す", "notify-test");
    g_menu_append_submenu(win, "リマインド通知", G_MENU_MODEL(sub));
    g_object_unref(sub);
    section(root);  // an empty section adds no separator
    identified(section(root), "終了", "quit");
  }
  // Releases the whole tree, so status and windows are no longer valid afterwards.
  void TearDown() override { g_object_unref(root); }

  GMenu* root = nullptr;
  GMenu* status = nullptr;
  GMenu* windows = nullptr;
  std::vector<std::string> clicked;
  std::int64_t hours = 0;
  // No value means that an item has no check mark at all, which differs from false, an unchecked
  // one. The answer is worked out from hours at each call.
  DbusMenu::Toggle toggle = [this](const std::string& id) -> std::optional<bool> {
    if (id == "remind-0") return hours == 0;
    if (id == "remind-1") return hours == 1;
    return std::nullopt;
  };
};

TEST_F(DbusMenuTest, TitlesShowLevelsChecksAndNoSeparators) {
  DbusMenu menu(G_MENU_MODEL(root), toggle, [](const std::string&) {});
  EXPECT_EQ(menu.titles(), (std::vector<std::string>{"進捗", "窓を出す", "リマインド通知", "  オフ ✓", "  1時間",
                                                     "  通知を試す", "終了"}));
  // Needs no call to changed(), because titles() asks the toggle again each time.
  hours = 1;
  EXPECT_EQ(menu.titles()[3], "  オフ");
  EXPECT_EQ(menu.titles()[4], "  1時間 ✓");
}

TEST_F(DbusMenuTest, LayoutHasSeparatorsBetweenSectionsOnlyAndClicksReachIdentifiers) {
  DbusMenu menu(G_MENU_MODEL(root), toggle, [this](const std::string& id) { clicked.push_back(id); });
  auto top = menu.layout().children;
  std::vector<std::string> shape;
  for (const auto& n : top) shape.push_back(n.separator ? "-" : n.label);
  // Separators stand only between sections that have items: the status, window and quit sections
  // give two, with none at either end.
  EXPECT_EQ(shape, (std::vector<std::string>{"進捗", "-", "窓を出す", "リマインド通知", "-", "終了"}));
  EXPECT_FALSE(top[0].enabled);
  EXPECT_TRUE(top[3].enabled);
  ASSERT_EQ(top[3].children.size(), 4u);  // オフ, 1時間, separator, 通知を試す
  EXPECT_TRUE(top[3].children[2].separator);

  // The return value says whether the number belongs to an item, not whether anything ran. The
  // disabled status line therefore gives true without reaching the callback, and 9999 gives false.
  EXPECT_TRUE(menu.click(top[2].id));
  EXPECT_TRUE(menu.click(top[3].children[1].id));
  EXPECT_TRUE(menu.click(top[0].id));  // disabled: nothing happens
  EXPECT_FALSE(menu.click(9999));
  EXPECT_EQ(clicked, (std::vector<std::string>{"show", "remind-1"}));
}

TEST_F(DbusMenuTest, FollowsChangesOfTheModel) {
  DbusMenu menu(G_MENU_MODEL(root), toggle, [](const std::string&) {});
  // The edit comes after the menu was built, so titles() must not show a copy taken at
  // construction.
  g_menu_remove(status, 0);
  g_menu_append(status, "今日 3問", nullptr);
  EXPECT_EQ(menu.titles().front(), "今日 3問");
}

// The exported menu as a real dbusmenu client sees it, on a private bus.
class DbusMenuClientTest : public DbusMenuTest {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Brings the bus up and points the environment at it, so it has to run before anything asks
    // for the session bus.
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    // libdbusmenu keeps the session connection a while: the bus goes without
    // waiting for it, and its closing must not end the test program.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_object_unref(c);
    }
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
    g_test_dbus_unset();
  }

  // The base fixture comes first because the menu is built on root. The menu is exported before
  // the client is created, and the wait at the end lets the client load its first layout, without
  // which item() would find nothing.
  void SetUp() override {
    DbusMenuTest::SetUp();
    conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(conn, nullptr);
    menu = std::make_unique<DbusMenu>(G_MENU_MODEL(root), toggle,
                                      [this](const std::string& id) { clicked.push_back(id); });
    menu->onAboutToShow = [this] { ++aboutToShow; };
    menu->exportAt("/MenuBar");
    client = dbusmenu_client_new(g_dbus_connection_get_unique_name(conn), "/MenuBar");
    ASSERT_TRUE(waitFor([this] { return !shape().empty(); }));
  }
  // Takes things down in reverse: the client, then the menu while its connection and model still
  // exist, then the model. The null checks cover a setup that stopped at a failed assertion.
  void TearDown() override {
    if (client) g_object_unref(client);
    menu.reset();
    if (conn) g_object_unref(conn);
    DbusMenuTest::TearDown();
  }

  // Empty until the client has a root, which is the state that SetUp waits to leave.
  std::vector<std::string> shape() {
    std::vector<std::string> out;
    if (DbusmenuMenuitem* top = dbusmenu_client_get_root(client)) shapeOf(top, 0, out);
    return out;
  }
  DbusmenuMenuitem* item(const std::string& label) {
    DbusmenuMenuitem* top = dbusmenu_client_get_root(client);
    return top ? byLabel(top, label) : nullptr;
  }

  static GTestDBus* bus_;
  GDBusConnection* conn = nullptr;
  std::unique_ptr<DbusMenu> menu;
  DbusmenuClient* client = nullptr;
  int aboutToShow = 0;
};

GTestDBus* DbusMenuClientTest::bus_ = nullptr;

TEST_F(DbusMenuClientTest, ClientFollowsLabelsChecksAndNewItems) {
  const std::vector<std::string> first{"進捗",         "-", "窓を出す", "リマインド通知", "  オフ ✓", "  1時間", "  -",
                                       "  通知を試す", "-", "終了"};
  // The result is ignored on purpose: if time runs out, the comparison below prints which lines
  // differ.
  waitFor([&] { return shape() == first; }, 2);
  EXPECT_EQ(shape(), first);

  // A new status line is the same item with a new label.
  DbusmenuMenuitem* line = item("進捗");
  ASSERT_NE(line, nullptr);
  // The number is compared after the old line is removed and a new one appended: the menu must
  // match the two and send a label change under the same id.
  int lineID = dbusmenu_menuitem_get_id(line);
  g_menu_remove(status, 0);
  g_menu_append(status, "今日 3問", nullptr);
  ASSERT_TRUE(waitFor([this] { return shape().front() == "今日 3問"; }));
  ASSERT_NE(item("今日 3問"), nullptr);
  EXPECT_EQ(dbusmenu_menuitem_get_id(item("今日 3問")), lineID);

  // Check marks that move outside the model reach the client once told.
  hours = 1;
  menu->changed();
  EXPECT_TRUE(waitFor([this] {
    auto s = shape();
    // The size is tested first, since a layout still being loaded may have fewer lines than the
    // indexes need.
    return s.size() > 5 && s[4] == "  オフ" && s[5] == "  1時間 ✓";
  }));

  // A new item changes the layout.
  identified(windows, "勉強ログを開く", "open-log");
  EXPECT_TRUE(waitFor([this] { return item("勉強ログを開く") != nullptr; }));
  // The ten lines of first plus the new item; it joins an existing section, so no separator is
  // added.
  EXPECT_EQ(shape().size(), 11u);
}

TEST_F(DbusMenuClientTest, ClicksAndOpeningFromTheClientReachTheMenu) {
  DbusmenuMenuitem* hourly = item("1時間");
  ASSERT_NE(hourly, nullptr);
  // The event goes over the bus to the exported menu, so the callback runs only while the test
  // waits.
  dbusmenu_menuitem_handle_event(hourly, DBUSMENU_MENUITEM_EVENT_ACTIVATED, g_variant_new_int32(0), 0);
  EXPECT_TRUE(waitFor([this] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, (std::vector<std::string>{"remind-1"}));

  dbusmenu_menuitem_send_about_to_show(dbusmenu_client_get_root(client), nullptr, nullptr);
  // Asks only that the callback ran, since a client may announce an opening more than once.
  EXPECT_TRUE(waitFor([this] { return aboutToShow > 0; }));
}

}  // namespace
}  // namespace qvn
