#include "core/hardware/apple2/serialprinter.h"

#include "core/hardware/apple2/escpdevice.h"
#include "core/hardware/apple2/imagewriteriidevice.h"
#include "core/hardware/apple2/pdfpage.h"

#include "files/stdlog.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

SerialPrinterEmu::SerialPrinterEmu(std::shared_ptr<common::Parallel> printer, int bufferSize)
    : printer_(std::move(printer)), bufferSize_(bufferSize) {
  files::LogLine("SerialPrinterEmu: initialized");
}

void SerialPrinterEmu::SendOutputByte(int b) {
  if (CanSend()) {
    const auto v = static_cast<std::uint8_t>(b);
    (void)printer_->Write(std::span<const std::uint8_t>(&v, 1));
    return;
  }
  files::LogLine(fmt::Sprintf("SerialPrinterEmu: write of byte %.2x failed due to full buffer", b & 0xFF));
}

std::function<std::shared_ptr<common::Parallel>(int mode)> EmulatedSerialPrinters(
    const apple2helpers::Display& slot) {
  // The set by value: the caller's may be a temporary, and the maker lives
  // with the card.
  return [slot](int mode) -> std::shared_ptr<common::Parallel> {
    if (mode == 2) return NewImageWriterIIDevice(std::make_shared<PDFOutput>(), slot);
    if (mode == 3) return NewESCPDevice(std::make_shared<PDFOutput>(), slot);
    return nullptr;
  };
}

}  // namespace ambrel::apple2
