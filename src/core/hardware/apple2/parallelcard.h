// The parallel printer interface card. Its 256-byte ROM (our own, in
// firmware/apple2/parallel.s) prints through two registers, $C080 + 16n
// + r:
//
//   r  read                     write
//   0  -                        the byte to print
//   2  -                        (ignored)
//   4  255: the printer is ready -
//
// Behind the data register stands a `Parallel` device: the host printer
// device named by `ParallelPrinterDevice` when that is set and opens, else
// an emulated ESC/P printer rendering to PDF. `Done` closes it and waits
// for the printer, so a document printed so far is written before the
// machine (and the slot handle the printer holds) goes away.
//
// A program of our own interpreters prints through the card too: after
// PR#n its characters arrive as bus requests (CardOutputByte), which the
// card prints as its ROM's output entry does.
#pragma once

#include <memory>

#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/common/parallel.h"

namespace ambrel::apple2 {

class DotMatrixPrinter;

class IOCardParallel final : public IOCard {
 public:
  IOCardParallel(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e);
  ~IOCardParallel() override;

  void Init(int slot) override;
  void Done(int slotIndex) override;
  void HandleIO(int reg, Word* value, IOType t) override;
  void Log(const std::string& text) override;
  std::string ImA() override { return "Parallel"; }
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override;

  // The printer device (none before Init).
  common::Parallel* Printer() { return lp.get(); }

 private:
  // What the ROM's output entry does with a character: bit 7 dropped, a
  // carriage return followed by a line feed.
  void Print(std::uint8_t ch);
  // The host printer device when one is named and opens, else the
  // emulated ESC/P printer.
  void OpenPrinter();

  apple2helpers::Display Int;
  bool subscribed_ = false;
  std::shared_ptr<common::Parallel> lp;
  std::shared_ptr<DotMatrixPrinter> printer_;  // lp, when it is the emulated printer
};

}  // namespace ambrel::apple2
