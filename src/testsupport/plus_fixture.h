// For tests of the extended commands (`@ns.name{...}`): the pieces their
// suites share.
// - `CommandSlot`: an Applesoft interpreter on a slot with a real memory
//   map and the standard text and graphics layers, keeping a work
//   directory, a window width and a feed buffer, and collecting what it
//   prints;
// - `MemoryMount`: an in-memory provider mounted under a name in every
//   table of the process's file system for as long as it lives;
// - `OnlineRole`: the fake online service on the loopback with a client of
//   its own (short wait), installed as the commands' service and as the
//   feedback form's client, and what the fake received, from its log.
// A test links what these name: core_plus, core_dialect_applesoft, files,
// api.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/plus/online.h"
#include "files/fakeprovider_test.h"
#include "files/files.h"
#include "testsupport/fake_service.h"
#include "utils/text.h"

namespace ambrel::testsupport {

struct CommandSlot : applesoft::testing::FakeInterpreter {
  std::string workDir = "/local/";
  int columns = 40;
  std::string feed;
  std::string GetWorkDir() override { return workDir; }
  void SetWorkDir(const std::string& d) override { workDir = d; }
  int GetColumns() override { return columns; }
  void SetFeedBuffer(const std::string& f) override { feed = f; }
  std::string GetFeedBuffer() override { return feed; }
  // What reaches the screen character by character is collected too.
  void RealPut(std::int32_t ch) override {
    echoed += static_cast<char>(ch);
    FakeInterpreter::RealPut(ch);
  }
  // Types the lines and gives what they printed.
  std::string Run(const std::vector<std::string>& lines) {
    echoed.clear();
    Type(lines);
    return echoed;
  }
};

class MemoryMount {
 public:
  explicit MemoryMount(std::string name) : name_(std::move(name)) {
    for (auto t : {files::TableKind::Guest, files::TableKind::Offline, files::TableKind::SignedIn})
      files::Files().MountAll(t, name_, {provider, ""});
  }
  ~MemoryMount() {
    for (auto t : {files::TableKind::Guest, files::TableKind::Offline, files::TableKind::SignedIn})
      files::Files().MountAll(t, name_, {nullptr, ""});
  }
  MemoryMount(const MemoryMount&) = delete;
  MemoryMount& operator=(const MemoryMount&) = delete;

  const std::shared_ptr<files::testing::FakeProvider> provider = std::make_shared<files::testing::FakeProvider>();

 private:
  std::string name_;
};

class OnlineRole {
 public:
  static inline const std::string kSystem = std::string(32, 'S');
  static inline const std::string kFallback = std::string(32, 'F');

  // Extra arguments go to the fake (--users, --motd, ...).
  explicit OnlineRole(const std::string& name, std::vector<std::string> extra = {},
                      std::chrono::milliseconds wait = std::chrono::seconds(3)) {
    extra.insert(extra.end(), {"--system-session", kSystem, "--fallback-session", kFallback});
    fake = std::make_unique<FakeService>(name, std::move(extra));
    api::OnlineSettings s;
    s.host = s.reconnectHost = "127.0.0.1";
    s.port = std::to_string(fake->Port());
    s.legacyPort = std::to_string(fake->HttpPort());
    s.systemSession = kSystem;
    s.fallbackSession = kFallback;
    service = std::make_unique<api::Service>(s, tethra::SystemClock(), api::Limits{.request = wait});
    dialled = service->NetworkInit("127.0.0.1");
    plus::online::UseService(service.get());
    applesoft::SetFeedbackClient(&feedback_);
  }
  ~OnlineRole() {
    applesoft::SetFeedbackClient(nullptr);
    plus::online::UseService(nullptr);
  }
  OnlineRole(const OnlineRole&) = delete;
  OnlineRole& operator=(const OnlineRole&) = delete;

  // How many requests of a kind ("LGN") the fake received.
  int Count(const std::string& id) const {
    int n = 0;
    for (const auto& l : fake->Received()) n += l.starts_with(id);
    return n;
  }
  // The lines of the fake's log that start with the prefix ("B BGU ").
  std::vector<std::string> Logged(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : utils::Split(fake->Log(), '\n'))
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }

  std::unique_ptr<FakeService> fake;  // a test may stop it
  std::unique_ptr<api::Service> service;
  Error dialled;  // what the first dial gave

 private:
  // The feedback form's way to the service: the service's current client.
  struct Feedback : applesoft::FeedbackClient {
    std::string Username() override { return plus::online::Username(); }
    Error CreateUpdateBug(const core::BugReport& report) override {
      auto c = plus::online::Current();
      if (!c) return Error("Not connected");
      filerecord::BugReport r;
      r.Summary = report.Summary;
      r.Body = report.Body;
      r.Creator = report.Creator;
      return c->CreateUpdateBug(r);
    }
  };
  Feedback feedback_;
};

}  // namespace ambrel::testsupport
