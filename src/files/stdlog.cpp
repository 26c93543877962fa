/*
 * Builds stamp, text and newline as one string and writes it with a single `fwrite`, so lines from
 * several threads don't mix.
 */
#include "files/stdlog.h"

#include <cstdio>
#include <ctime>

namespace ambrel::files {

void LogLine(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::string line = std::string(stamp) + " " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ambrel::files
