/*
 * Runs each libsecret operation asynchronously but waits for it in place, so that a deadline or a
 * quit token can stop it. Each function builds a Bounded, starts the call with its cancellable and
 * callback, passes wait() to the matching finish function, and gives the resulting error to
 * check(). That order matters: the error exists only after finish, and check() may throw. The
 * Bounded is the callback's user data, so it has to outlive the call.
 */
#include "core/linux/secret-store.h"

#include <libsecret/secret.h>

#include <cstdio>

namespace qvn::SecretStore {
namespace {

// Fixed schema: the item is named by service and account only.
const SecretSchema* schema() {
  // Static, so the pointer stays valid while a call is running. The null name ends the attribute
  // list.
  static const SecretSchema s = {"app.quorvani.desktop.GenericPassword",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Takes ownership of error; a null error logs nothing.
void note(const char* what, GError* error) {
  if (error == nullptr) return;
  // The message names the failure, never the secret.
  std::fprintf(stderr, "[qvn] キーリング (%s): %s\n", what, error->message);
  g_error_free(error);
}

// One asynchronous libsecret call driven on a context of this thread's own,
// with a timer on the same context that cancels it at the deadline, and quit
// cancelling it too. A service that owns its name and never answers costs the
// bound, not forever.
class Bounded {
 public:
  explicit Bounded(const Bound& bound) : ctx_(g_main_context_new()), cancel_(g_cancellable_new()), quit_(bound.quit) {
    // Pushed before the call starts, because GIO delivers a result to the context that was the
    // thread's default at that moment, and wait() iterates only this one.
    g_main_context_push_thread_default(ctx_);
    // If quit is already cancelled, connecting runs the callback at once, so the call starts out
    // cancelled.
    if (quit_)
      quitHandler_ = g_cancellable_connect(
          quit_, G_CALLBACK(+[](GCancellable*, gpointer c) { g_cancellable_cancel(G_CANCELLABLE(c)); }), cancel_,
          nullptr);
    // The deadline is a point in time, not a length: with 4000 of 15000 ms used, 11000 remain. The
    // cast truncates, so less than one millisecond left counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound.deadline - Clock::now()).count();
    if (left <= 0) g_cancellable_cancel(cancel_);
    // Clamped because a negative number cast to guint becomes a huge delay: -1 would be 4294967295
    // ms, about 49 days.
    timer_ = g_timeout_source_new(static_cast<guint>(left > 0 ? left : 0));
    g_source_set_callback(
        timer_,
        [](gpointer c) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(c));
          return G_SOURCE_REMOVE;
        },
        cancel_, nullptr);
    g_source_attach(timer_, ctx_);
  }
  ~Bounded() {
    // Comes before cancel_ is released. g_cancellable_disconnect waits for a handler running on
    // another thread, so quit cannot reach a freed object.
    if (quit_) g_cancellable_disconnect(quit_, quitHandler_);
    if (result_) g_object_unref(result_);
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_object_unref(cancel_);
    // Has to run on the thread that pushed the context, so a Bounded is created and destroyed on
    // one thread.
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  Bounded(const Bounded&) = delete;
  Bounded& operator=(const Bounded&) = delete;

  GCancellable* cancellable() const { return cancel_; }
  static void done(GObject*, GAsyncResult* r, gpointer self) {
    // The result is only lent to the callback, so a reference is kept for wait(); the destructor
    // releases it.
    static_cast<Bounded*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(r));
  }
  // Waits for the call's result; throws Timeout when the deadline cancelled it.
  GAsyncResult* wait() {
    while (result_ == nullptr) g_main_context_iteration(ctx_, TRUE);
    // A cancelled call also arrives here, with a result that carries the error. The finish
    // function then reports it, and check() turns it into Timeout.
    return result_;
  }
  // After the call's finish: a failure that the deadline caused throws.
  void check(const char* what, GError* error) const {
    // A call that succeeded just before the cancellation has no error and keeps its result. Once
    // cancelled, by the timer or by quit, any error counts as a timeout.
    if (error != nullptr && g_cancellable_is_cancelled(cancel_)) {
      g_error_free(error);
      std::fprintf(stderr, "[qvn] キーリング (%s): 時間内に答えがありませんでした\n", what);
      throw Timeout();
    }
    note(what, error);
  }

 private:
  GMainContext* ctx_;
  GCancellable* cancel_;
  GCancellable* quit_;
  gulong quitHandler_ = 0;
  GSource* timer_ = nullptr;
  GAsyncResult* result_ = nullptr;
};

}  // namespace

std::optional<std::string> read(const std::string& service, const std::string& account, const Bound& bound) {
  Bounded call(bound);
  secret_password_lookup(schema(), call.cancellable(), &Bounded::done, &call, "service", service.c_str(), "account",
                         account.c_str(), nullptr);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_finish(call.wait(), &error);
  call.check("read", error);
  if (secret == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // Checked before the copy; text that fails gives nothing, the same answer as a missing item.
  if (g_utf8_validate(secret, -1, nullptr)) out = std::string(secret);
  // Clears the memory before releasing it, which g_free would not do.
  secret_password_free(secret);
  return out;
}

bool exists(const std::string& service, const std::string& account, const Bound& bound) {
  Bounded call(bound);
  secret_password_search(schema(), SECRET_SEARCH_NONE, call.cancellable(), &Bounded::done, &call, "service",
                         service.c_str(), "account", account.c_str(), nullptr);
  GError* error = nullptr;
  GList* found = secret_password_search_finish(call.wait(), &error);
  const bool any = found != nullptr;
  // Freed before check(), which may throw and would leak the list; the answer was taken above.
  g_list_free_full(found, g_object_unref);
  call.check("exists", error);
  return any;
}

bool write(const std::string& service, const std::string& account, const std::string& label, const std::string& secret,
           const std::string& collection, const Bound& bound) {
  Bounded call(bound);
  secret_password_store(schema(), collection.empty() ? SECRET_COLLECTION_DEFAULT : collection.c_str(), label.c_str(),
                        secret.c_str(), call.cancellable(), &Bounded::done, &call, "service", service.c_str(),
                        "account", account.c_str(), nullptr);
  GError* error = nullptr;
  const gboolean ok = secret_password_store_finish(call.wait(), &error);
  call.check("write", error);
  return ok;
}

bool erase(const std::string& service, const std::string& account, const Bound& bound) {
  {
    // The inner scope pops this call's context before exists() pushes its own.
    Bounded call(bound);
    secret_password_clear(schema(), call.cancellable(), &Bounded::done, &call, "service", service.c_str(), "account",
                          account.c_str(), nullptr);
    GError* error = nullptr;
    secret_password_clear_finish(call.wait(), &error);
    call.check("erase", error);
  }
  // A search decides, because clearing also reports false when there was nothing to remove. Both
  // calls share one deadline: if clearing takes 9 of 15 seconds, the search has 6.
  return !exists(service, account, bound);
}

}  // namespace qvn::SecretStore
