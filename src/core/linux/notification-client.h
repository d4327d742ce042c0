// A client of the desktop's notification server (org.freedesktop.Notifications
// on the session bus). Clicks count only when they come from the server's own
// bus name and name a notice this client showed.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main-hop.h"
#include "core/linux/notice-request.h"

namespace qvn {

class NotificationClient {
 public:
  using Done = std::function<void(std::optional<std::string> error)>;

  // appName and iconName go with every notice; desktopEntry names the
  // installed desktop file (without ".desktop").
  NotificationClient(std::string appName, std::string iconName, std::string desktopEntry);
  ~NotificationClient();
  NotificationClient(const NotificationClient&) = delete;
  NotificationClient& operator=(const NotificationClient&) = delete;

  // Whether a server answers (one that the bus can start counts).
  void probe(std::function<void(bool available)> done);
  // Shows the notice at once; its trigger, if any, is not looked at.
  void show(const NoticeRequest& request, Done done);
  // Withdraws the shown notices with this identifier.
  void close(const std::string& identifier);

  // The user clicked one of our notices.
  std::function<void(const NoticeRequest&)> onClick;

  // Text for a server that reads markup in the body.
  static std::string bodyFor(const std::string& text, bool serverReadsMarkup);

 private:
  static void onSignal(GDBusConnection*, const char* sender, const char* path, const char* iface, const char* signal,
                       GVariant* params, gpointer self);
  static void onOwner(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void onOwnerGone(GDBusConnection*, const char* name, gpointer self);

  std::string appName_, iconName_, desktopEntry_;
  GDBusConnection* bus_ = nullptr;
  guint watch_ = 0;
  guint actionSub_ = 0;
  guint closedSub_ = 0;
  std::string owner_;  // unique bus name of the server now
  std::optional<bool> markup_;
  std::map<std::uint32_t, NoticeRequest> shown_;
  // Replies that arrive after this client is gone find it cleared.
  Lifetime<NotificationClient> life_;
};

}  // namespace qvn
