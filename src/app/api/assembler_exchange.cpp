// The assembler service's request over the TLS stream; its answer is read
// by assembler_answer.cpp.
#include "app/api/assembler_tls.h"

#include <boost/beast/http/write.hpp>

namespace ambrel::controlapi::tls {

void AsyncExchange(Stream& stream, const Request& req, boost::beast::flat_buffer& buffer, AnswerParser& parser,
                   std::function<void(boost::beast::error_code)> done) {
  namespace http = boost::beast::http;
  http::async_write(stream, req,
                    [&stream, &buffer, &parser, done = std::move(done)](boost::beast::error_code ec, std::size_t) mutable {
                      if (ec) return done(ec);
                      AsyncReadAnswer(stream, buffer, parser, std::move(done));
                    });
}

}  // namespace ambrel::controlapi::tls
