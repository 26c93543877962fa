#include "core/hardware/apple2/scanrenderer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "core/hardware/apple2/videoflags.h"
#include "core/memory/memorymap.h"
#include "core/types/textbuffer.h"
#include "utils/error.h"
#include "video/font/decalfont.h"

namespace ambrel::apple2 {

namespace {

struct SlotPicture {
  std::mutex mu;
  // Empty until the slot's first frame: most slots never show a beam.
  RGBAImage image;
  std::atomic<std::uint64_t> published{0}, composed{0};
  std::atomic<bool> shown{true};
};

constexpr std::size_t kFramePixBytes = std::size_t{kFrameWidth} * kFrameHeight * 4;

SlotPicture* Picture(int slot) {
  static std::array<SlotPicture, memory::kSlots> pictures;
  return memory::ValidSlot(slot) ? &pictures[static_cast<std::size_t>(slot)] : nullptr;
}

// Row: current window value; column: previous (A) or next (B) window.
constexpr std::uint16_t kTableAB[2][16][16] = {
    {
      {0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,},
      {0x0000,0x1110,0x0000,0x1110,0x0000,0x1110,0x0000,0x1110,0x0000,0x1110,0x0000,0x1110,0x0000,0x1110,0x0000,0x1110,},
      {0x0000,0x3300,0x2200,0x3300,0x0000,0x3300,0x2200,0x3300,0x0000,0x3300,0x2200,0x3300,0x0000,0x3300,0x2200,0x3300,},
      {0x0000,0x3300,0x2200,0x3300,0x0000,0x3300,0x2200,0x3300,0x0000,0x3300,0x2200,0x3300,0x0000,0x3300,0x2200,0x3300,},
      {0x0400,0x5500,0x6400,0x7500,0x4400,0x5500,0x6400,0x7500,0x0400,0x5500,0x6400,0x7500,0x4400,0x5500,0x6400,0x7500,},
      {0x0500,0x5500,0x6500,0x7500,0x4500,0x5500,0x6500,0x7500,0x0500,0x5500,0x6500,0x7500,0x4500,0x5500,0x6500,0x7500,},
      {0x0600,0x7700,0x6600,0x7700,0x4600,0x7700,0x6600,0x7700,0x0600,0x7700,0x6600,0x7700,0x4600,0x7700,0x6600,0x7700,},
      {0x0700,0x7700,0x6700,0x7700,0x4700,0x7700,0x6700,0x7700,0x0700,0x7700,0x6700,0x7700,0x4700,0x7700,0x6700,0x7700,},
      {0x8000,0x9000,0xA000,0xB000,0x8000,0x9000,0xA000,0xB000,0x8000,0x9000,0xA000,0xB000,0x8000,0x9000,0xA000,0xB000,},
      {0x8990,0x9990,0xA990,0xB990,0x8990,0x9990,0xA990,0xB990,0x8990,0x9990,0xA990,0xB990,0x8990,0x9990,0xA990,0xB990,},
      {0xAAA0,0xBBA0,0xAAA0,0xBBA0,0xAAA0,0xBBA0,0xAAA0,0xBBA0,0xAAA0,0xBBA0,0xAAA0,0xBBA0,0xAAA0,0xBBA0,0xAAA0,0xBBA0,},
      {0xABB0,0xBBB0,0xABB0,0xBBB0,0xABB0,0xBBB0,0xABB0,0xBBB0,0xABB0,0xBBB0,0xABB0,0xBBB0,0xABB0,0xBBB0,0xABB0,0xBBB0,},
      {0xCC00,0xDD00,0xEC00,0xFD00,0xCC00,0xDD00,0xEC00,0xFD00,0xCC00,0xDD00,0xEC00,0xFD00,0xCC00,0xDD00,0xEC00,0xFD00,},
      {0xCDD0,0xDDD0,0xEDD0,0xFDD0,0xCDD0,0xDDD0,0xEDD0,0xFDD0,0xCDD0,0xDDD0,0xEDD0,0xFDD0,0xCDD0,0xDDD0,0xEDD0,0xFDD0,},
      {0xEEE0,0xFFE0,0xEEE0,0xFFE0,0xEEE0,0xFFE0,0xEEE0,0xFFE0,0xEEE0,0xFFE0,0xEEE0,0xFFE0,0xEEE0,0xFFE0,0xEEE0,0xFFE0,},
      {0xEFF0,0xFFF0,0xEFF0,0xFFF0,0xEFF0,0xFFF0,0xEFF0,0xFFF0,0xEFF0,0xFFF0,0xEFF0,0xFFF0,0xEFF0,0xFFF0,0xEFF0,0xFFF0,},
    },
    {
      {0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,},
      {0x0001,0x0001,0x0001,0x0001,0x0005,0x0005,0x0005,0x0005,0x0009,0x0009,0x0009,0x0009,0x000D,0x000D,0x000D,0x000D,},
      {0x0020,0x0020,0x0022,0x0022,0x0026,0x0026,0x0026,0x0026,0x00AA,0x00AA,0x00AA,0x00AA,0x00AE,0x00AE,0x00AE,0x00AE,},
      {0x0033,0x0033,0x0033,0x0033,0x0037,0x0037,0x0037,0x0037,0x00BB,0x00BB,0x00BB,0x00BB,0x00BF,0x00BF,0x00BF,0x00BF,},
      {0x0000,0x0000,0x0000,0x0000,0x0044,0x0044,0x0044,0x0044,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,},
      {0x0055,0x0055,0x0055,0x0055,0x0055,0x0055,0x0055,0x0055,0x00DD,0x00DD,0x00DD,0x00DD,0x00DD,0x00DD,0x00DD,0x00DD,},
      {0x0060,0x0060,0x0062,0x0062,0x0066,0x0066,0x0066,0x0066,0x00EE,0x00EE,0x00EE,0x00EE,0x00EE,0x00EE,0x00EE,0x00EE,},
      {0x0077,0x0077,0x0077,0x0077,0x0077,0x0077,0x0077,0x0077,0x00FF,0x00FF,0x00FF,0x00FF,0x00FF,0x00FF,0x00FF,0x00FF,},
      {0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0888,0x0888,0x0888,0x0888,0x0888,0x0888,0x0888,0x0888,},
      {0x0001,0x0001,0x0001,0x0001,0x0005,0x0005,0x0005,0x0005,0x0009,0x0009,0x0009,0x0009,0x000D,0x000D,0x000D,0x000D,},
      {0x0000,0x0000,0x0002,0x0002,0x0006,0x0006,0x0006,0x0006,0x000A,0x000A,0x000A,0x000A,0x000E,0x000E,0x000E,0x000E,},
      {0x0003,0x0003,0x0003,0x0003,0x0007,0x0007,0x0007,0x0007,0x000B,0x000B,0x000B,0x000B,0x000F,0x000F,0x000F,0x000F,},
      {0x0000,0x0000,0x0000,0x0000,0x0044,0x0044,0x0044,0x0044,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,0x00CC,},
      {0x0005,0x0005,0x0005,0x0005,0x0005,0x0005,0x0005,0x0005,0x000D,0x000D,0x000D,0x000D,0x000D,0x000D,0x000D,0x000D,},
      {0x0000,0x0000,0x0002,0x0002,0x0006,0x0006,0x0006,0x0006,0x000E,0x000E,0x000E,0x000E,0x000E,0x000E,0x000E,0x000E,},
      {0x0007,0x0007,0x0007,0x0007,0x0007,0x0007,0x0007,0x0007,0x000F,0x000F,0x000F,0x000F,0x000F,0x000F,0x000F,0x000F,},
    },
};

// The precomputed tables of the composition, built once per process.
// Hi-res dot doubling turns each 7-dot byte into 14 dots; a pair of bytes
// is looked up a byte at a time (each byte's dots have bits of their own,
// one bit joins them), which keeps the tables at a few KiB.
struct Tables {
  std::array<std::uint16_t, 4096> dhgr{};  // (prev << 8) | (cur << 4) | next
  std::array<std::uint32_t, 256> doubled{};  // the 7 dots of a byte, each twice
  // The delayed form, 14 dots in bits 0-13 then 14-27 and the next carry
  // in bit 28: the first byte (bit 8: the carry in) and the second.
  std::array<std::uint32_t, 512> shiftedFirst{};
  std::array<std::uint32_t, 256> shiftedSecond{};
  Tables() {
    for (int p = 0; p < 16; ++p)
      for (int c = 0; c < 16; ++c)
        for (int n = 0; n < 16; ++n)
          dhgr[static_cast<size_t>((p << 8) | (c << 4) | n)] =
              static_cast<std::uint16_t>(kTableAB[0][c][p] | kTableAB[1][c][n]);
    for (std::uint32_t v = 0; v < 256; ++v)
      for (int k = 0; k < 7; ++k)
        if (v & (1u << k)) doubled[v] |= 3u << (2 * k);
    for (std::uint32_t x = 0; x < 512; ++x) {
      const std::uint32_t X = (x & 0x80) ? doubled[x & 0xFF] << 1 : doubled[x & 0xFF];
      const std::uint32_t C = ((x & 0x100) && (x & 0x81)) ? 1 : 0;
      shiftedFirst[x] = X | C;
    }
    for (std::uint32_t y = 0; y < 256; ++y) {
      const std::uint32_t Y = (y & 0x80) ? doubled[y] << 1 : doubled[y];
      const std::uint32_t K = (y & 0x40) ? (1u << 28) : 0;
      shiftedSecond[y] = (Y << 14) | K;
    }
  }
  std::uint32_t Plain(std::uint32_t x, std::uint32_t y) const { return doubled[x] | (doubled[y] << 14); }
  // The first byte's last dot and the second's first join up.
  std::uint32_t Shifted(std::uint32_t x, std::uint32_t y) const {
    return shiftedFirst[x] | shiftedSecond[y] | ((x & 0x40) && (y & 1) ? 1u << 14 : 0);
  }
};

const Tables& T() {
  static const Tables t;
  return t;
}

void AppendHGR(const std::uint8_t* bytes, size_t n, bool plain, std::vector<std::uint8_t>& out) {
  const auto& t = T();
  std::uint32_t prev = 0;
  for (size_t i = 0; i < n; i += 2) {
    std::uint32_t x = bytes[i];
    const std::uint32_t y = i + 1 < n ? bytes[i + 1] : 0;
    std::uint32_t w;
    if (plain) {
      w = t.Plain(x, y);
    } else {
      if (i > 0 && (prev & (1u << 28))) x |= 0x100;
      w = t.Shifted(x, y);
    }
    prev = w;
    out.push_back(static_cast<std::uint8_t>(w & 0x7F));
    out.push_back(static_cast<std::uint8_t>((w >> 7) & 0x7F));
    if (i + 1 < n) {
      out.push_back(static_cast<std::uint8_t>((w >> 14) & 0x7F));
      out.push_back(static_cast<std::uint8_t>((w >> 21) & 0x7F));
    }
  }
}

void AppendLoRes(int line, const std::uint8_t* bytes, size_t n, int w,
                 std::vector<std::uint8_t>& out) {
  auto pattern = [](int v, int byte) {
    std::uint8_t r = 0;
    for (int b = 0; b < 7; ++b)
      if (v & (1 << (3 - ((7 * byte + b) % 4)))) r |= static_cast<std::uint8_t>(1 << b);
    return r;
  };
  auto rot = [](int v) { return ((v << 1) | (v >> 3)) & 0xF; };
  for (size_t i = 0; i < n; ++i) {
    int hi = bytes[i] >> 4, lo = bytes[i] & 0xF;
    if (w == 1 && (i % 2) == 0) {
      hi = rot(hi);
      lo = rot(lo);
    }
    const int v = ColourCodeMap((line % 8) >= 4 ? hi : lo);
    const int ii = static_cast<int>(i);
    if (w == 2) {
      out.push_back(pattern(v, (2 * ii + 1) % 4));
      out.push_back(pattern(v, (2 * ii + 2) % 4));
    } else {
      out.push_back(pattern(v, ii % 4));
    }
  }
}

}  // namespace

namespace {

class FontGlyphs final : public GlyphSource {
 public:
  explicit FontGlyphs(std::pair<font::Bitplanes, font::Bitplanes> planes)
      : normal_(std::move(planes.first)), inverse_(std::move(planes.second)) {}
  std::array<std::uint8_t, 8> Glyph(int code, bool inverse) const override {
    const auto& m = inverse ? inverse_ : normal_;
    auto it = m.find(code);
    return it == m.end() ? std::array<std::uint8_t, 8>{} : it->second;
  }

 private:
  font::Bitplanes normal_, inverse_;
};

}  // namespace

const GlyphSource& DefaultFont() {
  static const FontGlyphs glyphs = [] {
    auto f = font::LoadFromFile("fonts/appleiifont.yaml");
    if (!f) throw Failure(f.error());
    return FontGlyphs((*f)->GetFontBitplanes());
  }();
  return glyphs;
}

std::string String(ScanMode m) {
  static const char* kNames[] = {"TEXT40", "TEXT80", "LORES", "HIRES", "DLORES", "DHIRES"};
  return m <= SM_DHIRES ? kNames[m] : "";
}

const std::array<Colour, 16>& RendererPalette() {
  static constexpr std::array<Colour, 16> kPalette = {{
      {0, 0, 0, 0}, {224, 0, 48, 255}, {0, 0, 128, 255}, {255, 0, 255, 255},
      {0, 128, 0, 255}, {128, 128, 128, 255}, {47, 149, 229, 255}, {171, 171, 255, 255},
      {128, 80, 0, 255}, {255, 80, 0, 255}, {192, 192, 192, 255}, {255, 161, 234, 255},
      {0, 255, 0, 255}, {255, 255, 0, 255}, {64, 255, 144, 255}, {255, 255, 255, 255},
  }};
  return kPalette;
}

int ColourCodeMap(int v) {
  v &= 0xF;
  return (v & 0x5) | ((v & 0x2) << 2) | ((v & 0x8) >> 2);
}

std::vector<std::uint8_t> ScreenScanData::Pack() const {
  std::vector<std::uint8_t> out;
  out.reserve(kPackedSize);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      out.push_back(Main[r][c]);
      out.push_back(Aux[r][c]);
      out.push_back(static_cast<std::uint8_t>((ModeState[r][c] & 0x7F) | (Alt[r][c] ? 0x80 : 0)));
    }
  return out;
}

bool ScreenScanData::Unpack(const std::vector<std::uint8_t>& data) {
  if (data.size() != kPackedSize) return false;
  size_t i = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      Main[r][c] = data[i++];
      Aux[r][c] = data[i++];
      ModeState[r][c] = data[i] & 0x7F;
      Alt[r][c] = (data[i++] & 0x80) != 0;
    }
  return true;
}

ScanRenderer::ScanRenderer(memory::MemoryMap& mm, int slot, std::int64_t clocks,
                           std::int64_t retrace, std::int64_t vblank, std::int64_t scanCycles,
                           std::int64_t fps)
    : CyclesPerSecond(clocks),
      VerticalRetrace(retrace),
      VBlankLength(vblank),
      ScanCycles(scanCycles > 0 ? scanCycles : 65),
      mm_(&mm),
      slot_(slot),
      frameLen_(retrace + vblank) {
  if (!memory::ValidSlot(slot)) throw std::out_of_range("scan renderer: slot out of range");
  FramesPerSecond = fps < 1 ? 1 : fps;
  FrameSkip = fps / FramesPerSecond;
  if (FrameSkip < 1) FrameSkip = 1;
  words_ = mm.SlotWords(slot);
  pageWrites_ = mm.PageWritesOf(slot);
  line_.reserve(128);
  run_.reserve(128);
  conv_.reserve(256);
  // The frame's storage is taken here, so a running machine allocates
  // nothing; the kernel maps its pages only when the first composition
  // writes them, so a slot that never composes stays as small.
  NextFrame.Pix.reserve(kFramePixBytes);
  {
    // So is the slot's picture, which the first publish copies into.
    SlotPicture* pic = Picture(slot);
    std::lock_guard<std::mutex> l(pic->mu);
    pic->image.Pix.reserve(kFramePixBytes);
  }
  (void)T();
  ScheduleDue();
}

void ScanRenderer::SetMemory(int mainBase, int mainSize, int auxBase, int auxSize) {
  mainBase_ = mainBase;
  mainSize_ = mainSize;
  auxBase_ = auxBase;
  auxSize_ = auxSize;
  ForgetRows();
}

void ScanRenderer::ScheduleDue() {
  if (frameLen_ <= 0) {
    untilDue_ = std::numeric_limits<std::int64_t>::max();
    return;
  }
  // Due at the end of the line under way while lines are visible, then at
  // the end of the frame. Clock is almost always where the capture stands,
  // whose place in the frame is kept: no division on a line's path.
  std::int64_t pos, line;
  if (Clock == capClock_) {
    pos = capPos_;
    line = capLine_;
  } else {
    pos = Clock % frameLen_;
    line = pos / ScanCycles;
  }
  const std::int64_t due =
      line < ScreenScanData::kRows ? std::min((line + 1) * ScanCycles, frameLen_) : frameLen_;
  untilDue_ = due - pos;
}

void ScanRenderer::AdvanceAny(std::uint64_t v) {
  // The usual due whose row Advance found not kept: the end of a visible
  // line captured from its start, with the next one visible too. What
  // CaptureTo and ScheduleDue would do, in place.
  if (UsualDue()) {
    CaptureLine(v, capLine_, 0, static_cast<int>(ScanCycles));
    MoveCaptureOneLine(v);
    return;
  }
  CaptureTo(Clock, v);
  if (frameLen_ > 0 && (Clock == capClock_ ? capPos_ : Clock % frameLen_) == 0) NewFrame();
  ScheduleDue();
}

void ScanRenderer::CatchUpThroughCurrent(std::uint64_t v) {
  // The cycle under way belongs to the frame after the one just ended only
  // once that frame is composed, which its last tick's Advance has done.
  CaptureTo(Clock + 1, v);
}

std::uint8_t ScanRenderer::FloatingBusNow(std::uint64_t v) const {
  if (Clock == 0 || frameLen_ <= 0) return FloatingBus;
  std::uint64_t f = v;
  if (capClock_ == Clock) f = capturedFlags_[0];
  else if (capClock_ == Clock + 1) f = capturedFlags_[1];
  if (f & VF_SHR) return FloatingBus;
  const std::int64_t pos = (Clock - 1) % frameLen_;
  const int line = static_cast<int>(pos / ScanCycles), h = static_cast<int>(pos % ScanCycles);
  return MainByte(BusAddress(ModeFor(f, line), (f & VF_PAGE2) ? 1 : 0, line, h));
}

void ScanRenderer::CaptureTo(std::int64_t to, std::uint64_t v) {
  if (to <= capClock_) return;
  if (frameLen_ <= 0) {
    capClock_ = to;
    return;
  }
  const std::int64_t from = capClock_;
  // capPos_, capLine_ and capH_ place capClock_ in its frame; they move on
  // with it a span at a time.
  while (capClock_ < to) {
    // A line below the visible ones records nothing: whole ones before the
    // last the span reaches in this frame leave nothing that the last does
    // not overwrite.
    if (capLine_ >= ScreenScanData::kRows && capH_ == 0) {
      const std::int64_t skip = (std::min(to - capClock_, frameLen_ - capPos_) - 1) / ScanCycles;
      capClock_ += skip * ScanCycles;
      capPos_ += skip * ScanCycles;
      capLine_ += static_cast<int>(skip);
    }
    const std::int64_t n =
        std::min({to - capClock_, ScanCycles - capH_, frameLen_ - capPos_});
    CaptureLine(v, capLine_, capH_, static_cast<int>(capH_ + n));
    capClock_ += n;
    capPos_ += n;
    capH_ += static_cast<int>(n);
    if (capPos_ == frameLen_) {
      capPos_ = 0;
      capLine_ = capH_ = 0;
    } else if (capH_ == ScanCycles) {
      capH_ = 0;
      ++capLine_;
    }
  }
  capturedFlags_[1] = to - from >= 2 ? v : capturedFlags_[0];
  capturedFlags_[0] = v;
  InVBlank = (capPos_ > 0 ? capPos_ : frameLen_) - 1 >= VerticalRetrace;
}

void ScanRenderer::NewFrame() {
  if (listener_ != nullptr) listener_->FrameStart(FrameCount + 1);
  ++FrameCount;
  // Whether this frame is recorded and who hears of changed cells is
  // settled once per frame.
  recordFrame_ = FrameSkip == 0 || FrameCount % FrameSkip == 0;
  cellListen_ = listener_ != nullptr && listener_->WantsCellChanges();
  keepRows_ = recordFrame_ && !cellListen_;
  if (FrameCount % (FrameSkip * ClockMult) != 0) return;
  // An interpreter's slot shows its layers: a frame composed there would
  // be seen by nobody.
  if (listener_ != nullptr && !listener_->MachineRuns()) return;
  SlotPicture* pic = Picture(slot_);
  // Nor is a frame the window does not show.
  if (!pic->shown.load(std::memory_order_relaxed)) {
    skipped_ = true;
    return;
  }
  pic->composed.fetch_add(1, std::memory_order_relaxed);
  // The first frame is published whatever it holds, so that the slot's
  // picture is never one of a machine it had before, and so is the first
  // after frames went by uncomposed, so that the window waits for it.
  const bool publish = !hasPublished_.load(std::memory_order_relaxed) || skipped_;
  skipped_ = false;
  if (GenerateUnifiedFrame() || publish) {
    NextFrameReady = true;
    Publish();
  }
}

int ScanRenderer::ModeFor(std::uint64_t v, int line) const {
  if ((v & VF_TEXT) || ((v & VF_MIXED) && line >= 160)) return (v & VF_80COL) ? SM_TEXT80 : SM_TEXT40;
  if (v & VF_HIRES) return (v & VF_DHIRES) ? SM_DHIRES : SM_HIRES;
  return (v & VF_DHIRES) ? SM_DLORES : SM_LORES;
}

// The address the beam reads at position 0 of a line: the line's first
// visible byte sits at cycle ScanCycles - 40, and the cycles before it read
// the bytes just below.
[[gnu::always_inline]] inline int ScanRenderer::LineStart(int m, int g, int line) const {
  const int S = static_cast<int>(ScanCycles);
  // Lines are never negative: unsigned, the divisions are shifts.
  const unsigned l = static_cast<unsigned>(line);
  if (m == SM_HIRES || m == SM_DHIRES)
    return (g ? 0x4000 : 0x2000) + static_cast<int>((l % 8) * 1024 + ((l / 8) % 8) * 128 + (l / 64) * 40) +
           40 - S;
  const unsigned r = l / 8;
  return (g ? 0x800 : 0x400) + static_cast<int>((r % 8) * 128 + (r / 8) * 40) + 40 - S;
}

// The byte address the scanner fetches at position h of a line. The 40
// visible bytes come last; the cycles of horizontal blanking before them
// fetch the 24 bytes before the first one, the blanking's first cycle the
// same byte as its second, with the low seven address bits wrapping in the
// line's 128-byte block (so the top third's blanking reads the block's
// last 24 bytes), and in text and lo-res with $1000 added: there the
// blanking signal drives address line 12. Lines past the visible ones run
// the vertical count on to 255; a frame's last lines take its last values
// again (the count restarts below 256), as the hardware's counter does.
[[gnu::always_inline]] inline int ScanRenderer::BusAddress(int m, int g, int line, int h) const {
  const int S = static_cast<int>(ScanCycles), lines = static_cast<int>(frameLen_ / ScanCycles);
  const unsigned v = static_cast<unsigned>(line < 256 || lines <= 256 ? line : line + 256 - lines) & 0xFF;
  const int c = std::max(h - (S - 40), -24);
  const int low = static_cast<int>(((v >> 6) * 40 + static_cast<unsigned>(c + 128)) & 0x7F);
  const int block = static_cast<int>(((v >> 3) & 7) * 128);
  if (m == SM_HIRES || m == SM_DHIRES) return (g ? 0x4000 : 0x2000) + static_cast<int>((v & 7) * 1024) + block + low;
  return (g ? 0x800 : 0x400) + block + low + (c < 0 ? 0x1000 : 0);
}

// What a line's capture leaves of the beam, kept row or not.
[[gnu::always_inline]] inline void ScanRenderer::SetBeam(const LineFlags::Part& f, int line, int h1, int lineStart) {
  ColorBurst = ColorBurst || f.burst;
  LastScanMode = f.mode;
  LastScanPage = lineFlags_.page;
  ScanLineStart64k = lineStart;
  FloatingBus = MainByte(BusAddress(f.mode, lineFlags_.page, line, h1 - 1));
}

void ScanRenderer::CaptureLine(std::uint64_t v, int line, int h0, int h1) {
  if (h1 <= h0) return;
  ScanLine = line;
  ScanHPOS = h1 - 1;
  // Super hi-res is drawn by its own layer: the beam records nothing.
  if (v & VF_SHR) return;
  // What the flags decide is worked out once for each new set of them.
  if (v != lineFlags_.v) [[unlikely]]
    SetLineFlags(v);
  const LineFlags::Part& f = lineFlags_.part[line >= 160 ? 1 : 0];
  const int m = f.mode;
  SetBeam(f, line, h1, LineStart(m, lineFlags_.page, line));
  firstCell_ = static_cast<int>(ScanCycles) - 40;
  if (line >= ScreenScanData::kRows || !recordFrame_) return;
  const int c0 = std::max(h0, firstCell_) - firstCell_, c1 = h1 - firstCell_;
  const bool dbl = f.dbl, alt = lineFlags_.alt;
  const int base = ScanLineStart64k + firstCell_;
  auto& modes = ScanData.ModeState[static_cast<size_t>(line)];
  auto& mains = ScanData.Main[static_cast<size_t>(line)];
  auto& auxes = ScanData.Aux[static_cast<size_t>(line)];
  auto& alts = ScanData.Alt[static_cast<size_t>(line)];
  if (c1 <= c0) return;
  RowCapture& row = rows_[static_cast<size_t>(line)];
  constexpr int kCols = ScreenScanData::kCols;
  if (c0 == 0 && c1 == kCols && pageWrites_ != nullptr && !cellListen_ && base >= 0 &&
      base + kCols <= mainSize_ && (!dbl || base + kCols <= auxSize_)) {
    const std::int64_t key = (std::int64_t{base} << 8) | (m << 1) | (alt ? 1 : 0);
    // Taken before the copy: a store landing after it moves the page on.
    const std::array<std::uint64_t, 4> gen = RowGenerations(base, dbl);
    if (row.key == key && row.gen == gen) {
      // Other flags may decide the same key: the row is kept for these.
      row.flags = v;
      return;
    }
    row.key = key;
    row.gen = gen;
    row.flags = v;
    row.base = base;
    RowPages(row, dbl);
  } else {
    row.key = -1;
  }
  row.unseen = true;
  // Mode and flag fill the span; the bytes are read cell by cell.
  std::fill(modes.begin() + c0, modes.begin() + c1, static_cast<std::uint8_t>(m));
  std::fill(alts.begin() + c0, alts.begin() + c1, alt);
  CopyCells(mains.data(), c0, c1, base, mainBase_, mainSize_);
  if (dbl) {
    CopyCells(auxes.data(), c0, c1, base, auxBase_, auxSize_);
  } else {
    std::fill(auxes.begin() + c0, auxes.begin() + c1, std::uint8_t{0});
  }
  if (cellListen_) [[unlikely]] {
    for (int c = c0; c < c1; ++c) {
      const auto k = static_cast<size_t>(c);
      CellChange(line, c, mains[k], auxes[k], alt);
    }
  }
}

void ScanRenderer::RowPages(RowCapture& row, bool dbl) const {
  // The pages RowGenerations looks at, in its order: a repeated page gave
  // the generation of its first look, so comparing that one is enough,
  // and the list is cut where only repeats follow.
  constexpr int kShift = memory::PageWrites::kPageShift;
  const int mainAt = mainBase_ + row.base, auxAt = auxBase_ + row.base;
  const int last = ScreenScanData::kCols - 1;
  row.pages = {mainAt >> kShift, (mainAt + last) >> kShift, auxAt >> kShift, (auxAt + last) >> kShift};
  row.lookAt = dbl ? 4 : 2;
  if (row.lookAt == 2 && row.pages[1] == row.pages[0]) row.lookAt = 1;
}

void ScanRenderer::SetLineFlags(std::uint64_t v) {
  lineFlags_.v = v;
  lineFlags_.page = (v & VF_PAGE2) ? 1 : 0;
  lineFlags_.alt = (v & VF_ALTCHAR) != 0;
  // Lines from 160 on differ only in a mixed mode.
  for (int i = 0; i < 2; ++i) {
    LineFlags::Part& p = lineFlags_.part[i];
    p.mode = ModeFor(v, i == 0 ? 0 : 160);
    p.burst = p.mode != SM_TEXT40 && p.mode != SM_TEXT80;
    p.dbl = IsDouble(p.mode);
  }
}

[[gnu::always_inline]] inline std::array<std::uint64_t, 4> ScanRenderer::RowGenerations(int base, bool dbl) {
  constexpr int kShift = memory::PageWrites::kPageShift;
  std::array<std::uint64_t, 4> gen{};
  for (std::size_t i = 0; i < (dbl ? 4u : 2u); i += 2) {
    const int at = (i == 0 ? mainBase_ : auxBase_) + base;
    const int first = at >> kShift, last = (at + ScreenScanData::kCols - 1) >> kShift;
    gen[i] = pageWrites_->Generation(first);
    gen[i + 1] = last == first ? gen[i] : pageWrites_->Generation(last);
  }
  return gen;
}

void ScanRenderer::CopyCells(std::uint8_t* out, int c0, int c1, int base, int bankBase,
                             int bankSize) const {
  // A span inside the bank (the usual case) is copied with one range test;
  // one reaching past either end reads 0 there, as MainByte and AuxByte do.
  if (base + c0 >= 0 && base + c1 <= bankSize) {
    const memory::Word* from = words_ + bankBase + base + c0;
    // Unrolled: the loads are atomic, which the compiler neither widens nor unrolls itself.
#pragma GCC unroll 8
    for (int c = c0; c < c1; ++c) out[c] = static_cast<std::uint8_t>(memory::LoadWord(from[c - c0]));
    return;
  }
  for (int c = c0; c < c1; ++c) out[c] = BankByte(base + c, bankBase, bankSize);
}

void ScanRenderer::CellChange(int line, int c, std::uint8_t d, std::uint8_t a, bool alt) {
  const int m = LastScanMode;
  const auto pm = PrevScanData.ModeState[line][c];
  const auto pd = PrevScanData.Main[line][c], pa = PrevScanData.Aux[line][c];
  const bool pt = PrevScanData.Alt[line][c];
  if (pm == m && pd == d && pa == a && pt == alt) return;
  // The cycle count within the frame just after the beam read the cell.
  const std::int64_t len = frameLen_ > 0 ? frameLen_ : 1;
  const std::int64_t t = (line * ScanCycles + firstCell_ + c + 1) % len;
  listener_->CellChanged({static_cast<std::uint8_t>(line), static_cast<std::uint8_t>(c), pd, d, pa,
                          a, static_cast<std::uint8_t>(pm | (pt ? 0x80 : 0)),
                          static_cast<std::uint8_t>(m | (alt ? 0x80 : 0)),
                          static_cast<std::uint8_t>(t % 256), static_cast<std::uint8_t>(t / 256)});
}

void ScanRenderer::AppendBitsText(int line, const std::vector<std::uint8_t>& bytes, int width,
                                  bool plain, bool alt, std::vector<std::uint8_t>& rows,
                                  std::vector<std::uint8_t>& out) const {
  rows.clear();
  for (std::uint8_t d : bytes) {
    if (alt && !MouseText && (d & 0xE0) == 0x40) d &= 0x1F;
    const int k = static_cast<int>(types::pokeToAscii(d, alt));
    const bool normal = types::pokeToAttribute(d, alt) == types::VA_NORMAL;
    std::uint8_t row = 0;
    if (glyphs_ != nullptr) row = glyphs_->Glyph(k, !normal)[static_cast<size_t>(line % 8)];
    if (width == 2) row |= 0x80;
    rows.push_back(row);
  }
  if (width != 2) {
    out.insert(out.end(), rows.begin(), rows.end());
    return;
  }
  AppendHGR(rows.data(), rows.size(), plain, out);
}

std::vector<std::uint8_t> ScanRenderer::ScanBitsText(int line, const std::vector<std::uint8_t>& bytes,
                                                     int width, bool plain, bool alt) const {
  std::vector<std::uint8_t> rows, out;
  rows.reserve(bytes.size());
  AppendBitsText(line, bytes, width, plain, alt, rows, out);
  return out;
}

std::vector<std::uint8_t> ScanRenderer::ScanBitsLoRES(int line, const std::vector<std::uint8_t>& bytes,
                                                      int width) {
  std::vector<std::uint8_t> out;
  AppendLoRes(line, bytes.data(), bytes.size(), width, out);
  return out;
}

std::vector<std::uint8_t> ScanRenderer::ConvertHGRToDHGRPattern(
    const std::vector<std::uint8_t>& bytes, bool plain) {
  std::vector<std::uint8_t> out;
  AppendHGR(bytes.data(), bytes.size(), plain, out);
  return out;
}

std::array<std::uint8_t, 560> ScanRenderer::ColorsForScanLineDHGR(
    const std::vector<std::uint8_t>& bytes, bool mono) {
  std::array<std::uint8_t, 560> out{};
  std::array<int, 140> W{};
  const size_t dots = bytes.size() * 7;
  for (size_t g = 0; g < 140; ++g) {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const size_t dot = g * 4 + static_cast<size_t>(k);
      const int bit = dot < dots ? (bytes[dot / 7] >> (dot % 7)) & 1 : 0;
      v = (v << 1) | bit;
    }
    W[g] = v;
  }
  const auto& t = T();
  for (int g = 0; g < 140; ++g) {
    if (mono) {
      for (int k = 0; k < 4; ++k) out[static_cast<size_t>(4 * g + k)] = (W[g] >> (3 - k)) & 1 ? 15 : 0;
      continue;
    }
    const int p = g > 0 ? W[g - 1] : 0, n = g < 139 ? W[g + 1] : 0;
    const int E = t.dhgr[static_cast<size_t>((p << 8) | (W[g] << 4) | n)];
    out[static_cast<size_t>(4 * g)] = static_cast<std::uint8_t>(ColourCodeMap((E >> 12) & 0xF));
    out[static_cast<size_t>(4 * g + 1)] = static_cast<std::uint8_t>(ColourCodeMap((E >> 8) & 0xF));
    out[static_cast<size_t>(4 * g + 2)] = static_cast<std::uint8_t>(ColourCodeMap((E >> 4) & 0xF));
    out[static_cast<size_t>(4 * g + 3)] = static_cast<std::uint8_t>(ColourCodeMap(E & 0xF));
  }
  return out;
}

bool ScanRenderer::GenerateUnifiedFrame() {
  // Blanked at the first composition, in the storage reserved with the
  // renderer: only this writes it.
  if (NextFrame.Pix.empty()) {
    NextFrame.Width = kFrameWidth;
    NextFrame.Height = kFrameHeight;
    NextFrame.Pix.resize(kFramePixBytes);
  }
  const bool B = ColorBurst, LB = LastColorBurst;
  bool changed = false;
  const auto& pal = RendererPalette();
  for (int L = 0; L < ScreenScanData::kRows; ++L) {
    // A row the same as last frame's in every field needs nothing, unless
    // the colour burst moved (text rows then redraw).
    const auto l = static_cast<size_t>(L);
    if (!ForceRedrawAll && B == LB && !rows_[l].unseen) continue;
    // Past here the row ends equal to last frame's (copied below if not).
    rows_[l].unseen = false;
    if (!ForceRedrawAll && B == LB && ScanData.ModeState[l] == PrevScanData.ModeState[l] &&
        ScanData.Main[l] == PrevScanData.Main[l] && ScanData.Aux[l] == PrevScanData.Aux[l] &&
        ScanData.Alt[l] == PrevScanData.Alt[l])
      continue;
    bool redraw = ForceRedrawAll;
    int text = 0, hires = 0, dbl = 0;
    for (int c = 0; c < ScreenScanData::kCols; ++c) {
      const int m = ScanData.ModeState[L][c];
      const auto d = ScanData.Main[L][c], a = ScanData.Aux[L][c];
      const bool t = ScanData.Alt[L][c];
      const int pm = PrevScanData.ModeState[L][c];
      const auto pd = PrevScanData.Main[L][c], pa = PrevScanData.Aux[L][c];
      const bool pt = PrevScanData.Alt[L][c];
      PrevScanData.ModeState[L][c] = static_cast<std::uint8_t>(m);
      PrevScanData.Main[L][c] = d;
      PrevScanData.Aux[L][c] = a;
      PrevScanData.Alt[L][c] = t;
      if (!redraw && (m != pm || d != pd || (IsDouble(m) && a != pa) || t != pt)) redraw = true;
      if (!redraw && B != LB && (m == SM_TEXT40 || m == SM_TEXT80)) redraw = true;
      if (m == SM_TEXT40 || m == SM_TEXT80) ++text;
      if (m == SM_HIRES) ++hires;
      if (m == SM_DLORES || m == SM_DHIRES) ++dbl;
    }
    if (!redraw) continue;
    line_.clear();
    int start = 0;
    auto convert = [&](int from, int to, bool alt) {
      const int m = ScanData.ModeState[L][from];
      run_.clear();
      for (int c = from; c < to; ++c) {
        if (IsDouble(m)) run_.push_back(ScanData.Aux[L][c]);
        run_.push_back(ScanData.Main[L][c]);
      }
      const bool plain = B ? true : ForceMono;
      switch (m) {
        case SM_TEXT40: AppendBitsText(L, run_, 2, plain, alt, conv_, line_); break;
        case SM_TEXT80: AppendBitsText(L, run_, 1, plain, alt, conv_, line_); break;
        case SM_LORES: AppendLoRes(L, run_.data(), run_.size(), 2, line_); break;
        case SM_HIRES: AppendHGR(run_.data(), run_.size(), false, line_); break;
        case SM_DLORES: AppendLoRes(L, run_.data(), run_.size(), 1, line_); break;
        default: line_.insert(line_.end(), run_.begin(), run_.end()); break;
      }
    };
    for (int c = 1; c < ScreenScanData::kCols; ++c) {
      if (ScanData.ModeState[L][c] != ScanData.ModeState[L][c - 1]) {
        convert(start, c, ScanData.Alt[L][c]);
        start = c;
      }
    }
    convert(start, ScreenScanData::kCols, ScanData.Alt[L][ScreenScanData::kCols - 1]);
    std::array<std::uint8_t, 560> colours;
    if (dbl == ScreenScanData::kCols) {
      colours = ColorsForScanLineDHGR(line_, ForceMono);
    } else {
      const bool mono = hires == ScreenScanData::kCols ? ForceMono
                        : text == ScreenScanData::kCols ? true
                                                        : ForceMono;
      colours = ColorsForScanLineDHGR(line_, mono);
      for (auto& v : colours) v = static_cast<std::uint8_t>(((v * 8) % 16) + (v / 2));
    }
    for (int x = 0; x < kFrameWidth; ++x) {
      const Colour& col = pal[colours[static_cast<size_t>(x)] & 0xF];
      std::uint8_t* p = NextFrame.At(x, L);
      p[0] = col.R;
      p[1] = col.G;
      p[2] = col.B;
      p[3] = 255;
    }
    changed = true;
  }
  LastColorBurst = ColorBurst;
  ColorBurst = false;
  const bool result = changed || ForceRedrawAll;
  ForceRedrawAll = false;
  return result;
}

void ScanRenderer::Publish() {
  SlotPicture* pic = Picture(slot_);
  {
    std::lock_guard<std::mutex> l(pic->mu);
    pic->image.Width = NextFrame.Width;
    pic->image.Height = NextFrame.Height;
    pic->image.Pix = NextFrame.Pix;  // into the storage reserved with the renderer
  }
  pic->published.fetch_add(1, std::memory_order_release);
  hasPublished_.store(true, std::memory_order_release);
}

bool ScanRenderer::LatestFrame(RGBAImage& out) const {
  return hasPublished_.load(std::memory_order_acquire) && BeamFrame(slot_, out);
}

bool BeamFrame(int slot, RGBAImage& out) {
  SlotPicture* pic = Picture(slot);
  if (pic == nullptr || pic->published.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> l(pic->mu);
  out.Width = pic->image.Width;
  out.Height = pic->image.Height;
  out.Pix = pic->image.Pix;
  return true;
}

std::uint64_t BeamFramesPublished(int slot) {
  const SlotPicture* pic = Picture(slot);
  return pic != nullptr ? pic->published.load(std::memory_order_acquire) : 0;
}

std::uint64_t BeamFramesComposed(int slot) {
  const SlotPicture* pic = Picture(slot);
  return pic != nullptr ? pic->composed.load(std::memory_order_relaxed) : 0;
}

void ShowBeam(int slot, bool shown) {
  if (SlotPicture* pic = Picture(slot)) pic->shown.store(shown, std::memory_order_relaxed);
}

bool BeamShown(int slot) {
  const SlotPicture* pic = Picture(slot);
  return pic != nullptr && pic->shown.load(std::memory_order_relaxed);
}

void ScanRenderer::ArtificialSync(std::uint64_t v) {
  for (int L = 0; L < ScreenScanData::kRows; ++L) CaptureLine(v, L, 0, static_cast<int>(ScanCycles));
  GenerateUnifiedFrame();
}

RGBAImage ScanRenderer::ComposeStill(std::uint64_t vidFlags) const {
  ScanRenderer still(*mm_, slot_, CyclesPerSecond, VerticalRetrace, VBlankLength, ScanCycles, FramesPerSecond);
  still.SetMemory(mainBase_, mainSize_, auxBase_, auxSize_);
  still.SetGlyphs(glyphs_);
  still.ForceRedrawAll = true;
  still.ArtificialSync(vidFlags);
  return still.NextFrame;
}

void ScanRenderer::RealSync() {
  ForceRedrawAll = true;
  Picture(slot_)->composed.fetch_add(1, std::memory_order_relaxed);
  GenerateUnifiedFrame();
  NextFrameReady = true;
  Publish();
}

void ScanRenderer::RestoreState(const std::vector<std::uint8_t>& data) {
  ForgetRows();
  if (ScanData.Unpack(data)) RealSync();
}

}  // namespace ambrel::apple2
