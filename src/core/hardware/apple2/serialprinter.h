// An emulated printer on the serial line (`SerialPrinterEmu`): the bytes
// the card transmits go to a printer's queue through its `Parallel` sink, and the
// card is told to wait while that queue is nearly full, so no byte is lost.
// The printer never answers: the line always offers a zero byte.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/hardware/common/parallel.h"
#include "core/hardware/common/serialdevice.h"

namespace ambrel::apple2 {

class SerialPrinterEmu final : public common::SerialDevice {
 public:
  SerialPrinterEmu(std::shared_ptr<common::Parallel> printer, int bufferSize);

  bool CanSend() override { return printer_->BufferCount() < bufferSize_ - 8; }
  int GetInputByte() override { return 0; }
  bool InputAvailable() override { return true; }
  bool IsConnected() override { return true; }
  void SendOutputByte(int b) override;
  // The end of the job: the printer writes its document (and is waited
  // for when the last owner lets go of it).
  void Stop() override { (void)printer_->Close(); }

 private:
  std::shared_ptr<common::Parallel> printer_;
  const int bufferSize_;
};

// The emulated printers a serial card can drive: mode 2 an ImageWriter II,
// mode 3 an ESC/P printer, each writing PDF pages for the slot; any other
// mode has none.
std::function<std::shared_ptr<common::Parallel>(int mode)> EmulatedSerialPrinters(
    const apple2helpers::Display& slot);

}  // namespace ambrel::apple2
