// The loopback part server of the voice tests (tests/voice/part-server.py) over https,
// with a certificate made for the run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qvn::test {

// Owns the server process for the object's lifetime. Construction blocks until the child has
// printed its port or ended, and callers check up() before they use url().
class PartServer {
 public:
  // Serves the files of `files`; the certificate goes to `work`.
  PartServer(const std::filesystem::path& files, const std::filesystem::path& work) {
    cert = (work / "cert.pem").string();
    const std::string key = (work / "key.pem").string();
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    // Returning early leaves port at 0, so up() is false.
    if (std::system(make.c_str()) != 0) return;
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string script = std::string(QVN_SOURCE_DIR) + "/tests/voice/part-server.py";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", script.c_str(), "--dir", files.c_str(), "--cert", cert.c_str(), "--key",
              key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The child prints its port as its first line. The parent has closed its own write end, so a
    // child that exits first gives end of file and port stays 0.
    char line[32] = {};
    FILE* f = ::fdopen(out[0], "r");
    if (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) port = std::atoi(line);
    if (f != nullptr) std::fclose(f);
  }
  ~PartServer() {
    // pid_ is -1 when no child was started, and kill(-1) would signal every process this one may
    // signal. waitpid reaps the child.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would stop and reap the same child twice.
  PartServer(const PartServer&) = delete;
  PartServer& operator=(const PartServer&) = delete;

  bool up() const { return port > 0; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

  std::string cert;
  int port = 0;

 private:
  pid_t pid_ = -1;
};

}  // namespace qvn::test
