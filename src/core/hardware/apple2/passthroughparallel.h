// `PassThroughParallel`: the parallel card's host printer device. The raw
// bytes the 6502 prints are appended to a host device file (a printer
// port, a FIFO or a plain file) by a writer task of their own, byte by
// byte as they come, within about a second.
//
// The file is opened for appending and created when missing with mode 0660
// (read and write for owner and group, never executable). Write errors on
// the device are not reported. Bytes queued when the device is closed are
// still written; once closed it is not reopened.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/hardware/common/parallel.h"
#include "tethra/queue.h"
#include "utils/error.h"

namespace ambrel::apple2 {

class PassThroughParallel final : public common::Parallel {
 public:
  ~PassThroughParallel() override;

  int BufferCount() override;
  Error Close() override;
  void Stop() override { (void)Close(); }
  std::pair<int, Error> Write(std::span<const std::uint8_t> data) override;

 private:
  friend Result<std::shared_ptr<PassThroughParallel>> NewPassThroughParallel(
      const std::string& path);
  PassThroughParallel(std::string device, int fd);
  void Run();

  tethra::BoundedQueue<std::uint8_t> in_;
  std::atomic<bool> running_{true};
  std::string device_;
  int file_ = -1;
  std::jthread task_;
};

// Opens the device file and starts the writer task; the error of opening
// it otherwise.
Result<std::shared_ptr<PassThroughParallel>> NewPassThroughParallel(const std::string& path);

}  // namespace ambrel::apple2
