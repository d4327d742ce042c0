// What a scripted self-check run keeps: one Bool per named check, diagnostic
// notes beside them, and the result document made from both.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qvn::AutoTest {

struct Record {
  nlohmann::json results = nlohmann::json::object();
  nlohmann::json notes = nlohmann::json::object();

  // Plain assignment: storing a name again replaces its value.
  void check(const std::string& name, bool ok) { results[name] = ok; }
  void note(const std::string& name, nlohmann::json value) { notes[name] = std::move(value); }

  // Stores "all" last: true unless some value of results is the Bool false.
  // Values of other kinds and checks never stored do not count.
  bool decide();

  // The four keys "all", "notes", "results", "version", sorted, pretty printed.
  // Text that is not UTF-8 is repaired rather than failing the document.
  std::string document(const std::string& version) const;
};

// Writes the document to `path` (created or replaced, relative to the working
// directory) or, without a path, prints it and one newline on standard output.
// A failed write is reported on standard error and otherwise ignored: the
// exit status still carries the verdict.
void deliver(const std::string& document, const std::optional<std::string>& path);

inline int exitStatus(const Record& r) {
  auto it = r.results.find("all");
  return it != r.results.end() && it->is_boolean() && it->get<bool>() ? 0 : 1;
}

}  // namespace qvn::AutoTest
