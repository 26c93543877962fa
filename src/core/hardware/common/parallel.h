// `Parallel`: the byte sink of a printer port. The parallel card writes
// every byte the 6502 stores into its data register here, and a serial
// printer back end every byte the serial card transmits; behind it stand
// the emulated printers (ESC/P, ImageWriter II) and the host pass-through.
//
// Contract: `Write` queues the bytes in order and returns their count,
// waiting only while the device's queue is full; `BufferCount` is the
// number of bytes queued and not yet taken; `Close` and `Stop` end the
// device (a printer then finishes its page and writes its document on its
// own task). All three are called from the machine's task and cost a lock
// and a copy per call.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "utils/error.h"

namespace ambrel::common {

class Parallel {
 public:
  virtual ~Parallel() = default;
  virtual int BufferCount() = 0;
  virtual Error Close() = 0;
  virtual void Stop() = 0;
  virtual std::pair<int, Error> Write(std::span<const std::uint8_t> data) = 0;
};

}  // namespace ambrel::common
