#include "core/assistants/child-run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

Clock::time_point after(Clock::time_point t, double seconds) {
  return t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The child starts with default signal handling and an empty mask, whatever
// the caller's threads set up.
struct SpawnSetup {
  posix_spawn_file_actions_t files{};
  posix_spawnattr_t attr{};
  SpawnSetup(int in, int out, const std::filesystem::path& cwd) {
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in, 0);
    posix_spawn_file_actions_adddup2(&files, out, 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
};

int statusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return 255;
}

}  // namespace

ChildOutcome runChild(const ChildSpec& job) {
  ignoreSigpipe();
  ChildOutcome outcome;

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) return outcome;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    closeFd(in[0]);
    closeFd(in[1]);
    return outcome;
  }

  std::vector<std::string> argvText;
  argvText.push_back(job.path);
  argvText.insert(argvText.end(), job.args.begin(), job.args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (const auto& [k, v] : job.env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc;
  {
    SpawnSetup setup(in[0], out[1], job.cwd);
    rc = ::posix_spawn(&pid, job.path.c_str(), &setup.files, &setup.attr, argv.data(), envp.data());
  }
  closeFd(in[0]);
  closeFd(out[1]);
  if (rc != 0) {
    closeFd(in[1]);
    closeFd(out[0]);
    return outcome;
  }

  // The owner may have gone while the child started (it then marked the slot
  // with -1): the group is killed at once and the loop below only reaps.
  if (job.live) {
    pid_t idle = 0;
    if (!job.live->compare_exchange_strong(idle, pid)) ::kill(-pid, SIGKILL);
  }
  // The limit counts from here, before a byte of input is written.
  const auto start = Clock::now();
  const auto deadline = after(start, job.seconds);
  enum class Phase { running, terminated, killed } phase = Phase::running;
  Clock::time_point killAt{};
  Clock::time_point giveUpAt{};

  nonBlocking(in[1]);
  nonBlocking(out[0]);
  std::size_t written = 0;
  if (job.input.empty()) closeFd(in[1]);
  bool exited = false;
  bool groupSwept = false;
  char buf[65536];

  while (out[0] >= 0 || !exited) {
    const auto now = Clock::now();
    if (phase == Phase::running && now >= deadline && !exited) {
      outcome.timedOut = true;
      ::kill(-pid, SIGTERM);
      phase = Phase::terminated;
      killAt = after(now, job.killGrace);
    }
    if (phase == Phase::terminated && now >= killAt) {
      ::kill(-pid, SIGKILL);
      phase = Phase::killed;
      giveUpAt = after(now, 1.0);
    }
    // Something outside the group still holds the pipe: stop listening.
    if (phase == Phase::killed && now >= giveUpAt) closeFd(out[0]);

    if (!exited) {
      siginfo_t info{};
      // Seen but not reaped: while the zombie stays, its group id cannot be reused.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        exited = true;
    }
    if (exited && !groupSwept) {
      // The tool is done; whatever it left running in its group goes too.
      ::kill(-pid, SIGKILL);
      groupSwept = true;
      if (phase != Phase::killed) {
        phase = Phase::killed;
        giveUpAt = after(now, 1.0);
      }
    }
    if (exited && out[0] < 0) break;

    pollfd fds[2];
    nfds_t n = 0;
    int outSlot = -1, inSlot = -1;
    if (out[0] >= 0) {
      fds[n] = {out[0], POLLIN, 0};
      outSlot = static_cast<int>(n++);
    }
    if (in[1] >= 0) {
      fds[n] = {in[1], POLLOUT, 0};
      inSlot = static_cast<int>(n++);
    }
    // Short ticks notice the child's exit; events wake the loop earlier.
    auto wait = std::chrono::milliseconds(50);
    if (phase == Phase::running && !exited)
      wait = std::min(
          wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    const int ready = ::poll(fds, n, static_cast<int>(std::max<long>(0, wait.count())));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;

    if (outSlot >= 0 && fds[outSlot].revents != 0) {
      for (;;) {
        const ssize_t got = ::read(out[0], buf, sizeof buf);
        if (got > 0) {
          const std::size_t room = job.cap - std::min(job.cap, outcome.output.size());
          outcome.output.append(buf, std::min(room, static_cast<std::size_t>(got)));
          continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) closeFd(out[0]);
        if (got < 0 && errno == EINTR) continue;
        break;
      }
    }
    if (inSlot >= 0 && fds[inSlot].revents != 0) {
      if ((fds[inSlot].revents & (POLLERR | POLLHUP)) != 0) {
        closeFd(in[1]);
      } else {
        const std::size_t chunk = std::min<std::size_t>(job.input.size() - written, 65536);
        const ssize_t put = ::write(in[1], job.input.data() + written, chunk);
        if (put > 0) written += static_cast<std::size_t>(put);
        else if (errno != EAGAIN && errno != EINTR) closeFd(in[1]);
        if (written == job.input.size()) closeFd(in[1]);
      }
    }
  }

  closeFd(in[1]);
  closeFd(out[0]);
  // Cleared before the reap: the group id stays ours until then.
  if (job.live) {
    pid_t mine = pid;
    job.live->compare_exchange_strong(mine, 0);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  outcome.status = statusOf(wstatus);
  return outcome;
}

}  // namespace qvn
