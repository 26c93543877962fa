#include "app/api/assembler.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "filerecord/codec.h"
#include "fmt/format.h"

namespace ambrel::api {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;

constexpr std::chrono::seconds kTimeLimit{30};
constexpr std::size_t kAnswerLimit = 1024 * 1024;
constexpr int kDefaultServicePort = 6502;

// A line feed, main = "main.s", a line feed and a tab.
constexpr char kMakefile[] = "\nmain = \"main.s\"\n\t";

std::string B64(const std::string& s) {
  return filerecord::Base64(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace

std::string AssemblerRequestJSON(const std::string& source) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& [name, data] : {std::pair<std::string, std::string>{"main.s", source},
                                   std::pair<std::string, std::string>{"makefile", kMakefile}}) {
    nlohmann::ordered_json f;
    f["name"] = name;
    f["data"] = B64(data);
    f["binary"] = false;
    files.push_back(std::move(f));
  }
  nlohmann::ordered_json req;
  req["files"] = std::move(files);
  return req.dump();
}

Result<std::string> CallAssemblerService(const std::string& service, const std::string& json) {
  if (service.empty()) return Error("no assembler service set");
  std::string host = service;
  std::string port = std::to_string(kDefaultServicePort);
  if (const auto colon = service.rfind(':'); colon != std::string::npos && service.find(']') == std::string::npos) {
    host = service.substr(0, colon);
    port = service.substr(colon + 1);
  }
  try {
    asio::io_context io;
    ssl::context ctx(ssl::context::tls_client);
    ctx.set_default_verify_paths();
    ctx.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
    stream.set_verify_callback(ssl::host_name_verification(host));
    if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
      return Error(fmt::Sprintf("cannot name the host %s", host));
    http::request<http::string_body> req{http::verb::post, "/api/v1/asm/multifile", 11};
    req.set(http::field::host, host);
    req.set(http::field::content_type, "application/json");
    req.body() = json;
    req.prepare_payload();
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kAnswerLimit);
    // Asynchronous steps, so the stream's deadline bounds each of them
    // (a blocking read would wait for as long as the service keeps quiet).
    beast::error_code failure;
    bool answered = false;
    const auto fail = [&](beast::error_code ec) { failure = ec; };
    auto& tcp = beast::get_lowest_layer(stream);
    asio::ip::tcp::resolver resolver(io);
    resolver.async_resolve(host, port, [&](beast::error_code ec, const asio::ip::tcp::resolver::results_type& to) {
      if (ec) return fail(ec);
      tcp.expires_after(kTimeLimit);
      tcp.async_connect(to, [&](beast::error_code ec, const asio::ip::tcp::endpoint&) {
        if (ec) return fail(ec);
        stream.async_handshake(ssl::stream_base::client, [&](beast::error_code ec) {
          if (ec) return fail(ec);
          http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
            if (ec) return fail(ec);
            http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
              if (ec) return fail(ec);
              answered = true;
            });
          });
        });
      });
    });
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

Assembled LoadAssembled(const std::string& answer, const std::function<Error(int, std::uint8_t)>& write) {
  const nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return {500, "Failed to unmarshal assembler response: the answer is not a JSON object"};
  if (auto err = j.find("err"); err != j.end() && err->is_array() && !err->empty()) {
    std::string text = "Assembly error(s):\n";
    for (const auto& e : *err) {
      text += fmt::Sprintf("Line %d in %s: %s\n", e.value("line", 0), e.value("filename", std::string()),
                           e.value("message", std::string()));
    }
    return {400, text};
  }
  std::vector<std::uint8_t> bytes;
  if (auto data = j.find("data"); data != j.end() && data->is_string()) {
    auto decoded = filerecord::FromBase64(data->get<std::string>());
    if (!decoded) return {500, "Failed to unmarshal assembler response: " + decoded.error().message()};
    bytes = std::move(*decoded);
  }
  const auto addr = j.find("addr");
  if (bytes.empty() || addr == j.end() || !addr->is_number_integer())
    return {500, "Unexpected response format: missing data or address"};
  const std::int64_t address = addr->get<std::int64_t>();
  const std::int64_t end = address + static_cast<std::int64_t>(bytes.size());  // one past the last byte
  if (address < 0 || end > 0x10000)
    return {500, fmt::Sprintf("The assembled code at $%04X does not fit below $10000", address)};
  if (address < 0xD000 && end > 0xC000)
    return {500, fmt::Sprintf("The assembled code at $%04X would write into the I/O page $C000-$CFFF", address)};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (Error e = write(static_cast<int>(address) + static_cast<int>(i), bytes[i])) return {503, e.message()};
  }
  nlohmann::ordered_json out;
  out["address"] = address;
  if (bytes.size() < 32) {
    nlohmann::ordered_json hex = nlohmann::ordered_json::array();
    for (std::uint8_t b : bytes) hex.push_back(fmt::Sprintf("%02X", b));
    out["hex"] = std::move(hex);
  }
  out["length"] = bytes.size();
  const std::string name = j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "";
  out["message"] = fmt::Sprintf("%s: %d bytes assembled to memory address $%04X", name, bytes.size(), address);
  out["success"] = true;
  return {200, out.dump() + "\n", "application/json"};
}

}  // namespace ambrel::api
