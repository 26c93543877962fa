// The drawing primitives of a slot: lo-res and double lo-res blocks kept in
// the cells of the "LOGR" and "DLGR" text buffers (two blocks a cell, as in
// the Apple II text page), hi-res drawing through the current page's
// controller, the Applesoft HCOLOR byte at $E4, shapes drawn through a plot
// callback (lines, circles, arcs, polygons, flood fill) and text drawn into
// a graphics mode from a dot font.
//
// The last hi-res point is each slot's own (relaxed atomics); the
// graphics-text state is process-wide, as the BASIC statements share it, in
// a locked record, so slots drawing at once do not race.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/hires/hgrcontrollable.h"

namespace ambrel::types {
class TextBuffer;
}
namespace ambrel::font {
struct DecalFont;
}

namespace ambrel::apple2helpers {

using PlotFunc = std::function<void(const Display&, int x, int y, std::uint64_t c)>;
using ReadFunc = std::function<std::uint64_t(const Display&, int x, int y)>;

// --- lo-res (40 x 48 blocks on "LOGR") and double lo-res (80 x 48 on "DLGR")
void LOGRPlot40(const Display& ent, std::uint64_t x, std::uint64_t y, std::uint64_t c);
void LOGRPlot80(const Display& ent, std::uint64_t x, std::uint64_t y, std::uint64_t c);
std::uint64_t LOGRGet40(const Display& ent, int x, int y);
std::uint64_t LOGRGet80(const Display& ent, int x, int y);
std::uint64_t GR40At(const Display& ent, int x, int y);
std::uint64_t GR80At(const Display& ent, int x, int y);
void LOGRHLine40(const Display& ent, std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t c);
void LOGRHLine80(const Display& ent, std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t c);
void LOGRVLine40(const Display& ent, std::uint64_t y0, std::uint64_t y1, std::uint64_t x, std::uint64_t c);
void LOGRVLine80(const Display& ent, std::uint64_t y0, std::uint64_t y1, std::uint64_t x, std::uint64_t c);
void LOGRClear(const Display& ent, std::uint64_t c, int rows);
void LOGRClear80(const Display& ent, std::uint64_t c, int rows);
void GR40Fill(const Display& ent, std::uint64_t c);
void GR80Fill(const Display& ent, std::uint64_t c);

// Writes one lo-res block into a lo-res buffer (double: 80 columns, the
// colour rotated in even columns), as the plot operations do.
void PlotLoresBlock(types::TextBuffer& t, bool dbl, std::uint64_t x, std::uint64_t y, std::uint64_t c);

// --- hi-res on the current page
hires::HGRControllable& HGRPage(const Display& ent);
std::uint64_t HGRAt(const Display& ent, int x, int y);
void HGRFill(const Display& ent, std::uint64_t c);
void HGRClear(const Display& ent);
void HGRPlot(const Display& ent, int x, int y, std::uint64_t c);
void HGRLine(const Display& ent, int x0, int y0, int x1, int y1, std::uint64_t c);
void HGRShape(const Display& ent, const hires::ShapeEntry& shape, int x, int y, int scale, int rotation,
              std::uint64_t c, bool xdraw);
std::uint64_t GetHGRCollisionCount(const Display& ent);
void SetHGRCollisionCount(const Display& ent, std::uint64_t n);
void SetHCOLOR(const Display& ent, int n);
int GetHCOLOR(const Display& ent);
// The slot's last hi-res point, shared by its plots, lines and shapes; also
// written to $E0-$E2 by the operations.
std::pair<int, int> HGRLastXY(const Display& ent);
void SetHGRLastXY(const Display& ent, int x, int y);

// --- shapes through callbacks
void BrenshamLine(const Display& ent, int x0, int y0, int x1, int y1, std::uint64_t c,
                  const PlotFunc& p);
void Circle(const Display& ent, double r, double cx, double cy, std::uint64_t c,
            const PlotFunc& p);
void Arc(const Display& ent, double r, int fromDeg, int toDeg, double cx, double cy,
         std::uint64_t c, const PlotFunc& p);
// Sides outside 1..360 draw nothing.
void Poly(const Display& ent, double r, int sides, double cx, double cy, std::uint64_t c,
          const PlotFunc& p);
// Fills the 4-connected region of the start pixel's colour; nothing when it
// already has the fill colour. Iterative, and no pixel is visited twice.
void FloodFill(const Display& ent, int x, int y, std::uint64_t c, int maxX, int maxY,
               const ReadFunc& read, const PlotFunc& p);

// --- graphics text
struct GraphicsTextState {
  int X = 1, Y = 1;
  int Color = 3;
  int ScaleX = 1, ScaleY = 1;
  bool Inverse = false;
  std::shared_ptr<const font::DecalFont> Font;  // "fonts/osdfont.yaml" when none
};
GraphicsTextState GetGraphicsText();
void SetGraphicsText(const GraphicsTextState& s);
// Changes the state under its lock, so that concurrent changes of other
// settings are kept.
void UpdateGraphicsText(const std::function<void(GraphicsTextState&)>& change);
// What the Applesoft RUN statement resets: position 0,0, colour 3, scale 1,
// the built-in font (inverse kept).
void ResetGraphicsText();
void LoadGraphicsFont(int slot, int index);
void DrawGraphicsText(const Display& ent, const std::string& text);

}  // namespace ambrel::apple2helpers
