// The load watchdog: when the web app has not reported itself loaded some
// seconds after a main-frame load and its host cannot be reached, the main
// view shows the built-in offline page with the address it tried.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/main-hop.h"

namespace qvn {

class MainView;

class LoadWatch {
 public:
  // `lastOk`: when the page last said it loaded, in milliseconds since 1970
  // (0 before it first did).
  LoadWatch(const MainView& view, std::function<std::uint64_t()> lastOk)
      : view_(view), lastOk_(std::move(lastOk)), life_(this) {}

  // Starts a watch and returns at once; only the latest watch may act.
  void watch(const std::string& address, double seconds);

 private:
  void check(long seq, std::uint64_t start, const std::string& address);
  bool current(long seq, std::uint64_t start) const;

  const MainView& view_;
  std::function<std::uint64_t()> lastOk_;
  long navSeq_ = 0;
  Lifetime<LoadWatch> life_;
};

}  // namespace qvn
