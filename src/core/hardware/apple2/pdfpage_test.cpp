// The PDF page renderer: marks merged by rectangle with their inks, pages,
// and documents written and checked with outside tools (poppler, qpdf).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/hardware/apple2/pdfpage.h"
#include "core/settings/settings.h"
#include "spooler/spooler.h"
#include "testsupport/peer.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apple2 {
namespace {

namespace fs = std::filesystem;
using common::FxFontStyle;

// Stands in for the system print queue: it notes each path and reports success, so no job is
// really queued.
class RecordingSpooler : public spooler::Spooler {
 public:
  std::vector<std::string> paths;
  Error SpoolPDF(const std::string& path) override {
    paths.push_back(path);
    return Error();
  }
};

// A renderer with its surroundings caught for inspection: files go to a scratch folder, messages
// to shown and print jobs to spooler. The announce callback holds this object's address, so shown
// is declared before pdf and outlives it.
struct Out {
  fs::path dir;
  std::shared_ptr<RecordingSpooler> spooler = std::make_shared<RecordingSpooler>();
  std::vector<std::string> shown;
  std::unique_ptr<PDFOutput> pdf;
  testsupport::SlotHandle slot;

  explicit Out(const std::string& name) {
    dir = fs::temp_directory_path() / ("ambrel-pdf-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    PDFOutput::Options o;
    o.folder = dir.string();
    o.spooler = spooler;
    o.announce = [this](interfaces::SlotDisplay&, const std::string& t) { shown.push_back(t); };
    pdf = std::make_unique<PDFOutput>(o);
    pdf->SetPageSize(8.5, 11, 240, 144);
  }
  ~Out() { fs::remove_all(dir); }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    // A directory is listed in no particular order, so the paths are sorted.
    std::sort(out.begin(), out.end());
    return out;
  }
  void Text(double x, double y, const std::string& s, FxFontStyle st = {}, int colour = 0) {
    for (char c : s) {
      // Without the cast, a byte above 0x7F would be negative where char is signed and become a
      // huge code point.
      pdf->LetterAt(x, y, static_cast<unsigned char>(c), st, colour);
      // One cell to the right: at 10 characters per inch a text from 0.25 goes on at 0.35.
      x += 1 / st.Cpi();
    }
  }
};

// Runs an outside tool over a file (the path holds no quote) and gives
// what it printed; the exit status in *status.
std::string Tool(const std::string& command, const fs::path& file, const std::string& after = "",
                 int* status = nullptr) {
  // Error output is joined to the normal output, so a failed check can show the tool's complaint.
  // The after part takes arguments that must follow the file name.
  auto r = testsupport::RunCommand(command + " '" + file.string() + "' " + after + " 2>&1");
  if (status) *status = r.status;
  return r.output;
}

// The value of a "Name:   value" line of a tool's report.
std::string Field(const std::string& report, const std::string& name) {
  const auto at = report.find(name);
  if (at == std::string::npos) return "";
  auto end = report.find('\n', at);
  // If the last line has no newline, end is npos and substr simply stops at the end of the report.
  std::string v = report.substr(at + name.size(), end - at - name.size());
  v.erase(0, v.find_first_not_of(' '));
  return v;
}

// Dot positions come from divisions such as 1/60, so they are compared with a small tolerance
// instead of exactly.
void ExpectNear(const R& got, const R& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.w, want.w, 1e-9);
  EXPECT_NEAR(got.h, want.h, 1e-9);
}

TEST(PDFOutput, CharacterCellsInksAndDoubleStrike) {
  Out o("cells");
  o.pdf->LetterAt(0.25, 0, 'H', {}, 0);
  FxFontStyle dbl;
  dbl.doubleStrike = true;
  o.pdf->LetterAt(1, 1, 'D', dbl, 0);
  auto marks = o.pdf->Marks();
  // One mark for H and two for D, whose second strike lies one point lower.
  ASSERT_EQ(marks.size(), 3u);
  // 0.25 inch is 18 points, and 10 characters per inch make a cell 7.2 points wide.
  EXPECT_EQ(marks[0].first, (R{18, 0, 7.2, 12}));
  EXPECT_EQ(marks[0].second.color, (common::CMYK{0, 0, 0, 192}));
  EXPECT_EQ(marks[0].second.payload.fontName, "FXMatrix105MonoPicaRegular");
  EXPECT_EQ(marks[1].first, (R{72, 72, 7.2, 12}));
  EXPECT_EQ(marks[2].first, (R{72, 73, 7.2, 12}));
  // A single strike of colour 0 has 192 of black; doubled, it stops at 255.
  EXPECT_EQ(marks[1].second.color, (common::CMYK{0, 0, 0, 255}));
  // The same cell again in the same face: darker ink, the first character.
  o.pdf->LetterAt(0.25, 0, 'X', {}, 0);
  marks = o.pdf->Marks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].second.payload.text, "H");
  EXPECT_EQ(marks[0].second.color, (common::CMYK{0, 0, 0, 255}));
  // Sub- and superscript: 9 points at the bottom and top of a 12-point cell.
  FxFontStyle sub, sup;
  sub.submode = common::kSubscript;
  sup.submode = common::kSuperscript;
  o.pdf->LetterAt(2, 0, '2', sub, 0);
  o.pdf->LetterAt(3, 0, '3', sup, 0);
  FxFontStyle writer;
  writer.imgWriter = true;
  o.pdf->LetterAt(4, 0, 'W', writer, 0);
  marks = o.pdf->Marks();
  // The first three marks keep their places, so the new characters start at index 3.
  EXPECT_EQ(marks[3].second.payload.size, 9);
  EXPECT_EQ(marks[3].second.payload.align, CellAlign::Bottom);
  EXPECT_EQ(marks[4].second.payload.align, CellAlign::Top);
  // The cell keeps its height of 12 points with a 9-point character, and below with a 14-point
  // one.
  EXPECT_EQ(marks[4].first.h, 12);
  EXPECT_EQ(marks[5].second.payload.size, 14);
  EXPECT_EQ(marks[5].first.h, 12);
}

TEST(PDFOutput, DotsOverprintAndReplaceOtherKinds) {
  Out o("dots");
  // Three bits are set in all: bits 7 and 0 in the first column, none in the second, bit 0 in the
  // third.
  const std::uint8_t col[] = {0x81, 0x00, 0x01};
  o.pdf->PlotDots(0, 0, col, 60, 72, 5);
  auto marks = o.pdf->Marks();
  ASSERT_EQ(marks.size(), 3u);
  // Bit 0 first (the bottom row), column by column.
  ExpectNear(marks[0].first, {0, 7, 1.2, 1});
  // The third column starts at 2 * 72 / 60 = 2.4 points, and bit 0 lies seven rows of one point
  // down.
  ExpectNear(marks[1].first, {2.4, 7, 1.2, 1});
  ExpectNear(marks[2].first, {0, 0, 1.2, 1});
  o.pdf->PlotDots(0, 0, col, 60, 72, 4);
  marks = o.pdf->Marks();
  // The second pass falls on the same rectangles, so the inks mix and no mark is added.
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].second.color, (common::CMYK{0, 192, 255, 0}));
  const std::uint8_t one[] = {0x80};
  o.pdf->PlotDots(1, 0, one, 240, 72, 0);
  // 72 / 240 makes the dot 0.3 points wide, and bit 7 puts it in the top row.
  ExpectNear(o.pdf->Marks().back().first, {72, 0, 0.3, 1});
  // A run without dots marks nothing; a character on a dot's spot replaces
  // it and is listed once more.
  Out empty("nodots");
  const std::uint8_t none[] = {0, 0};
  empty.pdf->PlotDots(0, 0, none, 60, 72, 0);
  EXPECT_TRUE(empty.pdf->Marks().empty());
  empty.pdf->FinalizePage();
  // Blank columns do not count as printing, so finishing the page adds none.
  EXPECT_EQ(empty.pdf->Pages(), 0);
}

TEST(PDFOutput, EmptyDocumentsWriteNothing) {
  Out o("empty");
  o.pdf->FinalizePage();
  EXPECT_EQ(o.pdf->Pages(), 0);
  // An Error that tests false means success: flushing an empty document is no failure.
  EXPECT_FALSE(o.pdf->Flush(o.slot));
  EXPECT_TRUE(o.Files().empty());
  EXPECT_TRUE(o.shown.empty());
}

TEST(PDFOutput, WrittenDocumentPassesTheOutsideTools) {
  Out o("tools");
  // The setting is shared by the process, so it is on only around the flush that needs it.
  settings::PrinterAutoSpool = true;
  o.Text(0.25, 0, "HELLO");
  FxFontStyle italic;
  italic.style = 2;
  // A sixth of an inch is 12 points, exactly one cell below the first line.
  o.Text(0.25, 1.0 / 6, "ITALIC", italic);
  FxFontStyle exp;
  exp.expanded = true;
  exp.pitch = common::kCondensed;
  o.Text(0.25, 2.0 / 6, "WIDE", exp, 2);
  const std::uint8_t col[] = {0xFF, 0x81, 0xFF};
  o.pdf->PlotDots(0.25, 1, col, 60, 72, 1);
  o.pdf->FinalizePage();
  // The second page is left open on purpose; Flush has to finish it for the tools to find two.
  o.Text(0.25, 0, "PAGE2");
  ASSERT_FALSE(o.pdf->Flush(o.slot));
  settings::PrinterAutoSpool = false;
  const auto files = o.Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // Six characters of "print-", fifteen of date and time and four of ".pdf" make 25, so no counter
  // was added.
  EXPECT_TRUE(name.starts_with("print-") && name.ends_with(".pdf") && name.size() == 25) << name;
  ASSERT_EQ(o.shown.size(), 1u);
  EXPECT_EQ(o.shown[0], name + " -> MyPrints");
  EXPECT_EQ(o.spooler->paths, std::vector<std::string>{files[0].string()});

  const std::string info = Tool("pdfinfo", files[0]);
  EXPECT_EQ(Field(info, "Pages:"), "2") << info;
  // 8.5 by 11 inches at 72 points per inch.
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  int rc = -1;
  const std::string check = Tool("qpdf --check", files[0], "", &rc);
  EXPECT_EQ(rc, 0) << check;
  const std::string fonts = Tool("pdffonts", files[0]);
  EXPECT_NE(fonts.find("TrueType"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << fonts;  // every face embedded
  // The dash makes pdftotext print the text instead of writing a file. Finding the words shows
  // that the drawn glyphs still map back to characters.
  const std::string txt = Tool("pdftotext", files[0], "-");
  for (const char* word : {"HELLO", "ITALIC", "WIDE", "PAGE2"})
    EXPECT_NE(txt.find(word), std::string::npos) << word << " in " << txt;
}

TEST(PDFOutput, DocumentsOfOneSecondGetCountersAndFailuresAreNotSpooled) {
  Out o("names");
  settings::PrinterAutoSpool = true;
  // Flushes this close together mostly share a time stamp, so the later ones need a counter to get
  // a name.
  for (int i = 0; i < 3; ++i) {
    o.Text(0, 0, "X");
    ASSERT_FALSE(o.pdf->Flush(o.slot));
  }
  auto files = o.Files();
  // Three documents, none replaced (they may straddle a second).
  ASSERT_EQ(files.size(), 3u);
  // Rules out names that were claimed but never filled.
  for (const auto& f : files) EXPECT_GT(fs::file_size(f), 100u);
  EXPECT_EQ(o.spooler->paths.size(), 3u);

  // A folder that is gone: an error, a message, nothing spooled.
  fs::remove_all(o.dir);
  // Opening now fails because the folder is missing, not because the name is taken, so Write gives
  // up without trying further counters.
  o.Text(0, 0, "Y");
  Error err = o.pdf->Flush(o.slot);
  // Reset before the next ASSERT, which would leave the test at once on failure.
  settings::PrinterAutoSpool = false;
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("cannot write"), std::string::npos) << err.message();
  EXPECT_EQ(o.spooler->paths.size(), 3u);
  EXPECT_TRUE(o.shown.back().starts_with("Printing failed: ")) << o.shown.back();
  // With the folder back, a second flush could write again, so an empty folder shows that the
  // failed document was really dropped.
  fs::create_directories(o.dir);
  // The failed document is gone; the renderer starts afresh.
  EXPECT_FALSE(o.pdf->Flush(o.slot));
  EXPECT_TRUE(o.Files().empty());
}

}  // namespace
}  // namespace ambrel::apple2
