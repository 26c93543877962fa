// `PDFOutput`, the page renderer behind the emulated printers: it collects
// the character cells and dots of each page keyed by their exact rectangle
// (so that repeated passes over the same spot, as in colour printing and
// double-strike, merge into one mark whose inks add up), turns every page
// with marks into a PDF page, and on `Flush` writes the document as
// "print-YYYYMMDD_HHMMSS.pdf" into the user's MyPrints folder, announces it
// on the slot's on-screen display and, with `PrinterAutoSpool` on, hands it
// to the system print queue.
//
// The PDF is made with cairo; the faces are our TrueType font assets
// ("fonts/<style key>.ttf", loaded with FreeType and embedded), each
// scaled across so that one character fills its cell's width. A second
// document written in the same second gets "_2", "_3", ... appended, and a
// document that cannot be written is reported (standard log and display)
// and never spooled.
//
// Not thread-safe: a renderer belongs to one printer and runs on its task.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware/common/pdfpage_driver.h"

namespace ambrel::spooler {
class Spooler;
}

namespace ambrel::apple2 {

// A mark's rectangle in points; two marks are on the same spot when all
// four numbers are equal.
struct R {
  double x = 0, y = 0, w = 0, h = 0;
  auto operator<=>(const R&) const = default;
};

using ElementType = int;
inline constexpr ElementType kElementDot = 0, kElementText = 1;

// Where a character sits in its cell.
enum class CellAlign { TopLeft, Bottom, Top };

struct ElementText {
  std::string text;
  double size = 12;
  std::string fontName;
  CellAlign align = CellAlign::TopLeft;
  bool bottomBorder = false;
};

struct Element {
  common::CMYK color{};
  ElementType kind = kElementDot;
  ElementText payload;
};

class PDFOutput final : public common::OutputDriver {
 public:
  struct Options {
    // Folder the documents go to; empty: MyPrints in the user data folder,
    // looked up at each write.
    std::string folder;
    // The print queue; none: the system's `lp`.
    std::shared_ptr<spooler::Spooler> spooler;
    // Shows a message for the slot; none: the slot's on-screen display,
    // when it has one.
    std::function<void(interfaces::SlotDisplay&, const std::string&)> announce;
  };
  PDFOutput();
  explicit PDFOutput(Options options);
  ~PDFOutput() override;
  PDFOutput(const PDFOutput&) = delete;
  PDFOutput& operator=(const PDFOutput&) = delete;

  void FinalizePage() override;
  Error Flush(interfaces::SlotDisplay& slot) override;
  void LetterAt(double x, double y, char32_t ch, const common::FxFontStyle& style,
                common::FxColor colour) override;
  void NewPage() override {}
  void PlotDots(double x, double y, std::span<const std::uint8_t> columns, double hdpi,
                double vdpi, common::FxColor colour) override;
  void SetPageSize(double w, double h, double hdpi, double vdpi) override;

  // What the current page holds, in drawing order.
  std::vector<std::pair<R, Element>> Marks() const;
  // Pages finished in the current document.
  int Pages() const { return pages_; }
  // The path of the last document written.
  const std::string& LastPath() const { return lastPath_; }

 private:
  struct Document;
  void Enter(const R& r, const Element& e);
  Error Write(const std::string& folder, std::string& name, std::string& path);

  Options options_;
  double w_ = 8.5, h_ = 11, hdpi_ = 0, vdpi_ = 0;
  double hscale_ = 1, vscale_ = 1;
  bool plotted_ = false, valid_ = false;
  int pages_ = 0;
  std::map<R, Element> c_;
  std::vector<R> list_;
  std::unique_ptr<Document> pdf_;
  std::string lastPath_;
};

}  // namespace ambrel::apple2
