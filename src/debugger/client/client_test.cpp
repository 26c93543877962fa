/*
 * Drives a DebugClient against a FakeDebugServer over a loopback socket and checks the frames the
 * server recorded, the messages the handlers were given and the value of the debug slot. Handlers
 * run on the client's loop thread, so they write into a Seen under its mutex, and the tests poll
 * copies of it with Eventually instead of reading straight after a send.
 */
#include "debugger/client/client.h"

#include "core/settings/settings.h"
#include "debugger/client/fake_server_test.h"
#include "testsupport/eventually.h"

#include <gtest/gtest.h>

namespace ambrel::debugclient {
namespace {

using namespace std::chrono_literals;

// What the handlers were handed, by the handler's name.
struct Seen {
  std::mutex mu;
  std::vector<std::pair<std::string, DebugMessage>> got;
  // The handler keeps a pointer to this Seen, so the Seen must outlive the client. Declaring it
  // before the client ensures that, as locals are destroyed in reverse order.
  DebugHandlerFunc As(std::string name) {
    return [this, name](const DebugMessage& m) {
      std::lock_guard<std::mutex> l(mu);
      got.emplace_back(name, m);
    };
  }
  std::vector<std::pair<std::string, DebugMessage>> All() {
    std::lock_guard<std::mutex> l(mu);
    return got;
  }
};

TEST(DebugClient, WithoutAServerConnectFailsAndSendsNothing) {
  // A port that was free a moment ago.
  int port = 0;
  {
    FakeDebugServer probe;
    port = probe.Port();
    DebugClient c("127.0.0.1", std::to_string(port), "/api/websocket/debug", 3);
    ASSERT_FALSE(c.Connect());
    c.Disconnect(0ms);
  }
  DebugClient c("127.0.0.1", std::to_string(port), "/api/websocket/debug", 3, 500ms);
  // An Error is true when it holds a failure, so EXPECT_TRUE expects the dial to fail here.
  EXPECT_TRUE(c.Connect());
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(c.SendCommand("pause", {}));
  EXPECT_FALSE(c.Disconnect(0ms)) << "a client that never connected does not fail its caller";
}

TEST(DebugClient, AttachesDispatchesByTypeAndDetaches) {
  FakeDebugServer server;
  Seen seen;
  DebugClient c("127.0.0.1", std::to_string(server.Port()), "/api/websocket/debug", 3);
  c.functions["*"] = seen.As("*");
  c.functions["pause-response"] = seen.As("pause");
  ASSERT_FALSE(c.Connect());
  EXPECT_EQ(settings::DebuggerAttachedSlot.load(), 4) << "the debug slot is the slot plus one";
  ASSERT_TRUE(testsupport::Eventually([&] { return seen.All().size() == 1; }));
  EXPECT_EQ(server.Frames().front(), R"({"Type":"attach","Args":["3"]})");
  auto got = seen.All();
  EXPECT_EQ(got[0].first, "*");
  EXPECT_EQ(got[0].second.Type, "attach-response");
  EXPECT_EQ(got[0].second.PayloadJSON, "3");
  EXPECT_TRUE(got[0].second.Ok);

  ASSERT_FALSE(c.SendCommand("pause", {}));
  ASSERT_FALSE(c.SendCommand("say-null", {}));
  // Four in arrival order: the replies to attach, pause and say-null, then the bare null frame.
  ASSERT_TRUE(testsupport::Eventually([&] { return seen.All().size() == 4; }));
  got = seen.All();
  EXPECT_EQ(got[1].first, "pause") << "a type with its own handler goes there only";
  EXPECT_EQ(got[2].second.Type, "say-null-response");
  EXPECT_EQ(got[3].first, "*") << "the null frame is an empty message";
  EXPECT_EQ(got[3].second.Type, "");
  EXPECT_FALSE(got[3].second.Ok);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.Disconnect());
  // Disconnect sleeps its whole default wait of 1000 ms, as it does not look for a reply to the
  // detach.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(server.Frames().back(), R"({"Type":"detach","Args":null})");
  EXPECT_EQ(settings::DebuggerAttachedSlot.load(), -1);
  EXPECT_FALSE(c.Connected());
  ASSERT_TRUE(testsupport::Eventually([&] { return server.Closed(); }));
}

TEST(DebugClient, ASlotAboveSevenIsRefused) {
  FakeDebugServer server;
  Seen seen;
  DebugClient c("127.0.0.1", std::to_string(server.Port()), "/api/websocket/debug", 8);
  c.functions["*"] = seen.As("*");
  // Connect succeeds even for a refused slot: it does not wait for the attach reply, so the
  // refusal arrives later as a frame with Ok false.
  ASSERT_FALSE(c.Connect());
  ASSERT_TRUE(testsupport::Eventually([&] { return seen.All().size() == 1; }));
  EXPECT_FALSE(seen.All()[0].second.Ok);
  EXPECT_EQ(seen.All()[0].second.Text, "Failed to attach");
  c.Disconnect(0ms);
}

}  // namespace
}  // namespace ambrel::debugclient
