/*
 * Keeps preferences as one JSON object on disk and holds only the path in memory. Every getter
 * goes through get and so parses the file again; set and remove load the object, edit one key and
 * store the whole of it.
 */
#include "core/settings/user-defaults.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "base/file-replace.h"
#include "base/files.h"

namespace qvn {

UserDefaults::UserDefaults() : file_(standardPath()) {}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::standardPath() { return Config::dataDir() / "user-defaults.json"; }

nlohmann::json UserDefaults::load() const {
  auto text = Files::readAll(file_);
  if (!text) return nlohmann::json::object();
  // With exceptions off, bad JSON gives a discarded value, which is no object either, so broken
  // text and valid JSON such as [1] both reach the set-aside below.
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_object()) return doc;
  // A damaged file is kept aside rather than overwritten by the next change.
  Files::setAside(file_);
  std::fprintf(stderr, "[qvn] 設定の保存ファイルが壊れていたので、別の名前で残しました\n");
  return nlohmann::json::object();
}

bool UserDefaults::store(const nlohmann::json& doc) const {
  // The replace handler swaps invalid UTF-8 in a string for U+FFFD; the default handler would
  // throw here.
  return Files::writePrivate(file_, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::optional<nlohmann::json> UserDefaults::get(const std::string& key) const {
  const auto doc = load();
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  return *it;
}

bool UserDefaults::boolean(const std::string& key) const {
  const auto v = get(key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  const auto v = get(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool UserDefaults::set(const std::string& key, const nlohmann::json& value) {
  auto doc = load();
  doc[key] = value;
  return store(doc);
}

bool UserDefaults::remove(const std::string& key) {
  auto doc = load();
  // Removing a missing key counts as success and leaves the file unwritten.
  if (doc.erase(key) == 0) return true;
  return store(doc);
}

}  // namespace qvn
