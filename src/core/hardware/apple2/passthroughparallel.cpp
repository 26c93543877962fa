#include "core/hardware/apple2/passthroughparallel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/hardware/apple2/escpdevice.h"

namespace ambrel::apple2 {

PassThroughParallel::PassThroughParallel(std::string device, int fd)
    : in_(kPrinterQueueBytes), device_(std::move(device)), file_(fd) {}

PassThroughParallel::~PassThroughParallel() {
  (void)Close();
  if (task_.joinable()) task_.join();
}

int PassThroughParallel::BufferCount() { return static_cast<int>(in_.Size()); }

std::pair<int, Error> PassThroughParallel::Write(std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data)
    if (!in_.Push(b)) return {0, Error("the printer device is closed")};
  return {static_cast<int>(data.size()), Error()};
}

Error PassThroughParallel::Close() {
  if (!running_.exchange(false)) return Error();
  in_.Close();
  // The task owns the descriptor while it runs; it closes it on its way out.
  if (!task_.joinable() && file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }
  return Error();
}

void PassThroughParallel::Run() {
  // After Close the queue gives what is left, then nothing: the end of a
  // print job still reaches the device.
  while (true) {
    auto b = in_.Pop(std::chrono::seconds(1));
    if (!b) {
      if (in_.Closed()) break;
      continue;
    }
    // One write per byte, as the port takes them; errors are not reported.
    ssize_t r = 0;
    do {
      r = ::write(file_, &*b, 1);
    } while (r < 0 && errno == EINTR);
  }
  ::close(file_);
  file_ = -1;
}

Result<std::shared_ptr<PassThroughParallel>> NewPassThroughParallel(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) return Error(std::strerror(errno));
  std::shared_ptr<PassThroughParallel> d(new PassThroughParallel(path, fd));
  d->task_ = std::jthread([p = d.get()] { p->Run(); });
  return d;
}

}  // namespace ambrel::apple2
