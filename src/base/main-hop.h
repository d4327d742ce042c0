// The GLib main context (the main thread) and work off it: hops back to the
// main thread, timers on it, a lifetime token for callbacks that may outlive
// their owner, and worker threads that quit ends.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace qvn {

// ---- hops and timers (the default main context)

// Queues `fn` on the main context; callable from any thread. `priority` is a
// GLib priority: bulky results go below G_PRIORITY_DEFAULT, so that input,
// redraws and other messages waiting at the same time are served first.
void toMain(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

// Runs `fn` once on the main context after `ms` milliseconds. The source id.
unsigned afterMs(unsigned ms, std::function<void()> fn);

// Runs `fn` on the main context every `seconds` while it answers true.
unsigned everySeconds(unsigned seconds, std::function<bool()> fn);

// The callback and data of a GIO asynchronous call that run `fn` once with
// its result: pass them as the call's last two arguments.
struct AsyncReply {
  GAsyncReadyCallback callback;
  gpointer data;
};
AsyncReply onReply(std::function<void(GObject* source, GAsyncResult* result)> fn);

// ---- the lifetime token

template <typename T>
class Lifetime;

// What a queued callback keeps of its owner: the owner while it lives, null
// after. Copy it into callbacks instead of `this`. Read it on the main thread.
template <typename T>
class Watch {
 public:
  Watch() = default;
  T* get() const { return cell_ ? *cell_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }

  // A callable that calls fn(owner, args...) while the owner lives and does
  // nothing after.
  template <typename F>
  auto guard(F fn) const {
    return [cell = cell_, fn = std::move(fn)](auto&&... args) mutable {
      if (cell && *cell) fn(**cell, std::forward<decltype(args)>(args)...);
    };
  }

 private:
  friend class Lifetime<T>;
  explicit Watch(std::shared_ptr<T*> cell) : cell_(std::move(cell)) {}
  std::shared_ptr<T*> cell_;
};

// Held by the owner (a member); every Watch of it turns null when the owner
// ends it or is destroyed.
template <typename T>
class Lifetime {
 public:
  explicit Lifetime(T* owner) : cell_(std::make_shared<T*>(owner)) {}
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  Watch<T> watch() const { return Watch<T>(cell_); }
  // Ends it early, e.g. first thing in the owner's destructor.
  void end() { *cell_ = nullptr; }

 private:
  std::shared_ptr<T*> cell_;
};

// ---- work off the main thread

// Handed to work: cancelled at quit. Pass cancellable() to GIO and libsecret
// calls so that they return early.
class WorkToken {
 public:
  explicit WorkToken(GCancellable* c) : c_(c) {}
  bool cancelled() const { return g_cancellable_is_cancelled(c_); }
  GCancellable* cancellable() const { return c_; }

 private:
  GCancellable* c_;
};

// Runs `work` on a new thread, then `then` on the main context, unless quit
// came first (then `then` is dropped). Work may outlive whoever started it:
// it must capture copies and shared state, never `this`.
void offMain(std::function<void(const WorkToken&)> work, std::function<void()> then);
void offMain(std::function<void()> work, std::function<void()> then);

// At quit, on the main thread: cancels all work started so far, drops every
// `then` of it not yet run, and waits up to `wait` for that work to end.
// Answers how many are still running.
int quitWork(std::chrono::milliseconds wait);

// Work started whose `then` has not yet been run or dropped.
int pendingWork();

}  // namespace qvn
