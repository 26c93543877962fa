// The control API's cost on the loopback: one kept-alive connection asking
// health, a memory read and a setting over and over, each call timed, so
// p50 and p99 show beside the calls per second (one client, one core).
// Goals: p99 under 2 ms and 10,000 memory reads a second.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/api/api.h"
#include "app/api/api_test.h"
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
  api::FakeHost host;
  api::ControlOptions o;
  o.port = 0;
  auto server = api::StartControlServer(host, o);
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
BENCHMARK(BM_Health)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_MemoryRead)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_MemoryRead)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SettingsGet)->Iterations(1000)->UseRealTime();

}  // namespace
