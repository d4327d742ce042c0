// The launcher's count badge through the Unity LauncherEntry signal, which
// docks and launchers read for the installed desktop entry.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

typedef struct _QvnDbusLauncherEntry QvnDbusLauncherEntry;

namespace qvn {

class LauncherEntry {
 public:
  explicit LauncherEntry(std::string desktopEntry);
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // Shows the count, or removes the badge with nothing; sent only on change.
  void setCount(std::optional<std::uint32_t> count);
  // The badge as shown: the count in decimal, or nothing.
  std::optional<std::string> label() const;

  // "application://<entry>.desktop"
  const std::string& appURI() const { return uri_; }

 private:
  void send();
  std::string uri_;
  GDBusConnection* bus_ = nullptr;
  QvnDbusLauncherEntry* skeleton_ = nullptr;
  std::optional<std::uint32_t> count_;
  bool sent_ = false;
};

}  // namespace qvn
