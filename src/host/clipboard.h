// The host's clipboard as the program reads and writes it (the monitor's
// and the editors' paste, text copied from a screen). The window system's
// clipboard may be touched only on the main thread, so the start-up
// installs a `ClipboardBroker`: on the main thread it calls the window's
// clipboard directly; any other thread posts its request, which the frame
// loop carries out between ticks, and waits for the answer at most a
// time-out (a read then gives empty text, a write is dropped). A thread
// must not wait for the clipboard while it holds the bus sync lock: the
// main thread cannot drain while a frame waits for that lock. Until a
// clipboard is installed, reads give empty text. `FakeClipboard` serves
// tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ambrel::host {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string ReadText() = 0;
  virtual void WriteText(const std::string& /*text*/) {}
};

class FakeClipboard final : public Clipboard {
 public:
  explicit FakeClipboard(std::string text = {}) : text_(std::move(text)) {}
  std::string ReadText() override {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }
  void SetText(std::string text) {
    std::lock_guard<std::mutex> l(mu_);
    text_ = std::move(text);
  }
  void WriteText(const std::string& text) override { SetText(text); }

 private:
  std::mutex mu_;
  std::string text_;
};

// Carries clipboard requests of other threads over to the main thread.
class ClipboardBroker final : public Clipboard {
 public:
  // `read` and `write` touch the window system's clipboard; they are called
  // only on the thread that makes the broker (the main thread).
  ClipboardBroker(std::function<std::string()> read, std::function<void(const std::string&)> write,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  std::string ReadText() override;
  void WriteText(const std::string& text) override;
  // Carries out every waiting request; the frame loop calls it on the main
  // thread, outside the bus sync lock.
  void Drain();
  std::size_t Waiting() const;

 private:
  struct Request {
    std::optional<std::string> write;  // none: a read
    std::string result;
    bool done = false, abandoned = false;
  };
  bool OnMain() const { return std::this_thread::get_id() == main_; }
  std::shared_ptr<Request> Post(std::optional<std::string> write);

  std::function<std::string()> read_;
  std::function<void(const std::string&)> write_;
  std::chrono::milliseconds timeout_;
  std::thread::id main_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Request>> queue_;
};

// The process's clipboard: installed once by the start-up, used by anyone.
void SetClipboard(std::shared_ptr<Clipboard> c);
std::string ReadClipboard();
void WriteClipboard(const std::string& text);

}  // namespace ambrel::host
