/*
 * Talks to the notification server with asynchronous calls. The constructor watches the server's
 * name and subscribes to its signals. show() first learns through probe() how the body must be
 * written, then sends Notify and files the request in shown_ under the id the server returns.
 * onSignal() looks that id up to report a click or drop the entry, and close() searches the same
 * map by identifier. When the server's name loses its owner, owner_, markup_ and shown_ are reset
 * together, since they describe that one server.
 */
#include "core/linux/notification-client.h"

#include <memory>

namespace qvn {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;

// Takes ownership of err and frees it, so the caller must not touch it afterwards.
std::string errorText(GError* err) {
  std::string text = err ? err->message : "不明なエラー";
  if (err) g_error_free(err);
  return text;
}

}  // namespace

NotificationClient::NotificationClient(std::string appName, std::string iconName, std::string desktopEntry)
    : appName_(std::move(appName)),
      iconName_(std::move(iconName)),
      desktopEntry_(std::move(desktopEntry)),
      life_(this) {
  GError* err = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus_) {
    g_clear_error(&err);
    return;
  }
  watch_ =
      g_bus_watch_name_on_connection(bus_, kName, G_BUS_NAME_WATCHER_FLAGS_NONE, onOwner, onOwnerGone, this, nullptr);
  // Each subscription id is written through its pointer into the member that the destructor
  // unsubscribes. The handlers receive a bare this, so they have to be removed before the object
  // goes away.
  for (auto [signal, sub] : {std::pair{"ActionInvoked", &actionSub_}, std::pair{"NotificationClosed", &closedSub_}})
    *sub = g_dbus_connection_signal_subscribe(bus_, kName, kName, signal, kNotificationsPath, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
}

NotificationClient::~NotificationClient() {
  // Ended first, because calls in flight are not cancelled and their replies may still arrive.
  life_.end();
  if (!bus_) return;
  if (watch_) g_bus_unwatch_name(watch_);
  if (actionSub_) g_dbus_connection_signal_unsubscribe(bus_, actionSub_);
  if (closedSub_) g_dbus_connection_signal_unsubscribe(bus_, closedSub_);
  g_object_unref(bus_);
}

void NotificationClient::onOwner(GDBusConnection*, const char*, const char* owner, gpointer self) {
  static_cast<NotificationClient*>(self)->owner_ = owner ? owner : "";
}

void NotificationClient::onOwnerGone(GDBusConnection*, const char*, gpointer self) {
  auto* c = static_cast<NotificationClient*>(self);
  c->owner_.clear();
  // The next show() has to probe again, as another server may treat markup differently.
  c->markup_.reset();
  c->shown_.clear();  // a new server knows nothing of the old ids
}

void NotificationClient::onSignal(GDBusConnection*, const char* sender, const char*, const char*, const char* signal,
                                  GVariant* params, gpointer self) {
  auto* c = static_cast<NotificationClient*>(self);
  // Only the server that owns the name now speaks for our notices.
  if (c->owner_.empty() || !sender || c->owner_ != sender) return;
  // g_variant_get needs a value of exactly the type its format names, so the signature is checked
  // before unpacking.
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    // The & borrows the string from params, so action is not freed and is valid only as long as
    // params is.
    g_variant_get(params, "(u&s)", &id, &action);
    auto it = c->shown_.find(id);
    if (it == c->shown_.end() || g_strcmp0(action, "default") != 0) return;
    // A copy, because the click handler may call close(), which erases the entry a reference would
    // point into.
    NoticeRequest r = it->second;
    if (c->onClick) c->onClick(r);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    c->shown_.erase(id);
  }
}

void NotificationClient::probe(std::function<void(bool)> done) {
  if (!bus_) {
    done(false);
    return;
  }
  // The call is finished and its reply released even when the client is gone; only the callback is
  // withheld then.
  const auto reply = onReply([self = life_.watch(), then = std::move(done)](GObject* src, GAsyncResult* res) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
    NotificationClient* c = self.get();
    if (!reply) {
      g_clear_error(&err);
      if (c) then(false);
      return;
    }
    if (c) {
      GVariantIter* caps = nullptr;
      g_variant_get(reply, "(as)", &caps);
      const char* cap = nullptr;
      bool markup = false;
      while (g_variant_iter_loop(caps, "&s", &cap))
        if (g_strcmp0(cap, "body-markup") == 0) markup = true;
      g_variant_iter_free(caps);
      // Set before then(true) runs: show() resumes from that callback and would probe again if
      // markup_ were still unset.
      c->markup_ = markup;
    }
    g_variant_unref(reply);
    if (c) then(true);
  });
  g_dbus_connection_call(bus_, kName, kNotificationsPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, reply.callback, reply.data);
}

// For a server that reads markup, the less-than sign in "2 < 3" becomes an entity and shows as
// typed. A server that does not would display the entity itself, so it gets the plain text.
std::string NotificationClient::bodyFor(const std::string& text, bool serverReadsMarkup) {
  if (!serverReadsMarkup) return text;
  char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

void NotificationClient::show(const NoticeRequest& request, Done done) {
  if (!bus_) {
    done("セッションバスがありません");
    return;
  }
  // The body's form depends on whether the server reads markup: ask first.
  if (!markup_) {
    // The request is captured by copy, since the caller's reference need not last until the server
    // answers. The second show() finds markup_ set and goes on to Notify.
    probe(life_.watch().guard([request, done](NotificationClient& c, bool available) mutable {
      if (!available) {
        done("通知サーバーがありません");
        return;
      }
      c.show(request, std::move(done));
    }));
    return;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The list alternates key and label. "default" is the key that onSignal() accepts as a click.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "開く");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktopEntry_.c_str()));
  std::string body = bodyFor(request.body, *markup_);
  // The 0 replaces no earlier notice, and -1 leaves the expiry time to the server. g_variant_new
  // consumes both builders, so neither needs clearing.
  GVariant* params = g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, iconName_.c_str(), request.title.c_str(),
                                   body.c_str(), &actions, &hints, -1);
  const auto reply = onReply([self = life_.watch(), request, done = std::move(done)](GObject* src, GAsyncResult* res) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
    NotificationClient* c = self.get();
    if (!reply) {
      std::string text = errorText(err);
      if (c) done(text);
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (!c) return;
    // Filed before done runs, so a done that calls close() already finds the notice.
    c->shown_[id] = request;
    done(std::nullopt);
  });
  g_dbus_connection_call(bus_, kName, kNotificationsPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, reply.callback, reply.data);
}

void NotificationClient::close(const std::string& identifier) {
  if (!bus_) return;
  // The map is keyed by server id, so showing one identifier twice leaves two entries, and both
  // are closed here.
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->second.identifier != identifier) {
      ++it;
      continue;
    }
    g_dbus_connection_call(bus_, kName, kNotificationsPath, kName, "CloseNotification", g_variant_new("(u)", it->first),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr, nullptr);
    // Dropped without waiting for an answer, so a click that arrives after this is ignored.
    it = shown_.erase(it);
  }
}

}  // namespace qvn
