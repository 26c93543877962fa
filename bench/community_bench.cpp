// The chat and the forums: messages written into a log pane of 1,000
// lines and drawn (goal: 2,000 a second on one core), a post list of
// 10,000 messages placed, ordered and flattened (goal: within 20 ms), and
// the chat loop's share of a core while 50 pushes a second arrive (goal:
// under 5 %). No service: the room table is set as a join would set it.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "clocks.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "ui/chat/chat.h"
#include "ui/forumtool/tree.h"

namespace {

using namespace ambrel;
using namespace std::chrono_literals;

struct ChatSlot : apple2helpers::testing::TestSlot {
  ChatSlot() {
    apple2helpers::MonitorPanel(*this, true);
    apple2helpers::TEXTMAX(*this);
  }
};

chat::MessageDetails Message(int i) {
  chat::MessageDetails m;
  m.set_chat_id(42);
  m.set_creator("alice");
  m.set_message("message number " + std::to_string(i) + " with a few words to wrap along the pane");
  return m;
}

void BM_MessagesIntoAFullPane(benchmark::State& state) {
  ChatSlot slot;
  chat::ChatClient c(slot, "");
  c.Init();
  for (int i = 0; i < 1000; ++i) c.AddToBacklog(Message(i));
  int n = 0;
  for (auto _ : state) {
    c.AddToBacklog(Message(n++));
    // The pane stays near 1,000 lines.
    if (c.ScrollBack->Lines() > 1100) {
      auto& lines = c.ScrollBack->edit->Content;
      lines.erase(lines.begin(), lines.begin() + 100);
      c.ScrollBack->GotoBottom();
    }
  }
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["goal_messages/s"] = 2000;
}
BENCHMARK(BM_MessagesIntoAFullPane)->Unit(benchmark::kMicrosecond);

void BM_TenThousandMessagesOrdered(benchmark::State& state) {
  std::vector<forumtool::ForumMessage> list;
  std::mt19937 rng(7);
  for (int i = 1; i <= 10000; ++i) {
    forumtool::ForumMessage m;
    m.set_message_id(i);
    // A third start threads, the rest answer an earlier message.
    m.set_parent_id(i % 3 == 0 || i == 1 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(i - 1)) + 1);
    m.set_created(static_cast<std::int64_t>(rng()));
    m.set_subject("subject");
    list.push_back(m);
  }
  for (auto _ : state) {
    forumtool::RootNode tree;
    for (const auto& m : list) tree.PlaceMsg(m);
    tree.Desc = true;
    tree.Order();
    auto all = tree.GetAll();
    benchmark::DoNotOptimize(all.data());
  }
}
BENCHMARK(BM_TenThousandMessagesOrdered)->Unit(benchmark::kMillisecond);

void BM_LoopShareUnderFiftyPushesASecond(benchmark::State& state) {
  ChatSlot slot;
  chat::ChatClient c(slot, "");
  c.Init();
  chatapi::BroadcastChatDetails d;
  d.set_chat_id(42);
  d.mutable_details()->set_name("Alpha");
  d.mutable_details()->set_chat_id(42);
  d.mutable_details()->add_active_users("alice");
  c.ApplyDetails(d);
  c.CurrentChannel = "Alpha";
  chatapi::BroadcastChatMessage push;
  push.set_chat_id(42);
  *push.mutable_message() = Message(1);
  const std::string payload = push.SerializeAsString();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    double share = 0;
    std::thread loop([&] {
      const double cpu0 = bench::ThreadSeconds();
      const auto wall0 = std::chrono::steady_clock::now();
      while (!stop) c.Pass(50ms);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      share = (bench::ThreadSeconds() - cpu0) / wall;
    });
    for (int i = 0; i < 100; ++i) {
      c.HandleMessage("KMB", payload);
      std::this_thread::sleep_for(20ms);
    }
    stop = true;
    loop.join();
    state.counters["loop core %"] = share * 100;
  }
}
BENCHMARK(BM_LoopShareUnderFiftyPushesASecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
