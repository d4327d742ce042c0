#include "autotest/runner/auto-helpers.h"

#include <sys/stat.h>

#include "core/rules/url.h"
#include "core/shell/page-events.h"

namespace qvn::AutoTest {

std::string literal(std::string_view text) {
  std::string lit = PageEvents::literal(text);
  // The emitter's literal stands in "" for text that is not UTF-8; a script
  // step must fail instead of running with a silently emptied value.
  if (lit == "\"\"" && !text.empty()) return {};
  return lit;
}

std::string hostPort(const std::optional<std::string>& url) {
  if (!url || url->empty()) return {};
  auto c = Rules::comps(*url);
  if (!c) return {};
  return c->host.value_or("") + ":" + std::to_string(c->port.value_or(0));
}

PageRead readPage(const std::string& text) {
  PageRead out;
  auto qa = nlohmann::json::parse(text.empty() ? "{}" : text, nullptr, false);
  if (!qa.is_object()) return out;  // a parse error is "discarded", no object either
  out.qa = std::move(qa);
  auto other = out.qa.find("other");
  if (other != out.qa.end() && other->is_string()) out.other = other->get<std::string>();
  return out;
}

int perm(const std::filesystem::path& item) {
  struct stat st {};
  if (::lstat(item.c_str(), &st) != 0) return 0;
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace qvn::AutoTest
