// One child process fed on standard input and read on standard output, under
// a hard time limit. The child leads its own process group, so the group gets
// SIGTERM at the limit and SIGKILL a little later: a grandchild that keeps the
// output pipe open cannot hold the caller.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace qvn {

struct ChildSpec {
  std::string path;                        // run directly: no shell, no PATH search
  std::vector<std::string> args;           // without the program name
  std::map<std::string, std::string> env;  // the child's whole environment
  std::filesystem::path cwd;
  std::string input;          // written while the output is read
  double seconds = 90.0;      // counted from just before the input is written
  double killGrace = 3.0;     // from SIGTERM to SIGKILL
  std::size_t cap = 2000000;  // output bytes kept; the rest is drained
  // Holds the child's process group while it may be signalled (0 otherwise,
  // -1 once the owner has gone), so an owner going away can stop it.
  std::shared_ptr<std::atomic<pid_t>> live;
};

struct ChildOutcome {
  std::string output;  // raw bytes, at most `cap`
  int status = -1;     // exit status, 128 + signal, or -1 when it did not start
  bool timedOut = false;
};

// Blocking; call it off the main thread. SIGPIPE is ignored process-wide from
// the first call on, so a child that closes its input cannot end the caller.
ChildOutcome runChild(const ChildSpec& job);

}  // namespace qvn
