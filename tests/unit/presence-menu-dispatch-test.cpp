/*
 * Checks the table that turns a menu item's identifier into an action, which is an effect with an
 * optional path, number or name. Several identifiers may lead to the same action, so menus in
 * different places can share it. Matching is exact, and an identifier outside the table resolves
 * to nothing.
 */
#include <gtest/gtest.h>

#include "core/presence/menu-dispatch.h"

namespace qvn {
namespace {

using MenuDispatch::Action;
using MenuDispatch::Effect;

TEST(MenuDispatch, EveryIdentifierReachesItsEffect) {
  struct Row {
    const char* id;
    Action want;
  };
  // Whole actions are compared, so fields left out of a row must keep their defaults in the
  // result. Only the first restore: is cut off, which turns restore:restore:x into the name
  // restore:x, and an empty name still resolves to the restore effect.
  const Row rows[] = {
      {"open-quiz", {Effect::navigate, "/"}},
      {"nav-quiz", {Effect::navigate, "/"}},
      {"open-log", {Effect::navigate, "/log"}},
      {"nav-log", {Effect::navigate, "/log"}},
      {"open-plan", {Effect::navigate, "/dashboard"}},
      {"nav-plan", {Effect::navigate, "/dashboard"}},
      {"nav-ranking", {Effect::navigate, "/ranking"}},
      {"nav-account", {Effect::navigate, "/account"}},
      {"show", {Effect::show}},
      {"hide", {Effect::hide}},
      {"remind-0", {Effect::setReminder, "", 0}},
      {"remind-menu-0", {Effect::setReminder, "", 0}},
      {"remind-1", {Effect::setReminder, "", 1}},
      {"remind-menu-1", {Effect::setReminder, "", 1}},
      {"remind-3", {Effect::setReminder, "", 3}},
      {"remind-menu-3", {Effect::setReminder, "", 3}},
      {"autostart", {Effect::toggleAutostart}},
      {"autostart-menu", {Effect::toggleAutostart}},
      {"notify-test", {Effect::testNotification}},
      {"notify-test-menu", {Effect::testNotification}},
      {"mini", {Effect::toggleMini}},
      {"mini-menu", {Effect::toggleMini}},
      {"back", {Effect::back}},
      {"forward", {Effect::forward}},
      {"open-browser", {Effect::openBrowser}},
      {"quit", {Effect::quit}},
      {"data-backup", {Effect::dataBackup}},
      {"data-export", {Effect::dataExport}},
      {"data-import", {Effect::dataImport}},
      {"data-reveal", {Effect::dataReveal}},
      {"auth-trace", {Effect::authTrace}},
      {"restore:qvn-auto-20261005T101010000Z.json", {Effect::restore, "", 0, "qvn-auto-20261005T101010000Z.json"}},
      {"restore:", {Effect::restore, "", 0, ""}},
      {"restore:restore:x", {Effect::restore, "", 0, "restore:x"}},
  };
  for (const auto& r : rows) EXPECT_EQ(MenuDispatch::resolve(r.id), r.want) << r.id;
}

TEST(MenuDispatch, NearMissesAreIgnored) {
  // Case, stray blanks and trailing newlines all count. Only the numbers 0, 1 and 3 have
  // identifiers, so remind-2 fails, and remind-10 must not pass as remind-1 with a tail.
  for (const char* id : {"", "Show", "show ", " show", "remind-2", "remind-10", "remind-menu-", "Remind-1", "restore",
                         "Restore:x", "nav-quiz\n", "data-backup:now"})
    EXPECT_FALSE(MenuDispatch::resolve(id)) << id;
}

}  // namespace
}  // namespace qvn
