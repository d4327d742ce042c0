// The load watchdog: when the web app has not reported itself loaded some
// seconds after a main-frame load and its host cannot be reached, the main
// view shows the built-in offline page with the address it tried.
#pragma once

#include <string>

#include "base/main-hop.h"

namespace qvn {

class Shell;

class LoadWatch {
 public:
  explicit LoadWatch(Shell& shell) : shell_(shell), life_(this) {}

  // Starts a watch and returns at once; only the latest watch may act.
  void watch(const std::string& address, double seconds);

 private:
  void check(long seq, std::uint64_t start, const std::string& address);
  bool current(long seq, std::uint64_t start) const;

  Shell& shell_;
  long navSeq_ = 0;
  Lifetime<LoadWatch> life_;
};

}  // namespace qvn
