// Work handed over one piece at a time and run in the order it came, on a
// thread of its own that lives only while work is waiting, so that whoever
// hands it over never waits for it. The speaker and cassette buffers of a
// slot go through one each: a buffer never overtakes the one rung before
// it on its way to the sound output.
//
// When more than `limit` pieces wait, the oldest waiting one is dropped
// (a stalled consumer loses sound, not memory).
//
// Threads: `Post` from any task. The running thread keeps the queue's
// state alive, so the owner may go away while work still runs.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ambrel::memory {

class OrderedTasks {
 public:
  explicit OrderedTasks(std::size_t limit = 64) : s_(std::make_shared<State>()) {
    s_->limit = limit == 0 ? 1 : limit;
  }

  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> l(s_->mu);
    s_->jobs.push_back(std::move(job));
    while (s_->jobs.size() > s_->limit) s_->jobs.pop_front();
    if (s_->running) return;
    s_->running = true;
    std::thread([s = s_] {
      for (;;) {
        std::function<void()> job;
        {
          std::lock_guard<std::mutex> l(s->mu);
          if (s->jobs.empty()) {
            s->running = false;
            return;
          }
          job = std::move(s->jobs.front());
          s->jobs.pop_front();
        }
        job();
      }
    }).detach();
  }

 private:
  struct State {
    std::mutex mu;
    std::deque<std::function<void()>> jobs;
    std::size_t limit = 64;
    bool running = false;
  };
  std::shared_ptr<State> s_;
};

}  // namespace ambrel::memory
