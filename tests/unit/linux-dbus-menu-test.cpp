#include <gtest/gtest.h>

#include "core/linux/dbus-menu.h"

namespace qvn {
namespace {

void identified(GMenu* m, const char* title, const char* id) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_action_and_target_value(it, "app.menu-action", g_variant_new_string(id));
  g_menu_append_item(m, it);
  g_object_unref(it);
}

GMenu* section(GMenu* parent) {
  GMenu* s = g_menu_new();
  g_menu_append_section(parent, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
  return s;
}

class DbusMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = g_menu_new();
    status = section(root);
    g_menu_append(status, "進捗", nullptr);  // no action: shown disabled
    GMenu* win = section(root);
    identified(win, "窓を出す", "show");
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
  void TearDown() override { g_object_unref(root); }

  GMenu* root = nullptr;
  GMenu* status = nullptr;
  std::vector<std::string> clicked;
  std::int64_t hours = 0;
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
  hours = 1;
  EXPECT_EQ(menu.titles()[3], "  オフ");
  EXPECT_EQ(menu.titles()[4], "  1時間 ✓");
}

TEST_F(DbusMenuTest, LayoutHasSeparatorsBetweenSectionsOnlyAndClicksReachIdentifiers) {
  DbusMenu menu(G_MENU_MODEL(root), toggle, [this](const std::string& id) { clicked.push_back(id); });
  auto top = menu.layout().children;
  std::vector<std::string> shape;
  for (const auto& n : top) shape.push_back(n.separator ? "-" : n.label);
  EXPECT_EQ(shape, (std::vector<std::string>{"進捗", "-", "窓を出す", "リマインド通知", "-", "終了"}));
  EXPECT_FALSE(top[0].enabled);
  EXPECT_TRUE(top[3].enabled);
  ASSERT_EQ(top[3].children.size(), 4u);  // オフ, 1時間, separator, 通知を試す
  EXPECT_TRUE(top[3].children[2].separator);

  EXPECT_TRUE(menu.click(top[2].id));
  EXPECT_TRUE(menu.click(top[3].children[1].id));
  EXPECT_TRUE(menu.click(top[0].id));   // disabled: nothing happens
  EXPECT_FALSE(menu.click(9999));
  EXPECT_EQ(clicked, (std::vector<std::string>{"show", "remind-1"}));
}

TEST_F(DbusMenuTest, FollowsChangesOfTheModel) {
  DbusMenu menu(G_MENU_MODEL(root), toggle, [](const std::string&) {});
  g_menu_remove(status, 0);
  g_menu_append(status, "今日 3問", nullptr);
  EXPECT_EQ(menu.titles().front(), "今日 3問");
}

}  // namespace
}  // namespace qvn
