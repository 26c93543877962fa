#include "host/diagnostics.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <dirent.h>

#include <memory>
#include <mutex>
#include <thread>

namespace ambrel::host {

namespace asio = boost::asio;
namespace http = boost::beast::http;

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

void Serve(asio::ip::tcp::acceptor& acceptor, int port) {
  for (;;) {
    asio::ip::tcp::socket socket(acceptor.get_executor());
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) continue;
    boost::beast::flat_buffer buffer(16 * 1024);
    http::request_parser<http::empty_body> parser;
    parser.header_limit(8 * 1024);
    http::read(socket, buffer, parser, ec);
    if (ec) continue;
    auto& req = parser.get();
    DiagnosticsReply r = AnswerDiagnostics(
        std::string(req.method_string()), std::string(req.target()),
        std::string(req[http::field::host]), [](){ return Snapshot(); }, port);
    http::response<http::string_body> res{static_cast<http::status>(r.Status), req.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(false);
    res.body() = req.method() == http::verb::head ? std::string() : r.Body;
    res.content_length(r.Body.size());
    http::write(socket, res, ec);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }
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
    std::thread([io, acceptor, port] { Serve(*acceptor, port); }).detach();
  });
  return result;
}

}  // namespace ambrel::host
