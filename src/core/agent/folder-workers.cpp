/*
 * Runs queued jobs on a small pool of detached threads and hands each answer to the main thread.
 * `run` wraps the work in a Job and submits it; a worker takes it from the queue and enters it in
 * `running_`, where the supervisor thread watches its deadline. Worker and supervisor race on the
 * job's `settled` flag, and the first to set it posts the answer. The queue, the running list and
 * both counters are guarded by one mutex, which is let go while the work itself runs.
 */
#include "core/agent/folder-workers.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/main-hop.h"

namespace qvn::FolderWorkers {
namespace {

using Clock = std::chrono::steady_clock;

struct Job {
  std::function<Answer()> work;
  double seconds;
  Answer late;
  AnswerDone then;
  // Set by whoever answers first, worker or supervisor; `exchange` returning false marks the
  // winner, so `then` is posted once.
  std::atomic<bool> settled{false};
};

struct Running {
  std::shared_ptr<Job> job;
  Clock::time_point deadline;
  std::shared_ptr<std::atomic<bool>> writtenOff;
};

class Pool {
 public:
  static Pool& get() {
    static Pool* pool = new Pool();  // lives as long as the process: workers may outlive main()
    return *pool;
  }

  void submit(std::shared_ptr<Job> job) {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(job));
    growLocked();
    cv_.notify_all();
  }

 private:
  Pool() {
    std::thread([this] { supervise(); }).detach();
  }

  // Keeps `workers` live threads while the total stays under maxThreads.
  void growLocked() {
    // `live_` leaves out written-off threads, `threads_` counts them. With 2 live and 8 at most,
    // six stuck threads can be replaced; after a seventh, one live worker is left until a stuck
    // one returns.
    while (live_ < workers && threads_ < maxThreads) {
      ++live_;
      ++threads_;
      auto off = std::make_shared<std::atomic<bool>>(false);
      std::thread([this, off] { work(off); }).detach();
    }
  }

  void work(std::shared_ptr<std::atomic<bool>> off) {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return *off || !queue_.empty(); });
      if (*off) break;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      // A list, so this iterator stays valid while other workers add and erase entries.
      auto it = running_.insert(
          running_.end(),
          {job, Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(job->seconds)),
           off});
      lock.unlock();

      Answer answer;
      try {
        answer = job->work();
      } catch (...) {
        answer = job->late;
      }
      auto delivered = std::make_shared<std::atomic<bool>>(false);
      const bool mine = !job->settled.exchange(true);
      if (mine) {
        auto boxed = std::make_shared<Answer>(std::move(answer));
        toMain(
            [this, job, boxed, delivered] {
              job->then(std::move(*boxed));
              {
                // Set under the mutex so that a worker about to sleep on this flag cannot miss the
                // wake-up.
                std::lock_guard hold(m_);
                *delivered = true;
              }
              cv_.notify_all();
            },
            G_PRIORITY_DEFAULT_IDLE);
      }
      answer = Answer();

      lock.lock();
      running_.erase(it);
      if (*off) break;
      // One result alive per worker: wait until the main thread has taken it.
      if (mine) cv_.wait(lock, [&] { return delivered->load() || off->load(); });
      if (*off) break;
    }
    // `live_` was already lowered by the supervisor when it set `off`, the one way out of the
    // loop.
    --threads_;
    growLocked();
  }

  void supervise() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait_for(lock, std::chrono::milliseconds(200));
      const auto now = Clock::now();
      for (auto& r : running_) {
        if (*r.writtenOff || now < r.deadline) continue;
        if (!r.job->settled.exchange(true)) {
          auto job = r.job;
          toMain([job] { job->then(std::move(job->late)); }, G_PRIORITY_DEFAULT_IDLE);
        }
        *r.writtenOff = true;
        --live_;
      }
      growLocked();
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::list<Running> running_;
  std::size_t live_ = 0;
  std::size_t threads_ = 0;
};

}  // namespace

void run(std::function<Answer()> work, double seconds, Answer late, AnswerDone then) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  job->seconds = seconds;
  job->late = std::move(late);
  job->then = std::move(then);
  Pool::get().submit(std::move(job));
}

}  // namespace qvn::FolderWorkers
