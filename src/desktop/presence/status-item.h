// The status-bar item with its tray menu, and the day's progress drawn into
// the tray's first line, the item's tooltip and the launcher badge.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvn {

class StatusNotifier;
class LauncherEntry;

class StatusItem {
 public:
  struct Hooks {
    // Check state of an identified tray item; nothing for items without one.
    std::function<std::optional<bool>(const std::string&)> checked;
    // A tray item with an identifier was clicked.
    std::function<void(const std::string&)> activate;
    // A left click on the item itself.
    std::function<void()> clicked;
    // The tray menu is about to open.
    std::function<void()> aboutToShow;
    // A status area to show the item appeared (true), or is gone or absent (false).
    std::function<void(bool)> statusArea;
  };

  StatusItem();
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Builds the tray around `switches` (the reminder, start-at-login, mini
  // and data items, taken over) and puts the item on the bus.
  void start(const std::vector<GMenuItem*>& switches, Hooks hooks);

  // Redraws the status line, tooltip, button title and badge.
  void draw(const std::string& line, std::optional<std::uint32_t> remaining);
  // Check marks changed: hosts are told to read them again.
  void checksChanged();

  std::vector<std::string> menuTitles() const;
  const std::string& line() const { return line_; }
  std::string buttonTitle() const;
  bool onBus() const;
  std::optional<std::string> badge() const;

 private:
  std::unique_ptr<StatusNotifier> item_;
  std::unique_ptr<LauncherEntry> badge_;
  GMenu* tray_ = nullptr;
  GMenu* statusSection_ = nullptr;
  std::string line_;
  bool hasIcon_ = false;
};

}  // namespace qvn
