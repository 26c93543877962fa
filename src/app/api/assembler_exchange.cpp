// The assembler service's request and answer over the TLS stream.
#include "app/api/assembler_tls.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace ambrel::api::tls {

void AsyncExchange(Stream& stream, const Request& req, boost::beast::flat_buffer& buffer, AnswerParser& parser,
                   std::function<void(boost::beast::error_code)> done) {
  namespace http = boost::beast::http;
  http::async_write(stream, req,
                    [&stream, &buffer, &parser, done = std::move(done)](boost::beast::error_code ec, std::size_t) {
                      if (ec) return done(ec);
                      http::async_read(stream, buffer, parser,
                                       [done](boost::beast::error_code ec, std::size_t) { done(ec); });
                    });
}

}  // namespace ambrel::api::tls
