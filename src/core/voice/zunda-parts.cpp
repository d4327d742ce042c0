/*
 * Builds the table of downloadable parts on the first call and returns that same table from then
 * on. Builds without the release setting may have addresses, hashes and sizes replaced from a JSON
 * file before the table is published, so no caller sees it change.
 */
#include "core/voice/zunda-parts.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "base/files.h"

namespace qvn::Zunda {

namespace {

// Builds without the release setting may point the table at a test server: a JSON list
// of {"url", "sha256", "bytes"}, one per part in table order.
void applyTestTable(std::vector<ZundaPart>& table) {
  if (Config::isRelease) return;
  const auto path = Config::env("QVN_ZUNDA_PARTS");
  if (!path) return;
  // Exceptions are turned off here: an unreadable file becomes empty text, which parses to a
  // discarded value and fails the array test below.
  const auto j = nlohmann::json::parse(Files::readAll(*path).value_or(""), nullptr, false);
  if (!j.is_array() || j.size() != table.size()) {
    std::fprintf(stderr, "[qvn] QVN_ZUNDA_PARTS を読めません\n");
    return;
  }
  // All entries are checked before the first is applied, so one bad entry leaves the built-in
  // table whole.
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& e = j[i];
    if (!e.is_object() || !e.value("url", nlohmann::json()).is_string() ||
        !e.value("sha256", nlohmann::json()).is_string() || !e.value("bytes", nlohmann::json()).is_number_integer()) {
      std::fprintf(stderr, "[qvn] QVN_ZUNDA_PARTS を読めません\n");
      return;
    }
  }
  for (size_t i = 0; i < table.size(); ++i) {
    // The list shrinks to one address. name and unpack stay, because paths and the installation
    // method depend on them.
    table[i].urls = {j[i]["url"].get<std::string>()};
    table[i].sha256 = j[i]["sha256"].get<std::string>();
    table[i].bytes = j[i]["bytes"].get<int64_t>();
  }
}

}  // namespace

const std::vector<ZundaPart>& parts() {
  // The language runs this initializer once, even when several threads call first.
  static const std::vector<ZundaPart> table = [] {
    std::vector<ZundaPart> t = {
        {"0.vvm",
         {build::zundaModelURL},
         "ecd35374d4182cd883cba5040376f7f888cc6ba248b1c2f4cea07cdb34bb1318",
         59'308'488,
         false},
        {std::string(dictName) + ".tar.gz",
         {build::zundaDictURL},
         "fe6ba0e43542cef98339abdffd903e062008ea170b04e7e2a35da805902f382a",
         23'646'843,
         true},
    };
    applyTestTable(t);
    return t;
  }();
  return table;
}

}  // namespace qvn::Zunda
