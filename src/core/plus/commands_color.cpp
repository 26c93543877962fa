// Colour and palette commands: text colours, the screen's background, the
// video tint, palette entries of the graphics layers a program chose, the
// text palettes, text colour rotation and palette reloads.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/zones.h"
#include "core/hardware/machinespec.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

constexpr int kVoxelDepth = 760132;
// The text layers whose palettes @color.text and @color.reset address.
const std::vector<std::string> kTextPalettes = {"TEXT", "TXT2"};

// Narrows by clamping rather than cutting off high bits, so 5000000000 becomes 2147483647 and not
// an unrelated small number.
int I(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// A colour command: its work, then the 0 every one of them yields.
class PlusColour : public PlusCommand {
 protected:
  // Has no way to return an error, so once the base handling has passed, a colour command succeeds
  // and yields 0.
  virtual void Apply() = 0;
  // The layer names last chosen for this slot by PlusPaletteSelect, returned as a separate list.
  // While it is empty, commands that loop over it change no layer.
  std::vector<std::string> Targets() const {
    return interpreter::PaletteTargets[static_cast<std::size_t>(Slot())].Get();
  }

 private:
  Error Work(TokenList&) final {
    Apply();
    PushNumber(0);
    return {};
  }
};

// The text colour of new characters; as a value it changes nothing.
class PlusTextColour : public PlusColour {
 protected:
  PlusTextColour(const char* name, const char* def, bool fg) : fg_(fg) {
    Configure(name, std::string(name) + "{color}");
    Named({{"color", TokenType::NUMBER, def}});
    Kinds({TokenType::NUMBER});
  }
  void Apply() override {
    // Work still pushes its 0 after this early return, so the expression has a value.
    if (Query) return;
    auto c = static_cast<std::uint64_t>(IntOf("color"));
    (fg_ ? a2::TEXT(Interpreter).FGColor : a2::TEXT(Interpreter).BGColor) = c;
  }

 private:
  // Chooses which of the two text colours Apply assigns: foreground when true, background when
  // false.
  bool fg_;
};

class PlusFGColor final : public PlusTextColour {
 public:
  PlusFGColor() : PlusTextColour("FGCOLOR", "15", true) {}
};

class PlusBGColor final : public PlusTextColour {
 public:
  PlusBGColor() : PlusTextColour("BGCOLOR", "0", false) {}
};

class PlusCGColor final : public PlusColour {
 public:
  PlusCGColor() {
    Configure("CGCOLOR", "CGCOLOR{red, green, blue}");
    Named({{"red", TokenType::NUMBER, "0"}, {"green", TokenType::NUMBER, "0"}, {"blue", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    // Each part keeps only its low eight bits, so 256 becomes 0, 300 becomes 44 and -1 becomes
    // 255. Alpha is fixed at 255.
    memory::DisplayView(*Mem()).SetBGColor(Slot(), static_cast<int>(IntOf("red") & 0xFF),
                                           static_cast<int>(IntOf("green") & 0xFF),
                                           static_cast<int>(IntOf("blue") & 0xFF), 255);
  }
};

class PlusPaletteTint final : public PlusColour {
 public:
  PlusPaletteTint() {
    Configure("TINT", "TINT{r, g, b}");
    Named({{"r", TokenType::NUMBER, "255"}, {"g", TokenType::NUMBER, "255"}, {"b", TokenType::NUMBER, "255"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    // The tint is clamped to the int range rather than masked to eight bits as the background is,
    // so 300 is passed on as 300.
    memory::DisplayView(*Mem()).IntSetVideoTintRGBA(Slot(), I(IntOf("r")), I(IntOf("g")),
                                                    I(IntOf("b")), 255);
  }
};

// One word the user may give, the layers it selects, and the format number and zone name that are
// handed to SetZoneFormat with it.
struct PaletteWord {
  const char* word;
  std::vector<std::string> targets;
  int format;
  const char* zone;
};

// Decides which layers the later RGBA, OFFSET, DEPTH and RESET commands of this slot work on, so
// it has to run before them.
class PlusPaletteSelect final : public PlusColour {
 public:
  PlusPaletteSelect() {
    Configure("PALETTE", "PALETTE{palette}");
    Named({{"palette", TokenType::STRING, "HGR"}});
    Kinds({TokenType::STRING});
  }

 protected:
  void Apply() override {
    // Static, so the table is built once and shared by all calls. GR takes in the DLGR layer as
    // well as its own two, while DGR selects DLGR alone.
    static const std::vector<PaletteWord> kWords = {
        {"GR", {"LOGR", "LGR2", "DLGR"}, 3, "LOGR"}, {"DGR", {"DLGR"}, 3, "DLGR"},
        {"HGR", {"HGR1", "HGR2"}, 5, "HGR1"},        {"DHGR", {"DHR1", "DHR2"}, 8, "DHR1"},
        {"SHR", {"SHR1"}, 16, "SHR1"},               {"ZX", {"SCRN", "SCR2"}, 17, "SCRN"},
        {"CUBE", {"CUBE"}, 9, "CUBE"},               {"VECTOR", {"VCTR"}, 7, "VCTR"}};
    // The text as typed is kept for the error message; only the upper-cased copy is compared.
    const std::string given = TextOf("palette");
    const std::string word = utils::ToUpper(given);
    // TEXT is accepted and selects nothing: the text palettes are shared by
    // every slot.
    if (word == "TEXT") return;
    for (const PaletteWord& w : kWords) {
      if (word != w.word) continue;
      // Replaces the slot's earlier choice rather than adding to it.
      interpreter::PaletteTargets[static_cast<std::size_t>(Slot())].Set(w.targets);
      a2::SetZoneFormat(Interpreter, w.format, w.zone);
      return;
    }
    // An unknown word is reported on the screen only: the earlier choice stays in force and the
    // command still yields 0.
    Interpreter.Get<interfaces::TextOutput>()->PutStr("Invalid mode: " + given + "\r\n");
  }
};

class PlusPaletteRGBA final : public PlusColour {
 public:
  PlusPaletteRGBA() {
    Configure("RGBA", "RGBA{color, red, green, blue, alpha}");
    Named({{"color", TokenType::NUMBER, "0"},
           {"red", TokenType::NUMBER, "0"},
           {"green", TokenType::NUMBER, "0"},
           {"blue", TokenType::NUMBER, "0"},
           {"alpha", TokenType::NUMBER, "255"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    // The same entry is changed in every chosen layer, so after HGR was selected both HGR1 and
    // HGR2 receive the colour.
    for (const std::string& id : Targets())
      a2::SetColorRGBA(Interpreter, id, I(IntOf("color")), I(IntOf("red")), I(IntOf("green")),
                       I(IntOf("blue")), I(IntOf("alpha")));
  }
};

class PlusPaletteOffset final : public PlusColour {
 public:
  PlusPaletteOffset() {
    Configure("OFFSET", "OFFSET{color, offset}");
    Named({{"color", TokenType::NUMBER, "1"}, {"offset", TokenType::NUMBER, "90"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    // Works on the chosen layers like RGBA, but changes only the entry's offset.
    for (const std::string& id : Targets())
      a2::SetColorOffset(Interpreter, id, I(IntOf("color")), I(IntOf("offset")));
  }
};

// Has two uses: with a colour number it sets the depth of that palette entry, and with -1, the
// default, it sets the slot's voxel depth instead.
class PlusPaletteDepth final : public PlusColour {
 public:
  PlusPaletteDepth() {
    Configure("DEPTH", "DEPTH{color, depth}");
    Named({{"color", TokenType::NUMBER, "-1"}, {"depth", TokenType::NUMBER, "10"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    const std::int64_t color = IntOf("color"), depth = IntOf("depth");
    if (color == -1) {
      // Integer division drops the remainder before 1 is taken off: the default depth of 10 stores
      // 0, 25 stores 1 and 90 stores 8.
      Mem()->WriteGlobal(Slot(), kVoxelDepth, static_cast<memory::Word>(depth / 10 - 1));
      return;
    }
    // Here the depth is passed on as given, without the division used for the voxel depth.
    for (const std::string& id : Targets()) a2::SetColorDepth(Interpreter, id, I(color), I(depth));
  }
};

class PlusTextRGBA final : public PlusColour {
 public:
  PlusTextRGBA() {
    Configure("TEXTRGBA", "TEXTRGBA{c, r, g, b, a}");
    Named({{"c", TokenType::NUMBER, "15"},
           {"r", TokenType::NUMBER, "255"},
           {"g", TokenType::NUMBER, "255"},
           {"b", TokenType::NUMBER, "255"},
           {"a", TokenType::NUMBER, "255"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    // Goes over the fixed list of text layers, so the layers chosen with PALETTE make no
    // difference here.
    for (const std::string& id : kTextPalettes)
      a2::SetTextColorRGBA(Interpreter, id, I(IntOf("c")), I(IntOf("r")), I(IntOf("g")), I(IntOf("b")),
                           I(IntOf("a")));
  }
};

class PlusPaletteReset final : public PlusColour {
 public:
  PlusPaletteReset() {
    Configure("BGCOLOR", "RESET{}", 0, 1);
    Kinds({TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    // The palettes come from the slot's current machine specification, so a reset restores that
    // machine's colours.
    const std::string spec = Interpreter.Get<interfaces::SlotWiring>()->GetSpec();
    auto load = [&](const std::string& id, types::LayerSpecMapped* layer) {
      // A name the display has no layer for is skipped, and the remaining names are still loaded.
      if (layer == nullptr) return;
      auto p = hardware::LoadSpecPaletteData(spec, id);
      // If the specification gives no palette for the name, the layer keeps the one it has.
      if (p) layer->SetPalette(p.value());
    };
    // Chosen graphics layers and text layers are looked up through different calls, so each list
    // needs its own loop.
    for (const std::string& id : Targets()) load(id, Interpreter.Get<interfaces::SlotDisplay>()->GetGFXLayerByID(id));
    for (const std::string& id : kTextPalettes) load(id, Interpreter.Get<interfaces::SlotDisplay>()->GetHUDLayerByID(id));
  }
};

class PlusRotPal final : public PlusColour {
 public:
  PlusRotPal() {
    // Exactly three arguments are required, which is what makes the fixed indexes in Apply valid.
    // No parameters are named, so the values are read by position.
    Configure("CGCOLOR", "ROTATE{first, last, step}", 3, 3);
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  void Apply() override {
    // Apply receives no argument list, so the values are taken from the stack, where they lie in
    // the order first, last, step.
    TokenList& s = *Stack;
    const int first = I(s.Content[0]->AsInteger()), last = I(s.Content[1]->AsInteger()),
              step = I(s.Content[2]->AsInteger());
    a2::RotatePalette(Interpreter, first, last, step);
  }
};

}  // namespace

// Registers each concrete colour command under its type name. The configured names would not do as
// keys: BGCOLOR and CGCOLOR are each used by two classes.
void AddColourTypes(ConstructorTable& t) {
  t["PlusBGColor"] = Make<PlusBGColor>;
  t["PlusFGColor"] = Make<PlusFGColor>;
  t["PlusCGColor"] = Make<PlusCGColor>;
  t["PlusPaletteSelect"] = Make<PlusPaletteSelect>;
  t["PlusPaletteRGBA"] = Make<PlusPaletteRGBA>;
  t["PlusPaletteOffset"] = Make<PlusPaletteOffset>;
  t["PlusPaletteDepth"] = Make<PlusPaletteDepth>;
  t["PlusPaletteReset"] = Make<PlusPaletteReset>;
  t["PlusPaletteTint"] = Make<PlusPaletteTint>;
  t["PlusRotPal"] = Make<PlusRotPal>;
  t["PlusTextRGBA"] = Make<PlusTextRGBA>;
}

}  // namespace ambrel::plus
