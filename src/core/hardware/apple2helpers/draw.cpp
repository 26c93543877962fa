/*
 * Turns drawing requests into writes to a slot's layers. Lo-res calls find the layer's text
 * buffer, pick a cell and change one nibble of it; hi-res plots, lines and shapes go to the
 * controller of the current page and then record the pen, which is kept per slot and mirrored into
 * the slot's memory. The shape routines compute points and hand their pixels to the caller's
 * callback, so they work on whatever surface that callback writes. Graphics text draws from a copy
 * of the shared text state without holding its lock, then takes the lock again to store the new
 * line position.
 */
#include "core/hardware/apple2helpers/draw.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hires/wuline.h"
#include "core/memory/memorytypes.h"
#include "core/settings/settings.h"
#include "runestring/runestring.h"
#include "utils/error.h"
#include "video/font/decalfont.h"

namespace ambrel::apple2helpers {

using interfaces::ProcessorHost;
using interfaces::SlotDisplay;

namespace {

// The last hi-res point of each slot, so that drawing in one slot never
// moves another slot's pen.
struct LastPoint {
  // Two separate atomics: a load or store of either is race-free, but the pair is not read or
  // written as one unit.
  std::atomic<int> x{0}, y{0};
};
LastPoint& LastOf(const Display& ent) {
  static LastPoint points[memory::kSlots];
  const int slot = ent.As<ProcessorHost>().GetMemIndex();
  // A slot index outside the table falls back to entry 0, so the lookup never reads past the
  // array.
  return points[slot >= 0 && slot < memory::kSlots ? slot : 0];
}

struct TextState {
  // Guards s. It is not recursive, so code that runs while it is held must not call the
  // graphics-text functions below.
  std::mutex mu;
  GraphicsTextState s;
};
TextState& TheText() {
  static TextState t;
  return t;
}

types::TextBuffer& LoresBuffer(const Display& ent, const char* id, bool switched) {
  types::LayerSpecMapped* l = GETGFX(ent, id);
  // A missing layer and a layer without a text buffer end in the same Failure, so callers can use
  // the reference without a check.
  if (l == nullptr || !l->Control) throw Failure(Error("layer has a nil control surface"));
  // Double lo-res selects its interleave on every access, so the result does not depend on what
  // earlier code left set in the buffer.
  if (switched) l->Control->SwitchedInterleave();
  return *l->Control;
}

// Sets one nibble of the cell holding block (col, y).
void PutBlock(types::TextBuffer& t, std::int64_t col, std::uint64_t y, std::uint64_t c) {
  // Rows come in pairs: the even row of the pair addresses the cell and the low bit of y picks the
  // nibble. Block row 5 is the high nibble of the cell at row 4, and row 49 wraps to the high
  // nibble at row 0.
  const std::int64_t row = static_cast<std::int64_t>((y & ~std::uint64_t{1}) % 48);
  const std::uint64_t old = t.GetValueXY(col, row);
  std::uint64_t lo = old & 0x0F, hi = (old >> 4) & 0x0F;
  if (y & 1) {
    hi = c & 0x0F;
  } else {
    lo = c & 0x0F;
  }
  // The neighbouring block's nibble and bits 16 to 31 of the cell survive the write; bits 8 to 15
  // become zero.
  t.PutValueXY(col, row, (old & 0xFFFF0000u) | (hi << 4) | lo);
}

// Mirrors the cell and nibble choice of PutBlock, so a block is read from where it was written.
// Odd negative rows read as 0 without touching the buffer.
std::uint64_t GetBlock(types::TextBuffer& t, std::int64_t col, int y) {
  if (y < 0 && (y & 1)) return 0;
  const std::uint64_t w = t.GetValueXY(col, (y & ~1) % 48);
  return (y & 1) ? (w >> 4) & 0x0F : w & 0x0F;
}

// Rotates the four colour bits right by one in even columns: 1 (0001) becomes 8 (1000) and 5
// (0101) becomes 10 (1010). Odd columns keep the colour. The read side does not undo this, so
// LOGRGet80 returns the rotated value.
std::uint64_t Rotated(std::uint64_t x, std::uint64_t c) {
  c &= 0x0F;
  return (x % 2 == 0) ? ((c >> 1) | ((c & 1) << 3)) : c;
}

// Draws a segment between neighbouring points, so a shared corner is plotted once for each segment
// that meets there. Coordinates are truncated toward zero, not rounded. Without close, a single
// point gives no segment and nothing is drawn.
void Joined(const Display& ent, const std::vector<std::pair<double, double>>& pts, bool close,
            std::uint64_t c, const PlotFunc& p) {
  if (pts.empty()) return;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    BrenshamLine(ent, static_cast<int>(pts[i - 1].first), static_cast<int>(pts[i - 1].second),
                 static_cast<int>(pts[i].first), static_cast<int>(pts[i].second), c, p);
  }
  if (close) {
    BrenshamLine(ent, static_cast<int>(pts.back().first), static_cast<int>(pts.back().second),
                 static_cast<int>(pts.front().first), static_cast<int>(pts.front().second), c, p);
  }
}

// The angle starts on the +y side because x takes the sine and y the cosine: 0 degrees is (cx, cy
// + r) and 90 degrees is about (cx + r, cy).
std::pair<double, double> OnCircle(double r, int deg, double cx, double cy) {
  const double t = deg * 0.0174532925;
  return {r * std::sin(t) + cx, r * std::cos(t) + cy};
}

}  // namespace

void PlotLoresBlock(types::TextBuffer& t, bool dbl, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
  if (dbl) {
    PutBlock(t, static_cast<std::int64_t>(x % 80), y, Rotated(x, c));
  } else {
    // Single lo-res uses every second column of the 80-column buffer: block 39 lands in column 78,
    // and block 40 wraps back to column 0.
    PutBlock(t, static_cast<std::int64_t>((2 * x) % 80), y, c);
  }
}

void LOGRPlot40(const Display& ent, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
  PlotLoresBlock(LoresBuffer(ent, "LOGR", false), false, x, y, c);
}

void LOGRPlot80(const Display& ent, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
  PlotLoresBlock(LoresBuffer(ent, "DLGR", true), true, x, y, c);
}

std::uint64_t LOGRGet40(const Display& ent, int x, int y) {
  // The cast to unsigned comes before the doubling and the remainder, so a negative x still yields
  // a column within 0..79.
  return GetBlock(LoresBuffer(ent, "LOGR", false), static_cast<std::int64_t>((2 * static_cast<std::uint64_t>(x)) % 80), y);
}
std::uint64_t LOGRGet80(const Display& ent, int x, int y) {
  return GetBlock(LoresBuffer(ent, "DLGR", true), static_cast<std::int64_t>(static_cast<std::uint64_t>(x) % 80), y);
}
std::uint64_t GR40At(const Display& ent, int x, int y) { return LOGRGet40(ent, x, y); }
std::uint64_t GR80At(const Display& ent, int x, int y) { return LOGRGet80(ent, x, y); }

void LOGRHLine40(const Display& ent, std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t c) {
  // The range includes both ends, and a reversed one (x0 > x1) draws nothing. The other three line
  // functions follow the same rule.
  for (std::uint64_t x = x0; x <= x1 && x0 <= x1; ++x) LOGRPlot40(ent, x, y, c);
}
void LOGRHLine80(const Display& ent, std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t c) {
  for (std::uint64_t x = x0; x <= x1 && x0 <= x1; ++x) LOGRPlot80(ent, x, y, c);
}
void LOGRVLine40(const Display& ent, std::uint64_t y0, std::uint64_t y1, std::uint64_t x, std::uint64_t c) {
  for (std::uint64_t y = y0; y <= y1 && y0 <= y1; ++y) LOGRPlot40(ent, x, y, c);
}
void LOGRVLine80(const Display& ent, std::uint64_t y0, std::uint64_t y1, std::uint64_t x, std::uint64_t c) {
  for (std::uint64_t y = y0; y <= y1 && y0 <= y1; ++y) LOGRPlot80(ent, x, y, c);
}
void LOGRClear(const Display& ent, std::uint64_t c, int rows) {
  for (int y = 0; y < rows; ++y) LOGRHLine40(ent, 0, 39, static_cast<std::uint64_t>(y), c);
}
void LOGRClear80(const Display& ent, std::uint64_t c, int rows) {
  for (int y = 0; y < rows; ++y) LOGRHLine80(ent, 0, 79, static_cast<std::uint64_t>(y), c);
}
// A text row covers two block rows, so only the part above the text window is filled: with a
// four-row window, 48 - 2 * 4 = 40 rows. A 24-row window leaves 0 rows and nothing is drawn.
void GR40Fill(const Display& ent, std::uint64_t c) { LOGRClear(ent, c, 48 - 2 * GetRows(ent)); }
void GR80Fill(const Display& ent, std::uint64_t c) { LOGRClear80(ent, c, 48 - 2 * GetRows(ent)); }

hires::HGRControllable& HGRPage(const Display& ent) {
  // The page is looked up by name on every call, so a page switch takes effect with the next
  // drawing operation.
  types::LayerSpecMapped* l = GETGFX(ent, ent.As<SlotDisplay>().GetCurrentPage());
  if (l == nullptr || !l->HControl) throw Failure(Error("missing control interface"));
  return *l->HControl;
}

std::uint64_t HGRAt(const Display& ent, int x, int y) { return HGRPage(ent).ColorAt(x, y); }
void HGRFill(const Display& ent, std::uint64_t c) { HGRPage(ent).Fill(c); }
void HGRClear(const Display& ent) { HGRPage(ent).Clear(0); }

void SetHGRLastXY(const Display& ent, int x, int y) {
  LastPoint& p = LastOf(ent);
  p.x.store(x, std::memory_order_relaxed);
  p.y.store(y, std::memory_order_relaxed);
  // The x position needs two bytes: 300 is stored as 44 in $E0 and 1 in $E1, since 1 * 256 + 44 =
  // 300. The y position gets one byte.
  ent.As<SlotDisplay>().SetMemory(0xE0, static_cast<std::uint64_t>(x % 256));
  ent.As<SlotDisplay>().SetMemory(0xE1, static_cast<std::uint64_t>(x / 256));
  ent.As<SlotDisplay>().SetMemory(0xE2, static_cast<std::uint64_t>(y % 256));
}

std::pair<int, int> HGRLastXY(const Display& ent) {
  const LastPoint& p = LastOf(ent);
  return {p.x.load(std::memory_order_relaxed), p.y.load(std::memory_order_relaxed)};
}

void HGRPlot(const Display& ent, int x, int y, std::uint64_t c) {
  HGRPage(ent).Plot(x, y, c);
  SetHGRLastXY(ent, x, y);
}

void HGRLine(const Display& ent, int x0, int y0, int x1, int y1, std::uint64_t c) {
  // The library's line: two dots at every step of the walk.
  hires::BrenshamLine(x0, y0, x1, y1, c, HGRPage(ent));
  // The pen ends on the second endpoint, whichever way the line was walked.
  SetHGRLastXY(ent, x1, y1);
}

void HGRShape(const Display& ent, const hires::ShapeEntry& shape, int x, int y, int scale, int rotation,
              std::uint64_t c, bool xdraw) {
  // Small scales allow fewer directions: scale 1 turns in steps of 16, a quarter turn, scale 2 in
  // steps of 8, and any scale outside 1..4 in steps of 1. A full turn is 64 units.
  const int step = scale == 1 ? 16 : scale == 2 ? 8 : scale == 3 ? 4 : scale == 4 ? 2 : 1;
  // Rounds to the nearest step, halves upward. At scale 1, rotation 20 gives floor(28 / 16) = 1,
  // so 16 units or 90 degrees; rotation 24 gives floor(32 / 16) = 2, so 180 degrees.
  const int rounded = static_cast<int>(std::floor((rotation + step / 2.0) / step)) * step;
  hires::HGRControllable& h = HGRPage(ent);
  h.Shape(shape, x, y, scale, rounded * 360.0 / 64.0, c, xdraw);
  // Where a shape ends depends on its own moves, so the pen is read back from the controller after
  // the drawing.
  auto [lx, ly] = h.GetLastXY();
  SetHGRLastXY(ent, lx, ly);
}

std::uint64_t GetHGRCollisionCount(const Display& ent) { return HGRPage(ent).GetCollisionCount(); }
void SetHGRCollisionCount(const Display& ent, std::uint64_t n) { HGRPage(ent).SetCollisionCount(n); }

void SetHCOLOR(const Display& ent, int n) {
  static constexpr std::uint64_t kBytes[] = {0x00, 0x2A, 0x55, 0x7F, 0x80, 0xAA, 0xD5, 0xFF};
  // The doubled remainder keeps the index in 0..7 for negative n too: -1 selects entry 7.
  std::uint64_t v = kBytes[((n % 8) + 8) % 8];
  // The colour set goes above the byte, because the byte alone cannot tell 3 from 11. Colour 11 is
  // stored as 0x7F + 0x100 = 0x17F and colour 20 as 0x80 + 0x200 = 0x280. Other values of n carry
  // no set.
  if (n >= 8 && n <= 15) v += 0x100;
  if (n >= 16 && n <= 23) v += 0x200;
  ent.As<SlotDisplay>().SetMemory(0xE4, v);
}

int GetHCOLOR(const Display& ent) {
  const std::uint64_t w = ent.As<SlotDisplay>().GetMemory(0xE4);
  const std::uint64_t b = w & 0xFF;
  auto all = [b](std::uint64_t m) { return (b & m) == m; };
  // The tests ask whether all bits of a mask are present, so the order matters: 0xFF contains
  // every other mask and 0x7F contains both 0x55 and 0x2A, and each must be tried before the masks
  // it contains. For 0x17F the byte matches 0x7F, giving 3, and set 1 makes it 11.
  int c = b == 0xFF ? 7 : all(0xD5) ? 6 : all(0xAA) ? 5 : (b & 0x80) ? 4 : all(0x7F) ? 3 : all(0x55) ? 2 : all(0x2A) ? 1 : 0;
  const std::uint64_t set = (w >> 8) & 0x0F;
  if (set == 1) c += 8;
  if (set == 2) c += 16;
  return c;
}

void BrenshamLine(const Display& ent, int x0, int y0, int x1, int y1, std::uint64_t c,
                  const PlotFunc& p) {
  // Binds the display and colour to each step of the walk. The hi-res pen moves only if the
  // callback moves it.
  hires::WalkLine(x0, y0, x1, y1, [&](int x, int y) { p(ent, x, y, c); });
}

void Circle(const Display& ent, double r, double cx, double cy, std::uint64_t c,
            const PlotFunc& p) {
  std::vector<std::pair<double, double>> pts;
  // One point per degree whatever the radius, so with radius 0 the same pixel is plotted 360
  // times.
  for (int i = 0; i < 360; ++i) pts.push_back(OnCircle(r, i, cx, cy));
  Joined(ent, pts, true, c, p);
}

void Arc(const Display& ent, double r, int fromDeg, int toDeg, double cx, double cy,
         std::uint64_t c, const PlotFunc& p) {
  if (fromDeg > toDeg) return;
  std::vector<std::pair<double, double>> pts;
  // Both end angles are included. Equal angles give a single point, which Joined leaves undrawn.
  for (int i = fromDeg; i <= toDeg; ++i) pts.push_back(OnCircle(r, i, cx, cy));
  Joined(ent, pts, false, c, p);
}

void Poly(const Display& ent, double r, int sides, double cx, double cy, std::uint64_t c,
          const PlotFunc& p) {
  // These limits also protect the loop: 0 sides would divide by zero, and more than 360 would make
  // the step 0 so that the loop never ended.
  if (sides < 1 || sides > 360) return;
  const int s = 360 / sides;
  std::vector<std::pair<double, double>> pts;
  for (int a = 0; a < 360; a += s) pts.push_back(OnCircle(r, a, cx, cy));
  Joined(ent, pts, true, c, p);
}

void FloodFill(const Display& ent, int x, int y, std::uint64_t c, int maxX, int maxY,
               const ReadFunc& read, const PlotFunc& p) {
  if (x < 0 || y < 0 || x > maxX || y > maxY) return;
  const std::uint64_t start = read(ent, x, y);
  // Without this exit, a fill with the colour already there would plot the whole region again.
  if (start == c) return;
  const std::size_t w = static_cast<std::size_t>(maxX) + 1;
  // Marks plotted pixels apart from what read returns, so the fill ends even when the callback
  // leaves the pixel unchanged.
  std::vector<bool> seen(w * (static_cast<std::size_t>(maxY) + 1));
  // The same order of visits as a depth-first walk (left, right, up,
  // down), kept on a heap stack rather than the task's.
  std::vector<std::pair<int, int>> stack{{x, y}};
  while (!stack.empty()) {
    auto [px, py] = stack.back();
    stack.pop_back();
    // Neighbours are pushed unchecked, so the bounds must be tested here, before the index into
    // seen is formed.
    if (px < 0 || py < 0 || px > maxX || py > maxY) continue;
    const std::size_t i = static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px);
    if (seen[i] || read(ent, px, py) != start) continue;
    seen[i] = true;
    p(ent, px, py, c);
    // The stack returns the last push first, so the neighbours are pushed in reverse of the order
    // in which they are visited.
    stack.push_back({px, py + 1});
    stack.push_back({px, py - 1});
    stack.push_back({px + 1, py});
    stack.push_back({px - 1, py});
  }
}

GraphicsTextState GetGraphicsText() {
  // Returns a copy that shares ownership of the font, so a caller can go on drawing with it after
  // another thread has chosen a different font.
  std::lock_guard<std::mutex> l(TheText().mu);
  return TheText().s;
}

void SetGraphicsText(const GraphicsTextState& s) {
  std::lock_guard<std::mutex> l(TheText().mu);
  TheText().s = s;
}

void UpdateGraphicsText(const std::function<void(GraphicsTextState&)>& change) {
  // The callback runs with the lock held, so it must not call the other graphics-text functions,
  // which would wait for the same lock.
  std::lock_guard<std::mutex> l(TheText().mu);
  change(TheText().s);
}

void ResetGraphicsText() {
  // The font file is read before the lock is taken, so drawing in other slots does not wait for
  // it. If loading fails, the previous font stays.
  auto f = font::LoadFromFile("fonts/osdfont.yaml");
  std::lock_guard<std::mutex> l(TheText().mu);
  GraphicsTextState& s = TheText().s;
  s.X = s.Y = 0;
  s.Color = 3;
  s.ScaleX = s.ScaleY = 1;
  if (f.ok()) s.Font = *f;
}

void LoadGraphicsFont(int slot, int index) {
  // The slot only chooses which list of fonts to look in; the loaded font becomes that of the
  // shared state. A bad slot, a bad index or a failed load leaves the current font in place.
  if (slot < 0 || slot >= 10) return;
  const auto fonts = settings::SlotFonts[static_cast<std::size_t>(slot)].Get();
  if (index < 0 || index >= static_cast<int>(fonts.size())) return;
  auto f = font::LoadFromFile(fonts[static_cast<std::size_t>(index)]);
  if (!f.ok()) return;
  std::lock_guard<std::mutex> l(TheText().mu);
  TheText().s.Font = *f;
}

void DrawGraphicsText(const Display& ent, const std::string& text) {
  const std::string mode = GetVideoMode(ent);
  if (mode == "TEXT") return;
  types::LayerSpecMapped* layer = GETGFX(ent, mode);
  if (layer == nullptr) throw Failure(Error("missing control interface"));
  int W = 0, H = 0, M = 16;
  if (mode == "DHR1" || mode == "DHR2") {
    W = 560, H = 192;
  } else if (mode == "DLGR") {
    W = 80, H = 48;
  } else if (mode == "HGR1" || mode == "HGR2") {
    W = 280, H = 192, M = 8;
  } else if (mode == "LOGR") {
    W = 40, H = 48;
  } else if (mode == "SHR1") {
    W = layer->GetWidth() ? layer->GetWidth() : 320, H = 200;
  } else {
    // Vector and cube modes have no pixel grid here, so their text is dropped and the text
    // position does not move.
    return;
  }
  const bool lores = mode == "LOGR" || mode == "DLGR";
  // The lo-res modes draw through their text buffers and so need no hi-res controller.
  if (!lores && !layer->HControl) throw Failure(Error("missing control interface"));

  GraphicsTextState s = GetGraphicsText();
  if (!s.Font) {
    auto f = font::LoadFromFile("fonts/osdfont.yaml");
    if (!f.ok()) throw Failure(f.error());
    s.Font = *f;
  }
  const font::DecalFont& f = *s.Font;
  // Brings the colour into 0..M-1 for negative values too: with M = 8, -1 becomes 7 and 9 becomes
  // 1.
  const std::uint64_t colour = static_cast<std::uint64_t>(((s.Color % M) + M) % M);
  // The pen may pass far beyond the screen; it stays exact in 64 bits.
  std::int64_t X = s.X, Y = s.Y;
  for (auto ch : runestring::Cast(text).Runes) {
    const font::DotList* dots = f.Glyph(ch, s.Inverse);
    if (dots == nullptr) {
      // Only a carriage return without a glyph moves the pen, to the start column one line down.
      // Other characters without a glyph are skipped and take no width.
      if (ch == 13) {
        Y += std::int64_t{s.ScaleY} * f.TextHeight;
        X = s.X;
      }
      continue;
    }
    for (const auto& d : *dots) {
      // Only the part of a dot's block on the screen is walked, so a huge
      // scale costs no more than the screen.
      const std::int64_t bx = X + std::int64_t{d.X} * s.ScaleX, by = Y + std::int64_t{d.Y} * s.ScaleY;
      // Clips the block to the screen. With W = 280, bx = 275 and ScaleX = 10, k runs from 0 to 4
      // and fills columns 275 to 279; with bx = -3 it starts at 3. A zero or negative scale gives
      // an empty range.
      const int k0 = static_cast<int>(std::clamp<std::int64_t>(-bx, 0, s.ScaleX > 0 ? s.ScaleX : 0));
      const int k1 = static_cast<int>(std::clamp<std::int64_t>(W - bx, 0, s.ScaleX > 0 ? s.ScaleX : 0));
      const int j0 = static_cast<int>(std::clamp<std::int64_t>(-by, 0, s.ScaleY > 0 ? s.ScaleY : 0));
      const int j1 = static_cast<int>(std::clamp<std::int64_t>(H - by, 0, s.ScaleY > 0 ? s.ScaleY : 0));
      for (int j = j0; j < j1; ++j) {
        for (int k = k0; k < k1; ++k) {
          const int px = static_cast<int>(bx + k), py = static_cast<int>(by + j);
          if (px < 0 || py < 0 || px >= W || py >= H) continue;
          if (mode == "LOGR") {
            LOGRPlot40(ent, static_cast<std::uint64_t>(px), static_cast<std::uint64_t>(py), colour);
          } else if (mode == "DLGR") {
            LOGRPlot80(ent, static_cast<std::uint64_t>(px), static_cast<std::uint64_t>(py), colour);
          } else {
            layer->HControl->Plot(px, py, colour);
          }
        }
      }
    }
    X += std::int64_t{s.ScaleX} * f.TextWidth;
  }
  std::lock_guard<std::mutex> l(TheText().mu);
  // Only Y is stored, one line below the last one drawn, so the next call starts at the same X.
  // Even an empty string moves down a line. The clamp keeps the 64-bit pen within an int.
  TheText().s.Y = static_cast<int>(std::clamp<std::int64_t>(Y + std::int64_t{s.ScaleY} * f.TextHeight,
                                                            INT32_MIN / 2, INT32_MAX / 2));
  // Keeps the default font for later calls, unless another thread has set one while this text was
  // drawn.
  if (!TheText().s.Font) TheText().s.Font = s.Font;
}

}  // namespace ambrel::apple2helpers
