// The application's small key-value preferences ("user defaults"): one
// owner-only JSON object in the data folder, read afresh and rewritten whole
// on every change, so several holders of the same file stay in step.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace qvn {

class UserDefaults {
 public:
  // The shared file: <data folder>/user-defaults.json.
  UserDefaults();
  explicit UserDefaults(std::filesystem::path file);

  static std::filesystem::path standardPath();

  std::optional<nlohmann::json> get(const std::string& key) const;
  // True only for a stored JSON true.
  bool boolean(const std::string& key) const;
  // A stored string; nothing for a missing key or another type.
  std::optional<std::string> string(const std::string& key) const;

  // Read-modify-write of the whole file; false when it could not be written.
  bool set(const std::string& key, const nlohmann::json& value);
  bool remove(const std::string& key);

  const std::filesystem::path& file() const { return file_; }

 private:
  nlohmann::json load() const;
  bool store(const nlohmann::json& doc) const;

  std::filesystem::path file_;
};

}  // namespace qvn
