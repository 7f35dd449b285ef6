#pragma once
// The share program of this build (merovix-share, beside the benchmark
// program) serving a scratch folder in a process of its own, as a user runs
// it: its rendering and writing then overlap with the joining peer's
// reading and decoding on another core, where a share and a peer in one
// process and one event loop take turns.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/MAuthPhysical.h"
#include "ScratchFolder.h"
#include "SessionPeers.h"

namespace merovix::bench {

class ShareProcess {
 public:
  // Shares a folder of documents of lineCount lines each (big.c, then
  // big2.c, big3.c, ...), with the accounts of AddPeerAccounts. Error()
  // says why when it did not start.
  explicit ShareProcess(int lineCount, int documents = 1) {
    namespace fs = std::filesystem;
    {
      TMAuthPhysical accounts(scratch_.path + "/data");
      AddPeerAccounts(accounts);
    }
    fs::create_directories(scratch_.path + "/share");
    fileBytes_ = WriteSource(scratch_.path + "/share/big.c", lineCount);
    for (int d = 2; d <= documents; ++d) WriteSource(scratch_.path + "/share/big" + std::to_string(d) + ".c", lineCount);
    const std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "merovix-share";
    const std::string data = scratch_.path + "/data", share = scratch_.path + "/share";
    const std::string log = scratch_.path + "/share.log";
    int out[2];
    if (::pipe(out) != 0) {
      error_ = "no pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      // Its log (errors only) beside the share, for a run that goes wrong.
      const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (logFile >= 0) ::dup2(logFile, STDERR_FILENO);
      ::execl(program.c_str(), program.c_str(), "--port", "0", "--quiet", "--max-connections", "-1", "--data-dir",
              data.c_str(), share.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      error_ = "fork failed";
      return;
    }
    // "Listening on port N." once it listens; nothing when it failed to start.
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    const std::string head = "Listening on port ";
    if (said.rfind(head, 0) != 0) {
      error_ = program + " did not start (see its log)";
      return;
    }
    port_ = static_cast<uint16_t>(std::stoi(said.substr(head.size())));
  }
  ~ShareProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ShareProcess(const ShareProcess&) = delete;
  ShareProcess& operator=(const ShareProcess&) = delete;

  const std::string& Error() const { return error_; }
  uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  size_t FileBytes() const { return fileBytes_; }
  // Seconds the process has run on a processor so far (all its threads).
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
    double nanoseconds = 0;
    stat >> nanoseconds;
    return nanoseconds / 1e9;
  }

 private:
  TScratch scratch_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  size_t fileBytes_ = 0;
  std::string error_;
};

}  // namespace merovix::bench
