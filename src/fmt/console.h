// The program's own console output. Everything the program prints for the
// user's console goes through these routines, which write to standard output
// only while verbose output is on (the command line's `verbose` flag):
// without it the program is silent. Each call is a single write, so lines
// from different tasks do not interleave.
#pragma once

#include <string>
#include <string_view>

#include "fmt/format.h"

namespace ambrel::fmt {

// Verbose output, off unless the start-up turns it on. Safe to read from any
// thread.
bool ConsoleVerbose();
void SetConsoleVerbose(bool on);

// Writes text to standard output in one write when verbose output is on.
void WriteConsole(std::string_view text);

template <class... A>
void Printf(std::string_view format, const A&... args) {
  if (ConsoleVerbose()) WriteConsole(Sprintf(format, args...));
}

// The same as Printf; kept as its own name for the callers that use it.
template <class... A>
void RPrintf(std::string_view format, const A&... args) {
  if (ConsoleVerbose()) WriteConsole(Sprintf(format, args...));
}

template <class... A>
void Println(const A&... args) {
  if (ConsoleVerbose()) WriteConsole(Sprint(args...) + "\n");
}

}  // namespace ambrel::fmt
