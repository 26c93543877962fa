// The MCP server's cost: `read_memory` round trips over the stdio transport
// and over streamable HTTP on the loopback (one client writing a request and
// waiting for its answer on a kept connection, each call timed,
// so p50 and p99 show beside the calls per second on one core), and a
// full hi-res `get_current_graphics_data` (280 x 192 pixels written as
// pretty-printed JSON, one line per pixel). Goals: p99 under 2 ms, 5,000
// calls a second over stdio, the full hi-res answer within 100 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "app/mcp/http.h"
#include "app/mcp/mcp_test.h"
#include "app/mcp/stdio.h"
#include "host/http/client_test.h"

namespace {

using namespace ambrel;

// Sorts the samples in place, so the caller's call order is lost. With 200 samples the median is
// read at index 100 and p99 at index 198. With no samples it adds no counters at all.
void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  // A rate counter is divided by the run's measured time, which is real time for both callers
  // because they register with UseRealTime.
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(us.size()), benchmark::Counter::kIsRate);
}

// Two pipes stand in for the server's stdin and stdout: requests go in through `in`, answers come
// back through `out`. The server runs on its own thread while this one plays the client, with one
// call in flight at a time.
void BM_ReadMemoryOverStdio(benchmark::State& state) {
  mcp::FakeHost host;
  host.memory[768] = 169;
  const mcp::Server server = mcp::NewServer(host);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    state.SkipWithError("no pipes");
    return;
  }
  std::thread serve([&] {
    mcp::ServeStdio(server, in[0], out[1]);
    // Closing the write end when serving stops gives a client still waiting in read an end of file
    // instead of a block without end.
    close(out[1]);
  });
  const std::string request =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"read_memory\",\"arguments\":{\"address\":768}}}\n";
  std::vector<double> us;
  std::string answer;
  char buf[4096];
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
    answer.clear();
    // A read may return only part of an answer, so pieces are joined until the last byte is a
    // newline. Since no second request is sent before that, nothing of a later answer can be mixed
    // in.
    while (answer.empty() || answer.back() != '\n') {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  // This must come before the join: the end of input is what tells the serving thread to finish.
  // The two ends that thread uses are closed by it or after it has gone.
  close(in[1]);
  serve.join();
  close(in[0]);
  close(out[0]);
  // The last answer is checked outside the timed loop. Address 768 is $0300 and the 169 stored
  // there is $A9, so a server that answers quickly but wrongly is reported as an error.
  if (answer.find("Memory at $0300: $A9 (169)") == std::string::npos) state.SkipWithError(answer.c_str());
  Percentiles(state, us);
  state.counters["goal_p99_us"] = 2000;
  state.counters["goal_calls_per_s"] = 5000;
}
BENCHMARK(BM_ReadMemoryOverStdio)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One request and its whole answer on the kept connection; false on a
// broken connection.
bool Exchange(int fd, const std::string& request, std::string& buffer) {
  // MSG_NOSIGNAL makes a closed peer show up as a failed send rather than a SIGPIPE that would end
  // the process.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  buffer.clear();
  char chunk[4096];
  for (;;) {
    const auto head = buffer.find("\r\n\r\n");
    if (head != std::string::npos) {
      const auto at = buffer.find("Content-Length: ");
      // The 16 skips "Content-Length: " itself, and stoul stops at the CR after the digits. An
      // answer without that header counts as having no body.
      const std::size_t length = at != std::string::npos ? std::stoul(buffer.substr(at + 16)) : 0;
      // The 4 is the blank line's CR LF CR LF. With the head ending at 120 and a length of 85, the
      // answer is whole at 209 bytes.
      if (buffer.size() >= head + 4 + length) return true;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Post(const std::string& body, const std::string& session) {
  std::string r = "POST /mcp/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Accept: application/json, text/event-stream\r\n";
  // The initialize request goes without a session, as the id is only learnt from its answer.
  if (!session.empty()) r += "Mcp-Session-Id: " + session + "\r\n";
  return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void BM_ReadMemoryOverStreamableHTTP(benchmark::State& state) {
  mcp::FakeHost host;
  host.memory[768] = 169;
  const mcp::Server server = mcp::NewServer(host);
  auto web = mcp::StartStreamableHTTP(server, "", 0);
  if (!web) {
    state.SkipWithError(web.error().message().c_str());
    return;
  }
  const int fd = http::testing::Connect((*web)->Port());
  std::string answer;
  // The session is opened on the same connection before timing starts, so the samples hold only
  // tool calls.
  if (!Exchange(fd, Post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})", ""), answer)) {
    state.SkipWithError("no answer to initialize");
    return;
  }
  const auto at = answer.find("Mcp-Session-Id: ");
  const std::string session = at == std::string::npos ? "" : answer.substr(at + 16, 32);
  const std::string request =
      Post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"read_memory","arguments":{"address":768}}})", session);
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!Exchange(fd, request, answer)) break;
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  close(fd);
  if (answer.find("Memory at $0300: $A9 (169)") == std::string::npos) state.SkipWithError(answer.c_str());
  Percentiles(state, us);
}
BENCHMARK(BM_ReadMemoryOverStreamableHTTP)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FullHiresGraphicsData(benchmark::State& state) {
  mcp::FakeHost host;
  host.videoMode = "HGR1";
  // Values run from 0 to 7 and differ between neighbours: (0,0) gives 0, (1,0) gives 7 and (0,1)
  // gives 1.
  host.pixel = [](int x, int y) { return (x * 7 + y) % 8; };
  const mcp::Server server = mcp::NewServer(host);
  const std::string request =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"get_current_graphics_data\"}}";
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The server is called directly, so no transport is part of this figure.
    auto answer = server.Handle(request);
    bytes = answer ? answer->size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullHiresGraphicsData)->Unit(benchmark::kMillisecond);

}  // namespace
