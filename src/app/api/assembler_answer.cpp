// The assembler service's answer read over the TLS stream.
#include "app/api/assembler_tls.h"

#include <boost/beast/http/read.hpp>

namespace ambrel::controlapi::tls {

void AsyncReadAnswer(Stream& stream, boost::beast::flat_buffer& buffer, AnswerParser& parser,
                     std::function<void(boost::beast::error_code)> done) {
  boost::beast::http::async_read(stream, buffer, parser,
                                 [done = std::move(done)](boost::beast::error_code ec, std::size_t) { done(ec); });
}

}  // namespace ambrel::controlapi::tls
