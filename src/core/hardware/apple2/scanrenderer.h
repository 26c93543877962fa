// The cycle-exact video path of an emulated Apple II. The I/O chip steps
// the renderer once per CPU cycle; it follows the beam through 262 lines of
// 65 cycles, samples the byte of video memory under the beam (the floating
// bus), records for each of the 192 x 40 visible cells the main and
// auxiliary bytes, the mode and the ALTCHAR flag in force when the beam
// passed, and at the start of each frame composes that record into a
// 560 x 192 RGBA image with NTSC colour artefacts. Mid-frame and mid-line
// mode changes show exactly where the beam saw them.
//
// Threads: everything runs on the machine's task, except `LatestFrame`,
// which the window and the debugger call on their own threads: a composed
// frame is copied into the published image under a lock, so readers never
// see a frame half-drawn.
//
// Text cells take their dots from a `GlyphSource`: the default Apple II
// font unless a test sets another; glyphs the font lacks are blank.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/memory/memorytypes.h"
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
// normal or inverse; code is the character code of PokeToAsciiApple.
class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  virtual std::array<std::uint8_t, 8> Glyph(int code, bool inverse) const = 0;
};

// The default Apple II font ("fonts/appleiifont.yaml") as bitplanes, loaded
// once per process; a font that cannot be loaded is a Failure.
const GlyphSource& DefaultFont();

// What the renderer needs of its chip: the video notices it sends.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  virtual bool WantsCellChanges() = 0;
  virtual void FrameStart(std::int64_t frame) = 0;
  virtual void CellChanged(const std::array<std::uint8_t, 10>& payload) = 0;
};

struct Colour {
  std::uint8_t R, G, B, A;
};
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

  // Advances the beam; true when (line, cycle) moved. The beam position
  // is kept as counters beside Clock, so a step of one cycle divides
  // nothing.
  [[gnu::always_inline]] bool Increment(std::int64_t n) {
    if (n != 1 || frameLen_ <= 0) [[unlikely]]
      return IncrementBy(n);
    if (framePos_ < VerticalRetrace && InVBlank) NewFrame();
    InVBlank = framePos_ >= VerticalRetrace;
    const bool moved = curLine_ != ScanLine || curH_ != ScanHPOS;
    ScanLine = curLine_;
    ScanHPOS = curH_;
    ++Clock;
    if (++curH_ == ScanCycles) {
      curH_ = 0;
      ++curLine_;
    }
    if (++framePos_ == frameLen_) {
      framePos_ = 0;
      curLine_ = 0;
      curH_ = 0;
    }
    return moved;
  }
  // Samples the byte under the beam and records the cell. Within a line
  // whose flags have not changed only the address moves, so that path is
  // inline; the rest (a new line, new flags) is CaptureSlow.
  void CaptureMem(std::uint64_t vidFlags, int line, int h) {
    if (h == 0 || vidFlags != capFlags_ || line != capLine_) [[unlikely]] {
      CaptureSlow(vidFlags, line, h);
      return;
    }
    if (!capSHR_) SampleAt(line, h);
  }
  // Composes into NextFrame; true when a line was drawn.
  bool GenerateUnifiedFrame();
  void ArtificialSync(std::uint64_t vidFlags);
  void RealSync();
  void RestoreState(const std::vector<std::uint8_t>& data);

  // The last published frame, copied; false when none was published yet.
  bool LatestFrame(RGBAImage& out) const;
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
  std::int64_t Clock = 0, CyclesPerSecond, VerticalRetrace, VBlankLength, ScanCycles;
  bool InVBlank = false;
  std::int64_t FramesPerSecond = 1, FrameCount = 0, FrameSkip = 1;
  int ScanLine = -1, ScanHPOS = -1;
  int ScanLineStart64k = 0;
  int LastScanMode = -1, LastScanPage = -1;
  RGBAImage NextFrame{kFrameWidth, kFrameHeight};
  bool NextFrameReady = false;
  std::uint8_t FloatingBus = 0;
  bool ColorBurst = false, LastColorBurst = false;
  std::int64_t ClockMult = 1;
  bool ForceMono = false, ForceRedrawAll = false;

 private:
  void NewFrame();
  bool IncrementBy(std::int64_t n);
  void CaptureSlow(std::uint64_t vidFlags, int line, int h);
  [[gnu::always_inline]] void SampleAt(int line, int h) {
    const int b = ScanLineStart64k + h;
    const std::uint8_t d = MainByte(b);
    const std::uint8_t a = capDouble_ ? AuxByte(b) : 0;
    FloatingBus = d;
    if (line >= ScreenScanData::kRows || h < capFirstCell_ || !recordFrame_) return;
    Record(line, h - capFirstCell_, d, a);
  }
  [[gnu::always_inline]] void Record(int line, int c, std::uint8_t d, std::uint8_t a) {
    ScanData.ModeState[line][c] = static_cast<std::uint8_t>(LastScanMode);
    ScanData.Main[line][c] = d;
    ScanData.Aux[line][c] = a;
    ScanData.Alt[line][c] = capAlt_;
    if (cellListen_) [[unlikely]]
      CellChange(line, c, d, a);
  }
  void CellChange(int line, int c, std::uint8_t d, std::uint8_t a);
  void Publish();
  std::uint8_t MainByte(int off) const {
    return static_cast<unsigned>(off) < static_cast<unsigned>(mainSize_)
               ? static_cast<std::uint8_t>(memory::LoadWord(words_[mainBase_ + off]))
               : 0;
  }
  std::uint8_t AuxByte(int off) const {
    return static_cast<unsigned>(off) < static_cast<unsigned>(auxSize_)
               ? static_cast<std::uint8_t>(memory::LoadWord(words_[auxBase_ + off]))
               : 0;
  }

  memory::MemoryMap* mm_;
  int slot_;
  memory::Word* words_ = nullptr;
  int mainBase_ = 0, mainSize_ = 0, auxBase_ = 0, auxSize_ = 0;
  std::int64_t frameLen_;
  std::int64_t framePos_ = 0;  // Clock modulo frameLen_
  // The capture's state for the current line and flags.
  std::uint64_t capFlags_ = ~std::uint64_t{0};
  int capLine_ = -1, capFirstCell_ = 25;
  bool capDouble_ = false, capAlt_ = false, capSHR_ = false;
  bool recordFrame_ = true, cellListen_ = false;
  int curLine_ = 0, curH_ = 0;  // framePos_ as line and cycle
  const GlyphSource* glyphs_ = &DefaultFont();
  ScanListener* listener_ = nullptr;
  // Composition scratch, kept so that composing allocates nothing.
  std::vector<std::uint8_t> line_, run_, conv_;
  mutable std::mutex publishMu_;
  RGBAImage published_{kFrameWidth, kFrameHeight};
  bool hasPublished_ = false;
};

}  // namespace ambrel::apple2
