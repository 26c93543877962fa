// Text-screen commands: the attributes and fonts of new output, single
// cells' colours, the clipboard copy; the cursor, named windows, text boxes
// and the paced echo of a text file; reading the screen back and the
// string functions (wrap, case).
#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/machinespec.h"
#include "core/interfaces/vm.h"
#include "core/memory/memorymap.h"
#include "core/memory/video_view.h"
#include "core/plus/families.h"
#include "core/settings/settings.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "files/files.h"
#include "files/paths.h"
#include "host/clipboard.h"
#include "runestring/runestring.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

constexpr int kAltChars = 760649;
constexpr int kKeyboard = 0xC000, kStrobe = 0xC010;
// What the cursor and window commands declare to the evaluator.
const std::vector<TokenType> kOneText{TokenType::STRING};

// A command of this family: one named parameter list, then its work; in an
// expression only the result (unless `ActsAsValue`).
class PlusText : public PlusCommand {
 protected:
  // The parameter kinds the evaluator sees are those of the parameters
  // unless given.
  PlusText(const char* name, const char* usage, std::initializer_list<Param> params,
           std::optional<std::vector<TokenType>> kinds = std::nullopt) {
    Configure(name, usage);
    Named(params);
    if (kinds) {
      kinds_ = *kinds;
      return;
    }
    for (const Param& p : params) kinds_.push_back(p.kind);
  }
  // The action, then the result.
  virtual void Act() = 0;
  virtual void Result() = 0;
  bool ActsAsValue = false;
  types::TextBuffer& Buffer() const { return a2::TEXT(Interpreter); }
  int I(std::string_view n) const {
    return static_cast<int>(std::clamp<std::int64_t>(IntOf(n), INT32_MIN / 2, INT32_MAX / 2));
  }
  std::vector<TokenType> FunctionParams() override { return kinds_; }
  bool TakesArguments() override { return !kinds_.empty(); }

 private:
  Error Work(TokenList&) final {
    if (!Query || ActsAsValue) Act();
    Result();
    return {};
  }
  std::vector<TokenType> kinds_;
};

// Results: the 0 of the attribute commands, the empty text of the cursor
// and window commands, none (the frame leaves the parameter).
class PlusZero : public PlusText {
 protected:
  using PlusText::PlusText;
  void Result() override { PushNumber(0); }
};
class PlusEmpty : public PlusText {
 protected:
  using PlusText::PlusText;
  void Result() override { PushText(""); }
};
class PlusNone : public PlusText {
 protected:
  using PlusText::PlusText;
  void Result() override {}
};

// ---- attributes and fonts

class PlusTextColor final : public PlusZero {
 public:
  PlusTextColor()
      : PlusZero("BGCOLOR", "BGCOLOR{col}", {{"fg", TokenType::NUMBER, "-1"}, {"bg", TokenType::NUMBER, "-1"}}) {}

 protected:
  void Act() override {
    const std::int64_t fg = IntOf("fg"), bg = IntOf("bg");
    if (fg != -1) Buffer().FGColor = static_cast<std::uint64_t>(fg);
    if (bg != -1) Buffer().BGColor = static_cast<std::uint64_t>(bg);
  }
};

// One cell's colour; cells off the 80 x 48 grid are left alone (the
// buffer's offset of such a cell lands on another cell or beyond it).
class PlusPositionColour : public PlusZero {
 protected:
  explicit PlusPositionColour(bool fg)
      : PlusZero("BGCOLOR", "BGCOLOR{col}",
                 {{"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}, {"c", TokenType::NUMBER, "15"}}),
        fg_(fg) {}
  void Act() override {
    const std::int64_t x = IntOf("x"), y = IntOf("y");
    if (x < 0 || x > 79 || y < 0 || y > 47) return;
    const auto c = static_cast<std::uint64_t>(IntOf("c"));
    if (fg_) a2::SetFGColorXY(Interpreter, static_cast<int>(x), static_cast<int>(y), c);
    else a2::SetBGColorXY(Interpreter, static_cast<int>(x), static_cast<int>(y), c);
  }

 private:
  bool fg_;
};
class PlusPositionFG final : public PlusPositionColour {
 public:
  PlusPositionFG() : PlusPositionColour(true) {}
};
class PlusPositionBG final : public PlusPositionColour {
 public:
  PlusPositionBG() : PlusPositionColour(false) {}
};

class PlusShade final : public PlusZero {
 public:
  PlusShade() : PlusZero("BGCOLOR", "BGCOLOR{col}", {{"color", TokenType::NUMBER, "0"}}) {}

 protected:
  void Act() override { Buffer().Shade = static_cast<std::uint64_t>(IntOf("color") & 7); }
};

class PlusTextMode final : public PlusZero {
 public:
  PlusTextMode() : PlusZero("TEXTMODE", "TEXTMODE{n}", {{"mode", TokenType::NUMBER, "0"}}) {}

 protected:
  // A negative mode keeps the sign of its remainder, which as a size code
  // reads as a large one; the low four bits are what the code holds.
  void Act() override { Buffer().Font = static_cast<types::TextSize>(IntOf("mode") % 16) & 15; }
};

// Loads an entry of the slot's font list as its text font: the machine's
// own task does it, which raises the font-changed flag.
class PlusTextFont final : public PlusNone {
 public:
  PlusTextFont() : PlusNone("CAMZOOM", "CAMZOOM{v}", {{"font", TokenType::NUMBER, "0"}}) {
    EvalSingleParam = true;
  }

 protected:
  void Act() override {
    const std::int64_t n = IntOf("font");
    const int slot = Slot();
    if (n < 0 || slot < 0 || slot > 9) return;
    const auto fonts = settings::SlotFonts[static_cast<std::size_t>(slot)].Get();
    if (n >= static_cast<std::int64_t>(fonts.size())) return;
    if (interfaces::VM* vm = Interpreter.Get<interfaces::ProcessorHost>()->VM())
      (void)vm->ExecuteRequestWithin("vm.hud.loadfont", {std::any(fonts[static_cast<std::size_t>(n)])},
                                     kMachineTimeout);
  }
};

class PlusFontReset final : public PlusZero {
 public:
  PlusFontReset() : PlusZero("FGCOLOR", "FGCOLOR{col}", {{"color", TokenType::NUMBER, "15"}}) {}

 protected:
  void Act() override {
    types::TextBuffer& t = Buffer();
    t.FGColor = 15;
    t.BGColor = 0;
    t.Font = 5;
    const std::string spec = Interpreter.Get<interfaces::SlotWiring>()->GetSpec();
    for (const char* id : {"TEXT", "TXT2"}) {
      auto p = hardware::LoadSpecPaletteData(spec, id);
      if (!p) continue;
      types::LayerSpecMapped* layer = Interpreter.Get<interfaces::SlotDisplay>()->GetHUDLayerByID(id);
      if (layer == nullptr) continue;
      layer->SetPalette(p.value());
      layer->SetDirty(true);
    }
  }
};

class PlusAltCase final : public PlusNone {
 public:
  PlusAltCase() : PlusNone("VIDEOMODE", "ALTCASE{n}", {{"mode", TokenType::NUMBER, "0"}}) {}

 protected:
  void Act() override {
    memory::VideoView(*Mem()).IntSetAltChars(Slot(), IntOf("mode") != 0 ? 1 : 0);
  }
};

class PlusTextCopy final : public PlusZero {
 public:
  PlusTextCopy() : PlusZero("BGCOLOR", "BGCOLOR{col}", {{"text", TokenType::STRING, ""}}) {}

 protected:
  void Act() override {
    std::string out;
    for (char32_t r : runestring::Cast(TextOf("text")).Runes) out += static_cast<char>(r & 0x7F);
    host::WriteClipboard(out);
  }
};

// ---- cursor, windows, boxes

class PlusHideCursor final : public PlusEmpty {
 public:
  PlusHideCursor() : PlusEmpty("WINDOW.USE", "WINDOW.USE{name}", {}, kOneText) {}

 protected:
  void Act() override { a2::TextHideCursor(Interpreter); }
};

class PlusShowCursor final : public PlusEmpty {
 public:
  PlusShowCursor() : PlusEmpty("WINDOW.USE", "WINDOW.USE{name}", {}, kOneText) {}

 protected:
  void Act() override { a2::TextShowCursor(Interpreter); }
};

class PlusPushCursor final : public PlusEmpty {
 public:
  PlusPushCursor() : PlusEmpty("WINDOW.USE", "WINDOW.USE{name}", {}) {}

 protected:
  void Act() override { Buffer().PushCursor(); }
};

class PlusPopCursor final : public PlusEmpty {
 public:
  PlusPopCursor() : PlusEmpty("WINDOW.USE", "WINDOW.USE{name}", {}) {}

 protected:
  void Act() override { a2::TextPopCursor(Interpreter); }
};

class PlusCursorPosition final : public PlusZero {
 public:
  PlusCursorPosition()
      : PlusZero("BGCOLOR", "BGCOLOR{col}", {{"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}},
                 std::vector<TokenType>{TokenType::NUMBER}) {}

 protected:
  void Act() override {
    // The buffer clamps the cell into the window.
    Buffer().GotoXY(IntOf("x"), IntOf("y"));
  }
};

class PlusAddWindow final : public PlusEmpty {
 public:
  PlusAddWindow()
      : PlusEmpty("WINDOW.ADD", "WINDOW.ADD{name,sx,sy,ex,ey}",
                  {{"name", TokenType::STRING, "DEFAULT"},
                   {"sx", TokenType::NUMBER, "0"},
                   {"sy", TokenType::NUMBER, "0"},
                   {"ex", TokenType::NUMBER, "79"},
                   {"ey", TokenType::NUMBER, "47"}},
                  kOneText) {}

 protected:
  void Act() override {
    Buffer().AddNamedWindow(TextOf("name"), IntOf("sx"), IntOf("sy"), IntOf("ex"), IntOf("ey"));
  }
};

class PlusUseWindow final : public PlusEmpty {
 public:
  PlusUseWindow() : PlusEmpty("WINDOW.USE", "WINDOW.USE{name}", {{"name", TokenType::STRING, "DEFAULT"}}) {}

 protected:
  void Act() override { a2::TextUseWindow(Interpreter, TextOf("name")); }
};

class PlusDrawBox final : public PlusEmpty {
 public:
  PlusDrawBox()
      : PlusEmpty("WINDOW.ADD", "WINDOW.ADD{name,sx,sy,ex,ey}",
                  {{"x", TokenType::NUMBER, "0"},
                   {"y", TokenType::NUMBER, "0"},
                   {"w", TokenType::NUMBER, "40"},
                   {"h", TokenType::NUMBER, "24"},
                   {"content", TokenType::STRING, ""},
                   {"shadow", TokenType::NUMBER, "0"},
                   {"window", TokenType::NUMBER, "0"}},
                  kOneText) {}

 protected:
  void Act() override {
    a2::TextDrawBox(Interpreter, I("x"), I("y"), I("w"), I("h"), TextOf("content"), IntOf("shadow") != 0,
                    IntOf("window") != 0);
  }
};

// ---- the paced echo of a text file

// The lines of an echoed text: CR and LF end a line unless a colour prefix
// (6) stands before them; empty lines are dropped.
std::vector<std::string> EchoLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  char before = 0;
  for (char c : text) {
    if ((c == 13 || c == 10) && before != 6) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
    before = c;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class PlusEcho final : public PlusCommand {
 public:
  PlusEcho() {
    Configure("ECHO", "ECHO{textfile,pageclear(1|0)}");
    Named({{"filename", TokenType::STRING, ""}, {"pageclear", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushNumber(1);
      return {};
    }
    const std::string name = TextOf("filename");
    auto r = files::Files().ReadBytesViaProvider(files::GetPath(name), files::GetFilename(name));
    if (r.error) {
      PushNumber(0);
      return r.error;
    }
    const std::string text =
        utils::Unescape(std::string(r.record.Content.begin(), r.record.Content.end()));
    const std::vector<std::string> lines = EchoLines(text);
    const std::int64_t p = IntOf("pageclear");
    const interfaces::Console e = Interpreter;
    if (p == 1) a2::Clearscreen(e);
    // A window under one character row pages one row at a time.
    const std::size_t rows = static_cast<std::size_t>(std::max(1, a2::GetActualRows(e)));
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k % rows == rows - 1) {
        if (p != 2) {
          e.As<interfaces::TextOutput>().PutStr("(press a key)");
          e.As<interfaces::SlotDisplay>().SetMemory(kStrobe, 0);
          if (!WaitForKey()) break;
        }
        if (p == 1) a2::Clearscreen(e);
        else if (e.As<interfaces::TextOutput>().GetCursorX() != 0 && !Paced("\r\n")) break;
      }
      if (!Paced(lines[k])) break;
      if (e.As<interfaces::TextOutput>().GetCursorX() != 0 && k + 1 < lines.size() && !Paced("\r\n")) break;
    }
    PushNumber(1);
    return {};
  }

 private:
  // Whether the slot is to go on: its machine is not stopping and it is
  // not switched off.
  bool Going() const {
    if (interfaces::VM* vm = Interpreter.Get<interfaces::ProcessorHost>()->VM(); vm && vm->IsDying()) return false;
    return !Interpreter.Get<interfaces::SlotWiring>()->IsDisabled();
  }
  // Waits for a key in the keyboard latch, looking every 2 ms; false when
  // the slot stops first. The key stays for the next reader.
  bool WaitForKey() const {
    while (Interpreter.Get<interfaces::SlotDisplay>()->GetMemory(kKeyboard) < 128) {
      if (!Going()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Writes the text a character at a time at the slot's output speed;
  // false when the slot stopped meanwhile.
  bool Paced(const std::string& text) const {
    const interfaces::Console e = Interpreter;
    const int s = e.As<interfaces::Pacing>().GetSpeed();
    std::int64_t d = 0;
    if (s < 255)
      d = static_cast<std::int64_t>(1e6 / (2 - 128 * std::log((256.0 - s) / 256.0)));
    for (char32_t c : runestring::Cast(text).Runes) {
      a2::RealPut(e, static_cast<std::int32_t>(c));
      if (d <= 0) continue;
      if (d >= 5000) {
        if (!Sleep(std::chrono::milliseconds(d / 1000))) return false;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(d));
      }
    }
    return Going();
  }
};

// ---- reading the screen back, strings

// The 24 screen lines of the slot's "TEXT" layer: the even cell rows.
std::vector<std::string> ScreenLines(const interfaces::Display& e) {
  std::vector<std::string> lines;
  types::LayerSpecMapped* l = a2::GETHUD(e, "TEXT");
  if (l == nullptr || !l->Control) return lines;
  const std::vector<std::string> rows = l->Control->GetStrings();
  for (std::size_t y = 0; y < rows.size(); y += 2) lines.push_back(rows[y]);
  return lines;
}

class PlusScreenScrape final : public PlusText {
 public:
  PlusScreenScrape()
      : PlusText("Activate", "Activate{name}", {{"string", TokenType::STRING, ""}, {"line", TokenType::NUMBER, "-1"}}) {
    ActsAsValue = true;
  }

 protected:
  void Act() override {
    const std::string want = utils::ToLower(TextOf("string"));
    const std::vector<std::string> lines = ScreenLines(Interpreter);
    const std::int64_t line = IntOf("line");
    found_ = false;
    for (std::size_t y = 0; y < lines.size() && !found_; ++y) {
      if (line != -1 && line != static_cast<std::int64_t>(y)) continue;
      found_ = utils::ToLower(lines[y]).find(want) != std::string::npos;
    }
  }
  void Result() override { PushNumber(found_ ? 1 : 0); }

 private:
  bool found_ = false;
};

class PlusScreenTextCapture final : public PlusText {
 public:
  PlusScreenTextCapture()
      : PlusText("Activate", "Activate{name}",
                 {{"line", TokenType::NUMBER, "-1"}, {"start", TokenType::NUMBER, "0"}, {"end", TokenType::NUMBER, "79"}}) {
    ActsAsValue = true;
  }

 protected:
  void Act() override {
    text_.clear();
    const std::int64_t line = IntOf("line");
    const std::vector<std::string> lines = ScreenLines(Interpreter);
    if (line < 0 || line >= static_cast<std::int64_t>(lines.size())) return;
    const std::string& s = lines[static_cast<std::size_t>(line)];
    const std::int64_t start = std::max<std::int64_t>(IntOf("start"), 0);
    const std::int64_t end = std::min<std::int64_t>(IntOf("end"), static_cast<std::int64_t>(s.size()) - 1);
    if (start <= end) text_ = s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
    text_ = utils::Trim(text_, " ");
  }
  void Result() override { PushText(text_); }

 private:
  std::string text_;
};

bool IsWhite(char32_t c) {
  if (c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 0x85) return true;
  const utf8proc_category_t k = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return k == UTF8PROC_CATEGORY_ZS || k == UTF8PROC_CATEGORY_ZL || k == UTF8PROC_CATEGORY_ZP;
}

class PlusTextWrap final : public PlusText {
 public:
  PlusTextWrap()
      : PlusText("@output.wrap", "@text.wrap{text,col}",
                 {{"text", TokenType::STRING, ""}, {"width", TokenType::NUMBER, "40"}, {"start", TokenType::NUMBER, "1"}}) {
    ActsAsValue = true;
  }

 protected:
  void Act() override {}
  void Result() override { PushText(WrapWords(TextOf("text"), IntOf("width"), IntOf("start"))); }
};

class PlusStringCase : public PlusText {
 protected:
  explicit PlusStringCase(bool upper)
      : PlusText("BGCOLOR", "BGCOLOR{col}", {{"str", TokenType::STRING, ""}}), upper_(upper) {
    ActsAsValue = true;
  }
  void Act() override {}
  void Result() override {
    const std::string s = TextOf("str");
    PushText(upper_ ? utils::ToUpper(s) : utils::ToLower(s));
  }

 private:
  bool upper_;
};
class PlusStringUpper final : public PlusStringCase {
 public:
  PlusStringUpper() : PlusStringCase(true) {}
};
class PlusStringLower final : public PlusStringCase {
 public:
  PlusStringLower() : PlusStringCase(false) {}
};

}  // namespace

std::string WrapWords(const std::string& text, std::int64_t width, std::int64_t start) {
  std::vector<std::string> words;
  std::string word;
  for (char32_t c : runestring::Cast(text).Runes) {
    if (IsWhite(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      utils::AppendUtf8(word, c);
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.empty()) return "";
  // A width or start past any line (1E30, held at the 64-bit edge) is kept
  // far inside the range, so that the room left stays exact.
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  width = std::clamp(width, -kFar, kFar);
  start = std::clamp(start, -kFar, kFar);
  std::string out = words[0];
  std::int64_t room = width - static_cast<std::int64_t>(words[0].size()) - start;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto n = static_cast<std::int64_t>(words[i].size());
    if (room >= n + 1) {
      out += ' ';
      room -= n + 1;
    } else {
      out += "\r\n";
      room = width - n;
    }
    out += words[i];
  }
  return out;
}

void AddTextTypes(ConstructorTable& t) {
  t["PlusTextColor"] = Make<PlusTextColor>;
  t["PlusPositionFG"] = Make<PlusPositionFG>;
  t["PlusPositionBG"] = Make<PlusPositionBG>;
  t["PlusShade"] = Make<PlusShade>;
  t["PlusTextMode"] = Make<PlusTextMode>;
  t["PlusTextFont"] = Make<PlusTextFont>;
  t["PlusFontReset"] = Make<PlusFontReset>;
  t["PlusAltCase"] = Make<PlusAltCase>;
  t["PlusTextCopy"] = Make<PlusTextCopy>;
  t["PlusHideCursor"] = Make<PlusHideCursor>;
  t["PlusShowCursor"] = Make<PlusShowCursor>;
  t["PlusPushCursor"] = Make<PlusPushCursor>;
  t["PlusPopCursor"] = Make<PlusPopCursor>;
  t["PlusCursorPosition"] = Make<PlusCursorPosition>;
  t["PlusAddWindow"] = Make<PlusAddWindow>;
  t["PlusUseWindow"] = Make<PlusUseWindow>;
  t["PlusDrawBox"] = Make<PlusDrawBox>;
  t["PlusEcho"] = Make<PlusEcho>;
  t["PlusScreenScrape"] = Make<PlusScreenScrape>;
  t["PlusScreenTextCapture"] = Make<PlusScreenTextCapture>;
  t["PlusTextWrap"] = Make<PlusTextWrap>;
  t["PlusStringUpper"] = Make<PlusStringUpper>;
  t["PlusStringLower"] = Make<PlusStringLower>;
}

}  // namespace ambrel::plus
