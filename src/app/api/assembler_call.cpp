// The HTTPS exchange with the remote assembler service: dialling, the
// certificate checked and the handshake; the request and its answer are
// assembler_exchange.cpp's.
#include "app/api/assembler.h"
#include "app/api/assembler_tls.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>

#include "fmt/format.h"

namespace ambrel::controlapi {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;

constexpr std::chrono::seconds kTimeLimit{30};
// Applies to the body; a larger one ends the read with an error, which is returned to the caller.
constexpr std::size_t kAnswerLimit = 1024 * 1024;
constexpr int kDefaultServicePort = 6502;

}  // namespace

// Blocks the calling thread until the exchange ends or time runs out. The HTTP status is not
// examined: the body is returned whatever it is.
Result<std::string> CallAssemblerService(const std::string& service, const std::string& json) {
  if (service.empty()) return Error("no assembler service set");
  std::string host = service;
  std::string port = std::to_string(kDefaultServicePort);
  // Splits at the last colon: "host:8080" gives "host" and "8080", while plain "host" keeps port
  // 6502.
  if (const auto colon = service.rfind(':'); colon != std::string::npos && service.find(']') == std::string::npos) {
    host = service.substr(0, colon);
    port = service.substr(colon + 1);
  }
  try {
    asio::io_context io;
    ssl::context ctx(ssl::context::tls_client);
    ctx.set_default_verify_paths();
    // Without this, an OpenSSL client goes on with the handshake even when the certificate fails
    // verification.
    ctx.set_verify_mode(ssl::verify_peer);
    tls::Stream stream(io, ctx);
    // A valid chain alone proves only that some known authority signed it; this ties the
    // certificate to the host dialled.
    stream.set_verify_callback(ssl::host_name_verification(host));
    // Sends the name in the handshake, so a server with several hosts on one address can pick the
    // matching certificate. It must be set before the handshake starts.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
      return Error(fmt::Sprintf("cannot name the host %s", host));
    http::request<http::string_body> req{http::verb::post, "/api/v1/asm/multifile", 11};
    req.set(http::field::host, host);
    req.set(http::field::content_type, "application/json");
    req.body() = json;
    // Derives Content-Length from the body, so it has to follow the body's assignment.
    req.prepare_payload();
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kAnswerLimit);
    // Asynchronous steps, so the stream's deadline bounds each of them
    // (a blocking read would wait for as long as the service keeps quiet).
    beast::error_code failure;
    // Stays false with `failure` unset when time runs out before any step reports, which is how
    // that case is told apart below.
    bool answered = false;
    const auto fail = [&](beast::error_code ec) { failure = ec; };
    auto& tcp = beast::get_lowest_layer(stream);
    asio::ip::tcp::resolver resolver(io);
    // The nested handlers refer to this function's locals. They run only inside `run_for` below,
    // on this thread, while those locals are alive.
    resolver.async_resolve(host, port, [&](beast::error_code ec, const asio::ip::tcp::resolver::results_type& to) {
      if (ec) return fail(ec);
      // Set once and not renewed, so connecting, handshake, request and answer share the 30 s.
      // Name resolution comes earlier and is bounded only by `run_for`.
      tcp.expires_after(kTimeLimit);
      tcp.async_connect(to, [&](beast::error_code ec, const asio::ip::tcp::endpoint&) {
        if (ec) return fail(ec);
        stream.async_handshake(ssl::stream_base::client, [&](beast::error_code ec) {
          if (ec) return fail(ec);
          tls::AsyncExchange(stream, req, buffer, parser, [&](beast::error_code ec) {
            if (ec) return fail(ec);
            answered = true;
          });
        });
      });
    });
    // The extra second lets the stream's deadline report first if resolving was quick: after 0.5 s
    // it fires at 30.5 s. After 3 s it would fire at 33 s, so the loop ends first, at 31 s.
    io.run_for(kTimeLimit + std::chrono::seconds(1));
    if (failure) return Error(failure.message());
    if (!answered) return Error("the assembler service did not answer within 30 s");
    return parser.release().body();
  } catch (const beast::system_error& e) {
    return Error(e.code().message());
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

}  // namespace ambrel::controlapi
