// Awaiting an operation that answers through a callback on the main thread.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace qvn::AutoTest {

// co_await Callback<T>{start}: `start` gets the callback to call once with
// the value, at once or later on the main loop.
template <class T>
struct Callback {
  std::function<void(std::function<void(T)>)> start;

  struct State {
    std::optional<T> value;
    std::coroutine_handle<> waiting;
    bool suspended = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    state->waiting = h;
    start([s = state](T v) {
      if (s->value) return;
      s->value = std::move(v);
      if (s->suspended) s->waiting.resume();
    });
    if (state->value) return false;  // answered at once: go on without suspending
    state->suspended = true;
    return true;
  }
  T await_resume() { return std::move(*state->value); }
};

}  // namespace qvn::AutoTest
