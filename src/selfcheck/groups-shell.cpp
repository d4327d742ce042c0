/*
 * Checks how captured text is trimmed and cut, and how an update feed's response is sorted into a
 * named state. Both groups work on strings built here and make no network request.
 */
#include "selfcheck/groups-shell.h"

#include <string>

#include "base/chars.h"
#include "core/shell/capture.h"
#include "core/shell/updater.h"

namespace qvn::SelfTest {

void groupCaptureClean(Run& run) {
  run.check("capture_clean", "trim", "あいう", Capture::clean("  \nあいう\n "));
  std::string many;
  // Appends a multi-byte character five times past the limit, so a cut that counted bytes would
  // give a different character count.
  for (std::size_t i = 0; i < Capture::maxChars + 5; ++i) many += "字";
  run.check("capture_clean", "cut", std::to_string(Capture::maxChars),
            std::to_string(Text::charCount(Capture::clean(many))));
  run.check("capture_clean", "blank", "", Capture::clean(" \n\t "));
}

void groupUpdateFeedState(Run& run) {
  const std::string feed =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
      "<channel><title>クオルバニ問題集</title>"
      "<item><title>0.3.3</title><sparkle:version>0.3.3</sparkle:version></item>"
      "</channel></rss>";
  struct Row {
    int status;
    bool failed;
    std::string body, expect;
  };
  // A 404 and a feed without items both mean "empty", whereas a failed request or a 503 means
  // "unreachable".
  const Row rows[] = {
      {200, false, feed, "hasItem"},
      {404, false, "Not Found", "empty"},
      {200, false, "<rss><channel></channel></rss>", "empty"},
      {0, true, "", "unreachable"},
      {503, false, "", "unreachable"},
  };
  for (const auto& r : rows)
    run.check("update_feed_state", std::to_string(r.status) + " failed=" + tf(r.failed), r.expect,
              Updater::name(Updater::feedState(r.status, r.failed, r.body)));
}

}  // namespace qvn::SelfTest
