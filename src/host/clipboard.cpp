#include "host/clipboard.h"

namespace ambrel::host {

namespace {
struct Holder {
  std::mutex mu;
  std::shared_ptr<Clipboard> c;
};
Holder& TheClipboard() {
  static Holder h;
  return h;
}
}  // namespace

void SetClipboard(std::shared_ptr<Clipboard> c) {
  std::lock_guard<std::mutex> l(TheClipboard().mu);
  TheClipboard().c = std::move(c);
}

namespace {
std::shared_ptr<Clipboard> Current() {
  std::lock_guard<std::mutex> l(TheClipboard().mu);
  return TheClipboard().c;
}
}  // namespace

std::string ReadClipboard() {
  std::shared_ptr<Clipboard> c = Current();
  return c ? c->ReadText() : std::string();
}

void WriteClipboard(const std::string& text) {
  if (std::shared_ptr<Clipboard> c = Current()) c->WriteText(text);
}

ClipboardBroker::ClipboardBroker(std::function<std::string()> read,
                                 std::function<void(const std::string&)> write,
                                 std::chrono::milliseconds timeout)
    : read_(std::move(read)), write_(std::move(write)), timeout_(timeout),
      main_(std::this_thread::get_id()) {}

std::shared_ptr<ClipboardBroker::Request> ClipboardBroker::Post(std::optional<std::string> write) {
  auto r = std::make_shared<Request>();
  r->write = std::move(write);
  std::unique_lock<std::mutex> l(mu_);
  queue_.push_back(r);
  if (!cv_.wait_for(l, timeout_, [&] { return r->done; })) r->abandoned = true;
  return r;
}

std::string ClipboardBroker::ReadText() {
  if (OnMain()) return read_ ? read_() : std::string();
  auto r = Post(std::nullopt);
  std::lock_guard<std::mutex> l(mu_);
  return r->done ? r->result : std::string();
}

void ClipboardBroker::WriteText(const std::string& text) {
  if (OnMain()) {
    if (write_) write_(text);
    return;
  }
  Post(text);
}

void ClipboardBroker::Drain() {
  std::deque<std::shared_ptr<Request>> work;
  {
    std::lock_guard<std::mutex> l(mu_);
    work.swap(queue_);
  }
  for (auto& r : work) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (r->abandoned) continue;  // its caller gave up; a late write must not land
    }
    std::string result;
    if (r->write) {
      if (write_) write_(*r->write);
    } else if (read_) {
      result = read_();
    }
    std::lock_guard<std::mutex> l(mu_);
    r->result = std::move(result);
    r->done = true;
  }
  cv_.notify_all();
}

std::size_t ClipboardBroker::Waiting() const {
  std::lock_guard<std::mutex> l(mu_);
  return queue_.size();
}

}  // namespace ambrel::host
