// Typeset commands: lettering drawn with a bitmap font on the current
// graphics screen, in a colour, scale, inversion and pen position that all
// slots share (one locked state).
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/hardware/apple2helpers/draw.h"
#include "core/plus/families.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

// Scales and positions as the state keeps them: far values are kept well
// inside the int range, where the pen's arithmetic stays exact.
int Setting(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 20), 1 << 20)); }

// The slot setters share one path: the derived class names its parameters and supplies Change, and
// Work is final, so the update and the result pushed after it are the same for the whole group.
class PlusTypeset : public PlusCommand {
 protected:
  PlusTypeset(std::initializer_list<Param> params, TokenType kind) {
    Configure("CubePlot", "CubePlot{x, y, z, c}");
    Named(params);
    Kinds({kind});
  }
  // Acts in both forms.
  virtual void Change(a2::GraphicsTextState& s) = 0;

 private:
  // Change runs inside the callback and edits the state by reference, so a subclass has nothing to
  // store or push itself. One is pushed after the update returns.
  Error Work(TokenList&) final {
    a2::UpdateGraphicsText([this](a2::GraphicsTextState& s) { Change(s); });
    PushOne();
    return {};
  }
};

class PlusTextDrawColor final : public PlusTypeset {
 public:
  PlusTextDrawColor() : PlusTypeset({{"color", TokenType::NUMBER, "3"}}, TokenType::NUMBER) {}

 protected:
  // The number goes through Setting, so 5000000 is kept as 1048576 (1 << 20) and -5000000 as
  // -1048576. Zero and small negatives are stored as given.
  void Change(a2::GraphicsTextState& s) override { s.Color = Setting(IntOf("color")); }
};

class PlusTextDrawWidth final : public PlusTypeset {
 public:
  PlusTextDrawWidth() : PlusTypeset({{"size", TokenType::NUMBER, "2"}}, TokenType::NUMBER) {}

 protected:
  void Change(a2::GraphicsTextState& s) override { s.ScaleX = Setting(IntOf("size")); }
};

class PlusTextDrawHeight final : public PlusTypeset {
 public:
  PlusTextDrawHeight() : PlusTypeset({{"size", TokenType::NUMBER, "2"}}, TokenType::NUMBER) {}

 protected:
  void Change(a2::GraphicsTextState& s) override { s.ScaleY = Setting(IntOf("size")); }
};

class PlusTextDrawInverse final : public PlusTypeset {
 public:
  PlusTextDrawInverse() : PlusTypeset({{"enabled", TokenType::NUMBER, "1"}}, TokenType::NUMBER) {}

 protected:
  // Any nonzero number turns inversion on, negatives included; no clamping is needed for a flag.
  void Change(a2::GraphicsTextState& s) override { s.Inverse = IntOf("enabled") != 0; }
};

class PlusTextDrawPos final : public PlusTypeset {
 public:
  PlusTextDrawPos() : PlusTypeset({{"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}}, TokenType::NUMBER) {
    // The base constructor passes a single kind, so the pair for x and y is given here, once it
    // has run.
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Change(a2::GraphicsTextState& s) override {
    // Both coordinates are written within one callback, so a pen move is a single update and not
    // two.
    s.X = Setting(IntOf("x"));
    s.Y = Setting(IntOf("y"));
  }
};

class PlusTextDrawPrint final : public PlusCommand {
 public:
  PlusTextDrawPrint() {
    Configure("CubePlot", "CubePlot{x, y, z, c}");
    Named({{"str", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }

 protected:
  // Reading the text and drawing it share the try block, so a Failure from either becomes the
  // returned error. Other exceptions pass through.
  Error Work(TokenList&) override {
    try {
      a2::DrawGraphicsText(Interpreter, TextOf("str"));
    } catch (const Failure& f) {
      // The one is pushed before the error is returned, so a caught failure leaves the same result
      // behind as a drawn text.
      PushOne();
      return f.error();
    }
    PushOne();
    return {};
  }
};

class PlusTextDrawFont final : public PlusCommand {
 public:
  PlusTextDrawFont() {
    Configure("CAMZOOM", "CAMZOOM{v}");
    Named({{"font", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
    EvalSingleParam = true;
  }

 protected:
  Error Work(TokenList&) override {
    // The font is loaded for the calling slot, unlike the settings above. Used as a value the
    // command loads nothing, and neither form pushes a result here.
    if (!Query) a2::LoadGraphicsFont(Slot(), Setting(IntOf("font")));
    return {};
  }
};

}  // namespace

// The table's keys are string_views and own no characters, so they must be literals or other text
// that outlives the table. Assigning through [] replaces an entry already filed under the same
// name.
void AddTypesetTypes(ConstructorTable& t) {
  t["PlusTextDrawColor"] = Make<PlusTextDrawColor>;
  t["PlusTextDrawWidth"] = Make<PlusTextDrawWidth>;
  t["PlusTextDrawHeight"] = Make<PlusTextDrawHeight>;
  t["PlusTextDrawInverse"] = Make<PlusTextDrawInverse>;
  t["PlusTextDrawPos"] = Make<PlusTextDrawPos>;
  t["PlusTextDrawPrint"] = Make<PlusTextDrawPrint>;
  t["PlusTextDrawFont"] = Make<PlusTextDrawFont>;
}

}  // namespace ambrel::plus
