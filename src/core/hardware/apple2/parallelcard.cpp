#include "core/hardware/apple2/parallelcard.h"

#include "core/hardware/apple2/escpdevice.h"
#include "core/hardware/apple2/passthroughparallel.h"
#include "core/hardware/apple2/pdfpage.h"
#include "core/settings/settings.h"
#include "files/stdlog.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

IOCardParallel::IOCardParallel(memory::MemoryMap& m, int slotIndex, const apple2helpers::Display& e)
    : Int(e) {
  Name = "IOCardParallel";
  mm = &m;
  index = slotIndex;
}

IOCardParallel::~IOCardParallel() {
  if (subscribed_) servicebus::Unsubscribe(index, this);
  if (lp) (void)lp->Close();
}

void IOCardParallel::Log(const std::string& text) { files::LogLine(Name + ": " + text); }

void IOCardParallel::Init(int slot) {
  IOCard::Init(slot);
  // Characters sent over the bus arrive on the sender's thread: the card
  // listens only while its printer device stays in place.
  if (subscribed_) servicebus::Unsubscribe(index, this);
  OpenPrinter();
  servicebus::Subscribe(index, servicebus::CardOutputByte, this);
  subscribed_ = true;
}

void IOCardParallel::OpenPrinter() {
  Log("Initialising parallel...");
  if (settings::ParallelPassThrough.load()) {
    const std::string device = settings::ParallelPrinterDevice.Get();
    auto d = NewPassThroughParallel(device);
    if (d) {
      lp = *d;
      return;
    }
    Log(fmt::Sprintf("Failed to open %s: %s. Falling back to ESCP emulation.", device,
                     d.error().message()));
  }
  printer_ = NewESCPDevice(std::make_shared<PDFOutput>(), Int);
  lp = printer_;
}

void IOCardParallel::Done(int slotIndex) {
  if (subscribed_) servicebus::Unsubscribe(index, this);
  subscribed_ = false;
  if (printer_) printer_->Finish();
  if (lp) (void)lp->Close();
  IOCard::Done(slotIndex);
}

void IOCardParallel::HandleIO(int reg, Word* value, IOType t) {
  const int v = static_cast<int>(*value & 0xFF);
  if (t == IOT_READ) {
    if (reg == 4) {
      *value = 255;
      return;
    }
  } else if (t == IOT_WRITE) {
    if (reg == 0) {
      const std::uint8_t b = static_cast<std::uint8_t>(v);
      if (lp) (void)lp->Write({&b, 1});
      return;
    }
    if (reg == 2) return;
  } else {
    return;
  }
  fmt::Printf("%s of register %.2x (%.2x:%c)\n", IOTypeString(t), reg, v,
              static_cast<char>(v - 128));
}

void IOCardParallel::Print(std::uint8_t ch) {
  if (!lp) return;
  const std::uint8_t b = ch & 0x7F;
  (void)lp->Write({&b, 1});
  if (b == 0x0D) {
    const std::uint8_t lf = 0x0A;
    (void)lp->Write({&lf, 1});
  }
}

// Only the character for this card's slot is taken; another parallel card
// of the machine may answer for its own.
std::pair<servicebus::ServiceBusResponse, bool> IOCardParallel::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& r) {
  if (r.Type != servicebus::CardOutputByte) return {{}, false};
  const auto* out = std::any_cast<servicebus::CardOutput>(&r.Payload);
  if (out == nullptr || out->Card != Slot) return {{}, false};
  Print(out->Byte);
  return {{r.Type, true}, true};
}

}  // namespace ambrel::apple2
