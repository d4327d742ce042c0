/*
 * Puts closures on the GLib main context and runs work on detached threads that report back to it.
 * Closures are boxed on the heap; a source frees its box through the destroy notify, a reply
 * callback frees its own. offMain registers a Job, runs the work on a thread, then hops to the
 * main thread, where the Job is erased and `then` runs. quitWork cancels the registered Jobs and
 * waits for their work.
 */
#include "base/main-hop.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace qvn {
namespace {

template <typename F>
gpointer box(F fn) {
  return new F(std::move(fn));
}

template <typename F>
void unbox(gpointer data) {
  delete static_cast<F*>(data);
}

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

struct Job {
  // WorkToken takes no reference to this object; the shared Job held by the thread keeps it alive
  // while the work runs.
  GCancellable* cancel = g_cancellable_new();
  std::atomic<bool> dropped{false};
  bool working = true;  // under jobsLock
  ~Job() { g_object_unref(cancel); }
};

std::mutex jobsLock;
std::condition_variable jobsChanged;
// Work started and not yet handed back (its `then` not run or dropped).
std::set<std::shared_ptr<Job>>& jobs() {
  static auto* all = new std::set<std::shared_ptr<Job>>;  // outlives static destruction at exit
  return *all;
}

}  // namespace

void toMain(std::function<void()> fn, int priority) {
  // Always queued, even from the main thread: the caller's frame ends first.
  g_idle_add_full(priority, runOnce, box(std::move(fn)), unbox<std::function<void()>>);
}

unsigned afterMs(unsigned ms, std::function<void()> fn) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, runOnce, box(std::move(fn)), unbox<std::function<void()>>);
}

unsigned everySeconds(unsigned seconds, std::function<bool()> fn) {
  using Fn = std::function<bool()>;
  return g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, seconds,
      [](gpointer data) -> gboolean { return (*static_cast<Fn*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
      box(std::move(fn)), unbox<Fn>);
}

AsyncReply onReply(std::function<void(GObject*, GAsyncResult*)> fn) {
  using Fn = std::function<void(GObject*, GAsyncResult*)>;
  return {[](GObject* source, GAsyncResult* result, gpointer data) {
            // A GIO call has no destroy notify, so the callback takes ownership of the box and
            // frees it.
            std::unique_ptr<Fn> once(static_cast<Fn*>(data));
            (*once)(source, result);
          },
          box(std::move(fn))};
}

void offMain(std::function<void(const WorkToken&)> work, std::function<void()> then) {
  auto job = std::make_shared<Job>();
  {
    std::lock_guard<std::mutex> hold(jobsLock);
    // Registered before the thread starts, so that a later quitWork cannot miss it.
    jobs().insert(job);
  }
  std::thread([job, work = std::move(work), then = std::move(then)]() mutable {
    work(WorkToken(job->cancel));
    {
      std::lock_guard<std::mutex> hold(jobsLock);
      // Changed under the lock, or quitWork could miss the notification between its test and its
      // sleep.
      job->working = false;
    }
    jobsChanged.notify_all();
    // `then` is run, or dropped, on the main thread only.
    toMain([job, then = std::move(then)] {
      {
        std::lock_guard<std::mutex> hold(jobsLock);
        jobs().erase(job);
      }
      // The lock is released by now: `then` may call offMain, which takes it again.
      if (!job->dropped) then();
    });
  }).detach();
}

void offMain(std::function<void()> work, std::function<void()> then) {
  offMain([work = std::move(work)](const WorkToken&) { work(); }, std::move(then));
}

int quitWork(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(jobsLock);
  // A copy, as hops may erase from the set meanwhile. Work started after this point is neither
  // cancelled nor waited for.
  const auto started = jobs();
  hold.unlock();
  // Cancelling runs the handlers of the work's calls: never under the lock.
  for (const auto& job : started) {
    job->dropped = true;
    g_cancellable_cancel(job->cancel);
  }
  hold.lock();
  auto stillWorking = [&] {
    int n = 0;
    for (const auto& job : started) n += job->working ? 1 : 0;
    return n;
  };
  jobsChanged.wait_for(hold, wait, [&] { return stillWorking() == 0; });
  return stillWorking();
}

int pendingWork() {
  std::lock_guard<std::mutex> hold(jobsLock);
  return static_cast<int>(jobs().size());
}

}  // namespace qvn
