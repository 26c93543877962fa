// For the client's tests only: the fake service with the system and
// fallback sessions, a fake clock, and readers of the fake's byte log.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "api/client.h"
#include "encoding/ffpak/ffpak.h"
#include "testsupport/fake_service.h"

namespace ambrel::api {
namespace {

const std::string kSystem(32, 'S');
const std::string kFallback(32, 'F');
const Token kToken{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The payload of the last received line with that ID, unescaped.
std::string LastPayload(const testsupport::FakeService& fake, const std::string& id) {
  std::string found;
  for (const auto& line : fake.Received()) {
    if (!line.starts_with(id)) continue;
    std::string body = line.substr(4, line.size() - 6);
    found = line[3] == '#' ? Text(ffpak::FFUnpack(Bytes(body.begin(), body.end()))) : body;
  }
  return found;
}

int Count(const testsupport::FakeService& fake, const std::string& id) {
  int n = 0;
  for (const auto& line : fake.Received()) n += line.starts_with(id);
  return n;
}

class OnlineClient : public ::testing::Test {
 protected:
  OnlineClient()
      : fake("online-client", {"--users", "alice:secret", "--system-session", kSystem,
                               "--fallback-session", kFallback}) {}

  OnlineSettings Settings() const {
    OnlineSettings s;
    s.host = s.reconnectHost = "127.0.0.1";
    s.port = std::to_string(fake.Port());
    s.legacyPort = std::to_string(fake.HttpPort());
    s.systemSession = kSystem;
    s.fallbackSession = kFallback;
    return s;
  }

  std::shared_ptr<Client> Connected() {
    EXPECT_FALSE(service.NetworkInit("127.0.0.1"));
    return service.Current();
  }

  // Moves the fake clock on once the fake has logged the text, so that a
  // wait for a reply that never comes ends at once.
  std::future<void> AdvanceAfter(const std::string& text, Duration by) {
    return std::async(std::launch::async, [this, text, by] {
      fake.WaitFor(text);
      std::this_thread::sleep_for(20ms);
      clock.Advance(by);
    });
  }

  testsupport::FakeService fake;
  tethra::FakeClock clock;
  // A short reply limit: a test moves the fake clock past it, never the
  // link's 20 s of silence.
  Service service{Settings(), clock, Limits{.request = 5s}};
};

}  // namespace
}  // namespace ambrel::api
