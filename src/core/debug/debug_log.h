// The debug log: a per-run trace file that an interpreter writes while a
// program runs with debugging on. Lines are "[%08d.%06d.%02d] %5s %s\r\n"
// (elapsed ms, line, statement, kind, message), buffered and written out
// whenever more than 100 lines wait and when logging is switched off. One
// process-wide log is shared by every slot; all calls take its lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ambrel::debug {

class DebugLog {
 public:
  // home gives the user's home folder (HOME); now gives the local time used
  // in the file name. Both are injectable for tests.
  DebugLog(std::function<std::string()> home, std::function<std::tm()> now);
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // The process's log, named after HOME and the local clock.
  static DebugLog& Process();

  void SetDebug(bool on);
  // Opens a new log file (closing any open one with its lines). A file that
  // cannot be created escapes as a Failure; the flag stays as it was.
  void StartLogging();
  void Flush();
  void FlushOpen();
  void Log(std::int64_t elapsed, std::int64_t line, std::int64_t statement,
           const std::string& kind, const std::string& message);
  std::string GetLogFilename() const;

  bool enabled() const;
  bool file_open() const;

 private:
  void FlushLocked(bool close);
  void StartLoggingLocked();

  std::function<std::string()> home_;
  std::function<std::tm()> now_;
  mutable std::mutex lock_;
  bool on_ = false;
  std::FILE* file_ = nullptr;
  std::vector<std::string> pending_;
};

// The process log's calls, as the interpreter uses them.
void SetDebug(bool on);
void StartLogging();
void Flush();
void FlushOpen();
void Log(std::int64_t elapsed, std::int64_t line, std::int64_t statement, const std::string& kind,
         const std::string& message);
std::string GetLogFilename();

}  // namespace ambrel::debug
