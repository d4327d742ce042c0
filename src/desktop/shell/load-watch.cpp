/*
 * Sends the main view to the offline page when a watched load goes unreported and its host does
 * not answer. watch() numbers and times the load; once the wait is over, check() starts a probe
 * through offMain, and the probe's follow-up decides. Both steps ask current() first, so a
 * superseded or completed load changes nothing.
 */
#include "desktop/shell/load-watch.h"

#include <memory>

#include "base/dates.h"
#include "core/rules/url-rules.h"
#include "core/rules/url.h"
#include "core/shell/net.h"
#include "desktop/shell/main-view.h"
#include "desktop/shell/qa-log.h"

namespace qvn {
namespace {

constexpr double kProbeSeconds = 2.5;

}  // namespace

void LoadWatch::watch(const std::string& address, double seconds) {
  const long seq = ++navSeq_;
  const std::uint64_t start = Dates::nowMs();
  afterMs(static_cast<unsigned>(seconds * 1000),
          life_.watch().guard([seq, start, address](LoadWatch& w) { w.check(seq, start, address); }));
}

bool LoadWatch::current(long seq, std::uint64_t start) const {
  // A later watch began, or the page said it loaded after this one began.
  return navSeq_ == seq && lastOk_() < start;
}

void LoadWatch::check(long seq, std::uint64_t start, const std::string& address) {
  if (!current(seq, start)) return;
  auto c = Rules::comps(address);
  if (!c || !c->host || c->host->empty()) return;
  // Without an explicit port, http is probed on 80 and any other scheme on 443.
  const int port = c->port ? static_cast<int>(*c->port) : (c->scheme && *c->scheme == "http" ? 80 : 443);
  // Brackets of an IPv6 literal are not part of the name to look up.
  std::string host = *c->host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Shared, because the probe and its follow-up both outlive this call.
  auto reachable = std::make_shared<bool>(true);
  offMain([host, port, reachable] { *reachable = Net::reachable(host, port, kProbeSeconds); },
          life_.watch().guard([seq, start, address, reachable](LoadWatch& w) {
            // Asked again, since the page may have reported itself or a newer watch begun during
            // the probe.
            if (*reachable || !w.current(seq, start)) return;
            const std::string offline = Rules::offlineURL(address);
            if (!Rules::comps(offline) || !w.view_.view()) return;
            webkit_web_view_load_uri(w.view_.view(), offline.c_str());
            QaLog::add("offline-page shown");
          }));
}

}  // namespace qvn
