// A whole GET answered at once; a streamed one is fetch_stream.cpp's.
#include "host/http/fetch.h"
#include "host/http/fetching.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace ambrel::host::http {

namespace fetching {

namespace bhttp = boost::beast::http;

std::string Why(const beast::error_code& ec) { return ec == beast::error::timeout ? "timeout" : ec.message(); }

beast::error_code Send(asio::io_context& io, beast::tcp_stream& stream, const std::string& host,
                       const std::string& port, const std::string& target, std::chrono::milliseconds limit) {
  asio::ip::tcp::resolver resolver(io);
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, target, 11};
  req.set(bhttp::field::host, host);
  req.set(bhttp::field::connection, "close");
  beast::error_code failure = beast::error::timeout;
  stream.expires_after(limit);
  resolver.async_resolve(host, port, [&](beast::error_code ec, const asio::ip::tcp::resolver::results_type& to) {
    if (ec) return void(failure = ec);
    stream.async_connect(to, [&](beast::error_code ec, const asio::ip::tcp::endpoint&) {
      if (ec) return void(failure = ec);
      bhttp::async_write(stream, req, [&](beast::error_code ec, std::size_t) { failure = ec; });
    });
  });
  io.run_for(limit + kGrace);
  io.restart();
  return failure;
}

}  // namespace fetching

using namespace fetching;

Result<Fetched> Fetch(const std::string& host, const std::string& port, const std::string& target,
                      std::chrono::milliseconds limit, std::size_t cap) {
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    const auto start = std::chrono::steady_clock::now();
    if (auto ec = Send(io, stream, host, port, target, limit)) return Error(Why(ec));
    auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (left <= std::chrono::milliseconds(0)) return Error("timeout");
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(cap);
    beast::error_code failure = beast::error::timeout;
    stream.expires_after(left);
    bhttp::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) { failure = ec; });
    io.run_for(left + kGrace);
    if (failure == bhttp::error::body_limit) return Error("body too large");
    if (failure) return Error(Why(failure));
    // The parser's cap holds for bodies of a declared length; one read to
    // the connection's end is measured here as well.
    if (parser.get().body().size() > cap) return Error("body too large");
    return Fetched{parser.get().result_int(), std::move(parser.get().body())};
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

}  // namespace ambrel::host::http
