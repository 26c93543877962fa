#include "core/hardware/apple2/serialprinter.h"

#include "files/stdlog.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

SerialPrinterEmu::SerialPrinterEmu(std::shared_ptr<PrinterSink> printer, int bufferSize)
    : printer_(std::move(printer)), bufferSize_(bufferSize) {
  files::LogLine("SerialPrinterEmu: initialized");
}

void SerialPrinterEmu::SendOutputByte(int b) {
  if (CanSend()) {
    printer_->PrintByte(static_cast<std::uint8_t>(b));
    return;
  }
  files::LogLine(fmt::Sprintf("SerialPrinterEmu: write of byte %.2x failed due to full buffer", b & 0xFF));
}

}  // namespace ambrel::apple2
