/*
 * Turns a fatal error into one text, shows it, stores it and ends the process. GracefulErrorReport
 * gathers the facts, lets ComposeReport lay them out, then prints before it touches the disk, so a
 * log that cannot be written still leaves the printed copy. Output goes straight to file
 * descriptors, past the buffers of the standard streams.
 */
#include "errorreport/errorreport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "errorreport/buildinfo.h"
#include "files/files.h"
#include "fmt/format.h"

namespace ambrel::errorreport {

namespace {

// One write may take only part of the text, so the loop goes on from the first unwritten byte. An
// error ends it without telling the caller.
void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string NowText() {
  std::time_t t = std::time(nullptr);
  char buf[64];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
  return buf;
}

}  // namespace

std::string ComposeReport(const ReportFacts& f) {
  std::string s = fmt::Sprintf("\nERROR\n\n%v\n\nThe reported error is: \n\n\t%v\n\n", f.Context,
                               f.Error);
  s += "Please report this issue, including this message, to the Ambrel maintainers "
       "(see README.md for where).\n\n";
  // The first Version row is the system's and the second the build number. GetOSVersion ends its
  // text with a newline, so an empty line follows the first.
  s += fmt::Sprintf(
      "Architecture: %v\nOS:           %v\nVersion:      %v\nCores:        %-d\nVersion:      "
      "%v\nHash:         %v\nDate:         %v\nError time:   %v\n\nSource:       %s\n\nWe will "
      "endeavour to investigate and resolve the issue.\n\n",
      ArchName(), OSName(), f.OSVersion, f.Cores, BuildNumber(), GitRevision(), BuildDate(), f.Time,
      f.Source);
  s += "-- the Ambrel developers\n\n";
  s += "This message has also been written to 'error.log'.\n\n(Press ENTER to close this window)\n\t\t\t";
  return s;
}

Error WriteErrorLog(const std::string& folder, const std::string& text) {
  std::error_code ec;
  // The result in ec is not looked at: if the folder is missing, the open below fails and reports
  // it.
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/error.log";
  // O_NOFOLLOW makes the open fail when error.log is a symbolic link. The mode counts only when
  // the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error("cannot write " + path);
  // An older log may have been made with wider rights.
  ::fchmod(fd, 0600);
  WriteAll(fd, text);
  ::close(fd);
  return {};
}

void GracefulErrorReport(const std::string& context, const ambrel::Error& err,
                         SourceLocation caller) {
  ReportFacts f;
  f.Context = context;
  f.Error = err.String();
  f.OSVersion = GetOSVersion();
  f.Cores = static_cast<int>(std::thread::hardware_concurrency());
  f.Time = NowText();
  f.Source = fmt::Sprintf("%s:%d", caller.file_name(), static_cast<int>(caller.line()));
  const std::string report = ComposeReport(f);
  WriteAll(StdoutIsProtocol.load() ? STDERR_FILENO : STDOUT_FILENO, report + "\n");
  WriteErrorLog(files::UserDataFolder() + "/logs", report);
  if (::isatty(STDIN_FILENO)) {
    std::string line;
    std::getline(std::cin, line);
  }
  // _Exit runs no static destructors or exit handlers and need not flush streams; the report is
  // already out through write.
  std::_Exit(1);
}

std::string GetOSVersion() {
  struct utsname u {};
  if (::uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release + "\n";
}

// Takes at most 64 frames. backtrace_symbols returns one allocated block, or null when memory is
// short; then each frame becomes a "?" line. The cut to limit may fall inside a line.
std::string StackTrace(std::size_t limit) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += names != nullptr ? names[i] : "?";
    out += "\n";
  }
  std::free(names);
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace ambrel::errorreport
