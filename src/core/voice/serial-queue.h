#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qvn {

// One worker thread running jobs in order; the thread carries the label as its name.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs the jobs already queued, then ends the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // False when the queue is shutting down and the job was dropped.
  bool async(std::function<void()> job);
  // Runs the job on the queue and waits for it; inline when already on the queue.
  void sync(const std::function<void()>& job);
  bool onQueue() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& label() const { return label_; }

 private:
  void loop();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qvn
