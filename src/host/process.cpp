/*
 * Starts programs with posix_spawnp, straight from an argument vector, in three ways: detached
 * with a thread that waits for the child, waited for under a time limit, or held as a PipedProcess
 * with sockets on its standard input and output. The last two put the child in a process group of
 * its own, so that one kill reaches the helpers it started in that group too.
 */
#include "host/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace ambrel::host {

Error StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The casts only serve the C signature. The pointers lead into the caller's strings, which must
  // live through the spawn, and the null at the end closes the list.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
  if (rc != 0) return Error("start " + program + ": " + std::strerror(rc));
  // The thread sleeps in waitpid until the child ends, so each running child holds one thread.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return Error();
}

Error RunAndWait(const std::string& program, const std::vector<std::string>& args,
                 std::chrono::milliseconds limit) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&files, 3);
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&files);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error("start " + program + ": " + std::strerror(rc));
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    // The child is checked before the clock, so one that ended just at the limit still counts as
    // finished; with a limit of 0 there is one check, then the kill.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return Error(program + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return Error(program + " did not finish in time and was stopped");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFSIGNALED(status))
    return Error(program + " ended by signal " + std::to_string(WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return Error(program + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
  return Error();
}

// Success means only that xdg-open started, not that anything was opened.
Error OpenURL(const std::string& url) { return StartDetached("xdg-open", {url}); }

}  // namespace ambrel::host

namespace ambrel::host {

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Result<std::unique_ptr<PipedProcess>> PipedProcess::Start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return Error("no program to run");
  // Stream sockets rather than pipes: send() with MSG_NOSIGNAL cannot raise
  // SIGPIPE when the program has gone.
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
    return Error(std::string("socketpair: ") + std::strerror(errno));
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
    // Closing the first pair may change errno, so it is saved first.
    const int e = errno;
    CloseFd(in[0]);
    CloseFd(in[1]);
    return Error(std::string("socketpair: ") + std::strerror(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child gets in[1] as 0 and out[1] as 1. The close of everything from 3 up must come after
  // both copies, or their sources would be gone.
  posix_spawn_file_actions_adddup2(&fa, in[1], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // The signal mask and ignored signals pass through exec, so the child is given an empty mask and
  // default actions.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // Our copies of the child's ends must go: while we held out[1], Read would never see the end of
  // the output.
  CloseFd(in[1]);
  CloseFd(out[1]);
  if (rc != 0) {
    CloseFd(in[0]);
    CloseFd(out[0]);
    return Error("start " + argv[0] + ": " + std::strerror(rc));
  }
  ::shutdown(in[0], SHUT_RD);
  ::shutdown(out[0], SHUT_WR);
  return std::unique_ptr<PipedProcess>(new PipedProcess(pid, in[0], out[0]));
}

PipedProcess::~PipedProcess() {
  // Kill takes m_ itself and std::mutex is not recursive, so it runs before the lock below.
  Kill();
  {
    std::lock_guard l(m_);
    if (!reaped_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
    }
  }
  CloseFd(in_);
  CloseFd(out_);
}

Result<std::size_t> PipedProcess::Read(std::span<std::uint8_t> into, int waitMs) {
  pollfd p{out_, POLLIN, 0};
  const int r = ::poll(&p, 1, waitMs);
  if (r < 0) return errno == EINTR ? Result<std::size_t>(std::size_t{0})
                                   : Result<std::size_t>(Error(std::strerror(errno)));
  if (r == 0) return std::size_t{0};
  const ssize_t n = ::recv(out_, into.data(), into.size(), 0);
  if (n < 0) return Error(std::strerror(errno));
  // into must not be empty, since a recv with no room also returns 0 and would count as the end.
  if (n == 0) return Error("EOF");
  return static_cast<std::size_t>(n);
}

// send may take only a part: if it takes 6 of 10 bytes, done is 6 and the next call sends the last
// 4. A program that stops reading can block this loop, and after an error some of the data may
// already have been sent.
Error PipedProcess::Write(std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(in_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return Error();
}

void PipedProcess::Kill() {
  std::lock_guard l(m_);
  // The group id is the child's pid, which cannot be reused before the
  // child is reaped, so this never reaches a stranger's group.
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

}  // namespace ambrel::host
