/*
 * Checks which addresses the site browser may open, how the blocklist reads its entries, and when
 * page reading has to stop. siteProblem gets an address, a test-mode flag, the shared blocklist
 * and, for navigation, a larger length limit; its result is compared as a short code, with "ok"
 * for no problem. The address and blocklist groups use the same list, so a change to its entries
 * affects both.
 */
#include "selfcheck/groups-site.h"

#include <nlohmann/json.hpp>

#include "base/chars.h"
#include "core/agent/blocklist.h"
#include "core/agent/read-stops.h"
#include "core/agent/site-rules.h"

namespace qvn::SelfTest {
namespace {

// A documentation host, and the two listed hosts of the blocklist.
const std::string D = "example.com";
const std::string B1 = "evil.example";
const std::string B2 = "phish.test";

const Blocklist& blocklist() {
  // Built on the first call and then shared by reference. Four entries leave two hosts:
  // "Phish.Test." has to match "phish.test" despite its capitals and final dot, while the comment
  // and the entry with a space are dropped.
  static const Blocklist list({B1, "Phish.Test.", "# comment", "bad host"});
  return list;
}

}  // namespace

void groupAgentSiteURL(Run& run) {
  const std::pair<std::string, const char*> rows[] = {
      {"https://" + D + "/a?b=1", "ok"},
      {"https://www.example.co.uk/", "ok"},
      {"HTTPS://EXAMPLE.COM/", "ok"},
      {"http://" + D + "/", "SCHEME"},
      {"http://127.0.0.1:8080/", "PRIVATE"},
      {"https://localhost/", "PRIVATE"},
      {"https://a.localhost/", "PRIVATE"},
      {"https://127.0.0.2/", "PRIVATE"},
      {"https://[::1]/", "PRIVATE"},
      {"https://192.168.1.1/", "PRIVATE"},
      {"https://172.16.0.1/", "PRIVATE"},
      {"https://172.32.0.1/", "ok"},
      {"https://10.1.2.3/", "PRIVATE"},
      {"https://169.254.169.254/latest", "PRIVATE"},
      {"https://100.64.0.1/", "PRIVATE"},
      {"https://0.0.0.0/", "PRIVATE"},
      {"https://3232235521/", "PRIVATE"},
      {"https://0x7f000001/", "PRIVATE"},
      {"https://[fd12::1]/", "PRIVATE"},
      {"https://127.1/", "PRIVATE"},
      {"https://0177.0.0.1/", "PRIVATE"},
      {"https://0300.0250.0.1/", "PRIVATE"},
      {"https://10.1/", "PRIVATE"},
      {"https://1.2.3.4.5/", "PRIVATE"},
      {"https://999.1.1.1/", "PRIVATE"},
      {"https://8.8.8.8/", "ok"},
      {"https://example.123/", "PRIVATE"},
      {"https://[0:0:0:0:0:ffff:7f00:1]/", "PRIVATE"},
      {"https://[::127.0.0.1]/", "PRIVATE"},
      {"https://[0::1]/", "PRIVATE"},
      {"https://[::]/", "PRIVATE"},
      {"https://[64:ff9b::c0a8:1]/", "PRIVATE"},
      {"https://[2002:c0a8:1::1]/", "PRIVATE"},
      {"https://[ff02::1]/", "PRIVATE"},
      {"https://[2001:4860:4860::8888]/", "ok"},
      {"https://[zz::1]/", "URL"},
      {"https://[fe80::1]/", "PRIVATE"},
      {"https://[::ffff:192.168.0.1]/", "PRIVATE"},
      {"https://intranet/", "PRIVATE"},
      {"https://printer.local/", "PRIVATE"},
      {"https://nas.home.arpa/", "PRIVATE"},
      {"https://" + B1 + "/", "BLOCKED"},
      {"https://a.b." + B1 + "/", "BLOCKED"},
      {"https://" + B1 + "./", "BLOCKED"},
      {"https://" + B2 + "/", "BLOCKED"},
      {"https://not" + B1 + "/", "ok"},
      {"https://a:b@" + D + "/", "URL"},
      {"https://a@" + D + "/", "URL"},
      {"file:///etc/hosts", "SCHEME"},
      {"javascript:alert(1)", "SCHEME"},
      {"data:text/html,x", "SCHEME"},
      {"ftp://" + D + "/", "SCHEME"},
      {"qvn-shell://localhost/offline.html", "SCHEME"},
      {"https://" + D + "/" + std::string(2100, 'a'), "URL"},
      {"not a url", "URL"},
  };
  // The label is cut to 60 characters because one row is over 2100 long; siteProblem still gets
  // the full address.
  for (const auto& [url, expect] : rows)
    run.check("agent_site_url", Text::charPrefix(url, 60), expect,
              code(AgentRules::siteProblem(url, false, blocklist())));

  // Sign-in redirects can carry long tokens, so this address is too long to open directly but fits
  // the navigation limit. At 33000 characters the navigation limit refuses as well.
  const std::string L1 = "https://accounts." + D + "/signin/continue?token=" + std::string(3000, 'a');
  run.check("agent_site_url", "long url: open", "URL", code(AgentRules::siteProblem(L1, false, blocklist())));
  run.check("agent_site_url", "long url: navigation", "ok",
            code(AgentRules::siteProblem(L1, false, blocklist(), AgentRules::maxNavigationURL)));
  run.check("agent_site_url", "too long: navigation", "URL",
            code(AgentRules::siteProblem("https://" + D + "/" + std::string(33000, 'a'), false, blocklist(),
                                         AgentRules::maxNavigationURL)));
  // The length fits the larger limit here, which shows that raising it does not relax the host
  // rule.
  run.check("agent_site_url", "private host stays refused in navigation", "PRIVATE",
            code(AgentRules::siteProblem("https://192.168.0.1/" + std::string(3000, 'a'), false, blocklist(),
                                         AgentRules::maxNavigationURL)));
  std::vector<std::string> codes;
  // The test flag admits plain http to loopback hosts only; a private network address is still
  // refused with it on.
  for (const char* url : {"http://127.0.0.1:5000/x", "http://localhost:5000/x", "https://192.168.0.1/"})
    codes.push_back(code(AgentRules::siteProblem(url, true, blocklist())));
  run.check("agent_site_url", "loopback in test only", "ok/ok/PRIVATE", join(codes, "/"));
}

void groupAgentBlocklist(Run& run) {
  run.check("agent_blocklist", "comments and spaces ignored", "2", std::to_string(blocklist().hosts.size()));
}

void groupAgentReadStops(Run& run) {
  // A null pointer stands for an absent key and "x" for a value that is not a boolean. Only an
  // explicit false lets reading go on, so a page report that lacks an answer stops it.
  const nlohmann::json yes = true, no = false, text = "x";
  const std::vector<std::vector<std::string>> outcomes = {
      AgentRules::readStops(&yes, &yes),
      AgentRules::readStops(&no, &no),
      AgentRules::readStops(nullptr, &text),
      AgentRules::readStops(&no, nullptr),
  };
  std::vector<std::string> parts;
  for (const auto& o : outcomes) parts.push_back(join(o, ","));
  // The empty part between the two slashes is the second outcome, where both values are false and
  // nothing stops.
  run.check("agent_read_stops", "password+card / none / missing keys stop", "password,card//password,card/card",
            join(parts, "/"));
}

}  // namespace qvn::SelfTest
