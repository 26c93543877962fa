// The control API's cost on the loopback: one kept-alive connection asking
// health, a memory read and a setting over and over, each call timed, so
// p50 and p99 show beside the calls per second (one client, one core).
// Goals: p99 under 2 ms and 10,000 memory reads a second. The window
// capture behind "window/screen": a request waits for the next frame of a
// 60 Hz render loop, which reads the 1024 x 576 picture back and encodes
// it; goal: within two frames (33 ms).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/api/api.h"
#include "app/api/api_test.h"
#include "app/screenshot/screenshot.h"
#include "video/gl_recording.h"
#include "host/http/client_test.h"

namespace {

using namespace ambrel;

// One request and its whole answer on the kept connection; false on a
// broken connection.
bool Exchange(int fd, const std::string& request, std::string& buffer) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  buffer.clear();
  char chunk[4096];
  for (;;) {
    const auto head = buffer.find("\r\n\r\n");
    if (head != std::string::npos) {
      const auto at = buffer.find("Content-Length: ");
      const std::size_t length = at != std::string::npos ? std::stoul(buffer.substr(at + 16)) : 0;
      if (buffer.size() >= head + 4 + length) return true;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void Calls(benchmark::State& state, const std::string& method, const std::string& path, const std::string& body) {
  controlapi::FakeHost host;
  controlapi::ControlOptions o;
  o.port = 0;
  auto server = controlapi::StartControlServer(host, o);
  if (!server) {
    state.SkipWithError(server.error().message().c_str());
    return;
  }
  const int fd = http::testing::Connect((*server)->Port());
  std::string request = method + " /api/control/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!body.empty()) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  std::string buffer;
  std::vector<double> us;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    if (!Exchange(fd, request, buffer)) {
      state.SkipWithError("the connection broke");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
  }
  ::close(fd);
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.SetItemsProcessed(static_cast<std::int64_t>(us.size()));
}

void BM_Health(benchmark::State& state) { Calls(state, "GET", "health", ""); }
void BM_MemoryRead(benchmark::State& state) { Calls(state, "GET", "memory/read/768", ""); }
void BM_SettingsGet(benchmark::State& state) {
  Calls(state, "POST", "settings/get", R"({"path":"video/init.video.hgrmode"})");
}
// A text screen's picture in the recording GL's frame buffer (rows of
// glyph-like cells on black), as the window shows at the prompt.
void FillScreen(video::RecordingGL& gl) {
  gl.fbWidth = 1024;
  gl.fbHeight = 576;
  gl.framebuffer.assign(1024 * 576 * 4, 0);
  for (int y = 0; y < 576; ++y) {
    for (int x = 0; x < 1024; ++x) {
      std::uint8_t* p = &gl.framebuffer[(static_cast<std::size_t>(y) * 1024 + x) * 4];
      const bool lit = y < 24 * 20 && (x / 3 + y / 3) % 4 == 0 && (x / 21) % 3 != 2;
      p[0] = p[1] = p[2] = lit ? 220 : 0;
      p[3] = 255;
    }
  }
}

void BM_WindowCapture(benchmark::State& state) {
  screenshot::ScreenshotRequests requests;
  video::RecordingGL gl;
  FillScreen(gl);
  std::atomic<bool> stop{false};
  std::thread render([&] {
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      requests.Serve([&] {
        gl.Clear();
        return Result<screenshot::Bytes>(screenshot::ScreenShotPNGBytes(gl, 0, 0, 1024, 576));
      });
    }
  });
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    auto png = requests.Take(std::chrono::seconds(5));
    if (!png.ok() || png->empty()) {
      state.SkipWithError("no picture");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  stop = true;
  render.join();
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["p99_frames"] = ms[ms.size() * 99 / 100] / 16.667;
}

BENCHMARK(BM_Health)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_MemoryRead)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_MemoryRead)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SettingsGet)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_WindowCapture)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
