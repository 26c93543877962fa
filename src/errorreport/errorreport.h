// The fatal-error report of last resort: a part that cannot go on (a port
// it must own, the host's audio) prints what happened, with the platform,
// the build and the caller's position, writes it to error.log in the
// user's logs folder and ends the process with status 1. The report waits
// for Enter first only when standard input is a terminal: when another
// program drives us through standard input and output, nothing waits and
// standard output stays the protocol's (the report then goes to standard
// error).
//
// Also the current thread's stack trace and the host's system text, which
// the crash logs and crash reports share.
#pragma once

#include <cstddef>
#include <string>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "core/settings/relaxed.h"
#include "utils/error.h"

namespace ambrel::errorreport {

// Set by the start-up when standard output carries a protocol (the MCP
// server on stdio): reports and the version answer go to standard error.
inline settings::Relaxed<bool> StdoutIsProtocol{false};

// The caller's position in the source. clang 14 with this standard library
// has no std::source_location (it lacks the builtin it needs), but both
// compilers know the older builtins, which give the same facts.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    SourceLocation l;
    l.file_ = file;
    l.line_ = line;
    return l;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

struct ReportFacts {
  std::string Context, Error, OSVersion, Time, Source;
  int Cores = 0;
};

// The report's text.
std::string ComposeReport(const ReportFacts& facts);

// Writes text into folder/error.log (replacing an older one), readable by
// the user only. A folder that cannot be made or written is reported back.
Error WriteErrorLog(const std::string& folder, const std::string& text);

// Never returns: the process ends with status 1.
[[noreturn]] void GracefulErrorReport(
    const std::string& context, const ambrel::Error& err,
    SourceLocation caller = SourceLocation::current());

// The host's system name and release ("Linux 6.1.0-13-amd64\n"; empty when
// uname cannot run).
std::string GetOSVersion();

// The calling thread's stack, one frame a line, cut to at most limit bytes.
std::string StackTrace(std::size_t limit);

}  // namespace ambrel::errorreport
