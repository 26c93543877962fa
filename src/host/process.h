// Host processes: starting a program without a shell and without waiting,
// and opening a URL or file with the desktop's default application
// (xdg-open on Linux), and running a program with pipes to it. These are
// the only places that start host programs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::host {

// Starts program (searched on PATH) with the arguments, detached: the call
// returns as soon as it started, with the error of starting it, if any. The
// child is reaped in the background so that it leaves no zombie.
Error StartDetached(const std::string& program, const std::vector<std::string>& args);

// Runs program (searched on PATH) with the arguments and waits at most
// `limit` for it to end. No shell sees the arguments; the child reads
// /dev/null, inherits no descriptor beyond standard output and error, and
// runs in a process group of its own, which is killed whole when the limit
// passes. The error tells a failed start, the time-out, a signal or a
// non-zero exit status apart; the child is always reaped.
Error RunAndWait(const std::string& program, const std::vector<std::string>& args,
                 std::chrono::milliseconds limit);

// Asks the desktop to open the URL or file with its default application.
Error OpenURL(const std::string& url);

}  // namespace ambrel::host

namespace ambrel::host {

// A host program run with its standard input and output connected to us:
// started from an argument vector (no shell), searched on PATH, in a
// process group of its own, inheriting no descriptor but the standard
// ones (its error output goes to ours). Reads and writes never raise
// SIGPIPE. Destroying it kills what is left of the group and reaps the
// child, so nothing outlives it as a zombie.
class PipedProcess {
 public:
  static Result<std::unique_ptr<PipedProcess>> Start(const std::vector<std::string>& argv);
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // Up to into.size() bytes of the program's output, waiting at most
  // waitMs: 0 bytes and no error is "nothing yet"; the end of its output
  // is the error "EOF".
  Result<std::size_t> Read(std::span<std::uint8_t> into, int waitMs);
  // Writes all bytes to the program's input.
  Error Write(std::span<const std::uint8_t> data);
  // SIGKILL to the whole process group; safe to call more than once.
  void Kill();
  int Pid() const { return pid_; }

 private:
  PipedProcess(int pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  int pid_;
  int in_, out_;
  std::mutex m_;
  bool reaped_ = false;
};

}  // namespace ambrel::host
