// What the two halves of a GET share inside this package (fetch.cpp's
// whole answers, fetch_stream.cpp's streamed ones): the request sent, and
// a failure's text.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <string>

namespace ambrel::host::http::fetching {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The time past a step's own limit the I/O context runs to see it end.
constexpr std::chrono::milliseconds kGrace{100};

std::string Why(const beast::error_code& ec);

// Resolves, connects and sends the GET on `stream` within the limit.
beast::error_code Send(asio::io_context& io, beast::tcp_stream& stream, const std::string& host,
                       const std::string& port, const std::string& target, std::chrono::milliseconds limit);

}  // namespace ambrel::host::http::fetching
