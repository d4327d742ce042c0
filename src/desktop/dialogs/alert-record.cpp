/*
 * Collects alert lines in one list for the whole process, filled by add() directly or by the
 * notice sink that recordNotices() installs.
 */
#include "desktop/dialogs/alert-record.h"

#include "desktop/dialogs/dialogs.h"
#include "desktop/shell/qa-log.h"

namespace qvn::AlertRecord {
namespace {

std::vector<std::string>& recorded() {
  static std::vector<std::string> all;
  return all;
}

}  // namespace

void recordNotices() {
  Dialogs::takeNotices([](const std::string& title, const std::string& message) {
    add(title + ": " + message);
    QaLog::add("dialog " + title);
  });
}

void add(std::string line) { recorded().push_back(std::move(line)); }

// A live reference: a later add() shows through it and can invalidate iterators into it.
const std::vector<std::string>& lines() { return recorded(); }

}  // namespace qvn::AlertRecord
