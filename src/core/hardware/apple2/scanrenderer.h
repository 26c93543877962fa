// The cycle-exact video path of an emulated Apple II. The I/O chip ticks
// the renderer once per CPU cycle; it follows the beam through 262 lines of
// 65 cycles, records for each of the 192 x 40 visible cells the main and
// auxiliary bytes, the mode and the ALTCHAR flag in force when the beam
// passed, and at the start of each frame composes that record into a
// 560 x 192 RGBA image with NTSC colour artefacts. Mid-frame and mid-line
// mode changes show exactly where the beam saw them.
//
// Capture is lazy: a tick only counts the cycle. The cells are caught up in
// spans: at the end of each visible line, at the end of the frame, and
// whenever the chip is about to change the video flags (it catches up
// through the cycle under way first), so every span has one set of flags.
// Memory is read when its span is caught up: a store into the line the
// beam is drawing shows from that line's end rather than from the cycle
// the beam passed it. The floating bus is read on demand, the byte of the
// last ticked cycle with the flags that cycle ran with.
//
// Only a slot whose processor runs the machine composes frames: that
// slot's window picture is the beam's. An interpreter's slot, whose
// processor runs only the machine code a program calls, captures but
// composes nothing (its window draws its layers), and its still frame is
// composed on request (`ComposeStill`).
//
// Threads: everything runs on the machine's task, except `LatestFrame` and
// the slot's published picture (`BeamFrame`), which the window and the
// debugger read on their own threads: a composed frame is copied into the
// slot's picture under a lock, so readers never see a frame half-drawn.
//
// Text cells take their dots from a `GlyphSource`: the default Apple II
// font unless a test sets another; glyphs the font lacks are blank.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/memorytypes.h"
#include "core/memory/page_writes.h"
#include "video/font/image.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::apple2 {

enum ScanMode : std::uint8_t {
  SM_TEXT40 = 0,
  SM_TEXT80 = 1,
  SM_LORES = 2,
  SM_HIRES = 3,
  SM_DLORES = 4,
  SM_DHIRES = 5,
};
// The mode's name, or "" for any other value.
std::string String(ScanMode m);
inline bool IsDouble(int m) { return m == SM_TEXT80 || m == SM_DLORES || m == SM_DHIRES; }

struct ScreenScanData {
  static constexpr int kRows = 192, kCols = 40;
  std::array<std::array<std::uint8_t, kCols>, kRows> ModeState{}, Main{}, Aux{};
  std::array<std::array<bool, kCols>, kRows> Alt{};
  static constexpr size_t kPackedSize = kRows * kCols * 3;  // 23040
  // The recorder's "USS" block: main, aux, mode | 0x80 for Alt, row-major.
  std::vector<std::uint8_t> Pack() const;
  bool Unpack(const std::vector<std::uint8_t>& data);
};

using font::RGBAImage;
inline constexpr int kFrameWidth = 560, kFrameHeight = 192;

// Eight row bytes of a character (dot x of row y in bit x of byte y),
// normal or inverse; code is the character code of types::pokeToAscii.
class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  virtual std::array<std::uint8_t, 8> Glyph(int code, bool inverse) const = 0;
};

// The default Apple II font ("fonts/appleiifont.yaml") as bitplanes, loaded
// once per process; a font that cannot be loaded is a Failure.
const GlyphSource& DefaultFont();

// What the renderer needs of its chip: the video notices it sends, and
// whether the slot's processor runs the machine (asked once a frame).
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  virtual bool WantsCellChanges() = 0;
  virtual bool MachineRuns() = 0;
  virtual void FrameStart(std::int64_t frame) = 0;
  virtual void CellChanged(const std::array<std::uint8_t, 10>& payload) = 0;
};

struct Colour {
  std::uint8_t R, G, B, A;
};
// The beam's picture of each slot, kept for the whole process so that a
// reader never holds a renderer that a rebuild of the slot ends: the last
// frame the slot's renderers published (false before the first), how many
// they published (a new count is a new picture) and how many they composed
// (none while the slot is an interpreter's). Any thread; a slot out of
// range has none.
bool BeamFrame(int slot, RGBAImage& out);
std::uint64_t BeamFramesPublished(int slot);
std::uint64_t BeamFramesComposed(int slot);
// Whether the window shows the slot's beam picture; the window says so
// every frame. A slot not shown composes nothing (its capture for
// recordings goes on); a slot becomes shown as the process starts, so a
// run without a window composes as before.
void ShowBeam(int slot, bool shown);
bool BeamShown(int slot);

// The sixteen colours of the composed frames.
const std::array<Colour, 16>& RendererPalette();
// The double hi-res colour-code map (bits 1 and 3 exchanged).
int ColourCodeMap(int v);

class ScanRenderer {
 public:
  ScanRenderer(memory::MemoryMap& mm, int slot, std::int64_t clocks, std::int64_t retrace,
               std::int64_t vblank, std::int64_t scanCycles, std::int64_t fps);

  // The blocks of main and auxiliary RAM the beam reads (slot words from
  // `base`, `size` long); a size of 0 reads zeros.
  void SetMemory(int mainBase, int mainSize, int auxBase, int auxSize);
  void SetGlyphs(const GlyphSource* glyphs) { glyphs_ = glyphs; }
  void SetListener(ScanListener* l) { listener_ = l; }

  // Counts one CPU cycle; true when capture or composition is due, which
  // the caller then does with Advance.
  [[gnu::always_inline]] bool Tick() {
    ++Clock;
    return --untilDue_ == 0;
  }
  // Counts one cycle when no capture falls due with it; false (and nothing
  // counted) when one does.
  [[gnu::always_inline]] bool TickQuiet() {
    if (untilDue_ <= 1) return false;
    ++Clock;
    --untilDue_;
    return true;
  }
  // Ticks left before one falls due (at least 1): the caller may count
  // up to one less than that with CountQuiet, without looking.
  std::int64_t TicksUntilDue() const { return untilDue_; }
  void CountQuiet(std::int64_t n) {
    Clock += n;
    untilDue_ -= n;
  }
  // Captures the cycles ticked and not yet captured with `vidFlags` (the
  // flags in force since the last capture) and, at a frame's end, composes
  // and publishes the frame. Inline for its usual due, the end of a
  // visible line whose row is kept.
  void Advance(std::uint64_t vidFlags) {
    if (!AdvanceKept(vidFlags)) AdvanceAny(vidFlags);
  }
  // Captures through the cycle under way (the one whose bus access is
  // running and which is not ticked yet) with the flags it runs with; the
  // chip calls it before it changes the video flags.
  void CatchUpThroughCurrent(std::uint64_t vidFlags);
  // The byte the beam read in the last ticked cycle; `vidFlags` are the
  // flags in force now (used when that cycle is not captured yet).
  std::uint8_t FloatingBusNow(std::uint64_t vidFlags) const;
  // Samples the byte under the beam at (line, h) and records the cell, as
  // the beam would; sets FloatingBus.
  void CaptureMem(std::uint64_t vidFlags, int line, int h) {
    CaptureLine(vidFlags, line, h, h + 1);
  }
  // Composes into NextFrame (560 x 192 from the first call); true when a
  // line was drawn.
  bool GenerateUnifiedFrame();
  void ArtificialSync(std::uint64_t vidFlags);
  void RealSync();
  void RestoreState(const std::vector<std::uint8_t>& data);
  // ScanData may have been written from outside (playback): every row is
  // copied from memory again at its next capture.
  void ForgetRows() { rows_.fill(RowCapture{}); }

  // The last frame this renderer published (the slot's picture), copied;
  // false when it published none yet. Any thread.
  bool LatestFrame(RGBAImage& out) const;
  // A frame composed at once from memory as it stands, every line with
  // `vidFlags`, away from the beam: the picture of a slot whose processor
  // does not run (an interpreter's slot), whose renderer is never ticked.
  // It touches no state of this renderer, so any thread may call it.
  RGBAImage ComposeStill(std::uint64_t vidFlags) const;
  const RGBAImage& WorkingFrame() const { return NextFrame; }

  // Line routines.
  std::vector<std::uint8_t> ScanBitsText(int line, const std::vector<std::uint8_t>& bytes,
                                         int width, bool plain, bool alt) const;
  static std::vector<std::uint8_t> ScanBitsLoRES(int line, const std::vector<std::uint8_t>& bytes,
                                                 int width);
  static std::vector<std::uint8_t> ConvertHGRToDHGRPattern(const std::vector<std::uint8_t>& bytes,
                                                           bool plain);
  static std::array<std::uint8_t, 560> ColorsForScanLineDHGR(
      const std::vector<std::uint8_t>& bytes, bool mono);

  ScreenScanData ScanData, PrevScanData;
  // Clock counts the ticks; InVBlank, ScanLine, ScanHPOS and FloatingBus
  // describe the last cycle captured.
  std::int64_t Clock = 0, CyclesPerSecond, VerticalRetrace, VBlankLength, ScanCycles;
  bool InVBlank = false;
  std::int64_t FramesPerSecond = 1, FrameCount = 0, FrameSkip = 1;
  int ScanLine = -1, ScanHPOS = -1;
  int ScanLineStart64k = 0;
  int LastScanMode = -1, LastScanPage = -1;
  // Empty until the first composition: an interpreter's slot never takes it.
  RGBAImage NextFrame;
  bool NextFrameReady = false;
  std::uint8_t FloatingBus = 0;
  bool ColorBurst = false, LastColorBurst = false;
  std::int64_t ClockMult = 1;
  bool ForceMono = false, ForceRedrawAll = false;
  // The alternate character set has MouseText at $40-$5F (the enhanced
  // //e and the //c); without it those codes show inverse upper case, as
  // on the unenhanced //e.
  bool MouseText = true;

 private:
  void NewFrame();
  // Captures cycles [capClock_, to) with one set of flags; `to` never lies
  // past the end of the frame the first of them belongs to, plus the
  // frame's next cycle once that frame is composed.
  void CaptureTo(std::int64_t to, std::uint64_t vidFlags);
  // Positions h0 .. h1-1 of one line with one set of flags.
  void CaptureLine(std::uint64_t vidFlags, int line, int h0, int h1);
  void ScheduleDue();
  int ModeFor(std::uint64_t vidFlags, int line) const;
  // What a set of flags decides for a captured line: its mode, colour
  // burst and double width above line 160 and from it, the page and the
  // alternate characters. Kept for the last flags seen (v).
  struct LineFlags {
    std::uint64_t v = ~std::uint64_t{0};
    struct Part {
      int mode = SM_TEXT40;
      bool burst = false, dbl = false;
    };
    std::array<Part, 2> part{};
    int page = 0;
    bool alt = false;
  };
  LineFlags lineFlags_;
  void SetLineFlags(std::uint64_t vidFlags);
  void SetBeam(const LineFlags::Part& f, int line, int h1, int lineStart);
  int LineStart(int mode, int page, int line) const;
  int BusAddress(int mode, int page, int line, int h) const;
  void CellChange(int line, int c, std::uint8_t d, std::uint8_t a, bool alt);
  // Cells c0 .. c1-1 of a line whose cell 0 is at `base` in one bank (its
  // words from bankBase, bankSize long) into out[c0 .. c1-1].
  void CopyCells(std::uint8_t* out, int c0, int c1, int base, int bankBase, int bankSize) const;
  // What the last whole-row capture of each row read: its mode, address and
  // alternate-character flag (key, -1 for none) and the generations of the
  // memory pages under its cells. A row captured again with the same key
  // and pages would copy the same bytes, so it keeps them. `unseen`: a
  // capture wrote the row since composing last looked at it (a row it did
  // not write still equals last frame's). With a key, `flags` are the
  // last flags found to decide it and `base` its cell 0's address.
  // With a key, `pages` are the pages whose generations `gen` holds (main's
  // first and last, aux's first and last; a page already named is not
  // looked at again), so that keeping the row looks only at them.
  struct RowCapture {
    std::int64_t key = -1;
    std::array<std::uint64_t, 4> gen{};
    std::uint64_t flags = 0;
    int base = 0;
    std::array<int, 4> pages{};
    int lookAt = 0;  // how many of `pages` to look at (1 to 4)
    bool unseen = true;
  };
  std::array<RowCapture, ScreenScanData::kRows> rows_{};
  // A whole line's capture that would keep the row's cells (the same flags
  // as its key's and no page under it written since) done without reading
  // them: only the beam's description moves on. False when the line needs
  // CaptureLine.
  bool KeepRow(std::uint64_t vidFlags, int line) {
    RowCapture& row = rows_[static_cast<size_t>(line)];
    // A key is only taken by a whole row recorded without cell notices, so
    // the same flags (and so the same mode, address and alternate set)
    // decide as CaptureLine would, up to the pages' generations.
    if (row.key < 0 || row.flags != vidFlags || vidFlags != lineFlags_.v || !keepRows_) return false;
    // Only the pages the key's generations came from; a page that is the
    // same as one before it gave the same generation.
    for (int i = 0; i < row.lookAt; ++i) {
      const auto k = static_cast<size_t>(i);
      if (pageWrites_->Generation(row.pages[k]) != row.gen[k]) return false;
    }
    const LineFlags::Part& f = lineFlags_.part[line >= 160 ? 1 : 0];
    ScanLine = line;
    ScanHPOS = static_cast<int>(ScanCycles) - 1;
    ColorBurst = ColorBurst || f.burst;
    LastScanMode = f.mode;
    LastScanPage = lineFlags_.page;
    ScanLineStart64k = row.base - firstCell_;
    // The beam's last byte of a visible line is the row's last cell (what
    // SetBeam reads there), inside the bank as the key's capture found it.
    FloatingBus = static_cast<std::uint8_t>(
        memory::LoadWord(words_[mainBase_ + row.base + ScreenScanData::kCols - 1]));
    return true;
  }
  // The end of a visible line captured from its start, with the next one
  // visible too (the usual due), when its row is kept: the capture moves
  // on a line, as CaptureTo and ScheduleDue would move it; false, with
  // nothing done, otherwise.
  bool AdvanceKept(std::uint64_t vidFlags) {
    if (!UsualDue() || !KeepRow(vidFlags, capLine_)) return false;
    MoveCaptureOneLine(vidFlags);
    return true;
  }
  // The usual due: the end of a visible line captured from its start, with
  // the next one visible too.
  bool UsualDue() const {
    return capH_ == 0 && Clock - capClock_ == ScanCycles && capLine_ + 1 < ScreenScanData::kRows &&
           capPos_ + 2 * ScanCycles <= frameLen_;
  }
  // At the usual due, with the line's cells taken: the capture moves on a
  // line, as CaptureTo and ScheduleDue would move it.
  void MoveCaptureOneLine(std::uint64_t vidFlags) {
    capClock_ = Clock;
    capPos_ += ScanCycles;
    ++capLine_;
    capturedFlags_[1] = ScanCycles >= 2 ? vidFlags : capturedFlags_[0];
    capturedFlags_[0] = vidFlags;
    InVBlank = capPos_ - 1 >= VerticalRetrace;
    untilDue_ = ScanCycles;
  }
  // Advance for every other due.
  [[gnu::noinline]] void AdvanceAny(std::uint64_t vidFlags);
  memory::PageWrites* pageWrites_ = nullptr;
  // The generations of the pages under a row's cells at `base`: main's
  // first and last, then aux's when the mode is double.
  std::array<std::uint64_t, 4> RowGenerations(int base, bool dbl);
  // Sets a newly keyed row's pages from its base.
  void RowPages(RowCapture& row, bool dbl) const;
  // Whether a row's cells may be kept: a whole frame recorded without cell
  // notices (settled once a frame).
  bool keepRows_ = true;
  // ScanBitsText appended to `out`, with `rows` as its scratch.
  void AppendBitsText(int line, const std::vector<std::uint8_t>& bytes, int width, bool plain,
                      bool alt, std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) const;
  void Publish();
  // Byte `off` of a bank (its words from bankBase, bankSize long); 0 outside.
  std::uint8_t BankByte(int off, int bankBase, int bankSize) const {
    return static_cast<unsigned>(off) < static_cast<unsigned>(bankSize)
               ? static_cast<std::uint8_t>(memory::LoadWord(words_[bankBase + off]))
               : 0;
  }
  std::uint8_t MainByte(int off) const { return BankByte(off, mainBase_, mainSize_); }
  std::uint8_t AuxByte(int off) const { return BankByte(off, auxBase_, auxSize_); }

  memory::MemoryMap* mm_;
  int slot_;
  memory::Word* words_ = nullptr;
  int mainBase_ = 0, mainSize_ = 0, auxBase_ = 0, auxSize_ = 0;
  std::int64_t frameLen_;
  // Cycles [0, capClock_) are captured; ticks left until Advance is due.
  std::int64_t capClock_ = 0, untilDue_ = 1;
  // capClock_'s place in its frame: the cycle, its line and its position
  // in the line.
  std::int64_t capPos_ = 0;
  int capLine_ = 0, capH_ = 0;
  // The flags cycles capClock_-1 and capClock_-2 ran with.
  std::array<std::uint64_t, 2> capturedFlags_{};
  int firstCell_ = 25;
  bool recordFrame_ = true, cellListen_ = false;
  const GlyphSource* glyphs_ = &DefaultFont();
  ScanListener* listener_ = nullptr;
  // Composition scratch, kept so that composing allocates nothing.
  std::vector<std::uint8_t> line_, run_, conv_;
  std::atomic<bool> hasPublished_{false};
  // A frame went by uncomposed: the next composed one is published.
  bool skipped_ = false;
};

}  // namespace ambrel::apple2
