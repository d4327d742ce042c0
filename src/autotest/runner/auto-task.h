// Awaitable steps of the scripted self-check on the GLib main loop.
//
// A Task is a lazily started coroutine: it runs when awaited and hands its value
// to the awaiting coroutine. While a step waits (a timer, a page script) control
// is back in the main loop, so bridge messages, navigations and timers are served.
// g++ 12 destroys a braced temporary inside a co_await expression twice: await
// named awaiters, or calls that return a Task.
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace qvn::AutoTest {

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation = std::noop_coroutine();
  std::exception_ptr error;

  struct Final {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      return h.promise().continuation;
    }
    void await_resume() noexcept {}
  };

  std::suspend_always initial_suspend() noexcept { return {}; }
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct ValuePromise : PromiseBase {
  std::optional<T> value;
  void return_value(T v) { value = std::move(v); }
  T take() { return std::move(*value); }
};

template <>
struct ValuePromise<void> : PromiseBase {
  void return_void() noexcept {}
  void take() noexcept {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::ValuePromise<T> {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
  };

  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&&) = delete;
  Task(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    h_.promise().continuation = awaiting;
    return h_;
  }
  T await_resume() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    return h_.promise().take();
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

// Starts `task` at once on the calling thread; `done` runs when it has ended,
// with the exception that escaped it, if any.
void spawn(Task<> task, std::function<void(std::exception_ptr)> done);

// Resumes the awaiting coroutine from the thread-default main context after
// `ms` milliseconds. Nothing can cancel it, so it always resumes.
struct Sleep {
  guint ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

inline Sleep sleepFor(std::chrono::milliseconds ms) { return Sleep{static_cast<guint>(ms.count())}; }

}  // namespace qvn::AutoTest
