#include "host/httppage.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>

namespace ambrel::host {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::asio::ip::tcp;

// Headers of a request (there is no body to a page request).
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

struct Page : std::enable_shared_from_this<Page> {
  Page(tcp::socket s, std::shared_ptr<const PageAnswer> a) : stream(std::move(s)), answer(std::move(a)) {
    parser.header_limit(kHeaderLimit);
    parser.body_limit(0);
  }

  void Start() {
    stream.expires_after(kPageRequestDeadline);
    http::async_read(stream, buffer, parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;  // the deadline passed, the request was bad or the peer left
      self->Answer();
    });
  }

  void Answer() {
    const auto& req = parser.get();
    const PageReply r = (*answer)({std::string(req.method_string()), std::string(req.target()),
                                   std::string(req[http::field::host])});
    res = {static_cast<http::status>(r.status), req.version()};
    res.set(http::field::content_type, r.contentType);
    if (r.noStore) res.set(http::field::cache_control, "no-store");
    res.keep_alive(false);
    res.content_length(r.body.size());
    if (req.method() != http::verb::head) res.body() = r.body;
    stream.expires_after(kPageRequestDeadline);
    http::async_write(stream, res, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  beast::tcp_stream stream;
  std::shared_ptr<const PageAnswer> answer;
  beast::flat_buffer buffer{kHeaderLimit * 2};
  http::request_parser<http::empty_body> parser;
  http::response<http::string_body> res;
};

void Accept(tcp::acceptor& acceptor, std::shared_ptr<const PageAnswer> answer) {
  acceptor.async_accept([&acceptor, answer](beast::error_code ec, tcp::socket s) {
    if (ec == boost::asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Most often no descriptor is left: try again shortly, not at once.
      auto later = std::make_shared<boost::asio::steady_timer>(acceptor.get_executor(), kAcceptRetry);
      later->async_wait([&acceptor, answer, later](beast::error_code) { Accept(acceptor, answer); });
      return;
    }
    std::make_shared<Page>(std::move(s), answer)->Start();
    Accept(acceptor, answer);
  });
}

}  // namespace

void ServePages(tcp::acceptor& acceptor, PageAnswer answer) {
  Accept(acceptor, std::make_shared<const PageAnswer>(std::move(answer)));
}

}  // namespace ambrel::host
