// The host's clipboard as the program reads it (the monitor's paste). The
// window's real clipboard comes with the application shell; until it is
// installed, reads give empty text. `FakeClipboard` serves tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace ambrel::host {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string ReadText() = 0;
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

 private:
  std::mutex mu_;
  std::string text_;
};

// The process's clipboard: installed once by the start-up, read by anyone.
void SetClipboard(std::shared_ptr<Clipboard> c);
std::string ReadClipboard();

}  // namespace ambrel::host
