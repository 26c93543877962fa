// A debug server for the client's and the monitor's tests, on our own
// HTTP server (whose WebSocket code compiles once, in its package, rather
// than in every test unit that needs a server).
#pragma once

#include "host/http/server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ambrel::debugclient {

// A debug server on 127.0.0.1 that records every frame and answers each
// with "<type>-response", Ok true ("attach" as the debugger does: the slot,
// or "Failed to attach" above 7; "say-null" is also followed by the null
// frame of a stopping send task). With a break message it also sends, once
// the test opens the gate after a "continue", a break-response carrying
// that message, as the real server does when a breakpoint is hit. With
// `PushBeforeEachAnswer` it sends a frame of its own accord before each
// answer, as the real server's screen task may right after an attach.
class FakeDebugServer {
 public:
  explicit FakeDebugServer(std::string breakMessage = {}) : breakMessage_(std::move(breakMessage)) {
    http::Router router;
    router.HandleWebSocket("/api/websocket/debug", [this](std::shared_ptr<http::WebSocket> ws, const http::Request&) {
      http::WebSocketSession session;
      session.onMessage = [this, ws](std::string text) { Answer(*ws, text); };
      session.onClose = [this] { closed_ = true; };
      return session;
    });
    http::ServerOptions options;
    options.handlerThreads = 1;  // one client, its frames in order
    auto started = http::Server::Start("127.0.0.1", 0, std::move(router), options);
    if (!started) {
      ADD_FAILURE() << "the fake debug server did not start: " << started.error().message();
      return;
    }
    server_ = std::move(*started);
  }
  ~FakeDebugServer() {
    if (!gateOpened_) gate_.set_value();  // a test that failed before opening it
    if (server_) server_->Stop();
  }
  void OpenGate() {
    gateOpened_ = true;
    gate_.set_value();
  }
  void PushBeforeEachAnswer(std::string type) {
    std::lock_guard<std::mutex> l(mu_);
    push_ = std::move(type);
  }
  // The payload of every answer to a request of that type.
  void AnswerWith(const std::string& type, nlohmann::json payload) {
    std::lock_guard<std::mutex> l(mu_);
    payloads_[type] = std::move(payload);
  }
  // The client went away.
  bool Closed() const { return closed_.load(); }
  int Port() const { return server_ ? server_->Port() : 0; }
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> l(mu_);
    return frames_;
  }

 private:
  void Answer(http::WebSocket& ws, const std::string& text) {
    std::string push;
    const auto j = nlohmann::json::parse(text);
    nlohmann::json payload;
    {
      std::lock_guard<std::mutex> l(mu_);
      frames_.push_back(text);
      push = push_;
      if (auto it = payloads_.find(j["Type"].get<std::string>()); it != payloads_.end()) payload = it->second;
    }
    if (j["Type"] == "detach") return;
    nlohmann::json reply = {{"Type", j["Type"].get<std::string>() + "-response"}, {"Payload", payload}, {"Ok", true}};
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
    if (!push.empty()) ws.Send(nlohmann::json{{"Type", push}, {"Payload", nullptr}, {"Ok", true}}.dump());
    ws.Send(reply.dump());
    if (j["Type"] == "say-null") ws.Send("null");
    if (j["Type"] == "continue" && !breakMessage_.empty() && !gateUsed_) {
      gateUsed_ = true;
      gate_.get_future().wait();
      ws.Send(nlohmann::json{{"Type", "break-response"}, {"Payload", breakMessage_}, {"Ok", true}}.dump());
    }
  }

  std::string breakMessage_;
  std::promise<void> gate_;
  bool gateUsed_ = false;
  std::atomic<bool> gateOpened_{false};
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::vector<std::string> frames_;
  std::string push_;
  std::map<std::string, nlohmann::json> payloads_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace ambrel::debugclient
