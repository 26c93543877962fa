/*
 * Turns the bytes sent to an emulated ImageWriter II into page output. The shared dot-matrix base
 * hands Escape the letter of each escape sequence, and Escape pulls any parameters from the same
 * stream through Next, Number or BitImage. Most commands only change state such as style, line
 * spacing or colour, which later output uses. Bit images and page ends go straight to the driver.
 */
#include "core/hardware/apple2/imagewriteriidevice.h"

#include "files/stdlog.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

ImageWriterIIDevice::ImageWriterIIDevice(std::shared_ptr<common::OutputDriver> driver,
                                         const apple2helpers::Display& slot)
    : DotMatrixPrinter(std::move(driver), slot,
                       Pacing{std::chrono::milliseconds(5), std::chrono::milliseconds(10)}) {
  // Inside this constructor the virtual call reaches this class's Reset, so the 160 x 72 defaults
  // hold from the start.
  Reset();
}

// Joined here, while the object is still whole: once the base destructor runs, a virtual call such
// as Escape no longer reaches this class.
ImageWriterIIDevice::~ImageWriterIIDevice() { Join(); }

void ImageWriterIIDevice::Reset() {
  // The base goes first, so that the values below override its own.
  DotMatrixPrinter::Reset();
  hdpi = pagehdpi = 160;
  vdpi = pagevdpi = 72;
  hcpi = 12;
  style = {};
  style.imgWriter = true;
  printColor = 0;
}

// The whole field is read before it is checked, so a malformed one is still consumed. A sign takes
// one of the places: with four digits, "-012" gives -12.
std::optional<int> ImageWriterIIDevice::Number(int digits) {
  std::string text;
  for (int i = 0; i < digits; ++i) {
    auto b = Next();
    if (!b) return std::nullopt;
    text += static_cast<char>(*b);
  }
  int value = 0;
  size_t at = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    at = 1;
  }
  if (at == text.size()) return std::nullopt;
  for (; at < text.size(); ++at) {
    // A digit with its high bit set is no digit.
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

void ImageWriterIIDevice::BitImage(int count) {
  std::vector<std::uint8_t> data;
  data.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto b = Next();
    if (!b) return;
    // The ImageWriter's top pin is bit 0; the renderer draws bit 7 on top.
    std::uint8_t r = 0;
    // Mirrors the byte: 0x03, the top two pins, becomes 0xC0.
    for (int k = 0; k < 8; ++k)
      if (*b & (1 << k)) r = static_cast<std::uint8_t>(r | (0x80 >> k));
    data.push_back(r);
  }
  CheckBounds(lineSpacing);
  Driver().PlotDots(xpos, ypos, data, hdpi, vdpi, printColor);
}

bool ImageWriterIIDevice::Escape(std::uint8_t letter) {
  files::LogLine(fmt::Sprintf("ImageWriter: Command code %.2x %s", letter,
                              std::string(1, static_cast<char>(letter))));
  // The high bit is ignored, so 0xC1 selects 'A' just as 0x41 does.
  switch (letter & 127) {
    case '!':
      style.doubleStrike = true;
      break;
    case '"':
      style.doubleStrike = false;
      break;
    case 'A':
      lineSpacing = 1.0 / 6;
      CheckBounds(lineSpacing);
      break;
    case 'B':
      lineSpacing = 1.0 / 8;
      CheckBounds(lineSpacing);
      break;
    case 'E':
      style.pitch = common::kElite;
      break;
    case 'F':
    case 'G':
      // "0010" takes the next ten bytes as columns; after a bad or negative count none are taken,
      // and they stay in the stream.
      if (auto n = Number(4); n && *n >= 0) BitImage(*n);
      break;
    case 'H':
      (void)Number(4);  // page length: read and ignored
      break;
    case 'K': {
      auto c = Next();
      if (!c) break;
      const int code = *c & 127;
      fmt::Printf("color code = %d\n", code);
      // "0" black, "1" yellow, "2" magenta, "3" cyan, "4" orange,
      // "5" green, "6" purple.
      static constexpr common::FxColor kColours[] = {0, 4, 5, 7, 8, 6, 1};
      if (code >= '0' && code <= '6') printColor = kColours[code - '0'];
      break;
    }
    case 'L':
      if (auto n = Number(3)) {
        // With hcpi at 12, "006" gives 0.5.
        marginLeft = *n / hcpi;
        files::LogLine(fmt::Sprintf("ImageWriter: Setting left-margin: %d chars at %f cpi", *n,
                                    hcpi));
      }
      break;
    case 'N':
      style.pitch = common::kPica;
      break;
    case 'S': {
      auto c = Next();
      if (!c) break;
      fmt::Printf("subscript\n");
      style.submode = (*c & 127) == '0' ? common::kSuperscript : common::kSubscript;
      break;
    }
    case 'T':
      // "24" gives 1/6, the same spacing as 'A'; a malformed field keeps the old one.
      if (auto n = Number(2)) lineSpacing = *n / 144.0;
      CheckBounds(lineSpacing);
      break;
    case 'X':
      style.underline = true;
      break;
    case 'Y':
      style.underline = false;
      break;
    case 'c':
      Reset();
      break;
    case 'g':
      // Counts in groups of eight columns: "010" reads 80 bytes.
      if (auto n = Number(3); n && *n >= 0) BitImage(*n * 8);
      break;
    case 'q':
      style.pitch = common::kCondensed;
      break;
    case 'v':
      Driver().FinalizePage();
      break;
    case 'x':
      style.submode = common::kSuperscript;
      break;
    case 'y':
      style.submode = common::kSubscript;
      break;
    case 'z':
      style.submode = common::kSubNormal;
      break;
    default:
      files::LogLine(fmt::Sprintf("ImageWriter: unknown escape sequence %.2x %.2x", 27, letter));
  }
  return true;
}

std::shared_ptr<ImageWriterIIDevice> NewImageWriterIIDevice(std::shared_ptr<common::OutputDriver> driver,
                                                            const apple2helpers::Display& slot) {
  auto d = std::make_shared<ImageWriterIIDevice>(std::move(driver), slot);
  // Started only once construction is complete, so the task finds this class's Escape in place.
  d->Start();
  return d;
}

}  // namespace ambrel::apple2
