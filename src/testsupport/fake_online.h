// For tests only: the fake online service with a process-wide service
// over it (the one the extended commands and the front ends reach), and a
// sign-in as bob.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "core/plus/online.h"
#include "testsupport/fake_service.h"

namespace ambrel::testsupport {

class FakeOnline {
 public:
  explicit FakeOnline(const std::string& name)
      : fake(name, {"--users", "bob:secret", "--system-session", std::string(32, 'S'), "--fallback-session",
                    std::string(32, 'F')}) {
    api::OnlineSettings s;
    s.host = s.reconnectHost = "127.0.0.1";
    s.port = std::to_string(fake.Port());
    s.legacyPort = std::to_string(fake.HttpPort());
    s.systemSession = std::string(32, 'S');
    s.fallbackSession = std::string(32, 'F');
    service = std::make_unique<api::Service>(s, tethra::SystemClock(),
                                             api::Limits{.request = std::chrono::seconds(3)});
    (void)service->NetworkInit("127.0.0.1");
    plus::online::UseService(service.get());
  }
  ~FakeOnline() {
    plus::online::UseService(nullptr);
    service.reset();
  }
  FakeOnline(const FakeOnline&) = delete;
  FakeOnline& operator=(const FakeOnline&) = delete;

  // Signs in as bob; true on success.
  bool SignIn() {
    auto c = service->Current();
    return c && c->Login("bob", "secret").first == 200;
  }
  // The fake's "P " lines (requests decoded) of a kind, in order.
  std::vector<std::string> Requests(const std::string& id) const {
    std::vector<std::string> out;
    const std::string log = fake.Log();
    const std::string prefix = "P " + id + " ";
    for (std::size_t at = 0; (at = log.find(prefix, at)) != std::string::npos;) {
      std::size_t end = log.find("\r\n", at);
      if (at == 0 || log[at - 1] == '\n') out.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
      at = end == std::string::npos ? log.size() : end;
    }
    return out;
  }

  FakeService fake;
  std::unique_ptr<api::Service> service;
};

}  // namespace ambrel::testsupport
