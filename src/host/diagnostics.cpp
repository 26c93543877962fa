#include "host/diagnostics.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <dirent.h>

#include <memory>
#include <mutex>
#include <thread>

#include "host/httppage.h"

namespace ambrel::host {

namespace asio = boost::asio;

namespace {

std::mutex sourceMu;
DiagnosticsSource currentSource;

int ThreadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

DiagnosticsFrame Snapshot() {
  std::lock_guard<std::mutex> l(sourceMu);
  return currentSource ? currentSource() : DiagnosticsFrame{};
}

}  // namespace

std::string DiagnosticsPage(const DiagnosticsFrame& f, int threads) {
  std::string s;
  s += "threads " + std::to_string(threads) + "\n";
  s += "frames " + std::to_string(f.Frames) + "\n";
  s += "skip " + std::to_string(f.SkipCount) + "\n";
  s += "lag " + std::to_string(f.Lag) + "\n";
  s += "last_frame_ns " + std::to_string(f.LastFrameNs) + "\n";
  for (std::size_t i = 0; i < f.Histogram.size(); ++i) {
    std::string bucket = i < kFrameBucketsMs.size() ? "<" + std::to_string(kFrameBucketsMs[i]) + "ms"
                                                    : ">=" + std::to_string(kFrameBucketsMs.back()) + "ms";
    s += "frame_time " + bucket + " " + std::to_string(f.Histogram[i]) + "\n";
  }
  return s;
}

DiagnosticsReply AnswerDiagnostics(const std::string& method, const std::string& target,
                                   const std::string& hostHeader, const DiagnosticsSource& source,
                                   int port) {
  const std::string p = ":" + std::to_string(port);
  if (hostHeader != "127.0.0.1" + p && hostHeader != "localhost" + p)
    return {421, "this server answers only to 127.0.0.1" + p + "\n"};
  if (method != "GET" && method != "HEAD") return {405, "read-only\n"};
  if (target != "/" && target != "/debug/pprof/" && target != "/debug/pprof")
    return {404, "not found\n"};
  return {200, DiagnosticsPage(source ? source() : DiagnosticsFrame{}, ThreadCount())};
}

void SetDiagnosticsSource(DiagnosticsSource source) {
  std::lock_guard<std::mutex> l(sourceMu);
  currentSource = std::move(source);
}

Error StartDiagnostics(int port) {
  static std::once_flag once;
  static Error result;
  std::call_once(once, [port] {
    auto io = std::make_shared<asio::io_context>();
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(*io);
    boost::system::error_code ec;
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    acceptor->open(ep.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(ep, ec);
    if (!ec) acceptor->listen(8, ec);
    if (ec) {
      result = Error("diagnostics: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
      return;
    }
    ServePages(*acceptor, [port](const PageRequest& req) {
      const DiagnosticsReply r = AnswerDiagnostics(req.method, req.target, req.host, [] { return Snapshot(); }, port);
      return PageReply{r.Status, "text/plain; charset=utf-8", r.Body, true};
    }, http::HostRuleFor("127.0.0.1"));
    std::thread([io, acceptor] { io->run(); }).detach();
  });
  return result;
}

}  // namespace ambrel::host
