// Keyboard, paddle, mouse and line-input commands.
#include <algorithm>
#include <cmath>

#include "core/interfaces/dialecter.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/settings/slot_routing.h"
#include "fmt/console.h"
#include "runestring/runestring.h"

namespace ambrel::plus {

namespace {

// Feeds input to a slot and reads it back, mostly through views over the slot's memory. PlusKey
// and PlusKeyType hand over keys and can wait, with a time limit, until the other side has taken
// them. The paddle commands share PlusPaddleSetting, which parses the arguments into fields that
// Set and Get then use. PlusInput is the one that works across calls: it keeps its state in the
// object and handles at most one key per call, so the same object has to be run again until Return
// is pressed.
constexpr int kMouseButtons = 1024206;

// Paddle numbers are taken modulo 4, never to a negative remainder.
int Paddle(std::int64_t p) { return static_cast<int>((p % 4 + 4) % 4); }

class PlusKey final : public PlusCommand {
 public:
  // The base key is fixed for the life of the object; only the second byte comes from the
  // command's argument.
  explicit PlusKey(std::int32_t base) : BaseKey(base) {
    Configure("Activate", "Activate{name}", 1, 1);
    Named({{"value", TokenType::STRING, " "}});
    Kinds({TokenType::STRING});
  }
  std::int32_t BaseKey;

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushOne();
      return {};
    }
    const std::string v = TextOf("value");
    // The empty test must come before v[0]. Only the first byte counts, and the unsigned cast
    // keeps bytes above 127 from turning negative.
    const auto second = static_cast<std::uint8_t>(v.empty() ? ' ' : v[0]);
    auto* mm = Mem();
    if (mm == nullptr) return Error("no memory");
    // The window's frame loop takes one pending command per drawn frame: a
    // second without a frame (no window) gives up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // A non-zero second part means an earlier command is still waiting, and setting now would
    // overwrite it. Running out of time, or a Sleep that returns false, answers 0 without an error
    // and leaves the waiting command in place.
    while (memory::InputView(*mm).MetaKeyPeek(Slot()).second != 0) {
      if (std::chrono::steady_clock::now() >= deadline || !Sleep(std::chrono::milliseconds(1))) {
        PushNumber(0);
        return {};
      }
    }
    memory::InputView(*mm).MetaKeySet(Slot(), static_cast<memory::Word>(BaseKey), second);
    PushOne();
    return {};
  }
};

class PlusKeyType final : public PlusCommand {
 public:
  PlusKeyType() {
    Configure("Activate", "Activate{name}");
    Named({{"keys", TokenType::STRING, ""},
           {"cps", TokenType::NUMBER, "5"},
           {"block", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    // A speed of zero or less is raised to 1 character per second.
    interpreter::PasteSpeed = static_cast<int>(std::max<std::int64_t>(1, IntOf("cps")));
    const std::string block = TextOf("block");
    Interpreter.Get<interfaces::TextInput>()->SetPasteBuffer(runestring::Cast(TextOf("keys")));
    // The block parameter is judged by the first character of its text: "1" waits, while "0" and
    // an empty text return as soon as the paste is set.
    if (!block.empty() && block[0] != '0') {
      // Waits while the paste moves on; a second without progress gives up.
      int left = Interpreter.Get<interfaces::TextInput>()->GetPasteBuffer().Length();
      auto last = std::chrono::steady_clock::now();
      while (left > 0) {
        if (!Sleep(std::chrono::milliseconds(25)) ||
            std::chrono::steady_clock::now() - last > std::chrono::seconds(1)) {
          PushNumber(0);
          return {};
        }
        const int now = Interpreter.Get<interfaces::TextInput>()->GetPasteBuffer().Length();
        // Any change in length restarts the one-second limit, so a long paste may take far longer
        // than a second in total as long as it keeps moving. Giving up answers 0 and leaves the
        // rest in the buffer.
        if (now != left) last = std::chrono::steady_clock::now();
        left = now;
      }
    }
    PushOne();
    return {};
  }
};

// A paddle's button or position: `{p}` reads it, `{p,v}` sets it first.
class PlusPaddleSetting : public PlusSetting {
 protected:
  PlusPaddleSetting() {
    Configure("Activate", "Activate{name}", 0, 2);
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }
  // The count is taken before Int and Real go through the arguments in turn. With one argument
  // value_ is reset to 0, so nothing stays over from an earlier call. Paddle 5 becomes 1 and -1
  // becomes 3.
  bool Take(TokenList& args) override {
    const bool set = args.Size() >= 2;
    paddle_ = Paddle(Int(args));
    value_ = set ? Real(args) : 0;
    return set;
  }
  // Map dereferences the memory pointer without a test of its own, so this check has to pass
  // before Set or Get runs.
  Error Ready() override { return Mem() ? Error() : Error("no memory"); }
  memory::MemoryMap& Map() const { return *Mem(); }
  int paddle_ = 0;
  double value_ = 0;
};

class PlusPaddleButton final : public PlusPaddleSetting {
 protected:
  Error Set() override {
    // Held to -1..1 before it is made whole: 1E30 is a pressed button too.
    const auto state = static_cast<std::int64_t>(std::clamp(value_, -1.0, 1.0));
    // The cast above drops fractions, so 0.5 counts as 0 while 1 and above give 1. The mask keeps
    // one byte, which turns -1 into 255.
    memory::InputView(Map()).IntSetPaddleButton(Slot(), paddle_,
                                                static_cast<memory::Word>(state) & 0xFF);
    return {};
  }
  void Get() override {
    fmt::Printf("Paddle index is %d\n", paddle_);
    PushNumber(
        static_cast<std::int64_t>(memory::InputView(Map()).IntGetPaddleButton(Slot(), paddle_)));
  }
};

class PlusPaddleValue final : public PlusPaddleSetting {
 protected:
  Error Set() override {
    // Maps -1..1 onto 0..254: -1 gives 0, 0 gives 127, 0.5 gives 190 after truncation and 1 gives
    // 254.
    const auto pos = static_cast<memory::Word>(std::clamp(value_, -1.0, 1.0) * 127 + 127);
    memory::InputView(Map()).IntSetPaddleValue(Slot(), paddle_, pos);
    fmt::Printf("Paddle index is %d\n", paddle_);
    fmt::Printf("Paddle value is %d\n", pos);
    return {};
  }
  void Get() override {
    const double q =
        static_cast<double>(memory::InputView(Map()).IntGetPaddleValue(Slot(), paddle_));
    // The scale here is 255, not the 254 that Set reaches, so a stored 127 reads as about -0.004
    // and 254 as about 0.992. Positions above 255 are held to 1.
    PushReal(std::min(1.0, q / 255 * 2 - 1));
  }
};

class PlusJoyToggle final : public PlusCommand {
 public:
  PlusJoyToggle() {
    Configure("JOYTOGGLE", "PDLSWITCH{}");
    Named({{"a", TokenType::NUMBER, "0"}, {"b", TokenType::NUMBER, "0"}});
    Kinds({});
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t a = IntOf("a"), b = IntOf("b");
    // The range is tested on the 64-bit values, before they are narrowed to int for use as map
    // keys.
    if (a < 0 || a > 3 || b < 0 || b > 3) {
      PushOne();
      return Error("invalid parameters");
    }
    auto* mm = Mem();
    if (mm == nullptr) return Error("no memory");
    std::map<int, int> m = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    // Equal numbers ask for a reset: every paddle maps to itself again. Both parameters default to
    // 0, so the command without arguments does this too.
    if (a == b) {
      memory::InputView(*mm).SetPaddleMap(Slot(), m);
      return {};
    }
    m = memory::InputView(*mm).GetPaddleMap(Slot());
    // Paddles absent from the stored map are entered as themselves, so the map written back names
    // all four. Starting from the plain map, a=0 and b=2 gives 0 to 2 and 2 to 0, with 1 and 3
    // unchanged.
    for (int k = 0; k < 4; ++k)
      if (!m.count(k)) m[k] = k;
    m[static_cast<int>(a)] = static_cast<int>(b);
    m[static_cast<int>(b)] = static_cast<int>(a);
    memory::InputView(*mm).SetPaddleMap(Slot(), m);
    PushOne();
    return {};
  }
};

class PlusMouseButton final : public PlusCommand {
 public:
  PlusMouseButton() {
    Configure("CAMANG", "ANG{ax,ay,az}", 1, 3);
    Named({{"x", TokenType::INTEGER, "0"}, {"y", TokenType::INTEGER, "0"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
    EvalSingleParam = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) return {};
    auto* mm = Mem();
    // Bit 0 is the button state that is reported, whichever variable was asked for. Without memory
    // the answer is 0, whereas PlusMousePos returns an error.
    PushNumber(mm && (mm->ReadGlobal(Slot(), kMouseButtons) & 1) ? 1 : 0);
    return {};
  }
};

class PlusMouseSelect final : public PlusCommand {
 public:
  PlusMouseSelect() {
    Configure("Select", "Select{index}", 1, 1);
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::int64_t n = Int(args);
    // Any non-zero number switches the slot's entry on, but the answer is the number itself: 5
    // stores true and pushes 5.
    settings::MouseSelection[static_cast<std::size_t>(Slot())] = n != 0;
    PushNumber(n);
    return {};
  }
};

class PlusMousePos final : public PlusCommand {
 public:
  PlusMousePos() {
    Configure("CAMANG", "ANG{ax,ay,az}", 1, 3);
    Named({{"x", TokenType::INTEGER, "0"}, {"y", TokenType::INTEGER, "0"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
    EvalSingleParam = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) return {};
    auto* mm = Mem();
    if (mm == nullptr) return Error("no memory");
    const auto [x, y] = memory::InputView(*mm).IntGetMousePos(Slot());
    // A variable other than x or y answers 0 rather than an error.
    PushReal(QueryVar == "x" ? static_cast<double>(x) : QueryVar == "y" ? static_cast<double>(y) : 0);
    return {};
  }
};

class PlusUpperCase final : public PlusCommand {
 public:
  PlusUpperCase() {
    Configure("VIDEOMODE", "ALTCASE{n}");
    Named({{"mode", TokenType::INTEGER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    // Does nothing in the query form or without memory, and pushes no result in either case.
    if (auto* mm = Mem(); mm && !Query)
      memory::ControlView(*mm).IntSetUppercaseOnly(Slot(), IntOf("mode") != 0);
    return {};
  }
};

class PlusInput final : public PlusCommand {
 public:
  PlusInput() {
    Configure("INPUT", "INPUT{var}");
    Named({{"prompt", TokenType::STRING, "?"},
           {"var", TokenType::STRING, ""},
           {"max", TokenType::INTEGER, "10"}});
    Kinds({TokenType::STRING});
  }
  // These fields carry the entry from one call to the next. The first call fills them and
  // InProgress keeps later calls from starting over; only Prompt is read afresh each time.
  bool InProgress = false;
  std::string CVar, Content, Prompt;
  int cx = 0, cy = 0;
  int maxwidth = 0;

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushText("");
      return {};
    }
    auto d = Interpreter.Get<interfaces::SlotWiring>()->GetDialect();
    if (!d) return Error("no dialect");
    Prompt = TextOf("prompt");
    if (!InProgress) {
      // The cursor position of the first call is where the line is drawn from then on. A negative
      // max becomes 0, which accepts typing but shows none of it.
      std::tie(cx, cy) = d->GetRealCursorPos(Interpreter);
      InProgress = true;
      CVar = TextOf("var");
      Content.clear();
      maxwidth = static_cast<int>(std::max<std::int64_t>(0, IntOf("max")));
      PushText("");
      return {};
    }
    const auto [px, py] = d->GetRealCursorPos(Interpreter);
    const std::uint64_t key = Interpreter.Get<interfaces::SlotDisplay>()->GetMemory(0xC000);
    // On the Apple II bit 7 of 0xC000 says that a key is waiting and the low seven bits are its
    // code. Without a key the line is just drawn again.
    if (key & 0x80) {
      const int k = static_cast<int>(key & 0x7F);
      if (k == 8) {
        if (!Content.empty()) Content.pop_back();
      } else if (k == 13) {
        std::string quoted;
        // A double quote inside the text would end the string literal early, so it becomes an
        // apostrophe: say "hi" is assigned as "say 'hi'".
        for (char c : Content) quoted += c == '"' ? '\'' : c;
        const types::TokenList assign = d->Tokenize(runestring::Cast(CVar + "=\"" + quoted + "\""));
        // The assignment runs in the calling program, with that program's code and position, so
        // the variable is set there. Without a caller the typed text is dropped, but the entry
        // still ends.
        if (const auto caller = interfaces::Caller::From(Interpreter)) {
          auto& store = caller->As<interfaces::ProgramStore>();
          (void)d->ExecuteDirectCommand(assign, *caller, store.GetCode(), store.GetPC());
        }
        InProgress = false;
        Interpreter.Get<interfaces::TextOutput>()->RealPut('\r');
        Interpreter.Get<interfaces::TextOutput>()->RealPut('\n');
      } else if (k != 3) {
        Content += static_cast<char>(k);
      }
      // Clears the keyboard strobe for every key, ignored ones included; otherwise the next call
      // would take the same key again.
      Interpreter.Get<interfaces::SlotDisplay>()->SetMemory(0xC010, 0);
    }
    d->SetRealCursorPos(Interpreter, cx, cy);
    for (char c : Prompt) Interpreter.Get<interfaces::TextOutput>()->RealPut(static_cast<unsigned char>(c));
    // Clearing after the prompt removes what a longer text left behind, for example after a
    // backspace.
    d->ClearToBottom(Interpreter);
    // max limits what is shown, not what is kept: with max 10 and 14 characters typed, the last 10
    // appear and all 14 are assigned.
    const std::size_t shown = std::min<std::size_t>(Content.size(), static_cast<std::size_t>(maxwidth));
    for (char c : Content.substr(Content.size() - shown)) Interpreter.Get<interfaces::TextOutput>()->RealPut(static_cast<unsigned char>(c));
    Interpreter.Get<interfaces::TextOutput>()->RealPut(127);
    // The cursor returns to where this call found it, so drawing the line does not move the
    // program's own output.
    d->SetRealCursorPos(Interpreter, px, py);
    (void)Sleep(std::chrono::milliseconds(100));
    PushText("");
    return {};
  }
};

}  // namespace

// PlusKey needs a base key that the table's Make entries have no means to pass, so it is built
// here and is absent from the table below.
std::shared_ptr<PlusCommand> NewPlusKey(std::int32_t base) { return std::make_shared<PlusKey>(base); }

void AddInputTypes(ConstructorTable& t) {
  t["PlusKeyType"] = Make<PlusKeyType>;
  t["PlusPaddleButton"] = Make<PlusPaddleButton>;
  t["PlusPaddleValue"] = Make<PlusPaddleValue>;
  t["PlusJoyToggle"] = Make<PlusJoyToggle>;
  t["PlusMouseButton"] = Make<PlusMouseButton>;
  t["PlusMouseSelect"] = Make<PlusMouseSelect>;
  t["PlusMousePos"] = Make<PlusMousePos>;
  t["PlusUpperCase"] = Make<PlusUpperCase>;
  t["PlusInput"] = Make<PlusInput>;
}

}  // namespace ambrel::plus
