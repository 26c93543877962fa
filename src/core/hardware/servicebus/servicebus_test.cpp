/*
 * Checks the bus through a recording subscriber: delivery order, ignored numbers, subscription
 * changes, injection queues, text forms and use from many threads. Each test that delivers builds
 * its own ServiceBus, so no subscription leaks from one to the next. The subscribers live on the
 * test's stack and the bus keeps bare pointers to them, so nothing may be sent after they are
 * gone. The last test compares counts kept by the senders with counts kept by the receivers.
 */
#include "core/hardware/servicebus/servicebus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ambrel::servicebus {
namespace {

using ::testing::ElementsAre;

// A subscriber whose answer is fixed when it is built. It logs its name, then runs onRequest, then
// answers, so a nested send from onRequest logs after its own entry. The name comes back as the
// response payload, which shows who answered.
class Sub : public ServiceBusSubscriber {
 public:
  Sub(std::string name, bool handles, std::vector<std::string>* calls)
      : name_(std::move(name)), handles_(handles), calls_(calls) {}
  std::function<void(const ServiceBusRequest&)> onRequest;
  InjectionQueue queue;

  void HandleServiceBusInjection(const InjectionHandler& h) override { queue.Drain(h); }
  std::pair<ServiceBusResponse, bool> HandleServiceBusRequest(const ServiceBusRequest& r) override {
    // A null log switches recording off. The vector has no lock, so the test with several senders
    // passes null and counts with atomics.
    if (calls_) calls_->push_back(name_);
    if (onRequest) onRequest(r);
    return {ServiceBusResponse{r.Type, name_}, handles_};
  }
  void InjectServiceBusRequest(const ServiceBusRequest& r) override { queue.Push(r); }

 private:
  std::string name_;
  bool handles_;
  std::vector<std::string>* calls_;
};

// Throws std::bad_any_cast unless the payload is exactly a std::string, which holds for responses
// made by Sub.
std::string Name(const ServiceBusResponse& r) { return std::any_cast<std::string>(r.Payload); }

TEST(ServiceBus, SendDeliversInOrderUntilHandled) {
  struct Case {
    const char* name;
    bool firstHandles, secondHandles;
    std::vector<std::string> called;
    bool handled;
  };
  const Case cases[] = {
      {"first handles", true, false, {"a"}, true},
      {"second handles", false, true, {"a", "b"}, true},
      {"neither handles: both heard it", false, false, {"a", "b"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceBus bus;
    std::vector<std::string> calls;
    Sub a("a", c.firstHandles, &calls), b("b", c.secondHandles, &calls);
    bus.Subscribe(2, CPUControlCommand, &a);
    bus.Subscribe(2, CPUControlCommand, &b);
    auto [responses, handled] = bus.SendServiceBusMessage(2, CPUControlCommand, 7);
    EXPECT_EQ(calls, c.called);
    EXPECT_EQ(handled, c.handled);
    // An ASSERT, since the next line indexes the first response.
    ASSERT_EQ(responses.size(), c.called.size());
    EXPECT_EQ(Name(responses[0]), "a");
  }
}

// Subscribes to slot 0, kind 0 only. The first pair is valid but has no subscriber, and the others
// lie just outside the ranges 0 to 9 and 0 to 47. A misrouted injection would show up in the queue
// of "a".
TEST(ServiceBus, NobodyListening) {
  ServiceBus bus;
  Sub a("a", true, nullptr);
  bus.Subscribe(0, DiskIIEject, &a);
  for (auto [slot, kind] :
       {std::pair{0, 1}, std::pair{10, 0}, std::pair{-1, 0}, std::pair{0, 48}, std::pair{0, -1}}) {
    auto [responses, handled] = bus.SendServiceBusMessage(slot, kind, 0);
    EXPECT_TRUE(responses.empty());
    EXPECT_FALSE(handled);
    bus.InjectServiceBusMessage(slot, kind, 0);
  }
  EXPECT_EQ(a.queue.Size(), 0u);
}

TEST(ServiceBus, SubscriptionsAndReceivers) {
  ServiceBus bus;
  std::vector<std::string> calls;
  Sub a("a", false, &calls), b("b", false, &calls);
  bus.Subscribe(1, MouseButton, &a);
  bus.Subscribe(1, MouseButton, &a);
  bus.Subscribe(1, MouseButton, &b);
  bus.Subscribe(1, MousePosition, &a);
  // "a" declines the request, so the send goes on and the log shows the whole list: "a" once
  // despite two subscriptions, then "b".
  bus.SendServiceBusMessage(1, MouseButton, 0);
  EXPECT_THAT(calls, ElementsAre("a", "b")) << "a subscriber is listed once";
  EXPECT_FALSE(bus.HasReceiver(0, MouseButton)) << "other slots are separate";

  bus.Unsubscribe(1, &a);
  calls.clear();
  bus.SendServiceBusMessage(1, MouseButton, 0);
  EXPECT_THAT(calls, ElementsAre("b"));
  // Unsubscribe names no kind, so it took "a" off MousePosition as well.
  EXPECT_FALSE(bus.HasReceiver(1, MousePosition));
  bus.UnsubscribeType(1, MouseButton);
  EXPECT_FALSE(bus.HasReceiver(1, MouseButton));

  bus.Subscribe(1, VideoTick, &a);
  bus.Subscribe(1, RecorderKey, &b);
  bus.UnsubscribeAll(1);
  for (int k = 0; k < kKinds; ++k) EXPECT_FALSE(bus.HasReceiver(1, k)) << k;
  bus.Unsubscribe(12, &a);  // ignored
}

// Both injections queue a copy with "a" and with "b". Draining "a" yields X values 1 and 3 in
// arrival order and leaves the two requests of "b" alone.
TEST(ServiceBus, InjectQueuesForEachSubscriberLoop) {
  ServiceBus bus;
  Sub a("a", false, nullptr), b("b", false, nullptr);
  bus.Subscribe(3, MousePosition, &a);
  bus.Subscribe(3, MousePosition, &b);
  bus.InjectServiceBusMessage(3, MousePosition, MousePositionState{1, 2, 0, 0, 10, 10});
  bus.InjectServiceBusMessage(3, MousePosition, MousePositionState{3, 4, 0, 0, 10, 10});
  EXPECT_EQ(a.queue.Size(), 2u);
  std::vector<double> xs;
  std::vector<int> slots;
  a.HandleServiceBusInjection([&](const ServiceBusRequest& r) {
    xs.push_back(std::any_cast<MousePositionState>(r.Payload).X);
    slots.push_back(r.SlotID);
    return std::pair{ServiceBusResponse{}, true};
  });
  EXPECT_THAT(xs, ElementsAre(1, 3));
  EXPECT_THAT(slots, ElementsAre(3, 3));
  EXPECT_EQ(a.queue.Size(), 0u);
  EXPECT_EQ(b.queue.Size(), 2u);
}

TEST(ServiceBus, HandlersMaySendAndSubscribeOnTheirOwnSlot) {
  ServiceBus bus;
  std::vector<std::string> calls;
  Sub cpu("cpu", true, &calls), debugger("debugger", true, &calls), late("late", true, &calls);
  // The debugger answers a state report by sending a control command back
  // into the same slot, and subscribes another listener while it is at it.
  debugger.onRequest = [&](const ServiceBusRequest& r) {
    if (r.Type != CPUStateEvent) return;
    // The nested send raises this thread's hold on slot 4 to depth 2. When it ends the depth is
    // back at 1, so nothing parked is applied yet.
    bus.SendServiceBusMessage(4, CPUControlCommand, CPUControlData{"step", {}});
    // Both changes are parked until the outer delivery ends, then run in this order: the list goes
    // from debugger to debugger, late, and then to late alone.
    bus.Subscribe(4, CPUStateEvent, &late);
    bus.Unsubscribe(4, &debugger);
  };
  bus.Subscribe(4, CPUStateEvent, &debugger);
  bus.Subscribe(4, CPUControlCommand, &cpu);
  // Delivered on a thread of its own, so the later send from the main thread shows that the
  // changes reached the shared list and not just the thread that asked for them.
  std::thread t([&] { bus.SendServiceBusMessage(4, CPUStateEvent, 1); });
  t.join();
  EXPECT_THAT(calls, ElementsAre("debugger", "cpu"));
  calls.clear();
  bus.SendServiceBusMessage(4, CPUStateEvent, 1);
  EXPECT_THAT(calls, ElementsAre("late")) << "changes made inside took effect after it";
}

TEST(ServiceBus, NamesAndTextForms) {
  EXPECT_EQ(ServiceBusRequestTypeName(0), "DiskIIEject");
  EXPECT_EQ(ServiceBusRequestTypeName(23), "VideoTick");
  EXPECT_EQ(ServiceBusRequestTypeName(47), "RecorderKey");
  int named = 0;
  for (int k = 0; k < kKinds; ++k) named += ServiceBusRequestTypeName(k).empty() ? 0 : 1;
  // 48 numbers less the 4 unused ones.
  EXPECT_EQ(named, 44) << "24, 33, 39 and 45 are unused";
  EXPECT_EQ(ServiceBusRequestTypeName(48), "");

  ServiceBusRequest r;
  r.Type = CPUControlCommand;
  // The payload needn't suit the kind: the text form looks only at the type stored in the any.
  // Kind 11 prints as two hex digits, 0b.
  r.Payload = DiskTargetString{1, "x.dsk"};
  EXPECT_EQ(r.String(), "Type: 0b, Payload: {1 x.dsk}");
  r.Payload = std::string("hello");
  EXPECT_EQ(r.String(), "Type: 0b, Payload: hello");
  r.Payload = 3;
  EXPECT_EQ(r.String(), "Type: 0b, Payload: 3");
}

// Every message is accounted for while subscribers come and go: "a" stays
// subscribed and hears every sent message and every injected one; "b" hears
// exactly the sends that came back with two responses.
TEST(ServiceBusConcurrency, SendersAndSubscribersOnManyThreads) {
  ServiceBus bus;
  // "a" must decline and be subscribed first, or "b" would never be reached. Each new subscription
  // of "b" goes behind "a", so two responses mean exactly that "b" was listed for that send.
  Sub a("a", false, nullptr), b("b", true, nullptr);
  std::atomic<long> aHeard{0}, bHeard{0};
  a.onRequest = [&](const ServiceBusRequest&) { aHeard.fetch_add(1, std::memory_order_relaxed); };
  b.onRequest = [&](const ServiceBusRequest&) { bHeard.fetch_add(1, std::memory_order_relaxed); };
  bus.Subscribe(0, VideoTick, &a);
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0}, toBoth{0}, injected{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back([&] {
      while (!stop) {
        auto [responses, handled] = bus.SendServiceBusMessage(0, VideoTick, 1);
        sent.fetch_add(1, std::memory_order_relaxed);
        if (responses.size() == 2) toBoth.fetch_add(1, std::memory_order_relaxed);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(responses.empty());
        bus.InjectServiceBusMessage(0, VideoTick, 2);
        injected.fetch_add(1, std::memory_order_relaxed);
        (void)bus.HasReceiver(0, VideoTick);
      }
    });
  }
  // A plain long is enough, because only the main thread drains.
  long drained = 0;
  auto drain = [&] {
    a.HandleServiceBusInjection([&](const ServiceBusRequest&) {
      ++drained;
      return std::pair{ServiceBusResponse{}, true};
    });
  };
  for (int i = 0; i < 500; ++i) {
    // Each round takes the write lock twice while the senders compete for the read lock, so sends
    // fall both inside and outside the time "b" is listed.
    bus.Subscribe(0, VideoTick, &b);
    bus.Unsubscribe(0, &b);
    drain();
  }
  // Let the senders get some work in, however slowly the machine runs.
  while (sent.load() < 300) std::this_thread::yield();
  stop = true;
  // The counts agree only after the join: a sender adds to its total after the call returns, so a
  // running one may be a message behind. The last drain also has to follow it, to collect what was
  // injected since the loop.
  for (auto& t : senders) t.join();
  drain();
  EXPECT_EQ(aHeard.load(), sent.load());
  EXPECT_EQ(bHeard.load(), toBoth.load());
  EXPECT_EQ(drained, injected.load());
  EXPECT_TRUE(bus.HasReceiver(0, VideoTick));
}

}  // namespace
}  // namespace ambrel::servicebus
