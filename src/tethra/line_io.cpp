#include "tethra/line_io.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "fmt/format.h"

namespace ambrel::tethra {

namespace {

LineResult FromNext(Result<std::optional<Bytes>> next) {
  if (!next.ok()) return {std::nullopt, next.error()};
  return {std::move(*next), Error()};
}

}  // namespace

LineResult ReadLineWithTimeout(Conn& conn, Duration, LineBuffer& buffer) {
  if (auto r = FromNext(buffer.Next()); r.line || r.error) return r;
  std::uint8_t chunk[kReadChunk];
  IoResult r = conn.Read(chunk, kReadPoll);
  if (r.error && !r.TimedOut() && r.n == 0) return {std::nullopt, r.error};
  if (r.n == 0) return {std::nullopt, Error()};
  buffer.Append(std::span<const std::uint8_t>(chunk, r.n));
  return FromNext(buffer.Next());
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
