/*
 * Carries a request from a sender's thread to the machine's loop and its answer back. The sender
 * puts a task with a reply queue of its own into a shared bounded inbox and polls that queue; the
 * loop takes tasks, with or without waiting, and answers through Reply. A counter beside the inbox
 * lets a busy loop see cheaply that nothing is waiting. Closing the inbox records the reason
 * first, then answers what is still queued.
 */
#include "core/interpreter/tasks.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ambrel::interpreter {

std::shared_ptr<tethra::BoundedQueue<TaskPtr>> TaskPerformer::Inbox() {
  std::call_once(inboxOnce_,
                 [this] { inbox_ = std::make_shared<tethra::BoundedQueue<TaskPtr>>(kInboxCapacity); });
  return inbox_;
}

std::pair<std::any, Error> TaskPerformer::ExecuteRequest(const std::string& action,
                                                         const std::vector<std::any>& args) {
  return ExecuteRequestWithin(action, args, std::chrono::milliseconds::max());
}

std::pair<std::any, Error> TaskPerformer::ExecuteRequestWithin(const std::string& action,
                                                               const std::vector<std::any>& args,
                                                               std::chrono::milliseconds limit) {
  auto t = std::make_shared<Task>();
  t->Action = action;
  t->Arguments = args;
  t->Response = std::make_shared<tethra::BoundedQueue<TaskResponse>>(kReplyCapacity);
  auto inbox = Inbox();
  auto refused = [this] {
    std::lock_guard<std::mutex> l(closeMu_);
    return std::pair<std::any, Error>{std::any(), Error(closed_)};
  };
  const auto start = std::chrono::steady_clock::now();
  // Counted before the push: otherwise the loop could take the task and subtract first, wrapping
  // the unsigned count below zero. A failed push takes it back.
  queued_.fetch_add(1, std::memory_order_release);
  if (!inbox->Push(t)) {
    queued_.fetch_sub(1, std::memory_order_relaxed);
    return refused();
  }
  // The loop, or the close of the inbox, answers every task it took; the
  // long wait only guards against a loop that hangs.
  for (;;) {
    if (auto r = t->Response->Pop(std::chrono::milliseconds(100))) {
      t->Response->Close();
      return {std::move(r->Value), std::move(r->Err)};
    }
    if (t->Response->Closed()) return refused();
    // The maximum stands for no limit and is tested first, as converting it to the clock's finer
    // unit could overflow. The limit is checked between waits of 100 ms, so 250 ms is noticed at
    // about 300.
    if (limit != std::chrono::milliseconds::max() &&
        std::chrono::steady_clock::now() - start >= limit) {
      t->Response->Close();
      return {std::any(), Error("the machine did not answer in time")};
    }
  }
}

namespace {
// A task whose sender stopped waiting (its reply queue closed while it was
// still queued) is dropped, not carried out late.
bool Abandoned(const TaskPtr& t) { return t->Response != nullptr && t->Response->Closed(); }
}  // namespace

TaskPtr TaskPerformer::TryTakeTask() {
  // The count can briefly run ahead of the queue; TryPop then finds nothing.
  if (queued_.load(std::memory_order_acquire) == 0) return nullptr;
  auto inbox = Inbox();
  while (auto t = inbox->TryPop()) {
    queued_.fetch_sub(1, std::memory_order_relaxed);
    if (!Abandoned(*t)) return *t;
  }
  return nullptr;
}

TaskPtr TaskPerformer::WaitForTask(std::chrono::microseconds d) {
  auto inbox = Inbox();
  if (inbox->Closed()) {
    std::this_thread::sleep_for(d);
    return nullptr;
  }
  const auto until = std::chrono::steady_clock::now() + d;
  for (;;) {
    // An abandoned task does not restart the wait: the loop goes on with the time left, held at
    // zero once the deadline has passed.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    auto t = inbox->Pop(std::max(left, std::chrono::microseconds(0)));
    if (!t) return nullptr;
    queued_.fetch_sub(1, std::memory_order_relaxed);
    if (!Abandoned(*t)) return *t;
  }
}

void TaskPerformer::Reply(const Task& t, std::any value, Error err) {
  t.Response->TryPush(TaskResponse{std::move(err), std::move(value)});
}

void TaskPerformer::CloseInbox(const std::string& why) {
  {
    std::lock_guard<std::mutex> l(closeMu_);
    closed_ = why;
  }
  auto inbox = Inbox();
  inbox->Close();
  while (auto t = inbox->TryPop()) {
    queued_.fetch_sub(1, std::memory_order_relaxed);
    Reply(**t, std::any(), Error(why));
  }
}

}  // namespace ambrel::interpreter
