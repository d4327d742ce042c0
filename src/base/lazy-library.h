// A shared library opened on first use instead of linked, so that its
// loading costs nothing at start-up in runs that never call it.
#pragma once

#include <mutex>

namespace qvn {

class LazyLibrary {
 public:
  // `what` names the library in the one line said when it is missing.
  LazyLibrary(const char* soname, const char* what) : soname_(soname), what_(what) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The library's handle, opened once; nullptr, said once on standard error
  // as "[qvn] <what>: <reason>", when it cannot be opened.
  void* handle();
  // One of its functions; nullptr when the library or the name is missing.
  template <typename F>
  F find(const char* name) {
    return reinterpret_cast<F>(symbol(name));
  }

 private:
  void* symbol(const char* name);

  const char* soname_;
  const char* what_;
  std::once_flag once_;
  void* handle_ = nullptr;
};

}  // namespace qvn
