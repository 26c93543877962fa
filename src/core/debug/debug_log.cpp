/*
 * Collects formatted trace lines in memory and writes them to a dated file in batches. A line is
 * kept only while the flag is on and a file is open. Calls that touch the flag, the file or the
 * waiting lines take the lock and then use the Locked helpers, which expect it to be held already.
 * The free functions at the end forward to the one process-wide log.
 */
#include "core/debug/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fmt/format.h"
#include "utils/error.h"

namespace ambrel::debug {

DebugLog::DebugLog(std::function<std::string()> home, std::function<std::tm()> now)
    : home_(std::move(home)), now_(std::move(now)) {}

DebugLog::~DebugLog() {
  std::lock_guard<std::mutex> hold(lock_);
  FlushLocked(true);
}

DebugLog& DebugLog::Process() {
  // Built on the first call and destroyed at exit, when the destructor writes the waiting lines
  // and closes the file.
  static DebugLog log(
      [] {
        const char* h = std::getenv("HOME");
        return std::string(h ? h : "");
      },
      [] {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return local;
      });
  return log;
}

// Reads the clock at each call, so a name asked for later can differ from that of the open file.
std::string DebugLog::GetLogFilename() const {
  std::tm t = now_();
  return fmt::Sprintf("%s/Documents/Ambrel/vantor_debug_%04d%02d%02d_%02d%02d%02d.log", home_(),
                      t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// The flag changes last: if opening throws, it keeps its old value, and with no file open Log
// drops its lines.
void DebugLog::SetDebug(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  if (on) StartLoggingLocked();
  else FlushLocked(true);
  on_ = on;
}

void DebugLog::StartLogging() {
  std::lock_guard<std::mutex> hold(lock_);
  StartLoggingLocked();
}

void DebugLog::StartLoggingLocked() {
  FlushLocked(true);
  std::string path = GetLogFilename();
  // The user's data folder may not exist yet on a new machine.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure("open " + path + ": " + std::strerror(errno));
  file_ = ::fdopen(fd, "w+");
  if (!file_) {
    ::close(fd);
    throw Failure("open " + path + ": " + std::strerror(errno));
  }
}

// Writes the waiting lines in the order they were logged. Without an open file it does nothing, so
// callers need not check first.
void DebugLog::FlushLocked(bool close) {
  if (!file_) return;
  for (const auto& line : pending_) std::fwrite(line.data(), 1, line.size(), file_);
  pending_.clear();
  std::fflush(file_);
  if (close) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

// Closes the file but leaves the flag alone, so later lines are dropped until a new file is
// started; FlushOpen writes without closing.
void DebugLog::Flush() {
  std::lock_guard<std::mutex> hold(lock_);
  FlushLocked(true);
}

void DebugLog::FlushOpen() {
  std::lock_guard<std::mutex> hold(lock_);
  FlushLocked(false);
}

void DebugLog::Log(std::int64_t elapsed, std::int64_t line, std::int64_t statement,
                   const std::string& kind, const std::string& message) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!on_ || !file_) return;
  pending_.push_back(
      fmt::Sprintf("[%08d.%06d.%02d] %5s %s\r\n", elapsed, line, statement, kind, message));
  // Up to 100 lines wait; the 101st sends them all out and the file stays open.
  if (pending_.size() > 100) FlushLocked(false);
}

bool DebugLog::enabled() const {
  std::lock_guard<std::mutex> hold(lock_);
  return on_;
}

bool DebugLog::file_open() const {
  std::lock_guard<std::mutex> hold(lock_);
  return file_ != nullptr;
}

void SetDebug(bool on) { DebugLog::Process().SetDebug(on); }
void StartLogging() { DebugLog::Process().StartLogging(); }
void Flush() { DebugLog::Process().Flush(); }
void FlushOpen() { DebugLog::Process().FlushOpen(); }
void Log(std::int64_t elapsed, std::int64_t line, std::int64_t statement, const std::string& kind,
         const std::string& message) {
  DebugLog::Process().Log(elapsed, line, statement, kind, message);
}
std::string GetLogFilename() { return DebugLog::Process().GetLogFilename(); }

}  // namespace ambrel::debug
