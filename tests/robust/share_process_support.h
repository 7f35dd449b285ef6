#pragma once
// The merovix-share program started as a child process, its standard streams
// on pipes; the program is looked up in MEROVIX_BIN_DIR.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "protocol/QtTransport.h"

namespace merovix::server_test {

inline std::string ShareBinary() {
  const char* dir = std::getenv("MEROVIX_BIN_DIR");
  if (!dir) dir = MEROVIX_BIN_DIR;
  return std::string(dir) + "/merovix-share";
}

// A started program with its standard streams on pipes.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;

  // inChild runs in the child before the program starts (to set its limits, say).
  explicit Child(const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
    int i[2], o[2], e[2];
    if (pipe(i) != 0 || pipe(o) != 0 || pipe(e) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(i[0], 0);
      dup2(o[1], 1);
      dup2(e[1], 2);
      for (int fd : {i[0], i[1], o[0], o[1], e[0], e[1]}) close(fd);
      if (inChild) inChild();
      std::vector<char*> argv;
      std::string binary = ShareBinary();
      argv.push_back(binary.data());
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(i[0]);
    close(o[1]);
    close(e[1]);
    in = i[1];
    out = o[0];
    err = e[0];
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
  }
  void Write(const std::string& text) {
    // A program that already exited must fail the test's checks, not kill it.
    signal(SIGPIPE, SIG_IGN);
    ssize_t n = write(in, text.data(), text.size());
    (void)n;
    close(in);
    in = -1;
  }
  // Reads one line of standard output, waiting up to the timeout.
  std::string ReadLine(int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(out, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  static std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  // Waits for the exit, letting the Qt loop run meanwhile; -1 on timeout.
  int Wait(int timeoutMs) {
    int status = 0;
    bool reaped = false;
    const bool done = RunEventLoopUntil(
        [&] { return reaped || (reaped = waitpid(pid, &status, WNOHANG) == pid); }, timeoutMs);
    if (!done) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

struct Result {
  int code;
  std::string out, err;
};

inline Result RunShare(const std::vector<std::string>& args, const std::string& input = "", int timeoutMs = 10000) {
  Child child(args);
  child.Write(input);
  Result r;
  r.out = Child::ReadAll(child.out);
  r.err = Child::ReadAll(child.err);
  r.code = child.Wait(timeoutMs);
  return r;
}

}  // namespace merovix::server_test
