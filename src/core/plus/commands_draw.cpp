// Drawing and fill commands: lines, boxes, arcs, circles and polygons on the
// slot's first active graphics layer, flood fills and whole-screen fills,
// in the colour numbering of that layer.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/plus/families.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

// What the first active layer draws with: the outline plot (none: the
// layer takes no outlines), the fill read and plot and the fill bounds
// (negative: no fill).
struct LayerTools {
  a2::PlotFunc outline;
  a2::ReadFunc read;
  a2::PlotFunc plot;
  int maxX = -1, maxY = -1;
  bool hires = false;  // read and plot go to the current hi-res page
};

void Lo40(const a2::Display& e, int x, int y, std::uint64_t c) {
  a2::LOGRPlot40(e, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), c);
}
void Lo80(const a2::Display& e, int x, int y, std::uint64_t c) {
  a2::LOGRPlot80(e, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), c);
}

// The tools of a layer ID. The fill bounds of the hi-res family follow the
// ID's first three letters, so a double hi-res second page fills with the
// first's bounds though it takes no outlines.
LayerTools ToolsOf(const std::string& id) {
  LayerTools t;
  if (id == "LOGR") return {Lo40, a2::GR40At, Lo40, 39, 47};
  if (id == "DLGR") return {Lo80, a2::GR80At, Lo80, 79, 47};
  t.read = a2::HGRAt;
  t.plot = a2::HGRPlot;
  t.hires = true;
  const std::string prefix = id.substr(0, 3);
  if (prefix == "HGR") t.maxX = 279, t.maxY = 191;
  else if (prefix == "DHR") t.maxX = 139, t.maxY = 191;
  else if (prefix == "SHR") t.maxX = 319, t.maxY = 199;
  if (id == "HGR1" || id == "HGR2" || id == "DHR1" || id == "SHR1" || id == "XGR1" || id == "XGR2")
    t.outline = a2::HGRPlot;
  return t;
}

// An argument as a drawing coordinate: far-off values are kept well inside
// the int range so that sums and differences of two stay exact.
int Coord(std::int64_t v) {
  constexpr std::int64_t kFar = std::numeric_limits<int>::max() / 4;
  return static_cast<int>(std::clamp<std::int64_t>(v, -kFar, kFar));
}

class PlusDrawing : public PlusCommand {
 protected:
  // The tools of the slot's first active graphics layer; false when no
  // graphics layer is active.
  bool Tools(LayerTools& t) const {
    const std::vector<std::string> modes = a2::GetActiveVideoModes(Interpreter);
    if (modes.empty()) return false;
    t = ToolsOf(modes.front());
    return true;
  }
  int C(std::string_view n) const { return Coord(IntOf(n)); }
  // The parameters of the line and the box: two corners and the colour.
  void TwoPoints(const std::string& name) {
    Configure(name, name + "{x0, y0, x1, y1, c}");
    Named({{"x0", TokenType::NUMBER, "0"},
           {"y0", TokenType::NUMBER, "0"},
           {"x1", TokenType::NUMBER, "0"},
           {"y1", TokenType::NUMBER, "0"},
           {"c", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }
  std::uint64_t Colour() const { return static_cast<std::uint64_t>(IntOf("c")); }
  // Fills from the point with the fill tools, when the layer has bounds.
  // A hi-res page is looked up once for the whole fill, not per pixel, and
  // the last plotted point is noted once at the end.
  void Flood(const LayerTools& t, int x, int y) const {
    if (t.maxX < 0) return;
    if (!t.hires || x < 0 || y < 0 || x > t.maxX || y > t.maxY) {
      a2::FloodFill(Interpreter, x, y, Colour(), t.maxX, t.maxY, t.read, t.plot);
      return;
    }
    hires::HGRControllable& page = a2::HGRPage(Interpreter);
    int lastX = -1, lastY = -1;
    a2::FloodFill(
        Interpreter, x, y, Colour(), t.maxX, t.maxY,
        [&page](const a2::Display&, int px, int py) { return static_cast<std::uint64_t>(page.ColorAt(px, py)); },
        [&](const a2::Display&, int px, int py, std::uint64_t c) {
          page.Plot(px, py, c);
          lastX = px, lastY = py;
        });
    if (lastX >= 0) a2::SetHGRLastXY(Interpreter, lastX, lastY);
  }
};

// A shape with an outline and, in its filled form, a flood fill from the
// centre.
class PlusShape : public PlusDrawing {
 protected:
  explicit PlusShape(bool fill) : fill_(fill) {}
  virtual void Outline(const a2::PlotFunc& p) = 0;

 private:
  Error Work(TokenList&) final {
    LayerTools t;
    if (!Tools(t)) return {};
    if (t.outline) Outline(t.outline);
    if (fill_) Flood(t, C("x"), C("y"));
    return {};
  }
  bool fill_;
};

class PlusDrawArc final : public PlusShape {
 public:
  PlusDrawArc() : PlusShape(false) {
    Configure("ARC", "ARC{x, y, start, end, radius, c}");
    Named({{"x", TokenType::NUMBER, "20"},
           {"y", TokenType::NUMBER, "20"},
           {"start", TokenType::NUMBER, "90"},
           {"end", TokenType::NUMBER, "180"},
           {"radius", TokenType::NUMBER, "20"},
           {"c", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Outline(const a2::PlotFunc& p) override {
    // One full turn at most: further degrees only retrace it.
    const std::int64_t start = IntOf("start");
    const std::int64_t end = std::min(IntOf("end"), start > std::numeric_limits<std::int64_t>::max() - 360
                                                        ? start
                                                        : start + 360);
    if (start > end || start < std::numeric_limits<int>::min() || end > std::numeric_limits<int>::max())
      return;
    a2::Arc(Interpreter, C("radius"), static_cast<int>(start), static_cast<int>(end), C("x"), C("y"),
            Colour(), p);
  }
};

class PlusDrawCircle final : public PlusShape {
 public:
  explicit PlusDrawCircle(bool fill = false) : PlusShape(fill) {
    Configure("CIRCLE", "CIRCLE{x, y, radius, c}");
    Named({{"x", TokenType::NUMBER, "20"},
           {"y", TokenType::NUMBER, "20"},
           {"radius", TokenType::NUMBER, "20"},
           {"c", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Outline(const a2::PlotFunc& p) override {
    a2::Circle(Interpreter, C("radius"), C("x"), C("y"), Colour(), p);
  }
};

class PlusDrawPoly final : public PlusShape {
 public:
  explicit PlusDrawPoly(bool fill = false) : PlusShape(fill) {
    Configure("POLY", "POLY{x, y, sides, radius, c}");
    Named({{"x", TokenType::NUMBER, "20"},
           {"y", TokenType::NUMBER, "20"},
           {"sides", TokenType::NUMBER, "5"},
           {"radius", TokenType::NUMBER, "20"},
           {"c", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Outline(const a2::PlotFunc& p) override {
    // The routine draws nothing for sides outside 1 to 360.
    a2::Poly(Interpreter, C("radius"), C("sides"), C("x"), C("y"), Colour(), p);
  }
};

class PlusDrawLine final : public PlusDrawing {
 public:
  PlusDrawLine() {
    TwoPoints("LINE");
  }

 protected:
  Error Work(TokenList&) override {
    LayerTools t;
    if (!Tools(t) || !t.outline) return {};
    a2::BrenshamLine(Interpreter, C("x0"), C("y0"), C("x1"), C("y1"), Colour(), t.outline);
    return {};
  }
};

// The box: its outline, or in the filled form one row after another,
// which covers the outline too.
class PlusDrawRect final : public PlusDrawing {
 public:
  explicit PlusDrawRect(bool fill = false) : fill_(fill) {
    TwoPoints("BOX");
  }

 protected:
  Error Work(TokenList&) override {
    LayerTools t;
    if (!Tools(t)) return {};
    const int x0 = C("x0"), y0 = C("y0"), x1 = C("x1"), y1 = C("y1");
    const std::uint64_t c = Colour();
    if (!fill_) {
      if (!t.outline) return {};
      a2::BrenshamLine(Interpreter, x0, y0, x1, y0, c, t.outline);
      a2::BrenshamLine(Interpreter, x1, y0, x1, y1, c, t.outline);
      a2::BrenshamLine(Interpreter, x1, y1, x0, y1, c, t.outline);
      a2::BrenshamLine(Interpreter, x0, y1, x0, y0, c, t.outline);
      return {};
    }
    // Every layer takes the rows, through its own plot; only the rows and
    // columns inside the layer are walked.
    const a2::PlotFunc& plot = t.outline ? t.outline : t.plot;
    // A layer without bounds of its own: the largest page, whose plot
    // leaves out what lies beyond the current one.
    const int maxX = t.maxX >= 0 ? t.maxX : 639;
    const int maxY = t.maxY >= 0 ? t.maxY : 399;
    const int left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), maxX);
    const int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), maxY);
    if (left > right) return {};
    for (int y = top; y <= bottom; ++y) a2::BrenshamLine(Interpreter, left, y, right, y, c, plot);
    return {};
  }

 private:
  bool fill_;
};

class PlusFillPoint final : public PlusDrawing {
 public:
  PlusFillPoint() {
    Configure("FILL", "FILL{x, y, c}");
    Named({{"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}, {"c", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    LayerTools t;
    if (Tools(t)) Flood(t, C("x"), C("y"));
    return {};
  }
};

class PlusFillScreen final : public PlusDrawing {
 public:
  PlusFillScreen() {
    Configure("FILLSCREEN", "FILLSCREEN{c}");
    Named({{"c", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const std::vector<std::string> modes = a2::GetActiveVideoModes(Interpreter);
    if (modes.empty()) return {};
    if (modes.front() == "DLGR") a2::GR80Fill(Interpreter, Colour());
    else if (modes.front() == "LOGR") a2::GR40Fill(Interpreter, Colour());
    else a2::HGRFill(Interpreter, Colour());
    return {};
  }
};

template <class T, bool Fill>
std::shared_ptr<PlusCommand> MakeFilled() {
  return std::make_shared<T>(Fill);
}

}  // namespace

void AddDrawTypes(ConstructorTable& t) {
  t["PlusDrawArc"] = Make<PlusDrawArc>;
  t["PlusDrawCircle"] = MakeFilled<PlusDrawCircle, false>;
  t["PlusDrawCircleF"] = MakeFilled<PlusDrawCircle, true>;
  t["PlusDrawLine"] = Make<PlusDrawLine>;
  t["PlusDrawPoly"] = MakeFilled<PlusDrawPoly, false>;
  t["PlusDrawPolyF"] = MakeFilled<PlusDrawPoly, true>;
  t["PlusDrawRect"] = MakeFilled<PlusDrawRect, false>;
  t["PlusDrawRectF"] = MakeFilled<PlusDrawRect, true>;
  t["PlusFillPoint"] = Make<PlusFillPoint>;
  t["PlusFillScreen"] = Make<PlusFillScreen>;
}

}  // namespace ambrel::plus
