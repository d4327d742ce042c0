// A box that keeps only the first value put into it: a result racing a
// deadline. Main thread only, no lock.
#pragma once

#include <optional>
#include <utility>

namespace qvn {

template <class T>
class RaceBox {
 public:
  const std::optional<T>& value() const { return value_; }
  void set(T v) {
    if (!value_) value_ = std::move(v);
  }

 private:
  std::optional<T> value_;
};

}  // namespace qvn
