#include "host/clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ambrel::host {
namespace {

using std::chrono::milliseconds;

struct Board {
  std::string text = "on the board";
  int reads = 0;
};

TEST(ClipboardConcurrency, OtherThreadsAreServedByTheMainThreadsDrain) {
  Board b;
  ClipboardBroker broker([&] { ++b.reads; return b.text; },
                         [&](const std::string& t) { b.text = t; }, milliseconds(20000));
  EXPECT_EQ(broker.ReadText(), "on the board");  // the main thread reads directly
  std::string seen;
  std::thread other([&] {
    broker.WriteText("copied");
    seen = broker.ReadText();
  });
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    other.join();
    finished = true;
  });
  while (!finished.load()) {
    broker.Drain();
    std::this_thread::sleep_for(milliseconds(1));
  }
  watcher.join();
  EXPECT_EQ(seen, "copied");
  EXPECT_EQ(b.text, "copied");
  EXPECT_EQ(b.reads, 2);
}

TEST(ClipboardConcurrency, AWaitEndsAtTheTimeOutAndTheLateRequestIsDropped) {
  Board b;
  ClipboardBroker broker([&] { return b.text; }, [&](const std::string& t) { b.text = t; },
                         milliseconds(50));
  std::string seen = "unset";
  std::thread other([&] {
    broker.WriteText("too late");
    seen = broker.ReadText();
  });
  other.join();  // nobody drains: both requests time out
  EXPECT_EQ(seen, "");
  EXPECT_EQ(broker.Waiting(), 2u);
  broker.Drain();
  EXPECT_EQ(b.text, "on the board");
  EXPECT_EQ(broker.Waiting(), 0u);
}

TEST(Clipboard, ProcessClipboardReadsAndWrites) {
  auto fake = std::make_shared<FakeClipboard>("x");
  SetClipboard(fake);
  WriteClipboard("y");
  EXPECT_EQ(ReadClipboard(), "y");
  SetClipboard(nullptr);
  EXPECT_EQ(ReadClipboard(), "");
  WriteClipboard("ignored");
}

}  // namespace
}  // namespace ambrel::host
