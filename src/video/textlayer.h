// The renderer-side object of one text layer of one slot: the 40- and
// 80-column screens "TEXT" and "TXT2", the monitor "MONI", the on-screen
// display "OOSD" and teletext pages (format 13). It reads the layer's
// 4096-word text buffer, draws every changed character cell as coloured
// glyph dots into one RGBA bitmap the size of its screen texture (1120 x
// 384; teletext 800 x 500), uploads the bitmap once when it changed, and
// draws it as one quad at the layer's position.
//
// Driven by the frame loop on the render thread: `Fetch` inside the bus
// sync (the buffer's pages written since the last fetch), then `Update`
// and `Render`. Selection and
// copying (`StartSelect`, `DragSelect`, `DoneSelect`, `GetText`) come from
// the pointer handlers on the same thread; the selection corners live in
// buffer words 3068-3071 and the control flags in word 4089.
//
// Packed character word: bits 0-9 screen code (bit 10 carried into the
// character code), 16-19 foreground, 20-23 background, 24-25 height code,
// 26-27 width code (1, 2, 4, 8 cells), 28-30 shade; 0xFFFFFFFF is the
// filler of a cell covered by a large glyph, 0 an empty cell.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accelimage/image.h"
#include "core/memory/memorycontrolblock.h"
#include "core/types/inlineimage.h"
#include "core/types/layerspecmm.h"
#include "core/types/ocamera.h"
#include "video/context.h"
#include "video/mesh.h"
#include "video/teletext.h"
#include "video/watchedwords.h"

namespace ambrel::video {

// Words of the text buffer the layer reads besides its cells.
inline constexpr int kFlagsWord = 4089;  // 4 copy allowed, 5 pages swapped, 7 no cursor, 8 refresh
inline constexpr int kSelWord = 3068;    // selection start column, row, end column, row

enum TextMode { TM_NORMAL = 1, TM_INVERSE = 2, TM_FLASH = 4 };

struct PackedChar {
  int ch = 0, mode = TM_NORMAL, fg = 0, bg = 0, shade = 0, w = 1, h = 1;
};

PackedChar DecodePackedCharLegacy(std::uint64_t w, bool altSet, bool teletext, bool highContrast);

struct TextCell {
  int x = 0, y = 0, w = 1, h = 1;
  std::int32_t ch = 32;
  int fgcol = 15, bgcol = 0;
  bool refreshed = false;
};

// One glyph per cell position of an update, 80 columns by 50 rows.
class TextCellManager {
 public:
  void Clear();
  // (accepted, the cell now at the new cell's origin)
  std::pair<bool, const TextCell*> Add(const TextCell& c);
  const TextCell* At(int x, int y) const;

 private:
  std::vector<TextCell> cells_;
  std::array<int, 80 * 50> grid_{};  // index + 1 into cells_, 0 empty
};

struct InlinePos {
  int SX = 0, SY = 0, EX = 0, EY = 0;
};

class TextLayer {
 public:
  TextLayer(RenderContext& ctx, int columns, int rows, memory::MemoryControlBlock block,
            types::LayerSpecMapped spec, std::optional<Texture> tex, float glWidth,
            float glHeight);
  ~TextLayer();
  TextLayer(const TextLayer&) = delete;
  TextLayer& operator=(const TextLayer&) = delete;

  void Fetch();
  void Update();
  void Render();
  void CalcDims();
  void MakeUpdates();
  bool CursorChanged();
  bool FlashChanged();
  void Free();

  // selection and copying
  void StartSelect(int column, int row);
  void DragSelect(int column, int row);
  void DoneSelect();
  bool InSelection(int sx, int sy, int ex, int ey, int row, int column) const;
  std::string GetText(int sx, int sy, int ex, int ey);
  void CopyText(int sx, int sy, int ex, int ey);

  // inline pictures
  void CheckInlines();
  void LoadInlines(const std::vector<std::uint64_t>& words);
  const accelimage::ImageRGBA* GetInlineImageByRune(char32_t ch, int w, int h);

  memory::MemoryControlBlock Buffer;
  int Width, Height;
  float UnitWidth = 0, UnitHeight = 0, BoxWidth = 0, BoxHeight = 0;
  types::LayerFormat Format;
  bool PosChanged = false;
  types::LayerSpecMapped Spec;
  std::optional<types::VideoColor> Tint;
  bool TintChanged = false;
  types::OrbitCameraData Controller;
  float glWidth, glHeight;
  double lastAspect = 0;

  std::vector<std::uint64_t> PreviousBuffer;
  int CX = 0, LastCX = -1, CY = 0, LastCY = -1;
  bool FlashOn = false;
  std::int64_t FlashInterval = 1000;
  bool CursorOn = false;
  std::int64_t CursorInterval = 500;
  bool Changed = false, NeedRefresh = false;
  bool CursorVisible = true, CanCopy = false, SelActive = false, UseAltSet = false,
       SwitchInterleave = false;
  // The cell the active selection was started on.
  int SelAnchorX = 0, SelAnchorY = 0;
  types::VideoPalette Palette;
  Texture ScreenTex;
  int ScreenTexW = 1120, ScreenTexH = 384;
  Mesh quad;
  accelimage::ImageRGBA Bitmap;
  DirtyRows BitmapRows;  // written since the last upload
  float BitmapPosX, BitmapPosY, BitmapPosZ = 0;
  types::LayerRect LastBounds, LastSelBounds;
  types::InlineImageManager IM;
  int CountInline = -1;
  std::map<char32_t, std::string> InlineMap;
  std::map<std::string, accelimage::ImageRGBA> InlineCache;
  std::map<char32_t, std::vector<InlinePos>> InlineBounds;
  bool InlinePalettize = true;
  std::vector<std::uint64_t> framedata;
  // The buffer's words as framedata holds them: Fetch reads the pages
  // written since, a frame with no write reads none.
  WatchedWords watched_;
  // Times the cells were drawn (MakeUpdates), for tests.
  std::uint64_t Draws = 0;
  int lastSubFormat = -1;
  // The high-contrast switch the cells were last drawn with.
  bool drawnHighContrast_ = false;
  TeleTextProcessor ttp;
  std::vector<TeleTextCell> lastTTBuffer;

 private:
  int Slot() const { return Buffer.Index(); }
  std::int64_t CellAddress(int x, int y, int sub) const;
  std::uint64_t Word(int i) const;
  void MakeUpdatesApple();
  void MakeUpdatesTT();
  void PlotPixelFont(int ch, int fg, int bg, int shade, int mode, int x, int y, int w, int h);
  void PlotBlank(int x, int y, int w, int h);
  bool TransparentIndex(int c) const;
  void ApplyTint();
  void Upload();
  // Which texel rows of the uploaded picture hold a texel the alpha test
  // lets through, and how many: a picture with none draws nothing.
  std::vector<std::uint8_t> rowShows_;
  int rowsShowing_ = 0;
  // The screen image and its texture, made when the layer first plots a
  // character: a layer that never shows (a second page, a screen a
  // machine-mode slot leaves to its beam renderer) or shows nothing yet (an
  // on-screen display with no message) holds neither; until then every
  // texel is clear, so there is nothing to upload or draw.
  bool HasScreen() const;
  void EnsureScreen();

  std::shared_ptr<const font::DecalFont> LayerFont();
  // The dots of a code in the font as one byte each (bit 0 glyph, bit 1
  // ground), TextWidth x TextHeight row by row; nullptr when the font has
  // no glyph for it. Built once a code for the font in use.
  const std::uint8_t* GlyphDots(const std::shared_ptr<const font::DecalFont>& f, int code);
  struct GlyphDotGrid {
    bool built = false;
    std::vector<std::uint8_t> bits;
  };
  std::vector<GlyphDotGrid> glyphDots_;
  // A colour index at a shade as texel words of even and odd rows, and
  // whether the index is see-through; worked out once an update.
  struct Ink {
    std::uint32_t stamp = 0;
    bool clear = false;
    std::uint32_t even = 0, odd = 0;
  };
  const Ink& InkOf(int idx, int shade);
  // Writes a whole cell's texels from its dots (DW the dot width when fixed,
  // 0 for any width dw).
  template <int DW>
  void PlotDots(const std::uint8_t* dots, int tw, int th, int dw, int dh, int x0, int y0,
                const std::uint8_t* kindOf, const std::uint32_t (*words)[3]);
  std::array<Ink, 16 * 8> ink_{};
  std::uint32_t inkStamp_ = 1;
  Ink uncachedInk_;
  bool osd_ = false;
  std::shared_ptr<const font::DecalFont> dotsFont_;
  int dotsW_ = 0, dotsH_ = 0;

  RenderContext* ctx_;
  std::string id_;
  TextCellManager cells_;
  std::shared_ptr<const font::DecalFont> font_;
  bool flashPhaseChanged_ = false;
};

}  // namespace ambrel::video
