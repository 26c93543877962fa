#include "tethra/line_io.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "fmt/format.h"

namespace ambrel::tethra {

namespace {

// Searches for the delimiter from `from`; returns the position or npos.
std::size_t Find(const Bytes& buffer, std::string_view delimiter, std::size_t from) {
  if (delimiter.empty() || buffer.size() < delimiter.size()) return std::string::npos;
  auto it = std::search(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                        delimiter.begin(), delimiter.end());
  return it == buffer.end() ? std::string::npos
                            : static_cast<std::size_t>(it - buffer.begin());
}

LineResult Cut(Bytes& buffer, std::size_t at, std::size_t delimiterSize, std::size_t maxLine) {
  if (at > maxLine) return {std::nullopt, Error(fmt::Sprintf("line too long (%d bytes)", at))};
  Bytes line(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at + delimiterSize));
  return {std::move(line), Error()};
}

}  // namespace

LineResult ReadLineWithTimeout(Conn& conn, Duration, Bytes& buffer, std::string_view delimiter,
                               std::size_t maxLine) {
  if (auto at = Find(buffer, delimiter, 0); at != std::string::npos)
    return Cut(buffer, at, delimiter.size(), maxLine);
  std::uint8_t chunk[kReadChunk];
  IoResult r = conn.Read(chunk, kReadPoll);
  if (r.error && !r.TimedOut() && r.n == 0) return {std::nullopt, r.error};
  if (r.n > 0) {
    // Only the new bytes (and a delimiter straddling the old end) can
    // complete a line.
    std::size_t from = buffer.size() >= delimiter.size() ? buffer.size() - delimiter.size() + 1 : 0;
    buffer.insert(buffer.end(), chunk, chunk + r.n);
    if (auto at = Find(buffer, delimiter, from); at != std::string::npos)
      return Cut(buffer, at, delimiter.size(), maxLine);
    // The buffer may also hold the first bytes of a delimiter that ends a
    // line of exactly maxLine bytes.
    std::size_t partialEnd = delimiter.empty() ? 0 : delimiter.size() - 1;
    if (buffer.size() > maxLine + partialEnd)
      return {std::nullopt,
              Error(fmt::Sprintf("line too long (over %d bytes without an end)", maxLine))};
  }
  return {std::nullopt, Error()};
}

WriteResult WriteLineWithTimeout(Conn& conn, Duration timeout, int maxTries,
                                 std::span<const std::uint8_t> data) {
  std::size_t total = data.size();
  std::size_t done = 0;
  int failures = 0;
  Error last;
  while (failures < maxTries && done < total) {
    IoResult r = conn.Write(data.subspan(done), timeout);
    done += r.n;
    last = r.error;
    if (r.error) {
      LogLine(fmt::Sprintf("Failed to write, retrying with %d remaining bytes of %d: %s",
                           total - done, total, r.error.message()));
      ++failures;
    } else {
      failures = 0;
    }
  }
  if (done == total) return {Bytes(), last};
  return {Bytes(data.begin() + static_cast<std::ptrdiff_t>(done), data.end()),
          Error("Failed after max tries exceeded: " + last.message())};
}

void LogLine(std::string_view text) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ambrel::tethra
