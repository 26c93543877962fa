// The legacy area's read path: two HTTP GETs to the service host's legacy
// port, metadata then content, each with a time limit and a body cap. Each
// path element is percent-encoded, so a name never changes the request.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/client.h"
#include "filerecord/codec.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::api {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

std::string Escape(std::string_view element) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : element) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<std::string> Get(const std::string& host, const std::string& port, const std::string& target,
                        Duration limit, std::size_t cap) {
  try {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.expires_after(limit);
    beast::error_code failure;
    std::string body;
    unsigned status = 0;
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host);
    req.set(http::field::connection, "close");
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(cap);
    resolver.async_resolve(host, port, [&](beast::error_code ec, const asio::ip::tcp::resolver::results_type& to) {
      if (ec) return void(failure = ec);
      stream.async_connect(to, [&](beast::error_code ec, const asio::ip::tcp::endpoint&) {
        if (ec) return void(failure = ec);
        http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
          if (ec) return void(failure = ec);
          http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
            if (ec) return void(failure = ec);
            status = parser.get().result_int();
            body = parser.get().body();
          });
        });
      });
    });
    io.run_for(limit + std::chrono::milliseconds(100));
    if (failure) return Error(failure == beast::error::timeout ? "timeout" : failure.message());
    if (status == 0) return Error("timeout");
    if (status < 200 || status > 299) return Error("Bad status");
    if (body.size() > cap) return Error("body too large");
    return body;
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}
}  // namespace

FileAnswer Client::FetchLegacyFile(const std::string& folder, const std::string& name) {
  std::string path = utils::Trim(folder + "/" + name, "/");
  std::string escaped;
  for (const auto& element : utils::Split(path, '/')) {
    if (!escaped.empty() || path.starts_with("/")) escaped += "/";
    escaped += Escape(element);
  }
  const auto s = service_.Settings();
  const auto& lim = service_.limits();
  fmt::Println("legacy read " + escaped);
  FileRecord rec;
  auto meta = Get(hostname_, s.legacyPort, "/meta/legacy/" + escaped, lim.http, lim.httpBody);
  if (!meta.ok()) return {rec, meta.error()};
  if (Error e = filerecord::FromJSON(*meta, rec)) return {rec, e};
  auto content = Get(hostname_, s.legacyPort, "/files/legacy/" + escaped, lim.http, lim.httpBody);
  if (!content.ok()) return {rec, content.error()};
  rec.Content.assign(content->begin(), content->end());
  return {std::move(rec), Error()};
}

}  // namespace ambrel::api
