// Picture commands: PNG files dithered onto the current graphics page
// (into an optional target rectangle), the colour-space byte, the slot's
// inline-image table; and the palette zones, rectangles of a layer drawn
// with palettes of their own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/hardware/apple2helpers/dither.h"
#include "core/hardware/apple2helpers/zones.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/settings/relaxed.h"
#include "core/types/inlineimage.h"
#include "core/types/slotmemory.h"
#include "files/files.h"
#include "files/paths.h"
#include "runestring/runestring.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

// Runs picture and palette commands, mostly against state that belongs to a slot. PlusPNGRect
// stores a target rectangle that a later PlusPNG2HGR picks up, so the window has to be set before
// the picture is drawn. PlusImageMapAdd fills the inline-image table in slot memory, and
// PlusImageMapClear zeroes the word whose address is the constant here. The zone commands share
// PlusZone, which reduces Work to one Act call; PlusZoneCreate sets up a zone configuration when
// there is none, and the others go straight to the zone helpers.
constexpr int kImageCount = 760656;

// Process-wide: the colour space a program chose (nothing reads it).
settings::Relaxed<std::uint8_t> ColourSpace{0};

// The brightness exponent as the dithering takes it: a number the channel
// powers stay finite with (65535^8 fits a float).
float Brightness(double b) {
  // Clamping alone would let NaN through, so non-finite values are settled first: plus infinity
  // gives 8, minus infinity 0, and NaN, which fails both comparisons, gives 0.997, the parameter's
  // default.
  if (!std::isfinite(b)) return b > 0 ? 8.0f : (b < 0 ? 0.0f : 0.997f);
  return static_cast<float>(std::clamp(b, 0.0, 8.0));
}

class PlusPNG2HGR final : public PlusCommand {
 public:
  PlusPNG2HGR() {
    Configure("PNG2HGR", "PNG2HGR{filename}");
    Named({{"image", TokenType::STRING, ""},
           {"brightness", TokenType::NUMBER, "0.997"},
           {"method", TokenType::NUMBER, "0"},
           {"perceptual", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING});
  }

 protected:
  // One empty text is pushed on every path, also when Draw fails and its error is passed on. The
  // query form draws nothing.
  Error Work(TokenList&) override {
    if (!Query) {
      if (Error e = Draw()) {
        PushText("");
        return e;
      }
    }
    PushText("");
    return {};
  }

 private:
  Error Draw() {
    const int slot = Slot();
    const std::string image = TextOf("image");
    const std::string path = files::GetPath(image), name = files::GetFilename(image);
    // A file the provider does not find ends quietly without an error; one that is found but
    // cannot be read prints a message and returns the error.
    if (!files::Files().ExistsViaProvider(path, name)) return {};
    auto r = files::Files().ReadBytesViaProvider(path, name);
    if (r.error) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr("I/O Error");
      return r.error;
    }
    const std::vector<std::uint8_t>& bytes = r.record.Content;
    // The remainder picks the dither: 7 is the Bayer pattern and the rest go to MatrixForMethod.
    // Larger numbers wrap, so 9 means 1 and 15 is Bayer again.
    const std::int64_t method = IntOf("method") % 8;
    const bool perceptual = IntOf("perceptual") != 0;
    const float b = Brightness(RealOf("brightness"));
    // A picture that does not decode draws nothing and is no error.
    if (method == 7) {
      (void)a2::HGRDitherBayer4x4(Interpreter, bytes, perceptual, b);
      return {};
    }
    // A method without a matrix draws nothing. Only this path is given the rectangle stored for
    // the slot; the Bayer call above works without it.
    std::optional<a2::DiffusionMatrix> m = a2::MatrixForMethod(static_cast<int>(method));
    if (!m) return {};
    (void)a2::HGRDither(Interpreter, bytes, *m, perceptual, b, a2::ImageTarget(slot));
    return {};
  }
};

class PlusPNGRect final : public PlusCommand {
 public:
  PlusPNGRect() {
    Configure("WINDOW.ADD", "WINDOW.ADD{x0,y0,x1,y1}");
    Named({{"x0", TokenType::NUMBER, "-1"},
           {"y0", TokenType::NUMBER, "-1"},
           {"x1", TokenType::NUMBER, "-1"},
           {"y1", TokenType::NUMBER, "-1"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const int slot = Slot();
    // For a slot outside 0 to 9 no target is stored, but the empty text is still pushed.
    if (!Query && slot >= 0 && slot < 10) {
      // The clamp happens while the value is still 64 bits wide, so the cast to int cannot wrap.
      // The marker -1 lies within the limits and comes through unchanged.
      auto c = [&](const char* n) { return static_cast<int>(std::clamp<std::int64_t>(IntOf(n), -100000, 100000)); };
      const int x0 = c("x0"), y0 = c("y0"), x1 = c("x1"), y1 = c("y1");
      std::optional<a2::DitherRect> rect;
      // x0 alone decides: at -1, its default, rect stays empty and the slot is left with no
      // target. Otherwise the corners may come in any order: 200,150,50,20 becomes 50,20,200,150.
      if (x0 != -1) rect = a2::DitherRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
      a2::SetImageTarget(slot, rect);
    }
    PushText("");
    return {};
  }
};

class PlusColorSpace final : public PlusCommand {
 public:
  PlusColorSpace() {
    Configure("COLORSPACE", "COLORSPACE{mode}");
    Named({{"mode", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    // The remainder folds higher modes, so 4 is stored as 1. The query form skips the store, and
    // both forms answer with the value now held.
    if (!Query) ColourSpace = static_cast<std::uint8_t>(IntOf("mode") % 3);
    PushNumber(ColourSpace.load());
    return {};
  }
};

class PlusImageMapAdd final : public PlusCommand {
 public:
  PlusImageMapAdd() {
    Configure("Activate", "Activate{char,file}", 2, 2);
    Kinds({TokenType::STRING, TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    const TokenList& s = *Stack;
    // Only the first character of this text becomes the key: "AB" registers the file for A. Both
    // entries are read by position, so two arguments must be on the stack.
    const runestring::RuneString key = runestring::Cast(s.Content[0]->Content);
    const std::string file = s.Content[1]->Content;
    // An empty character text names no character: nothing is added.
    if (!key.Runes.empty() && Mem() != nullptr)
      types::InlineImageManager(types::NewSlotWords(*Mem(), Slot())).Add(key.Runes[0], file);
    // The key and the file name are held in locals by now, so the arguments can be dropped before
    // the result is pushed.
    Stack->Clear();
    PushOne();
    return {};
  }
};

class PlusImageMapClear final : public PlusCommand {
 public:
  PlusImageMapClear() { Configure("Activate", "Activate{}", 0, 0); }

 protected:
  Error Work(TokenList&) override {
    // Zeroing this one word is the whole clear; no table entry is touched here. Without memory
    // nothing is written, yet the result is the same.
    if (Mem() != nullptr) Mem()->WriteGlobal(Slot(), kImageCount, 0);
    PushOne();
    return {};
  }
};

// ---- palette zones

class PlusZone : public PlusCommand {
 protected:
  explicit PlusZone(std::initializer_list<Param> params) {
    Configure("OPEN", "OPEN{filename}");
    Named(params);
    Kinds({TokenType::STRING});
  }
  // Act returns nothing, so a zone command that turns its arguments down ends just like one that
  // worked.
  virtual void Act() = 0;
  // Half the int range is the limit, so the sum or difference of two such values still fits an
  // int: 1073741823 minus -1073741824 is exactly 2147483647.
  int I(std::string_view n) const {
    return static_cast<int>(std::clamp<std::int64_t>(IntOf(n), INT32_MIN / 2, INT32_MAX / 2));
  }

 private:
  Error Work(TokenList&) final {
    Act();
    return {};
  }
};

class PlusZoneCreate final : public PlusZone {
 public:
  PlusZoneCreate()
      : PlusZone({{"zone", TokenType::NUMBER, "0"},
                  {"x0", TokenType::NUMBER, "0"},
                  {"y0", TokenType::NUMBER, "0"},
                  {"x1", TokenType::NUMBER, "0"},
                  {"y1", TokenType::NUMBER, "0"}}) {}

 protected:
  void Act() override {
    const int n = I("zone");
    // Zone numbers 0-254 only: the pixel map holds the number plus one.
    if (n < 0 || n >= a2::kMaxZones) return;
    // The configuration is made on first use only; creating it each time would put the zones
    // already set at risk.
    if (!a2::GetZoneConfig(Interpreter)) a2::CreateZoneConfig(Interpreter);
    a2::SetZone(Interpreter, n, I("x0"), I("y0"), I("x1"), I("y1"));
  }
};

class PlusZoneDelete final : public PlusZone {
 public:
  PlusZoneDelete() : PlusZone({{"zone", TokenType::NUMBER, "0"}}) {}

 protected:
  void Act() override { a2::DeleteZoneFromConfig(Interpreter, I("zone")); }
};

class PlusZoneReset final : public PlusZone {
 public:
  PlusZoneReset() : PlusZone({{"zone", TokenType::NUMBER, "0"}}) {}

 protected:
  void Act() override { a2::ResetZonePalette(Interpreter, I("zone")); }
};

class PlusZoneInit final : public PlusZone {
 public:
  PlusZoneInit() : PlusZone({}) {}

 protected:
  void Act() override { a2::InitZones(Interpreter); }
};

class PlusZoneRGBA final : public PlusZone {
 public:
  PlusZoneRGBA()
      : PlusZone({{"zone", TokenType::NUMBER, "0"},
                  {"c", TokenType::NUMBER, "0"},
                  {"r", TokenType::NUMBER, "255"},
                  {"g", TokenType::NUMBER, "255"},
                  {"b", TokenType::NUMBER, "255"},
                  {"a", TokenType::NUMBER, "255"}}) {}

 protected:
  void Act() override {
    // The colour parts keep their low eight bits and so wrap instead of saturating: 256 becomes 0,
    // 300 becomes 44 and -1 becomes 255.
    a2::SetZonePaletteRGBA(Interpreter, I("zone"), I("c"), I("r") & 255, I("g") & 255, I("b") & 255, I("a") & 255);
  }
};

class PlusZoneDepth final : public PlusZone {
 public:
  PlusZoneDepth()
      : PlusZone({{"zone", TokenType::NUMBER, "0"}, {"c", TokenType::NUMBER, "0"}, {"d", TokenType::NUMBER, "20"}}) {}

 protected:
  void Act() override { a2::SetZonePaletteDepth(Interpreter, I("zone"), I("c"), I("d") & 255); }
};

class PlusZoneOffset final : public PlusZone {
 public:
  PlusZoneOffset()
      : PlusZone({{"zone", TokenType::NUMBER, "0"}, {"c", TokenType::NUMBER, "0"}, {"o", TokenType::NUMBER, "0"}}) {}

 protected:
  void Act() override {
    // The low byte is read as a signed number, giving offsets from -128 to 127: 200 becomes -56,
    // and -1 passes through 255 back to -1.
    a2::SetZonePaletteOffset(Interpreter, I("zone"), I("c"), static_cast<std::int8_t>(I("o") & 255));
  }
};

}  // namespace

// The zone classes all configure themselves with the same name and usage text, so the key given
// here is what tells them apart.
void AddImageTypes(ConstructorTable& t) {
  t["PlusPNG2HGR"] = Make<PlusPNG2HGR>;
  t["PlusPNGRect"] = Make<PlusPNGRect>;
  t["PlusColorSpace"] = Make<PlusColorSpace>;
  t["PlusImageMapAdd"] = Make<PlusImageMapAdd>;
  t["PlusImageMapClear"] = Make<PlusImageMapClear>;
  t["PlusZoneCreate"] = Make<PlusZoneCreate>;
  t["PlusZoneDelete"] = Make<PlusZoneDelete>;
  t["PlusZoneReset"] = Make<PlusZoneReset>;
  t["PlusZoneInit"] = Make<PlusZoneInit>;
  t["PlusZoneRGBA"] = Make<PlusZoneRGBA>;
  t["PlusZoneDepth"] = Make<PlusZoneDepth>;
  t["PlusZoneOffset"] = Make<PlusZoneOffset>;
}

}  // namespace ambrel::plus
