// A debug server for the client's and the monitor's tests.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ambrel::debugclient {

namespace fake {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
}  // namespace fake

// A debug server on 127.0.0.1 that records every frame and answers each
// with "<type>-response", Ok true ("attach" as the debugger does: the slot,
// or "Failed to attach" above 7; "say-null" is also followed by the null
// frame of a stopping send task); it serves one client. With a break
// message it also sends, once the test opens the gate after a "continue",
// a break-response carrying that message, as the real server does when a
// breakpoint is hit.
class FakeDebugServer {
  using tcp = fake::tcp;
 public:
  explicit FakeDebugServer(std::string breakMessage = {})
      : acceptor_(ioc_, {fake::asio::ip::make_address("127.0.0.1"), 0}), breakMessage_(std::move(breakMessage)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Serve(); });
  }
  void OpenGate() { gate_.set_value(); }
  // The client went away.
  bool Closed() const { return closed_.load(); }
  ~FakeDebugServer() {
    fake::beast::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  int Port() const { return port_; }
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> l(mu_);
    return frames_;
  }

 private:
  void Serve() {
    fake::beast::error_code ec;
    tcp::socket sock(ioc_);
    acceptor_.accept(sock, ec);
    if (ec) return;
    fake::websocket::stream<tcp::socket> ws(std::move(sock));
    struct Mark {
      std::atomic<bool>& closed;
      ~Mark() { closed = true; }
    } mark{closed_};
    ws.accept(ec);
    while (!ec) {
      fake::beast::flat_buffer buf;
      ws.read(buf, ec);
      if (ec) break;
      const std::string text = fake::beast::buffers_to_string(buf.data());
      {
        std::lock_guard<std::mutex> l(mu_);
        frames_.push_back(text);
      }
      const auto j = nlohmann::json::parse(text);
      if (j["Type"] == "detach") continue;
      ws.text(true);
      nlohmann::json reply = {{"Type", j["Type"].get<std::string>() + "-response"}, {"Payload", nullptr}, {"Ok", true}};
      // "attach" as the debugger answers it: slots 0 to 7.
      if (j["Type"] == "attach" && j["Args"].is_array() && !j["Args"].empty()) {
        const int slot = std::stoi(j["Args"][0].get<std::string>());
        if (slot >= 0 && slot <= 7) {
          reply["Payload"] = slot;
        } else {
          reply["Payload"] = "Failed to attach";
          reply["Ok"] = false;
        }
      }
      ws.write(fake::asio::buffer(reply.dump()), ec);
      if (j["Type"] == "say-null") ws.write(fake::asio::buffer(std::string("null")), ec);
      if (j["Type"] == "continue" && !breakMessage_.empty() && !gateUsed_) {
        gateUsed_ = true;
        gate_.get_future().wait();
        ws.write(fake::asio::buffer(nlohmann::json{{"Type", "break-response"}, {"Payload", breakMessage_}, {"Ok", true}}
                                  .dump()),
                 ec);
      }
    }
  }
  fake::asio::io_context ioc_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::string breakMessage_;
  std::promise<void> gate_;
  bool gateUsed_ = false;
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::vector<std::string> frames_;
  std::thread thread_;
};

}  // namespace ambrel::debugclient
