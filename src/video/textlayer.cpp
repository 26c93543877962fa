#include "video/textlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory/softregisters.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "fmt/console.h"
#include "utils/text.h"
#include "video/font/decalfont.h"
#include "video/korvel.h"

namespace ambrel::video {

// The largest glyph drawn (the teletext font's 20 x 20 dots).
constexpr int kMaxGlyphDots = 20 * 20;

PackedChar DecodePackedCharLegacy(std::uint64_t w, bool alt, bool teletext, bool highContrast) {
  const types::PackedChar t = types::decodePackedCharLegacy(w, alt);
  PackedChar p;
  p.ch = teletext ? static_cast<int>(w & 0x7F) : static_cast<int>(t.Char);
  p.mode = t.Attribute;  // TextMode and the attributes share their values
  p.fg = static_cast<int>(t.FG);
  p.bg = static_cast<int>(t.BG);
  p.h = static_cast<int>(t.Height);
  p.w = static_cast<int>(t.Width);
  p.shade = static_cast<int>(t.Shade);
  if (highContrast) {
    if (p.fg != 0) p.fg = 15;
    if (p.bg != 0) p.bg = 15;
  }
  return p;
}

// ---- cell grid

void TextCellManager::Clear() {
  cells_.clear();
  grid_.fill(0);
}

const TextCell* TextCellManager::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= 80 || y >= 50) return nullptr;
  const int i = grid_[x * 50 + y];
  return i == 0 ? nullptr : &cells_[i - 1];
}

std::pair<bool, const TextCell*> TextCellManager::Add(const TextCell& c) {
  if (const TextCell* old = At(c.x, c.y);
      old != nullptr && old->ch != 32 && (old->fgcol != 0 || old->bgcol != 0))
    return {false, old};
  cells_.push_back(c);
  const int idx = static_cast<int>(cells_.size());
  for (int x = c.x; x < c.x + c.w && x < 80; ++x)
    for (int y = c.y; y < c.y + c.h && y < 50; ++y)
      if (x >= 0 && y >= 0) grid_[x * 50 + y] = idx;
  return {true, &cells_.back()};
}

// ---- construction

TextLayer::TextLayer(RenderContext& ctx, int columns, int rows, memory::MemoryControlBlock block,
                     types::LayerSpecMapped spec, std::optional<Texture> tex, float glw, float glh)
    : Buffer(std::move(block)),
      // The cell grid holds 80 x 50 at most; a larger descriptor is cut to it.
      Width(std::clamp(columns, 0, 80)),
      Height(std::clamp(rows, 0, 50)),
      Format(spec.GetFormat()),
      Spec(std::move(spec)),
      Controller(Spec.GetID() == "OOSD" ? types::NewOrbitControllerOSD(Spec.Mm)
                                        : types::NewOrbitController(Spec.Mm, -1)),
      glWidth(glw),
      glHeight(glh),
      BitmapPosX(glw / 2),
      BitmapPosY(glh / 2),
      IM(Spec.Mm),
      watched_(Buffer, 4096),
      ctx_(&ctx) {
  (void)ctx.fonts.OSD();
  id_ = Spec.GetID();
  osd_ = id_ == "OOSD" || id_ == "MONI";
  if (Format == 13) ScreenTexW = 800, ScreenTexH = 500;
  CalcDims();
  if (tex && tex->w == ScreenTexW && tex->h == ScreenTexH)
    ScreenTex = *tex;
  else if (tex)
    ctx.gl.DeleteTextures(std::span<const TextureID>(&tex->id, 1));
  Palette = Spec.GetPalette();
  PreviousBuffer.assign(static_cast<std::size_t>(Buffer.Size()), 0);
  if (Format == 13) (void)ctx.fonts.Teletext();
}

TextLayer::~TextLayer() = default;

void TextLayer::Free() {
  if (ScreenTex.id != 0) ctx_->gl.DeleteTextures(std::span<const TextureID>(&ScreenTex.id, 1));
  ScreenTex = {};
}

void TextLayer::CalcDims() {
  UnitWidth = BoxWidth = Width > 0 ? glWidth / Width : 0;
  UnitHeight = BoxHeight = Height > 0 ? glHeight / Height : 0;
  quad = GetPlaneAsTrianglesInv(glWidth, glHeight);
}

std::uint64_t TextLayer::Word(int i) const {
  return i >= 0 && i < static_cast<int>(framedata.size()) ? framedata[i] : 0;
}

// ---- frame cycle

void TextLayer::Fetch() {
  // A written word is a change to draw, so a character shows on the next
  // frame, not at the next blink; a layer not fetched for a while (its
  // slot drawn from the beam) catches up on every page written meanwhile.
  if (watched_.Refresh(framedata)) Changed = true;
}

bool TextLayer::CursorChanged() {
  const bool on = ctx_->NowMs() % CursorInterval > CursorInterval / 2;
  const bool changed = on != CursorOn;
  CursorOn = on;
  return changed;
}

bool TextLayer::FlashChanged() {
  const bool on = ctx_->NowMs() % FlashInterval > FlashInterval / 2;
  const bool changed = on != FlashOn;
  FlashOn = on;
  return changed;
}

void TextLayer::Update() {
  flashPhaseChanged_ = false;
  // The cells are drawn from the buffer and from these: when one of them
  // moved, every cell is drawn again.
  if (TintChanged || Spec.GetSubFormat() != lastSubFormat ||
      ctx_->switches.HighContrast != drawnHighContrast_ ||
      (Format != 13 && (Spec.Mm->Read(memory::OAltChars) != 0) != UseAltSet)) {
    NeedRefresh = true;
  }
  // The blink phases follow the clock on every frame, also one that draws
  // everything, so the cursor shows in the phase the clock is in.
  flashPhaseChanged_ = FlashChanged();
  const bool cursorMoved = CursorChanged();
  if (NeedRefresh || flashPhaseChanged_ || cursorMoved || Changed || PosChanged) MakeUpdates();
}

std::shared_ptr<const font::DecalFont> TextLayer::LayerFont() {
  if (id_ == "OOSD" || id_ == "MONI") return ctx_->fonts.OSD();
  if (Format == 13) return ctx_->fonts.Teletext();
  return ctx_->fonts.Slot(Slot());
}

void TextLayer::MakeUpdates() {
  // The font is looked up once an update (the slot's font may change
  // between updates), the colours worked out again.
  font_ = LayerFont();
  ++Draws;
  ++inkStamp_;
  drawnHighContrast_ = ctx_->switches.HighContrast;
  if (Format == 13)
    MakeUpdatesTT();
  else
    MakeUpdatesApple();
}

void TextLayer::ApplyTint() {
  Palette = Spec.GetPalette();
  if (Tint) Palette = Palette.Desaturate().Tint(Tint->Red, Tint->Green, Tint->Blue);
  TintChanged = false;
  ++inkStamp_;
}

bool TextLayer::HasScreen() const {
  return Bitmap.Width == ScreenTexW && Bitmap.Height == ScreenTexH;
}

void TextLayer::EnsureScreen() {
  if (HasScreen()) return;
  Bitmap = accelimage::ImageRGBA(ScreenTexW, ScreenTexH);
  rowShows_.assign(static_cast<std::size_t>(std::max(ScreenTexH, 0)), 0);
  rowsShowing_ = 0;
  if (ScreenTex.id == 0) ScreenTex = NewTextureBlank(ctx_->gl, ScreenTexW, ScreenTexH, 0, 0, 0, 0);
  (void)SetSourceSame(ctx_->gl, ScreenTex, Bitmap);
}

void TextLayer::Upload() {
  // Nothing plotted yet: no screen, and nothing to send.
  if (!HasScreen()) return;
  const int n = std::min({static_cast<int>(BitmapRows.rows.size()), Bitmap.Height,
                          static_cast<int>(rowShows_.size())});
  for (int y = 0; y < n && BitmapRows.Any(); ++y) {
    if (BitmapRows.rows[static_cast<std::size_t>(y)] == 0) continue;
    const std::uint8_t* p = &Bitmap.Pix[static_cast<std::size_t>(y) * Bitmap.Width * 4];
    std::uint8_t alpha = 0;
    for (int x = 0; x < Bitmap.Width; ++x) alpha |= p[4 * x + 3];
    std::uint8_t& shows = rowShows_[static_cast<std::size_t>(y)];
    rowsShowing_ += (alpha != 0) - shows;
    shows = alpha != 0;
  }
  (void)SetSourceRows(ctx_->gl, ScreenTex, Bitmap, BitmapRows);
}

std::int64_t TextLayer::CellAddress(int x, int y, int sub) const {
  switch (sub) {
    case 1:
    case 2: return baseOffsetKrvAlt(x, y);
    case 3:
    case 4: return baseOffsetKrv(x, y);
    default:
      if (Format == 0) return baseOffsetLinear(x, y, Width, Height);
      return SwitchInterleave ? baseOffsetKrvAlt(x, y) : baseOffsetKrv(x, y);
  }
}

void TextLayer::MakeUpdatesApple() {
  UseAltSet = Spec.Mm->Read(memory::OAltChars) != 0;
  LoadInlines(framedata);
  const bool shortBlock = framedata.size() < 4096;
  CX = shortBlock ? 0 : static_cast<int>(Word(4094));
  CY = shortBlock ? 0 : static_cast<int>(Word(4095));
  const std::uint64_t fl = Word(kFlagsWord);
  if (!shortBlock && (fl & 0x100)) Buffer.Write(kFlagsWord, fl & 0xFF);
  CursorVisible = !(fl & 0x80);
  CanCopy = fl & 0x10;
  const bool interleave = fl & 0x20;
  bool full = interleave != SwitchInterleave || (fl & 0x100);
  SwitchInterleave = interleave;
  if (TintChanged && id_ != "OOSD") {
    ApplyTint();
    full = true;
  }
  if (Palette.Size() == 0) {
    Palette = Spec.GetPalette();
    ++inkStamp_;
  }
  const types::LayerRect b = Spec.GetBoundsRect();
  const bool bchanged = !(b == LastBounds);
  types::LayerRect sel;
  if (CanCopy && SelActive) {
    sel = {static_cast<std::uint16_t>(Word(kSelWord)), static_cast<std::uint16_t>(Word(kSelWord + 1)),
           static_cast<std::uint16_t>(Word(kSelWord + 2)),
           static_cast<std::uint16_t>(Word(kSelWord + 3))};
  }
  const int sub = Spec.GetSubFormat();
  int cstep = 1, rstep = 1;
  switch (sub) {
    case 2: rstep = 2; break;
    case 3: cstep = rstep = 2; break;
    case 4: cstep = 2; break;
    default: break;
  }
  if (sub != 0) CursorVisible = false;
  if (NeedRefresh || sub != lastSubFormat) full = true;
  const bool selChanged = bchanged || (SelActive && !(sel == LastSelBounds));
  const bool highContrast = ctx_->switches.HighContrast;
  // Cells that may need drawing even when their word stayed: with none of
  // these, an unchanged cell outside the cursor and any larger glyph is
  // passed over before it is decoded.
  const bool everyCell = full || selChanged || SelActive || !InlineBounds.empty();

  cells_.Clear();
  for (int y = 0; y < Height; y += rstep) {
    for (int x = 0; x < Width; x += cstep) {
      const std::int64_t addr = CellAddress(x, y, sub);
      const std::uint64_t W = Word(static_cast<int>(addr));
      std::uint64_t P = 0;
      if (addr >= 0 && addr < static_cast<std::int64_t>(PreviousBuffer.size())) {
        P = PreviousBuffer[addr];
        PreviousBuffer[addr] = W;
      }
      // A flashing cell is drawn again only when the flash phase moved.
      if (!everyCell && W == P && !(y == CY && x == CX) && !(y == LastCY && x == LastCX) &&
          cells_.At(x, y) == nullptr &&
          !(flashPhaseChanged_ && types::pokeToAttribute(W, UseAltSet) == types::VA_FLASH))
        continue;
      PackedChar pc = DecodePackedCharLegacy(W, UseAltSet, false, highContrast);
      if (sub != 0) {
        pc.fg = 15, pc.bg = 0, pc.shade = 0, pc.w = cstep, pc.h = rstep;
      }
      if (x < b.X0 || x > b.X1 || y < b.Y0 || y > b.Y1) {
        if (bchanged) {
          PlotBlank(x, y, pc.w, pc.h);
          TextCell blank{x, y, pc.w, pc.h, 32, 15, 0, false};
          cells_.Add(blank);
        }
        continue;
      }
      const bool cursorHere = y == CY && x == CX;
      const bool cursorWas = y == LastCY && x == LastCX;
      const bool selected = SelActive && InSelection(sel.X0, sel.Y0, sel.X1, sel.Y1, y, x);
      bool inlineHere = false;
      for (const auto& [rune, boxes] : InlineBounds)
        for (const InlinePos& p : boxes)
          if (p.SX <= x && x <= p.EX && p.SY <= y && y <= p.EY) inlineHere = true;
      const TextCell* covering = cells_.At(x, y);
      const bool consider = (covering != nullptr && !selected) || inlineHere || selected || full ||
                            selChanged || (pc.mode == TM_FLASH && flashPhaseChanged_) || cursorHere || cursorWas || W != P;
      if (!consider) continue;
      if (W == 0 && sub == 0) continue;
      if (W == 0xFFFFFFFF) {
        if (P != 0 && P != 0xFFFFFFFF && covering == nullptr) PlotBlank(x, y, 1, 1);
        continue;
      }
      int ch = pc.ch, mode = pc.mode;
      if (cursorHere && CursorOn && CursorVisible) {
        if (pc.w == 1) {
          ch = 32, mode = TM_INVERSE;
        } else {
          ch = 127;
        }
      }
      int fg = pc.fg, bg = pc.bg;
      if (selected && W != 0) std::swap(fg, bg);
      TextCell cell{x, y, pc.w, pc.h, ch, fg, bg, false};
      if (cells_.Add(cell).first) PlotPixelFont(ch, fg, bg, pc.shade, mode, x, y, pc.w, pc.h);
    }
  }
  Changed = NeedRefresh = PosChanged = false;
  LastCX = CX, LastCY = CY;
  LastBounds = b;
  LastSelBounds = sel;
  Upload();
  lastSubFormat = sub;
}

bool TextLayer::TransparentIndex(int c) const {
  if (Format == 16) return c == 0;
  if (Palette.Size() == 0) return true;
  return Palette.Get(c % Palette.Size())->Alpha == 0;
}

void TextLayer::PlotBlank(int x, int y, int w, int h) {
  // A screen not made yet is blank everywhere.
  if (Width <= 0 || Height <= 0 || !HasScreen()) return;
  const int cw = Bitmap.Width / Width, ch = Bitmap.Height / Height;
  accelimage::FillRGBA(Bitmap, x * cw, y * ch, (x + w) * cw, (y + h) * ch, {0, 0, 0, 0});
  BitmapRows.Add(y * ch, (y + h) * ch);
}

void TextLayer::PlotPixelFont(int ch, int fg, int bg, int shade, int mode, int x, int y, int w,
                              int h) {
  if (Width <= 0 || Height <= 0) return;
  EnsureScreen();
  const int cw = Bitmap.Width / Width, chh = Bitmap.Height / Height;
  const int x0 = x * cw, y0 = y * chh, x1 = (x + w) * cw, y1 = (y + h) * chh;
  const std::shared_ptr<const font::DecalFont>& f = font_ ? font_ : (font_ = LayerFont());
  // In normal mode the glyph's dots take the foreground colour; inverse
  // (and the lit phase of flashing) gives them the background.
  const bool inverse = mode == TM_INVERSE || (mode == TM_FLASH && FlashOn);
  const int glyphCol = inverse ? bg : fg, groundCol = inverse ? fg : bg;
  const int code = ch >= 256 && ch <= 511 ? ch - 96 : ch;
  BitmapRows.Add(y0, y1);
  // The cell starts clear; a glyph that covers it whole clears and draws
  // in one pass below instead.
  auto clear = [&] { accelimage::FillRGBA(Bitmap, x0, y0, x1, y1, {0, 0, 0, 0}); };
  if (auto it = InlineBounds.find(static_cast<char32_t>(ch)); it != InlineBounds.end()) {
    for (const InlinePos& p : it->second) {
      if (!(p.SX <= x && x <= p.EX && p.SY <= y && y < p.EY)) continue;
      clear();
      const accelimage::ImageRGBA* img =
          GetInlineImageByRune(static_cast<char32_t>(ch), (p.EX - p.SX) * cw, (p.EY - p.SY) * chh);
      if (img != nullptr)
        accelimage::DrawImageRGBAOffset(Bitmap, x0, y0, x1, y1, *img, (x - p.SX) * cw,
                                        (y - p.SY) * chh);
      else
        accelimage::FillRGBA(Bitmap, x0, y0, x1, y1, {0, 255, 0, 255});
      return;
    }
  }
  if (!f || code == 0) return clear();
  const std::uint8_t* dots = GlyphDots(f, code);
  if (dots == nullptr) return clear();
  const int psize = Palette.Size();
  if (psize == 0) return clear();
  const bool forced = (ctx_->switches.HighContrast || osd_) && ch != 32;
  const int tw = f->TextWidth, th = f->TextHeight;
  const int dw = tw > 0 ? (x1 - x0) / tw : 0;
  const int dh = th > 0 ? (y1 - y0) / th : 0;
  if (dw <= 0 || dh <= 0 || tw * th > kMaxGlyphDots) return clear();
  // Texels the dot grid does not reach (a cell not a whole number of dots
  // wide or high, or one reaching past the bitmap) are cleared first.
  const bool whole = tw * dw == x1 - x0 && th * dh == y1 - y0 && x0 >= 0 && y0 >= 0 &&
                     x1 <= Bitmap.Width && y1 <= Bitmap.Height;
  if (!whole) clear();
  // The glyph's dots by kind (0 nothing, 1 glyph, 2 ground; a ground dot
  // wins), written out row by row: one pass over the cell's texels, with
  // the two colours and their scan-line forms worked out once.
  std::uint8_t kindOf[4] = {0, 0, 0, 0};
  // Texel words of the three kinds on even and odd rows (kind 0 is clear).
  std::uint32_t words[2][3] = {};
  if (const Ink& g = InkOf(glyphCol, shade); !g.clear || forced) {
    kindOf[1] = 1;
    words[0][1] = g.even, words[1][1] = g.odd;
  }
  if (const Ink& g = InkOf(groundCol, shade); !g.clear || forced) {
    kindOf[2] = kindOf[3] = 2;
    words[0][2] = g.even, words[1][2] = g.odd;
  }
  if (kindOf[3] == 0) kindOf[3] = kindOf[1];
  if (whole) {
    // Every texel of the cell is written, inside the bitmap; the usual dot
    // widths have a loop of their own.
    switch (dw) {
      case 1: return PlotDots<1>(dots, tw, th, dw, dh, x0, y0, kindOf, words);
      case 2: return PlotDots<2>(dots, tw, th, dw, dh, x0, y0, kindOf, words);
      case 4: return PlotDots<4>(dots, tw, th, dw, dh, x0, y0, kindOf, words);
      default: return PlotDots<0>(dots, tw, th, dw, dh, x0, y0, kindOf, words);
    }
  }
  for (int Y = 0; Y < th; ++Y) {
    for (int r = 0; r < dh; ++r) {
      const int py = y0 + Y * dh + r;
      if (py < 0 || py >= Bitmap.Height) continue;
      const std::uint32_t* row = words[py % 2];
      for (int X = 0; X < tw; ++X) {
        const std::uint8_t kind = kindOf[dots[Y * tw + X]];
        if (kind == 0) continue;  // cleared already
        const int px = x0 + X * dw;
        if (px < 0 || px + dw > Bitmap.Width) continue;
        std::uint8_t* p = Bitmap.At(px, py);
        for (int k = 0; k < dw; ++k, p += 4) std::memcpy(p, &row[kind], 4);
      }
    }
  }
}

template <int DW>
void TextLayer::PlotDots(const std::uint8_t* dots, int tw, int th, int dw, int dh, int x0, int y0,
                         const std::uint8_t* kindOf, const std::uint32_t (*words)[3]) {
  const int n = DW > 0 ? DW : dw;  // a fixed width unrolls the texel loop
  for (int Y = 0; Y < th; ++Y) {
    const std::uint8_t* dotRow = dots + Y * tw;
    for (int r = 0; r < dh; ++r) {
      const int py = y0 + Y * dh + r;
      const std::uint32_t* row = words[py % 2];
      std::uint8_t* p = Bitmap.At(x0, py);
      for (int X = 0; X < tw; ++X, p += 4 * n) {
        const std::uint32_t word = row[kindOf[dotRow[X]]];
        for (int k = 0; k < n; ++k) std::memcpy(p + 4 * k, &word, 4);
      }
    }
  }
}

const TextLayer::Ink& TextLayer::InkOf(int idx, int shade) {
  static const Ink kNone{};
  const bool cached = idx >= 0 && idx < 16 && shade >= 0 && shade < 8;
  // An index outside the cache is worked out anew each time, into one spare
  // entry.
  Ink& e = cached ? ink_[static_cast<std::size_t>(idx * 8 + shade)] : uncachedInk_;
  if (cached && e.stamp == inkStamp_) return e;
  const int psize = Palette.Size();
  if (psize == 0) return kNone;
  e.stamp = inkStamp_;
  e.clear = TransparentIndex(idx);
  const float k = ((255 - 32 * shade) % 256 + 256) % 256 / 255.0f;
  const types::VideoColor c = *Palette.Get(idx % psize);
  const accelimage::RGBA col{static_cast<std::uint8_t>(c.Red * k),
                             static_cast<std::uint8_t>(c.Green * k),
                             static_cast<std::uint8_t>(c.Blue * k), 255};
  const bool highContrast = ctx_->switches.HighContrast;
  const bool textLayer = id_ == "TEXT" || id_ == "TXT2";
  const bool filtered = !osd_ && (textLayer || !highContrast);
  const accelimage::RGBA dimmed = filtered ? ctx_->ScanLines().Odd(col) : col;
  const std::uint8_t ev[4] = {col.R, col.G, col.B, col.A};
  const std::uint8_t od[4] = {dimmed.R, dimmed.G, dimmed.B, dimmed.A};
  std::memcpy(&e.even, ev, 4);
  std::memcpy(&e.odd, od, 4);
  return e;
}

const std::uint8_t* TextLayer::GlyphDots(const std::shared_ptr<const font::DecalFont>& font,
                                         int code) {
  const font::DecalFont& f = *font;
  const int tw = f.TextWidth, th = f.TextHeight;
  if (font != dotsFont_ || tw != dotsW_ || th != dotsH_) {
    glyphDots_.clear();
    dotsFont_ = font, dotsW_ = tw, dotsH_ = th;
  }
  if (code < 0 || tw <= 0 || th <= 0 || tw * th > kMaxGlyphDots) return nullptr;
  const std::size_t i = static_cast<std::size_t>(code);
  if (i >= glyphDots_.size()) glyphDots_.resize(i + 1);
  GlyphDotGrid& g = glyphDots_[i];
  if (!g.built) {
    // Bit 0: a dot of the glyph, bit 1: a dot of its ground.
    g.built = true;
    const font::DotList* dotsN = f.Glyph(code, false);
    const font::DotList* dotsI = f.Glyph(code, true);
    if (dotsN != nullptr || dotsI != nullptr) {
      g.bits.assign(static_cast<std::size_t>(tw * th), 0);
      auto mark = [&](const font::DotList* dots, std::uint8_t bit) {
        if (dots == nullptr) return;
        for (const types::DecalPoint& d : *dots)
          if (d.X >= 0 && d.X < tw && d.Y >= 0 && d.Y < th) g.bits[d.Y * tw + d.X] |= bit;
      };
      mark(dotsN, 1);
      mark(dotsI, 2);
    }
  }
  return g.bits.empty() ? nullptr : g.bits.data();
}

void TextLayer::Render() {
  const types::LayerRect b = Spec.GetBoundsRect();
  if (b.X1 <= b.X0 && b.Y1 <= b.Y0) return;
  const double aspect = Controller.memUnpackFloat32(11);
  if (std::isfinite(aspect) && aspect > 0 && aspect != lastAspect) {
    lastAspect = aspect;
    glWidth = static_cast<float>(aspect * glHeight);
    CalcDims();
  }
  // Every texel clear: the alpha test the text passes draw under would let
  // no fragment of the quad through.
  if (rowsShowing_ == 0) return;
  GL& gl = ctx_->gl;
  gl.Enable(Cap::Texture2D);
  gl.BindTexture(ScreenTex.id);
  const auto pos = Spec.GetPos();
  ctx_->batch.Begin(Prim::Triangles);
  ctx_->batch.Add(quad, static_cast<float>(pos.X) + BitmapPosX,
                  static_cast<float>(pos.Y) + BitmapPosY, static_cast<float>(pos.Z) + BitmapPosZ);
  ctx_->batch.Flush();
  gl.Disable(Cap::Texture2D);
}

// ---- teletext

void TextLayer::MakeUpdatesTT() {
  bool full = false;
  if (TintChanged && id_ != "OOSD") {
    ApplyTint();
    full = true;
  }
  const int sub = Spec.GetSubFormat();
  if (sub != lastSubFormat) full = true;
  const types::LayerRect b = Spec.GetBoundsRect();
  std::vector<TeleTextCell> page;
  ttp.ProcessBuffer(framedata, page);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 40; ++col) {
      const std::size_t i = static_cast<std::size_t>(row) * 40 + col;
      const TeleTextCell& c = page[i];
      const bool differs = i >= lastTTBuffer.size() || !(lastTTBuffer[i] == c);
      if (!(differs || full || flashPhaseChanged_)) continue;
      int ch = c.ch;
      if (c.displayMode == TT_CONCEALED || (c.displayMode == TT_FLASH && !FlashOn)) ch = 32;
      PlotPixelFont(ch, c.colidx, c.bcolidx, 0, c.displayMode == TT_FLASH ? TM_FLASH : TM_NORMAL,
                    col, row, 1, 1);
    }
  }
  lastTTBuffer = std::move(page);
  Changed = NeedRefresh = PosChanged = false;
  LastBounds = b;
  lastSubFormat = sub;
  Upload();
}

}  // namespace ambrel::video
