/*
 * Runs jobs one at a time on a single thread, with mutex_ guarding the job list and the stopping
 * flag. The destructor sets the flag, wakes the worker and joins it, and the loop returns only
 * once the list is empty.
 */
#include "core/voice/serial-queue.h"

#include <pthread.h>

namespace qvn {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  thread_ = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SerialQueue::async(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // A job running during shutdown may still add more, since the loop takes them before it ends.
    if (stopping_ && !onQueue()) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void SerialQueue::sync(const std::function<void()>& job) {
  if (onQueue()) {
    job();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
  const bool queued = async([&] {
    job();
    // Notifying under the lock keeps sync from returning and destroying doneCv too early.
    std::lock_guard lock(doneMutex);
    done = true;
    doneCv.notify_one();
  });
  if (!queued) return;
  std::unique_lock lock(doneMutex);
  doneCv.wait(lock, [&] { return done; });
}

void SerialQueue::loop() {
  // Linux caps thread names at 15 characters; our labels fit.
  pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace qvn
