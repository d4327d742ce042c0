/*
 * Connects coroutines to the GLib main loop. spawn() starts a Task from ordinary code through a
 * wrapper coroutine that owns it until it ends, and Sleep parks a coroutine in a one-shot timer
 * that resumes it from the loop.
 */
#include "autotest/runner/auto-task.h"

namespace qvn::AutoTest {
namespace {

// Eager and self-destroying: the frame goes away when the body ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

Detached drive(Task<> task, std::function<void(std::exception_ptr)> done) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  // Called outside the try block: an exception from done itself is not handed back to it but ends
  // the program through unhandled_exception().
  if (done) done(error);
}

gboolean resumeLater(gpointer address) {
  std::coroutine_handle<>::from_address(address).resume();
  return G_SOURCE_REMOVE;
}

}  // namespace

void spawn(Task<> task, std::function<void(std::exception_ptr)> done) { drive(std::move(task), std::move(done)); }

void Sleep::await_suspend(std::coroutine_handle<> h) const {
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(source, resumeLater, h.address(), nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  // The context holds its own reference once the source is attached, so the timer outlives this
  // one.
  g_source_unref(source);
}

}  // namespace qvn::AutoTest
