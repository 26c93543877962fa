// The emulated ImageWriter II: the dot-matrix machinery of the ESC/P
// printer (queue, task, head, control codes, document cycle) with the
// ImageWriter's own escape commands, whose numbers are fixed-length runs of
// ASCII digits, whose bit-image bytes have the top dot in bit 0 (160 x 72
// dpi), and whose characters are set in the "imgwriter-draft" face.
//
// The printer takes about 200 bytes a second (a 5 ms pause before every
// byte), so that a serial line feeding it sees it as busy as the real one.
// Its escape sequences go to the standard log. Not modelled: proportional
// and other fonts, page length, tabs, a right margin.
#pragma once

#include "core/hardware/apple2/escpdevice.h"

namespace ambrel::apple2 {

class ImageWriterIIDevice final : public DotMatrixPrinter {
 public:
  ImageWriterIIDevice(std::shared_ptr<common::OutputDriver> driver, const apple2helpers::Display& slot);
  ~ImageWriterIIDevice() override;
  void Reset() override;

 protected:
  bool Escape(std::uint8_t letter) override;

 private:
  // Reads `digits` bytes as a signed decimal number; nothing when they do
  // not form one (or the printer closed while waiting).
  std::optional<int> Number(int digits);
  void BitImage(int count);
};

// A running ImageWriter II rendering into `driver` for the slot.
std::shared_ptr<ImageWriterIIDevice> NewImageWriterIIDevice(std::shared_ptr<common::OutputDriver> driver,
                                                            const apple2helpers::Display& slot);

}  // namespace ambrel::apple2
