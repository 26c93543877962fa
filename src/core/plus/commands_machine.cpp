// CPU and memory commands, event counters, triggers, recording scans and
// the assembler.
#include <algorithm>
#include <map>
#include <span>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/dialecter.h"
#include "core/interpreter/interpreter.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/settings/settings.h"
#include "encoding/mempak/mempak.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "tethra/bundle.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

// These commands let a program read and change the emulated CPU and memory, bump event counters,
// set triggers, scan recordings and assemble source files. Each command describes its parameters
// in its constructor and does the job in Work, which pushes any result. Work on the CPU core goes
// through OnMachine with a lambda whose Error decides whether the command fails, while memory
// words go through Mem() and Slot(), with a null Mem() tolerated. The recording scans hand
// callbacks to AnalyzeRecording and print what these gathered. AddMachineTypes enters the classes
// in the constructor table under string keys.
constexpr int kClassicCPUWord = 761669;
constexpr int kZeroPageWord = 761670;
constexpr int kProDOSWord = 761671;

class PlusCPUSpeed final : public PlusCommand {
 public:
  PlusCPUSpeed() {
    Configure("CAMZOOM", "CAMZOOM{v}", 0, 1);
    Named({{"warp", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
    EvalSingleParam = true;
  }

 protected:
  Error Work(TokenList&) override {
    const bool query = Query;
    const double warp = RealOf("warp");
    double now = 0;
    // The lambda writes now through a reference and PushReal reads it below, so this relies on
    // OnMachine having run the lambda by the time it returns.
    if (Error e = OnMachine(Interpreter, [&](const interfaces::SlotRoles& t) {
          mos6502::Core6502* c = apple2helpers::GetCPU(t);
          if (c == nullptr) return Error("no CPU");
          if (query) {
            // Both bounds are exclusive: 0.1 and 8 themselves, like anything beyond them, leave
            // the speed as it was and raise no error.
            now = c->Warp;
          } else if (warp > 0.1 && warp < 8) {
            settings::FastSpeedFlag = false;
            c->Warp = c->UserWarp = warp;
            // A warp of 2 switches the user warp mode on, and a warp of exactly 1 switches it off
            // again.
            c->UserWarpMode = warp != 1;
          }
          // An empty Error tests as false, so the if around OnMachine is not taken and Work goes
          // on.
          return Error();
        }))
      return e;
    // Only a query leaves a value; setting the speed pushes nothing.
    if (query) PushReal(now);
    return {};
  }
};

class PlusCPUThrottle final : public PlusCommand {
 public:
  PlusCPUThrottle() {
    Configure("CPUTHROTTLE", "CPUTHROTTLE{v}");
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const double v = Real(args);
    // A slot without a dialect drops the value, and the command still pushes 1.
    if (auto d = Interpreter.Get<interfaces::SlotWiring>()->GetDialect()) d->SetThrottle(static_cast<float>(v));
    PushOne();
    return {};
  }
};

// The four mode switches: a word of the slot, or the core's stack rule.
class PlusModeSwitch : public PlusCommand {
 public:
  // The word given by the subclass picks both the parameter kinds and the place Work writes to.
  // Zero is reserved for the stack rule, so no real memory word may be passed as 0.
  explicit PlusModeSwitch(int word) : word_(word) {
    Configure("SETCLASSICCPU", "SETCLASSICCPU{}");
    Named({{"enabled", TokenType::NUMBER, "0"}});
    if (word != kClassicCPUWord) Kinds({TokenType::NUMBER});
    else Kinds({});
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) {
      // Any number other than 0 means on: enabled = 5 stores 128 in the word, and enabled = 0
      // stores 0.
      const bool on = IntOf("enabled") != 0;
      if (word_ != 0) {
        if (auto* mm = Mem()) mm->WriteGlobal(Slot(), word_, on ? 128 : 0);
      } else if (Error e = OnMachine(Interpreter, [on](const interfaces::SlotRoles& t) {
                   // A slot without a core is accepted quietly here, whereas PlusCPUSpeed and
                   // PlusMemLock answer "no CPU".
                   if (auto* c = apple2helpers::GetCPU(t)) c->IgnoreStackFallouts = on;
                   return Error();
                 })) {
        return e;
      }
    }
    PushOne();
    return {};
  }

 private:
  int word_;  // 0: the TXS rule
};

class PlusSwitchCPU final : public PlusModeSwitch {
 public:
  PlusSwitchCPU() : PlusModeSwitch(kClassicCPUWord) {}
};
class PlusZeroPage final : public PlusModeSwitch {
 public:
  PlusZeroPage() : PlusModeSwitch(kZeroPageWord) {}
};
class PlusProDOS final : public PlusModeSwitch {
 public:
  PlusProDOS() : PlusModeSwitch(kProDOSWord) {}
};
class PlusTXS final : public PlusModeSwitch {
 public:
  PlusTXS() : PlusModeSwitch(0) {}
};

// A word of the slot, 0 to $FFFFF; an address outside reads and writes
// nothing rather than another slot's words.
bool InSlot(std::int64_t a) { return a >= 0 && a <= 0xFFFFF; }

class PlusMemPeek final : public PlusCommand {
 public:
  PlusMemPeek() {
    Configure("Activate", "Activate{name}", 1, 1);
    Named({{"address", TokenType::NUMBER, "1024"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    // The address stays 64 bits wide until InSlot has passed it. Narrowed first, 0x100000400 could
    // turn into 0x400 and read a word nobody asked for.
    const std::int64_t a = IntOf("address");
    auto* mm = Mem();
    if (mm == nullptr || !InSlot(a)) {
      PushNumber(0);
      return {};
    }
    // Below $10000 the machine's view is bytes (the text pages keep display
    // attributes above them); above, the slot's own words.
    std::uint64_t v = mm->ReadInterpreterMemory(Slot(), static_cast<int>(a));
    // A word holding 0x01C1 at address 1024 gives 0xC1, or 193; the same word at 0x10000 comes
    // back whole, as 449.
    if (a < 0x10000) v &= 0xFF;
    PushNumber(static_cast<std::int64_t>(v));
    return {};
  }
};

class PlusMemPoke final : public PlusCommand {
 public:
  PlusMemPoke() {
    Configure("Activate", "Activate{name}", 2, 2);
    Named({{"address", TokenType::NUMBER, "1024"}, {"value", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t a = IntOf("address");
    // The range test comes before the cast to int for the same reason as in PlusMemPeek. A refused
    // address writes nothing, yet the command still pushes 1.
    if (auto* mm = Mem(); mm && InSlot(a))
      mm->WriteInterpreterMemory(Slot(), static_cast<int>(a),
                                 static_cast<std::uint64_t>(IntOf("value")));
    PushOne();
    return {};
  }
};

class PlusMemRange final : public PlusCommand {
 public:
  PlusMemRange() {
    Configure("Activate", "Activate{name}", 3, 3);
    // The value to find is the third parameter: a group beyond the declared
    // names would be dropped.
    Named({{"base", TokenType::NUMBER, "4096"},
           {"count", TokenType::NUMBER, "1024"},
           {"value", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  // Walks the range upward and pushes 1 at the first word equal to value, or 0 when none matches.
  // The result tells that the value is there, not where.
  Error Work(TokenList&) override {
    // Addresses wrap at 0x100000: a count past that many looks at each
    // once, and the start is reduced first (a base or count of 1E30 is
    // held at the 64-bit edge, where one more overflows).
    constexpr std::int64_t kCells = 0x100000;
    // The remainder of a negative number is negative in C++, so the size is added and the
    // remainder taken again: a base of -1 becomes 0xFFFFF, and 0x100005 becomes 5.
    const std::int64_t base = (IntOf("base") % kCells + kCells) % kCells;
    // Only the upper end needs a cap: with a zero or negative count the loop body never runs and
    // the answer is 0.
    const std::int64_t count = std::min(IntOf("count"), kCells);
    const auto value = static_cast<std::uint64_t>(IntOf("value"));
    fmt::Printf("memrange count = %s\n", TextOf("count"));
    for (std::int64_t i = 0; i < count; ++i) {
      // From base 0xFFFFF, step 1 gives 0x100000, which wraps to address 0.
      const std::int64_t a = (base + i) % kCells;
      if (Interpreter.Get<interfaces::SlotDisplay>()->GetMemory(static_cast<int>(a)) == value) {
        PushOne();
        return {};
      }
    }
    PushNumber(0);
    return {};
  }
};

class PlusMemLock final : public PlusCommand {
 public:
  PlusMemLock() {
    Configure("Activate", "Activate{name}", 2, 2);
    Named({{"address", TokenType::NUMBER, "0"}, {"value", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) {
      const std::int64_t a = IntOf("address"), v = IntOf("value");
      // Locks cover the 64K the CPU addresses, not the slot's whole range that InSlot allows.
      if (a < 0 || a > 0xFFFF) return Error("invalid address");
      if (Error e = OnMachine(Interpreter, [a, v](const interfaces::SlotRoles& t) {
            mos6502::Core6502* c = apple2helpers::GetCPU(t);
            if (c == nullptr) return Error("no CPU");
            // The value -1 is the unlock sign and so can't itself be locked in. Erasing an address
            // that has no lock does nothing; locking one twice keeps the later value.
            if (v == -1) c->LockValue.erase(a);
            else c->LockValue[a] = static_cast<std::uint64_t>(v);
            return Error();
          }))
        return e;
    }
    // Success is reported as 0 here, not as the 1 that PlusMemPoke pushes, and a query gives the
    // same 0 without touching the locks.
    PushNumber(0);
    return {};
  }
};

// Counter numbers index a table of 256: a negative one counts from its
// magnitude, never a negative remainder.
int Counter(std::int64_t n) { return static_cast<int>((n % 256 + 256) % 256); }

class PlusMemCounterVal final : public PlusCommand {
 public:
  PlusMemCounterVal() {
    Configure("Activate", "Activate{name}", 1, 1);
    Named({{"counter", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    auto* mm = Mem();
    // The number is reduced first, so 256 reads counter 0 and -1 reads counter 255. Without memory
    // the answer is 0.
    PushNumber(mm ? static_cast<std::int64_t>(
                        memory::InputView(*mm).IntGetCounter(Slot(), Counter(IntOf("counter"))))
                  : 0);
    return {};
  }
};

class PlusMemCounterBump final : public PlusCommand {
 public:
  PlusMemCounterBump() {
    Configure("Activate", "Activate{name}", 1, 1);
    Named({{"counter", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t n = IntOf("counter");
    if (auto* mm = Mem()) memory::InputView(*mm).IntBumpCounter(Slot(), Counter(n));
    // The caller gets back its own number, not the reduced one: 300 bumps counter 44 and pushes
    // 300.
    PushNumber(n);
    return {};
  }
};

class PlusMemCounterBumpSet final : public PlusCommand {
 public:
  PlusMemCounterBumpSet() {
    Configure("Activate", "Activate{name}", 3, 3);
    Named({{"mode", TokenType::STRING, ""},
           {"address", TokenType::NUMBER, "1"},
           {"counter", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  // Ties a counter to accesses at one address by editing that address's entry in the core's
  // SpecialFlag map. The low bits of an entry hold the access modes and the bits from 32 up hold
  // the counter number.
  Error Work(TokenList&) override {
    const std::string mode = utils::ToLower(TextOf("mode"));
    const std::int64_t a = IntOf("address"), n = IntOf("counter");
    if (a < 0 || a > 0xFFFF) return Error("invalid address");
    const std::uint64_t bit = mode == "exec" ? 0x40 : mode == "read" ? 0x20 : mode == "write" ? 0x10 : 0;
    fmt::Printf("%sbump counter \n", mode);
    if (Error e = OnMachine(Interpreter, [a, n, bit](const interfaces::SlotRoles& t) {
          mos6502::Core6502* c = apple2helpers::GetCPU(t);
          if (c == nullptr) return Error("no CPU");
          std::uint64_t flags = 0;
          // Starting from the present entry keeps modes set earlier: exec followed by read on one
          // address leaves 0x60 in the low bits. Looking up with find avoids creating an entry
          // just by reading.
          if (auto it = c->SpecialFlag.find(a); it != c->SpecialFlag.end()) flags = it->second;
          // The unsigned cast turns a negative number into a huge one, so this single test lets 0
          // to 254 set the flag and sends 255 and up, and all negatives, to the clearing branch.
          // On an address with no flags, exec with counter 3 stores 0x300000040.
          if (static_cast<std::uint64_t>(n) <= 254) {
            flags |= bit | (static_cast<std::uint64_t>(n) << 32);
            fmt::Printf("set%d\n", n);
          } else {
            // The mask drops the counter number in the upper half, and ~bit takes away just the
            // named mode, so other modes on the address stay set.
            flags = (flags & 0xFFFFFFFFull) & ~bit;
            fmt::Printf("clear\n");
          }
          c->SpecialFlag[a] = flags;
          c->HasSpecialFlags = true;
          return Error();
        }))
      return e;
    // The command itself also bumps the counter once, whether it set or cleared the flag. A
    // failure in OnMachine returns before this.
    if (auto* mm = Mem()) memory::InputView(*mm).IntBumpCounter(Slot(), Counter(n));
    PushNumber(n);
    return {};
  }
};

// ---- triggers

class PlusTriggerDef final : public PlusCommand {
 public:
  PlusTriggerDef() {
    Configure("Activate", "Activate{name}", 2, 3);
    Named({{"condition", TokenType::STRING, ""},
           {"lineno", TokenType::NUMBER, "1"},
           {"vm", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER, TokenType::STRING, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    std::string cond = TextOf("condition");
    const std::int64_t line = IntOf("lineno"), vm = IntOf("vm");
    if (vm < -1 || vm > 9) return Error("invalid slot");
    // Double quotes become single ones before tokenizing: A$="X" reaches the dialect as A$='X'.
    for (char& ch : cond)
      if (ch == '"') ch = '\'';
    auto dialect = Interpreter.Get<interfaces::SlotWiring>()->GetDialect();
    // The condition is stored as tokens, which only the slot's dialect can make, so without a
    // dialect there is nothing to hand to AddTrigger.
    if (!dialect) return Error("triggers are not available here");
    Interpreter.Get<interfaces::ExecutionControl>()->AddTrigger(static_cast<int>(vm), dialect->Tokenize(runestring::Cast(cond)), line);
    PushOne();
    return {};
  }
};

// ---- recording scans

std::uint64_t BigEndian(std::span<const std::uint8_t> b) {
  // The bytes 12 34 give 0x12, then 0x1234. An empty span gives 0, and past eight bytes the
  // earliest ones are shifted out.
  std::uint64_t v = 0;
  for (std::uint8_t x : b) v = v << 8 | x;
  return v;
}

class PlusAnalyzeFindJump final : public PlusCommand {
 public:
  PlusAnalyzeFindJump() {
    Configure("VIDEOMODE", "ALTCASE{n}", 2, 2);
    Named({{"recording", TokenType::STRING, ""}, {"count", TokenType::NUMBER, "1"}});
    Kinds({TokenType::STRING, TokenType::NUMBER});
  }

 protected:
  // Tallies the jump addresses over the whole recording first and prints afterwards, since a total
  // is known only at the end. The result goes to the screen; nothing is pushed.
  Error Work(TokenList&) override {
    const std::int64_t target = IntOf("count");
    std::map<std::uint64_t, std::int64_t> jumps;
    std::map<std::string, interfaces::AnalyzerFunc> analyzers;
    analyzers["JMP"] = [&jumps](const tethra::TethraBundle& b) {
      // The address is in payload bytes 4 to 7: 00 00 C6 00 there counts one jump for $c600.
      // Shorter payloads are passed over, as subspan(4, 4) needs all eight bytes.
      if (b.Payload.size() >= 8) ++jumps[BigEndian(std::span(b.Payload).subspan(4, 4))];
      return true;
    };
    // A failed scan is shown on the slot's screen and not returned, so the program carries on.
    if (Error e = Interpreter.Get<interfaces::RecordingControl>()->AnalyzeRecording(TextOf("recording"), analyzers)) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr(e.message() + "\r\n");
      return {};
    }
    // The match is exact: a count of 3 lists addresses jumped to three times, not four. The map's
    // order makes the list ascend by address.
    for (const auto& [addr, n] : jumps)
      if (n == target) Interpreter.Get<interfaces::TextOutput>()->PutStr(fmt::Sprintf("$%.4x  %d times\r\n", addr, n));
    return {};
  }
};

class PlusAnalyzeFindSeq final : public PlusCommand {
 public:
  PlusAnalyzeFindSeq() {
    Configure("VIDEOMODE", "ALTCASE{n}", 3, 20);
    Kinds({TokenType::STRING, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  // Looks for addresses that were written the given values one after another. Each address has its
  // own progress, so writes elsewhere in between don't break a run.
  Error Work(TokenList& args) override {
    const std::string recording = Text(args);
    // The recording's name has to be taken off args first, because the loop then turns everything
    // left into the sequence.
    std::vector<std::uint64_t> seq;
    while (args.Size() > 0) seq.push_back(static_cast<std::uint64_t>(Int(args)));
    std::map<std::int64_t, std::size_t> progress;
    std::map<std::int64_t, std::int64_t> total;
    auto compare = [&](std::int64_t a, std::uint64_t v) {
      // Asking count first keeps progress[a] from adding a zero entry for each address seen.
      std::size_t k = progress.count(a) ? progress[a] : 0;
      // An empty sequence stops here, as 0 >= 0, before seq[k] could be read out of range.
      if (k >= seq.size()) return;
      if (v == seq[k]) {
        // With the sequence 1, 2, 3, the first two writes move progress to 1 and 2; the third adds
        // one to total and erases the progress, so the next search at that address begins afresh.
        if (++k == seq.size()) {
          fmt::Printf("Sequence found for 0x%.4x\n", a);
          ++total[a];
          progress.erase(a);
        } else {
          progress[a] = k;
        }
      } else if (k > 0) {
        progress.erase(a);
      }
    };
    std::map<std::string, interfaces::AnalyzerFunc> analyzers;
    analyzers["BMU"] = [&](const tethra::TethraBundle& b) {
      if (b.Payload.size() < 3) return true;
      // The payload opens with a three-byte record count, 00 00 04 meaning four, and the packed
      // records follow from byte 3.
      const auto c = static_cast<std::size_t>(BigEndian(std::span(b.Payload).first(3)));
      std::size_t at = 3;
      for (std::size_t i = 0; i < c && at < b.Payload.size(); ++i) {
        // Each decode is offered at most 13 bytes, cut to what is left, so subspan never reaches
        // past the payload.
        const std::size_t n = std::min<std::size_t>(13, b.Payload.size() - at);
        auto r = mempak::Decode(std::span(b.Payload).subspan(at, n));
        // Records vary in length, so after one that can't be decoded the start of the next is
        // unknown and the walk ends.
        if (!r.ok()) break;
        // Only the first half of the records is compared, and of those only writes: with a count
        // of 4, the records at i = 0 and 1.
        if (i + 1 <= c / 2 && !r->isRead) compare(r->address % 0x100000, r->value);
        at += r->size;
      }
      return true;
    };
    if (Error e = Interpreter.Get<interfaces::RecordingControl>()->AnalyzeRecording(recording, analyzers)) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr(e.message() + "\r\n");
      return {};
    }
    for (const auto& [addr, n] : total)
      Interpreter.Get<interfaces::TextOutput>()->PutStr(fmt::Sprintf("$%.4x  %d times\r\n", addr, n));
    return {};
  }
};

// ---- the assembler

// The assembler's view of the slot: its screen and memory.
class SlotTarget final : public assembler::AssemblyTarget {
 public:
  // Only references are kept, so both interfaces must outlive the target. PlusAssemble makes it as
  // a local and uses it within one call.
  SlotTarget(interfaces::TextOutput& out, interfaces::SlotDisplay& memory) : out_(out), memory_(memory) {}
  void PutStr(std::string_view text) override { out_.PutStr(std::string(text)); }
  void SetMemory(std::uint64_t address, std::uint64_t value) override {
    memory_.SetMemory(static_cast<int>(address), value);
  }

 private:
  interfaces::TextOutput& out_;
  interfaces::SlotDisplay& memory_;
};

class PlusAssemble final : public PlusCommand {
 public:
  PlusAssemble() {
    Configure("ASM", "SETCLASSICHGR{}", 1, 10);
    Named({{"input", TokenType::STRING, ""},
           {"output", TokenType::STRING, ""},
           {"cpu", TokenType::STRING, "6502"}});
    Kinds({});
  }

 protected:
  Error Work(TokenList&) override {
    // A query answers 1 without reading or assembling anything.
    if (Query) {
      PushOne();
      return {};
    }
    // Names without a folder are the calling slot's work directory's.
    interfaces::SlotWiring* caller = (Origin ? Origin : Interpreter).Get<interfaces::SlotWiring>();
    const std::string cpu = TextOf("cpu");
    if (TextOf("input").empty()) return Fail("input file needed");
    const std::string input = JoinWorkDir(TextOf("input"), caller);
    std::string output = TextOf("output");
    std::unique_ptr<assembler::Asm6502> a;
    const std::string up = utils::ToUpper(cpu);
    if (up == "6502") a = assembler::NewAsm6502();
    else if (up == "65C02") a = assembler::NewAsm65C02();
    else return Fail("Unknown CPU: " + cpu);
    // The output name "out" stands for the input without its extension: /work/demo.asm gives
    // /work/demo. The input already has its folder, so only a name typed by the user goes through
    // JoinWorkDir.
    if (output == "out") output = utils::ReplaceAll(utils::ReplaceAll(input, ".asm", ""), ".ASM", "");
    else if (!output.empty()) output = JoinWorkDir(output, caller);
    auto read = files::Files().ReadBytesViaProvider(files::GetPath(input), files::GetFilename(input));
    if (read.error) return read.error;
    const std::string text(read.record.Content.begin(), read.record.Content.end());
    std::vector<std::string> lines;
    // Cuts the text at CR LF pairs. What follows the last pair is a line too, even when empty, so
    // an empty file still gives the assembler one line.
    for (std::size_t at = 0;;) {
      const std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    auto result = a->AssembleMultipass(lines, 0x4000);
    SlotTarget target(*Interpreter.Get<interfaces::TextOutput>(), *Interpreter.Get<interfaces::SlotDisplay>());
    // The error is checked before result.blocks is used, so a failed assembly writes neither files
    // nor memory.
    if (result.error) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr(fmt::Sprintf("Assembly failed at line %d:\r\n", result.line) + "  " +
                          result.error.message() + "\r\n");
      return result.error;
    }
    if (!output.empty()) {
      // A file that could not be written is the command's failure.
      if (Error e = a->DumpFilesNFS(output, result.blocks, target)) return Fail(e.message());
    } else {
      // Without an output name the blocks go through the target into the slot's memory.
      a->DumpFilesRAM(result.blocks, target);
    }
    a->DumpSyms(target);
    PushOne();
    return {};
  }
};

}  // namespace

// The string keys are how these classes are reached from outside the anonymous namespace.
// Assigning through [] means a key already in the table gets the new constructor.
void AddMachineTypes(ConstructorTable& t) {
  t["PlusCPUSpeed"] = Make<PlusCPUSpeed>;
  t["PlusCPUThrottle"] = Make<PlusCPUThrottle>;
  t["PlusSwitchCPU"] = Make<PlusSwitchCPU>;
  t["PlusZeroPage"] = Make<PlusZeroPage>;
  t["PlusProDOS"] = Make<PlusProDOS>;
  t["PlusTXS"] = Make<PlusTXS>;
  t["PlusMemPeek"] = Make<PlusMemPeek>;
  t["PlusMemPoke"] = Make<PlusMemPoke>;
  t["PlusMemRange"] = Make<PlusMemRange>;
  t["PlusMemLock"] = Make<PlusMemLock>;
  t["PlusMemCounterVal"] = Make<PlusMemCounterVal>;
  t["PlusMemCounterBump"] = Make<PlusMemCounterBump>;
  t["PlusMemCounterBumpSet"] = Make<PlusMemCounterBumpSet>;
  t["PlusTriggerDef"] = Make<PlusTriggerDef>;
  t["PlusAnalyzeFindJump"] = Make<PlusAnalyzeFindJump>;
  t["PlusAnalyzeFindSeq"] = Make<PlusAnalyzeFindSeq>;
  t["PlusAssemble"] = Make<PlusAssemble>;
}

}  // namespace ambrel::plus
