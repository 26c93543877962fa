// The read-only diagnostics page of `-pprof`: the process's threads, the
// frame-time histogram, the frame loop's skip count and lag, served as
// plain text over HTTP on 127.0.0.1:6060 only. A request must name this
// server in its Host header (127.0.0.1:6060 or localhost:6060), so a web
// page cannot reach it through a rebound name; only GET and HEAD are
// answered and nothing can be changed through it.
//
// Threads: the server runs on a thread of its own; the source callback is
// called there and must only read relaxed values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "utils/error.h"

namespace ambrel::host {

// Frame-time buckets: below 4, 8, 16, 33, 50, 100, 250 ms, and the rest.
inline constexpr std::array<int, 7> kFrameBucketsMs = {4, 8, 16, 33, 50, 100, 250};

struct DiagnosticsFrame {
  int Frames = 0, Lag = 0, SkipCount = 0;
  std::int64_t LastFrameNs = 0;
  std::array<int, 8> Histogram{};
};

using DiagnosticsSource = std::function<DiagnosticsFrame()>;

// The page's text for a snapshot and a thread count.
std::string DiagnosticsPage(const DiagnosticsFrame& frame, int threads);

// What a request gets: status code and body.
struct DiagnosticsReply {
  int Status = 200;
  std::string Body;
};
DiagnosticsReply AnswerDiagnostics(const std::string& method, const std::string& target,
                                   const std::string& hostHeader, const DiagnosticsSource& source,
                                   int port);

// Installs what the page shows (the window, once it exists).
void SetDiagnosticsSource(DiagnosticsSource source);
// Starts serving on 127.0.0.1:port (once per process; later calls do
// nothing). A port that cannot be bound is reported on the console.
Error StartDiagnostics(int port = 6060);

}  // namespace ambrel::host
