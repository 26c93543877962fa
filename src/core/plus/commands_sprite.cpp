// Sprite commands: the 128 sprites of a slot's sprite record, switched on
// and off, placed, turned, scaled, coloured and bounded, defined from their
// run-length text, copied, reset, tested for collisions and stamped into
// the showing graphics layer. The record is slot memory; the controller
// masks every value to its field and ignores numbers outside 0-127.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/plus/families.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "core/types/spriteconfig.h"
#include "runestring/runestring.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

// A sprite command: the change (skipped in an expression unless the
// command always acts), then the result read back from the record.
class PlusSprite : public PlusCommand {
 protected:
  explicit PlusSprite(std::initializer_list<Param> params) {
    Configure("BGCOLOR", "BGCOLOR{col}", 1, 3);
    Named(params);
    Kinds({TokenType::NUMBER});
    // The work reads the named values, never the argument list.
    HandsBackValues = false;
  }
  virtual void Change(types::SpriteController& c) = 0;
  virtual void Result(types::SpriteController& c) = 0;
  bool AlwaysActs = false;
  // Far-off values are kept well inside the int range, so that a field's
  // offset added or taken away stays exact.
  static int Clamped(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN / 2, INT_MAX / 2)); }
  int I(std::string_view n) const { return Clamped(IntOf(n)); }
  // The parameter at a place in the declared order (the sprite is first).
  int At(std::size_t k) const { return Clamped(IntAt(k)); }
  // The sprite number, read once a call.
  int N() const { return n_; }

 private:
  Error Work(TokenList&) final {
    memory::MemoryMap* mm = Mem();
    if (mm == nullptr) return Error("no memory for the sprite controller");
    // The controller lives only for this call: it borrows a word run on the
    // stack (a shared pointer that owns nothing) instead of making one.
    types::SlotWords words(*mm, Slot());
    types::SpriteController c(types::WordBlockPtr(types::WordBlockPtr(), &words), types::kSpriteBase);
    n_ = At(0);
    if (!Query || AlwaysActs) Change(c);
    Result(c);
    return {};
  }
  int n_ = 0;
};

class PlusSpriteOn final : public PlusSprite {
 public:
  PlusSpriteOn() : PlusSprite({{"sprite", TokenType::NUMBER, "0"}}) {}

 protected:
  void Change(types::SpriteController& c) override { c.SetEnabled(N(), true); }
  void Result(types::SpriteController& c) override { PushNumber(c.GetEnabled(N()) ? 1 : 0); }
};

class PlusSpriteOff final : public PlusSprite {
 public:
  PlusSpriteOff() : PlusSprite({{"sprite", TokenType::NUMBER, "0"}}) {}

 protected:
  void Change(types::SpriteController& c) override { c.SetEnabled(N(), false); }
  void Result(types::SpriteController& c) override { PushNumber(c.GetEnabled(N()) ? 0 : 1); }
};

class PlusSpritePlace final : public PlusSprite {
 public:
  PlusSpritePlace()
      : PlusSprite({{"sprite", TokenType::NUMBER, "0"}, {"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}}) {}

 protected:
  void Change(types::SpriteController& c) override {
    c.SetX(N(), I("x"));
    c.SetY(N(), I("y"));
    c.SetEnabled(N(), true);
  }
  void Result(types::SpriteController&) override { PushNumber(0); }
};

// A setter of one attribute field, whose value the result reads back.
class PlusSpriteField : public PlusSprite {
 protected:
  PlusSpriteField(const char* field, const char* def, void (types::SpriteController::*set)(int, int),
                  int types::SpriteAttr::*get, int offset = 0)
      : PlusSprite({{"sprite", TokenType::NUMBER, "0"}, {field, TokenType::NUMBER, def}}),
        set_(set), get_(get), offset_(offset) {}
  // The field's value is the second parameter.
  void Change(types::SpriteController& c) override { (c.*set_)(N(), At(1) - offset_); }
  void Result(types::SpriteController& c) override { PushNumber(c.GetSpriteAttr(N()).*get_ + offset_); }

 private:
  void (types::SpriteController::*set_)(int, int);
  int types::SpriteAttr::*get_;
  int offset_;
};

using SC = types::SpriteController;
using SA = types::SpriteAttr;

class PlusSpriteXPos final : public PlusSpriteField {
 public:
  PlusSpriteXPos() : PlusSpriteField("x", "0", &SC::SetX, &SA::X) {}
};
class PlusSpriteYPos final : public PlusSpriteField {
 public:
  PlusSpriteYPos() : PlusSpriteField("y", "0", &SC::SetY, &SA::Y) {}
};
class PlusSpriteRotate final : public PlusSpriteField {
 public:
  PlusSpriteRotate() : PlusSpriteField("rotate", "0", &SC::SetRotation, &SA::Rotation) {}
};
class PlusSpriteFlip final : public PlusSpriteField {
 public:
  PlusSpriteFlip() : PlusSpriteField("flip", "0", &SC::SetFlip, &SA::Flip) {}
};
class PlusSpriteScale final : public PlusSpriteField {
 public:
  PlusSpriteScale() : PlusSpriteField("scale", "1", &SC::SetScale, &SA::Scale, 1) {}
};
class PlusSpriteColor final : public PlusSpriteField {
 public:
  PlusSpriteColor() : PlusSpriteField("col", "0", &SC::SetColor, &SA::Color) {}
};

class PlusSpriteBounds final : public PlusSprite {
 public:
  PlusSpriteBounds()
      : PlusSprite({{"sprite", TokenType::NUMBER, "0"},
                    {"x", TokenType::NUMBER, "0"},
                    {"y", TokenType::NUMBER, "0"},
                    {"size", TokenType::NUMBER, "0"}}) {}

 protected:
  void Change(types::SpriteController& c) override { c.SetBounds(N(), I("x"), I("y"), I("size")); }
  void Result(types::SpriteController&) override { PushNumber(0); }
};

class PlusSpriteDefine final : public PlusSprite {
 public:
  PlusSpriteDefine() : PlusSprite({{"sprite", TokenType::NUMBER, "0"}, {"def", TokenType::STRING, ""}}) {}

 protected:
  void Change(types::SpriteController& c) override {
    std::string def;
    for (char32_t r : runestring::Cast(TextOf("def")).Runes) def += static_cast<char>(r & 0x7F);
    c.SetDefinition(N(), def);
  }
  void Result(types::SpriteController& c) override { PushText(c.GetDefinition(N())); }
};

class PlusSpriteCopy final : public PlusSprite {
 public:
  PlusSpriteCopy() : PlusSprite({{"src", TokenType::NUMBER, "0"}, {"dest", TokenType::NUMBER, "0"}}) {}

 protected:
  void Change(types::SpriteController& c) override {
    const int src = I("src"), dest = I("dest");
    if (src < 0 || src >= types::kSpriteCount) return;
    c.SetSpriteData(dest, c.GetSpriteData(src));
  }
  void Result(types::SpriteController&) override { PushNumber(0); }
};

class PlusSpriteReset final : public PlusSprite {
 public:
  PlusSpriteReset() : PlusSprite({}) {
    Configure("BGCOLOR", "BGCOLOR{col}", 0, 0);
  }

 protected:
  void Change(types::SpriteController& c) override { c.Reset(); }
  void Result(types::SpriteController&) override { PushNumber(0); }
};

// The collision tests: at the sprite's own place (the lowest colliding
// number or -1) or at a place given (1 or 0).
class PlusSpriteCollide : public PlusSprite {
 protected:
  explicit PlusSpriteCollide(bool atOwn)
      : PlusSprite({{"sprite", TokenType::NUMBER, "0"}, {"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}}),
        atOwn_(atOwn) {
    AlwaysActs = true;
  }
  void Change(types::SpriteController&) override {}
  void Result(types::SpriteController& c) override {
    const int n = N();
    if (n < 0 || n >= types::kSpriteCount) {
      PushNumber(atOwn_ ? -1 : 0);
      return;
    }
    const types::SpriteAttr a = c.GetSpriteAttr(n);
    const int x = atOwn_ ? a.X : I("x"), y = atOwn_ ? a.Y : I("y");
    const std::vector<int> hits = c.FindCollidingSprites(x, y, a.BoundsX, a.BoundsY, a.BoundsSize, a.Scale, n);
    if (atOwn_) PushNumber(hits.empty() ? -1 : hits.front());
    else PushNumber(hits.empty() ? 0 : 1);
  }

 private:
  bool atOwn_;
};
class PlusSpriteCollision final : public PlusSpriteCollide {
 public:
  PlusSpriteCollision() : PlusSpriteCollide(true) {}
};
class PlusSpriteTest final : public PlusSpriteCollide {
 public:
  PlusSpriteTest() : PlusSpriteCollide(false) {}
};

// The clipping size of a showing layer; none for layers a stamp skips.
bool StampSize(const std::string& id, int& w, int& h) {
  if (id == "LOGR") w = 40, h = 48;
  else if (id == "DLGR") w = 80, h = 48;
  else if (id == "HGR1" || id == "HGR2") w = 280, h = 192;
  else if (id == "DHR1" || id == "DHR2") w = 140, h = 192;
  else if (id == "SHR1") w = 320, h = 200;
  else return false;
  return true;
}

class PlusSpriteStamp final : public PlusSprite {
 public:
  explicit PlusSpriteStamp(bool clear = false)
      : PlusSprite({{"sprite", TokenType::NUMBER, "0"},
                    {"x", TokenType::NUMBER, "0"},
                    {"y", TokenType::NUMBER, "0"},
                    {"c", TokenType::NUMBER, "-1"}}),
        ClearStamp(clear) {
    if (clear)
      Named({{"sprite", TokenType::NUMBER, "0"}, {"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}});
  }

 protected:
  void Change(types::SpriteController& c) override {
    const int n = N();
    if (n < 0 || n >= types::kSpriteCount) return;
    const std::string id = a2::GetVideoMode(Interpreter);
    int w = 0, h = 0;
    if (!StampSize(id, w, h)) return;
    types::LayerSpecMapped* layer = a2::GETGFX(Interpreter, id);
    const bool lores = id == "LOGR" || id == "DLGR";
    if (layer == nullptr || (!lores && !layer->HControl)) return;
    const types::SpriteData d = c.GetSpriteData(n);
    const types::SpriteAttr a = c.GetSpriteAttr(n);
    const int s = a.Scale + 1;
    const std::int64_t x0 = IntOf("x"), y0 = IntOf("y");
    const std::int64_t colour = ClearStamp ? 0 : IntOf("c");
    // Only the cell's pixels are read: a bounds square reaching past the
    // cell stamps its part inside it.
    const int u0 = a.BoundsX * s, u1 = std::min(a.BoundsX + a.BoundsSize, types::kSpriteSide) * s;
    const int v0 = a.BoundsY * s, v1 = std::min(a.BoundsY + a.BoundsSize, types::kSpriteSide) * s;
    for (int v = v0; v < v1; ++v) {
      const std::int64_t ty = y0 + v;
      if (ty < 0 || ty >= h) continue;
      for (int u = u0; u < u1; ++u) {
        const std::int64_t tx = x0 + u;
        if (tx < 0 || tx >= w) continue;
        const int px = d[static_cast<std::size_t>(u / s)][static_cast<std::size_t>(v / s)];
        if (px == 0) continue;
        const auto cv = static_cast<std::uint64_t>(colour == -1 ? px : colour);
        if (id == "LOGR") a2::LOGRPlot40(Interpreter, static_cast<std::uint64_t>(tx), static_cast<std::uint64_t>(ty), cv);
        else if (id == "DLGR") a2::LOGRPlot80(Interpreter, static_cast<std::uint64_t>(tx), static_cast<std::uint64_t>(ty), cv);
        else layer->HControl->Plot(static_cast<int>(tx), static_cast<int>(ty), cv);
      }
    }
  }
  void Result(types::SpriteController&) override { PushNumber(0); }

 private:
  bool ClearStamp;
};

template <bool Clear>
std::shared_ptr<PlusCommand> MakeStamp() {
  return std::make_shared<PlusSpriteStamp>(Clear);
}

}  // namespace

void AddSpriteTypes(ConstructorTable& t) {
  t["PlusSpriteOn"] = Make<PlusSpriteOn>;
  t["PlusSpriteOff"] = Make<PlusSpriteOff>;
  t["PlusSpritePlace"] = Make<PlusSpritePlace>;
  t["PlusSpriteXPos"] = Make<PlusSpriteXPos>;
  t["PlusSpriteYPos"] = Make<PlusSpriteYPos>;
  t["PlusSpriteRotate"] = Make<PlusSpriteRotate>;
  t["PlusSpriteFlip"] = Make<PlusSpriteFlip>;
  t["PlusSpriteScale"] = Make<PlusSpriteScale>;
  t["PlusSpriteColor"] = Make<PlusSpriteColor>;
  t["PlusSpriteBounds"] = Make<PlusSpriteBounds>;
  t["PlusSpriteDefine"] = Make<PlusSpriteDefine>;
  t["PlusSpriteCopy"] = Make<PlusSpriteCopy>;
  t["PlusSpriteReset"] = Make<PlusSpriteReset>;
  t["PlusSpriteCollision"] = Make<PlusSpriteCollision>;
  t["PlusSpriteTest"] = Make<PlusSpriteTest>;
  t["PlusSpriteStamp"] = MakeStamp<false>;
  t["PlusSpriteUnstamp"] = MakeStamp<true>;
}

}  // namespace ambrel::plus
