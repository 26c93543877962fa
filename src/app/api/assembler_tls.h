// The assembler service's HTTPS exchange inside this package, in three
// units: assembler_call.cpp dials and shakes hands, assembler_exchange.cpp
// posts the request and assembler_answer.cpp reads the answer over the TLS
// stream (each compiles the Beast operations it starts).
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <functional>

namespace ambrel::controlapi::tls {

using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using Request = boost::beast::http::request<boost::beast::http::string_body>;
using AnswerParser = boost::beast::http::response_parser<boost::beast::http::string_body>;

// Writes the request, then reads the answer into `parser`, on a stream
// whose handshake is done; `done` gets the first failure, or none once the
// answer is read. The stream's deadline bounds each step.
void AsyncExchange(Stream& stream, const Request& req, boost::beast::flat_buffer& buffer, AnswerParser& parser,
                   std::function<void(boost::beast::error_code)> done);

// Reads the answer into `parser`; `done` gets the failure or none.
void AsyncReadAnswer(Stream& stream, boost::beast::flat_buffer& buffer, AnswerParser& parser,
                     std::function<void(boost::beast::error_code)> done);

}  // namespace ambrel::controlapi::tls
