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

std::string ReadClipboard() {
  std::shared_ptr<Clipboard> c;
  {
    std::lock_guard<std::mutex> l(TheClipboard().mu);
    c = TheClipboard().c;
  }
  return c ? c->ReadText() : std::string();
}

}  // namespace ambrel::host
