#include "core/hardware/apple2/serialprinter.h"

#include "core/hardware/apple2/escpdevice.h"
#include "core/hardware/apple2/imagewriteriidevice.h"
#include "core/hardware/apple2/pdfpage.h"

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

namespace {

// A dot-matrix printer seen through the serial printer's sink: a byte goes
// into its queue, and the end of the job writes the document and waits for
// the printer's task, so nothing outlives the slot.
class DotMatrixSink final : public PrinterSink {
 public:
  explicit DotMatrixSink(std::shared_ptr<DotMatrixPrinter> printer) : printer_(std::move(printer)) {}
  int BufferCount() override { return printer_->BufferCount(); }
  void PrintByte(std::uint8_t b) override { printer_->Write(std::span<const std::uint8_t>(&b, 1)); }
  void Close() override { printer_->Finish(); }

 private:
  std::shared_ptr<DotMatrixPrinter> printer_;
};

}  // namespace

std::function<std::shared_ptr<PrinterSink>(int mode)> EmulatedSerialPrinters(
    interfaces::Interpretable& slot) {
  return [&slot](int mode) -> std::shared_ptr<PrinterSink> {
    if (mode == 2) return std::make_shared<DotMatrixSink>(NewImageWriterIIDevice(std::make_shared<PDFOutput>(), slot));
    if (mode == 3) return std::make_shared<DotMatrixSink>(NewESCPDevice(std::make_shared<PDFOutput>(), slot));
    return nullptr;
  };
}

}  // namespace ambrel::apple2
