/*
 * Opens the library under call_once, so threads that arrive together wait for one dlopen, and a
 * failed open is not retried.
 */
#include "base/lazy-library.h"

#include <dlfcn.h>

#include <cstdio>

namespace qvn {

void* LazyLibrary::handle() {
  std::call_once(once_, [&] {
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) std::fprintf(stderr, "[qvn] %s: %s\n", what_, dlerror());
  });
  return handle_;
}

void* LazyLibrary::symbol(const char* name) {
  void* lib = handle();
  return lib ? dlsym(lib, name) : nullptr;
}

}  // namespace qvn
