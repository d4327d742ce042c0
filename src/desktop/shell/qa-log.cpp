/*
 * Gathers event lines in one list for the whole process and echoes them.
 */
#include "desktop/shell/qa-log.h"

#include <cstdio>

#include "base/config.h"

namespace qvn::QaLog {
namespace {

std::vector<std::string>& kept() {
  static std::vector<std::string> all;
  return all;
}

}  // namespace

void add(const std::string& line) {
  if (!Config::qaLog) return;
  kept().push_back(line);
  std::fprintf(stdout, "[qvn-qa] %s\n", line.c_str());
  // Flushed line by line, so a reader on a pipe sees each at once.
  std::fflush(stdout);
}

const std::vector<std::string>& events() { return kept(); }

}  // namespace qvn::QaLog
