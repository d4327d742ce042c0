/*
 * Supplies the title and message for each failed hand-over to the desktop; the wording is fixed
 * except that outside picks by scheme and reveal builds in its arguments.
 */
#include "core/shell/handoff-notice.h"

#include "base/text.h"
#include "core/rules/url.h"

namespace qvn::HandoffNotice {

Notice outside(const std::string& address) {
  auto c = Rules::comps(address);
  // The scheme is compared in lower case, so "MAILTO:" counts as mail. An address that does not
  // parse or has no scheme gets the browser text.
  if (c && c->scheme && Text::asciiLower(*c->scheme) == "mailto")
    return {"メールのアプリで開けませんでした",
            "既定のメールのアプリが決まっていないか、起動できませんでした。デスクトップの設定で既定のメールのアプリを選"
            "んでください。"};
  return {
      "ブラウザで開けませんでした",
      "既定のブラウザが決まっていないか、起動できませんでした。デスクトップの設定で既定のブラウザを選んでください。"};
}

Notice signInBrowser() {
  return {"ログインのためのブラウザを開けませんでした",
          "既定のブラウザが決まっていないか、起動できませんでした。デスクトップの設定で既定のブラウザを選んでから、もう"
          "一度ログインしてください。"};
}

Notice signInScheme() {
  return {"ログインを始められませんでした",
          "ログインの戻り先をデスクトップに登録できませんでした。時間をおいて、もう一度お試しください。"};
}

Notice reveal(const std::string& what, const std::string& path) {
  // The path closes the message, so the user can still find the place by hand.
  return {what + "を開けませんでした", "フォルダを見るアプリが見つからないか、起動できませんでした。場所: " + path};
}

Notice settings() {
  return {"設定を開けませんでした",
          "GNOME "
          "の設定（gnome-control-"
          "center）が見つからないか、起動できませんでした。デスクトップの設定で、マイクと音声認識の許可を確かめてくださ"
          "い。"};
}

}  // namespace qvn::HandoffNotice
