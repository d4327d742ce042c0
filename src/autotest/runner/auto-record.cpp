/*
 * Turns the collected checks into a verdict and a JSON document and delivers it. The verdict is
 * stored in results under "all" by decide(); document() only reads it there, so decide() has to
 * run after the last check, and without it the document reports false.
 */
#include "autotest/runner/auto-record.h"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace qvn::AutoTest {

bool Record::decide() {
  bool all = true;
  // An "all" left by an earlier call is skipped, so an old false cannot hold down a new verdict.
  for (const auto& [name, value] : results.items())
    if (name != "all" && value.is_boolean() && !value.get<bool>()) all = false;
  results["all"] = all;
  return all;
}

std::string Record::document(const std::string& version) const {
  auto all = results.find("all");
  nlohmann::json doc = {
      {"results", results},
      {"notes", notes},
      {"all", all != results.end() && all->is_boolean() && all->get<bool>()},
      {"version", version},
  };
  // nlohmann keeps object keys sorted.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void deliver(const std::string& document, const std::optional<std::string>& path) {
  if (path) {
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    // Closing flushes the buffer, so the test below also sees a write that fails only then.
    out.close();
    if (!out) std::cerr << "[qvn] 結果ファイルを書けませんでした" << std::endl;
    return;
  }
  std::fwrite(document.data(), 1, document.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace qvn::AutoTest
