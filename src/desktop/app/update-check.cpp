/*
 * Probes the update feed off the main thread, then compares the newest item with the running
 * version back on it. The start-up check and the menu's check share this path and differ in the
 * silent flag, which mutes the "up to date" and "unreachable" notices but not the one for a newer
 * version.
 */
#include "desktop/app/update-check.h"

#include <memory>
#include <string>

#include "base/config.h"
#include "base/main-hop.h"
#include "core/rules/url.h"
#include "core/shell/updater.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/shell/qa-log.h"

namespace qvn::UpdateCheck {
namespace {

void say(const std::string& qaState, const std::string& title, const std::string& message) {
  if (Config::qaLog) QaLog::add("update-check " + qaState);
  Dialogs::inform(title, message);
}

// Any state but unreachable gets the "latest version" text, including hasItem when the item is not
// newer than this build.
void sayState(Updater::FeedState state) {
  const std::string version = Config::version;
  if (state == Updater::FeedState::unreachable)
    say(Updater::name(state), "いまは新しい版を確かめられませんでした",
        "インターネットにつながっているかを見て、時間をおいてもう一度お試しください。いまの版は " + version +
            " です。");
  else say(Updater::name(state), "最新の版です（" + version + "）", "新しい版が出たら、ここでお知らせします。");
}

// Gives an empty string when the origin does not parse or has no host.
std::string appHost() {
  auto c = Rules::comps(Config::origin());
  return c && c->host ? *c->host : "";
}

void answered(const OpenPage& openPage, const Updater::Answer& answer, bool silent) {
  const auto state = Updater::menuState(answer.status, answer.failed, answer.body);
  const auto item = state == Updater::FeedState::hasItem ? Updater::newest(answer.body) : std::nullopt;
  const auto order = item ? Updater::compareVersions(item->version, Config::version) : std::nullopt;
  // An empty order means there was no item or no comparison result; zero or less means the feed
  // offers nothing newer. Only a positive order goes on to the notice.
  if (!order || *order <= 0) {
    if (!silent) sayState(state);
    return;
  }
  // Without a page the notice leaves out the sentence about the browser, and nothing is opened.
  const auto page = Updater::pageFor(*item, appHost());
  say(Updater::name(state), "新しい版 " + item->version + " が出ています",
      "いまの版は " + std::string(Config::version) + " です。" +
          (page ? "ブラウザーで新しい版のページを開きます。" : ""));
  // The notice above already named the page; a browser that did not open
  // it adds no second alert.
  if (page) openPage(*page);
}

void run(OpenPage openPage, bool silent) {
  if (!available()) return;
  // Both closures share the answer: the worker fills it and the main-thread step reads it, so it
  // has to outlive this call.
  auto answer = std::make_shared<Updater::Answer>();
  const std::string feed = Config::updateFeed;
  offMain([answer, feed] { *answer = Updater::probe(feed); },
          [openPage = std::move(openPage), answer, silent] { answered(openPage, *answer, silent); });
}

}  // namespace

bool available() {
  return Updater::available(Config::updateFeed, Config::updateKey, Config::isRelease, Config::autotest);
}

void start(OpenPage openPage) {
  static bool started = false;
  if (started) return;
  // Set before run() and not reset, so later calls do nothing whatever the first one found.
  started = true;
  run(std::move(openPage), true);
}

void check(OpenPage openPage) { run(std::move(openPage), false); }

}  // namespace qvn::UpdateCheck
