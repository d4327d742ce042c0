#include "base/main-hop.h"

#include <glib.h>

#include <thread>

namespace qvn {

void toMain(std::function<void()> fn, int priority) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, priority,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void offMain(std::function<void()> work, std::function<void()> then) {
  std::thread([work = std::move(work), then = std::move(then)]() mutable {
    work();
    toMain(std::move(then));
  }).detach();
}

}  // namespace qvn
