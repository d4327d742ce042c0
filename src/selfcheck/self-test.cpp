/*
 * Runs the check groups one after another against a single shared Run, whose record list then
 * yields both the JSON report and the exit status. The report is flushed before the scratch folder
 * is removed.
 */
#include "selfcheck/self-test.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "base/ids.h"
#include "selfcheck/groups.h"
#include "selfcheck/run-order.h"

namespace qvn::SelfTest {

std::string report(const std::vector<Check>& records) {
  nlohmann::json failed = nlohmann::json::array();
  for (const auto& r : records) {
    if (r.ok) continue;
    failed.push_back(
        {{"group", r.group}, {"input", r.input}, {"expect", r.expect}, {"actual", r.actual}, {"ok", r.ok}});
  }
  // With 10 records of which 2 failed, total is 10 and passed 8; an empty list gives ok true.
  const auto total = static_cast<std::int64_t>(records.size());
  const auto failures = static_cast<std::int64_t>(failed.size());
  nlohmann::json doc = {{"ok", failures == 0},
                        {"total", total},
                        {"passed", total - failures},
                        {"failed", failed},
                        {"version", Config::version}};
  // Keys of nlohmann objects are kept sorted; bad UTF-8 from a case becomes U+FFFD.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

int run() {
  Run r;
  // The process id and random hex keep simultaneous runs out of each other's folder.
  r.folder =
      std::filesystem::temp_directory_path() / ("qvn-selftest-" + std::to_string(::getpid()) + "-" + Ids::randomHex(4));
  for (const auto& g : runOrder()) g.run(r);

  std::string text = report(r.records);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);

  // With an error_code, a failed removal does not throw, so the records alone decide the exit
  // status.
  std::error_code ec;
  std::filesystem::remove_all(r.folder, ec);
  for (const auto& c : r.records)
    if (!c.ok) return 1;
  return 0;
}

}  // namespace qvn::SelfTest
