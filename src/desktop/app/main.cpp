#include <cstring>

#include "desktop/app/app-delegate.h"
#include "selfcheck/self-test.h"

int main(int argc, char** argv) {
  // The self-check runs before any toolkit exists: no display, no bus needed.
  for (int i = 0; i < argc; ++i)
    if (std::strcmp(argv[i], "--selftest") == 0) return qvn::SelfTest::run();
  return qvn::AppDelegate::run(argc, argv);
}
