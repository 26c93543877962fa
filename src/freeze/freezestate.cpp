/*
 * Captures a slot's interpreter, processor, memory, switches and disks as a FreezeState, turns
 * that into xz-compressed YAML and back, and restores it into a slot. Saving goes from
 * NewFreezeState through YAML to SaveToBytes; loading goes from LoadFromBytes to Decode, and the
 * slot itself changes only in Apply. Large byte arrays bypass the YAML library: markers hold their
 * places while writing, and they are lifted out of the text before parsing. Capture and restore
 * both pause the slot and work on its innermost interpreter.
 */
#include "freeze/freezestate.h"

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/memory/input_view.h"
#include "core/types/layerspecmm.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/dialecter.h"
#include "core/interpreter/dialects.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "files/hostpaths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "freeze/yaml_bytes.h"
#include "utils/compress.h"

namespace ambrel::freeze {

namespace {

using interfaces::Snapshot;
using types::Algorithm;
using types::CodeRef;
using types::EntityState;

// Size of an expanded memory image: 0x100000 times 8 is 8388608 bytes. ExpandMemory uses it both
// as the limit while expanding and as the exact size the result must have.
constexpr std::size_t kImageBytes = std::size_t{0x100000} * 8;
// How many nibbles NibblesOf reads from a drive, at one byte each, and so the size of a nib2 or
// nib3 blob.
constexpr int kNibbleImageBytes = 232960;

// Follows the child links down from the given interpreter. When that yields nothing, the given one
// is itself the innermost.
Snapshot Innermost(const Snapshot& e) {
  const auto deepest = interfaces::Deepest(e.As<interfaces::SlotWiring>().GetChild()).Take<Snapshot>();
  return deepest ? *deepest : e;
}

// The roles of the slot's innermost interpreter, each by its name.
struct Inner {
  explicit Inner(const Snapshot& slot)
      : e(Innermost(slot)),
        host(e.As<interfaces::ProcessorHost>()),
        wiring(e.As<interfaces::SlotWiring>()),
        run(e.As<interfaces::ExecutionControl>()),
        program(e.As<interfaces::ProgramStore>()),
        calls(e.As<interfaces::CallsAndVariables>()),
        display(e.As<interfaces::SlotDisplay>()),
        recording(e.As<interfaces::RecordingControl>()) {}
  // Must stay the first member: members are initialised in the order they are declared, and the
  // references below are drawn from e. NewFreezeState and Apply unpack this struct by position, so
  // adding or moving a member means changing both of them.
  const Snapshot e;
  interfaces::ProcessorHost& host;
  interfaces::SlotWiring& wiring;
  interfaces::ExecutionControl& run;
  interfaces::ProgramStore& program;
  interfaces::CallsAndVariables& calls;
  interfaces::SlotDisplay& display;
  interfaces::RecordingControl& recording;
};

// Finds the chip as the device mapped at 0xC000 for this slot. The result is null when there is no
// memory map, nothing is mapped there, or the device is of another type; callers then leave out
// switches and cards.
apple2::Apple2IOChip* IOChipOf(interfaces::ProcessorHost& e) {
  memory::MemoryMap* mm = e.GetMemoryMap();
  if (mm == nullptr) return nullptr;
  auto [dev, ok] = mm->InterpreterMappableAtAddress(e.GetMemIndex(), 0xC000);
  return ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr;
}

// Pauses the slot for the life of the guard.
struct WorldPause {
  explicit WorldPause(interfaces::Pacing& e) : e_(e) { e_.StopTheWorld(); }
  ~WorldPause() { e_.ResumeTheWorld(); }
  // A copied guard would resume the slot a second time when it is destroyed.
  WorldPause(const WorldPause&) = delete;
  WorldPause& operator=(const WorldPause&) = delete;
  interfaces::Pacing& e_;
};

// --- Time stamps: RFC 3339 in UTC with nanoseconds.

std::string FormatTime(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1000000000;
  std::int64_t frac = ns % 1000000000;
  // Division rounds towards zero, so a time before 1970 can leave a negative remainder. One
  // nanosecond before 1970 gives 0 seconds and -1, corrected to -1 seconds and 999999999, which
  // prints as 1969-12-31T23:59:59.999999999Z.
  if (frac < 0) frac += 1000000000, secs -= 1;
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  // The _r form fills the local tm, where plain gmtime would use a buffer shared by its callers.
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(frac));
  return buf;
}

// Reads date and time with sscanf, then the fraction and the zone by hand from where sscanf
// stopped. A time followed by Z, or by no zone, counts as UTC.
Result<std::chrono::system_clock::time_point> ParseTime(const std::string& s) {
  int Y, M, D, h, m, sec, used = 0;
  // Neither %n nor the suppressed separator adds to the result, so 6 means all the numbers were
  // read. With %n at the very end, used is the offset of the first character after the seconds.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &sec, &used) < 6) {
    return Error("created is not a time stamp: " + s);
  }
  std::size_t i = static_cast<std::size_t>(used);
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    int digits = 0;
    for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
      // Digits after the ninth are passed over, as they are finer than a nanosecond. A shorter
      // fraction is padded by the loop below: .25 is read as 25 and becomes 250000000.
      if (digits++ < 9) nanos = nanos * 10 + (s[i] - '0');
    }
    for (; digits < 9; ++digits) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh = 0, om = 0;
    if (std::sscanf(s.c_str() + i + 1, "%2d:%2d", &oh, &om) < 2 || oh > 23 || om > 59 || oh < 0 || om < 0) {
      return Error("created has a bad zone: " + s);
    }
    // Seconds ahead of UTC, subtracted further down: 12:00:00+02:00 has an offset of 7200 and
    // becomes 10:00:00 UTC.
    offset = (s[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  namespace c = std::chrono;
  const c::year_month_day date{c::year(Y), c::month(static_cast<unsigned>(M)), c::day(static_cast<unsigned>(D))};
  // date.ok() checks the day against its month and year, so 2023-02-29 is refused. Second 60 is
  // let through for leap seconds and counts as the first second of the next minute.
  if (!date.ok() || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 60) {
    return Error("created is not a time stamp: " + s);
  }
  // The clock counts nanoseconds in 64 bits: about 292 years either side
  // of 1970.
  using Clock = c::system_clock;
  const std::int64_t secs = static_cast<std::int64_t>(c::sys_days(date).time_since_epoch().count()) * 86400 +
                            h * 3600 + m * 60 + sec - offset;
  // One second is kept in reserve, so that adding a fraction of up to 999999999 nanoseconds cannot
  // overflow the clock's range.
  const std::int64_t limit = c::duration_cast<c::seconds>(Clock::duration::max()).count() - 1;
  if (secs < -limit || secs > limit) return Error("created is out of range: " + s);
  return Clock::time_point(c::duration_cast<Clock::duration>(c::seconds(secs) + c::nanoseconds(nanos)));
}

// --- Writing.

void EmitRef(YAML::Emitter& out, const CodeRef& r) {
  // Flow style keeps a position on one line, as in {line: 100, statement: 1, token: 0, subindex:
  // 0}. ReadRef looks for the same four keys.
  out << YAML::Flow << YAML::BeginMap << YAML::Key << "line" << YAML::Value << r.Line
      << YAML::Key << "statement" << YAML::Value << r.Statement << YAML::Key << "token"
      << YAML::Value << r.Token << YAML::Key << "subindex" << YAML::Value << r.SubIndex
      << YAML::EndMap;
}

void EmitTokens(YAML::Emitter& out, const types::TokenList& list) {
  out << YAML::BeginSeq;
  for (const auto& t : list.Content) {
    out << YAML::BeginMap << YAML::Key << "type" << YAML::Value << static_cast<int>(t->Type)
        << YAML::Key << "content" << YAML::Value << t->Content;
    // The key is left out for a token that has no list. ReadTokens treats a missing key the same
    // way, so a token without a list and one with an empty list stay different after loading.
    if (t->List) {
      out << YAML::Key << "list" << YAML::Value;
      EmitTokens(out, *t->List);
    }
    out << YAML::EndMap;
  }
  out << YAML::EndSeq;
}

// Maps each line number to a sequence of statements, each of them a sequence of tokens, which is
// the shape ReadProgram walks. A number for which Get returns no line is still written, with an
// empty sequence.
void EmitProgram(YAML::Emitter& out, const Algorithm& a) {
  out << YAML::BeginMap;
  for (std::int64_t n : a.GetSortedKeys()) {
    auto line = a.Get(n);
    out << YAML::Key << n << YAML::Value << YAML::BeginSeq;
    if (line) {
      for (const auto& st : line->Content) EmitTokens(out, st);
    }
    out << YAML::EndSeq;
  }
  out << YAML::EndMap;
}

// Takes the whole interpreter state and not just the stack, because each entry's program is
// compared with the stored and the direct one. The names written here are resolved again in
// ReadIntState.
void EmitStack(YAML::Emitter& out, const IntState& s) {
  out << YAML::BeginSeq;
  for (const auto& e : s.CallStack.Content) {
    out << YAML::BeginMap << YAML::Key << "pc" << YAML::Value;
    // An entry without a position is written with a default one, so the pc key is present either
    // way.
    EmitRef(out, e->PC ? *e->PC : CodeRef{});
    // An entry's program is nearly always the stored or the direct one:
    // those are named rather than written again.
    out << YAML::Key << "code" << YAML::Value;
    if (!e->Code) {
      out << "";
    } else if (e->Code->SameTable(s.Alg)) {
      out << "alg";
    } else if (e->Code->SameTable(s.DAlg)) {
      out << "dalg";
    } else {
      EmitProgram(out, *e->Code);
    }
    out << YAML::Key << "state" << YAML::Value << e->State.value << YAML::Key << "isolatevars"
        << YAML::Value << e->IsolateVars << YAML::Key << "varprefix" << YAML::Value << e->VarPrefix
        << YAML::Key << "loopvariable" << YAML::Value << e->LoopVariable << YAML::Key
        << "loopstep" << YAML::Value << e->LoopStep << YAML::Key << "loopstacksize" << YAML::Value
        << e->LoopStackSize << YAML::Key << "currentsub" << YAML::Value << e->CurrentSub
        << YAML::EndMap;
  }
  out << YAML::EndSeq;
}

void EmitFlags(YAML::Emitter& out, const std::map<std::string, bool>& m) {
  out << YAML::BeginMap;
  for (const auto& [k, v] : m) out << YAML::Key << k << YAML::Value << v;
  out << YAML::EndMap;
}

// --- Reading.

template <class T>
T Get(const YAML::Node& n, const char* key, T fallback = T{}) {
  // Looking up an absent key in a const node gives an undefined node, which takes the fallback
  // just as a null does. A value of the wrong type makes as<T>() throw, and Decode turns that into
  // an error.
  const YAML::Node v = n[key];
  if (!v || v.IsNull()) return fallback;
  return v.as<T>();
}

CodeRef ReadRef(const YAML::Node& n) {
  CodeRef r;
  // A missing or misshapen position is read as the default one and does not fail the load.
  if (!n || !n.IsMap()) return r;
  r.Line = Get<std::int64_t>(n, "line");
  r.Statement = Get<std::int64_t>(n, "statement");
  r.Token = Get<std::int64_t>(n, "token");
  r.SubIndex = Get<std::int64_t>(n, "subindex");
  return r;
}

types::TokenList ReadTokens(const YAML::Node& n, int depth) {
  // The recursion follows the nesting found in the file, so it needs a limit to protect the call
  // stack. A statement starts at depth 0: lists nested 64 levels below it pass and the next level
  // throws, which Decode reports as an error.
  if (depth > 64) throw YAML::Exception(YAML::Mark::null_mark(), "token lists nest too deeply");
  types::TokenList out;
  if (!n || !n.IsSequence()) return out;
  for (const auto& t : n) {
    auto tok = types::NewToken(static_cast<types::TokenType>(Get<int>(t, "type")),
                               Get<std::string>(t, "content"));
    if (t["list"]) tok->List = std::make_shared<types::TokenList>(ReadTokens(t["list"], depth + 1));
    out.Push(tok);
  }
  return out;
}

// The reverse of EmitProgram. Anything but a mapping gives an empty program, while a line number
// that is not an integer throws.
Algorithm ReadProgram(const YAML::Node& n) {
  Algorithm a;
  if (!n || !n.IsMap()) return a;
  for (const auto& kv : n) {
    types::Line line;
    for (const auto& st : kv.second) line.Push(ReadTokens(st, 0));
    a.Put(kv.first.as<std::int64_t>(), std::move(line));
  }
  return a;
}

IntState ReadIntState(const YAML::Node& n) {
  IntState s;
  if (!n || !n.IsMap()) return s;
  s.PC = ReadRef(n["pc"]);
  s.LPC = ReadRef(n["lpc"]);
  s.Alg = ReadProgram(n["alg"]);
  s.DAlg = ReadProgram(n["dalg"]);
  // The call stack is read after both programs, because an entry whose code is alg or dalg is
  // built from s.Alg or s.DAlg.
  for (const auto& e : n["callstack"]) {
    auto entry = interfaces::NewStackEntry();
    entry->PC = std::make_shared<CodeRef>(ReadRef(e["pc"]));
    const YAML::Node code = e["code"];
    // A scalar names one of the two programs and a mapping is a program written out in full. With
    // any other content, Code stays as NewStackEntry left it.
    if (code && code.IsScalar()) {
      const std::string which = code.as<std::string>();
      if (which == "alg") entry->Code = std::make_shared<Algorithm>(s.Alg);
      if (which == "dalg") entry->Code = std::make_shared<Algorithm>(s.DAlg);
    } else if (code && code.IsMap()) {
      entry->Code = std::make_shared<Algorithm>(ReadProgram(code));
    }
    entry->State = Get<int>(e, "state");
    entry->IsolateVars = Get<bool>(e, "isolatevars");
    entry->VarPrefix = Get<std::string>(e, "varprefix");
    entry->LoopVariable = Get<std::string>(e, "loopvariable");
    entry->LoopStep = Get<float>(e, "loopstep");
    entry->LoopStackSize = Get<int>(e, "loopstacksize");
    entry->CurrentSub = Get<std::string>(e, "currentsub");
    s.CallStack.Push(entry);
  }
  s.State = Get<int>(n, "state");
  s.SubState = Get<int>(n, "substate");
  s.Dialect = Get<std::string>(n, "dialect");
  return s;
}

std::map<std::string, bool> ReadFlags(const YAML::Node& n) {
  std::map<std::string, bool> out;
  if (!n || !n.IsMap()) return out;
  for (const auto& kv : n) out[kv.first.as<std::string>()] = kv.second.as<bool>();
  return out;
}

Error NotAFreezeFile(const std::string& why) { return Error("not a valid freeze file: " + why); }

// Builds a fresh state, so a failure gives the caller an error and nothing half read. The created
// key is required; keys read through Get fall back to defaults when absent.
Result<FreezeState> Decode(std::string_view raw) {
  FreezeState s;
  const YAMLBounds bounds;
  // Lifting comes first so that the library builds no nodes for the long byte lists. ReadByteList
  // needs lifted again for zmem and the blobs, so it has to live until the end of the function.
  LiftedText lifted = LiftByteLists(raw, bounds.maxText);
  if (lifted.tooLarge) return NotAFreezeFile("it is too large");
  // Runs before YAML::Load, so that text outside the bounds is refused before a node tree is built
  // from it.
  if (auto err = CheckYAMLBounds(lifted.text, bounds); err) return NotAFreezeFile(err.message());
  try {
    const YAML::Node n = YAML::Load(lifted.text);
    if (!n.IsMap()) return Error("freeze snapshot is not a YAML mapping");
    if (!n["created"]) return Error("freeze snapshot has no created time");
    auto created = ParseTime(n["created"].as<std::string>());
    if (!created) return created.error();
    s.Created = *created;
    s.OMode = Get<bool>(n, "omode");
    s.OState = ReadIntState(n["ostate"]);
    s.SkipRAM = Get<bool>(n, "skipram");
    s.Profile = Get<std::string>(n, "profile");
    if (const YAML::Node c = n["cpu"]; c && c.IsMap()) {
      s.CPU.A = Get<std::int64_t>(c, "a");
      s.CPU.X = Get<std::int64_t>(c, "x");
      s.CPU.Y = Get<std::int64_t>(c, "y");
      s.CPU.SP = Get<std::int64_t>(c, "sp");
      s.CPU.P = Get<std::int64_t>(c, "p");
      s.CPU.PC = Get<std::int64_t>(c, "pc");
      s.CPU.SPEED = Get<std::int64_t>(c, "speed");
      s.CPU.ScanCycle = Get<std::int64_t>(c, "scancycle");
    }
    s.MemMode = Get<std::int64_t>(n, "memmode");
    s.VidMode = Get<std::int64_t>(n, "vidmode");
    // The limit here is on the stored, still compressed bytes. The expanded size is checked by
    // ExpandMemory when the snapshot is applied.
    if (auto err = ReadByteList(n["zmem"], lifted, s.ZMem, kMaxMemoryImage); err) return err;
    s.Disk0 = Get<std::string>(n, "disk0");
    s.Disk1 = Get<std::string>(n, "disk1");
    s.Disk0WP = Get<bool>(n, "disk0wp");
    s.Disk1WP = Get<bool>(n, "disk1wp");
    if (const YAML::Node b = n["blobs"]; b && b.IsMap()) {
      for (const auto& kv : b) {
        Bytes bytes;
        std::string name = kv.first.as<std::string>();
        // A card's state is a little YAML of its own; only the disks are large.
        const std::size_t limit = name.rfind("nib", 0) == 0 ? kMaxSnapshotText : kMaxCardState;
        if (auto err = ReadByteList(kv.second, lifted, bytes, limit); err) return err;
        s.Blobs[std::move(name)] = std::move(bytes);
      }
    }
    s.ActiveHUD = ReadFlags(n["activehud"]);
    s.ActiveGFX = ReadFlags(n["activegfx"]);
    s.Compressor = Get<std::string>(n, "compressor");
  } catch (const YAML::Exception& e) {
    return NotAFreezeFile(e.what());
  } catch (const std::exception& e) {
    // Other standard exceptions, such as a failed allocation, are also returned as errors and do
    // not leave the function.
    return NotAFreezeFile(e.what());
  }
  return s;
}

// --- Checks before a restore.

bool KnownState(int s) { return s >= EntityState::kRunning && s <= EntityState::kExecZ80Interactive; }

// A negative line, or one the program does not contain, counts as no position and passes. The
// statement may equal the line's size, just past the last one: in a line of three statements 0 to
// 3 pass and 4 is refused.
Error CheckPosition(const char* what, const CodeRef& r, const Algorithm& prog) {
  if (r.Line < 0 || !prog.ContainsKey(r.Line)) return {};
  const auto line = prog.Get(r.Line);
  if (r.Statement < 0 || r.Statement > line->Size()) {
    return Error(fmt::Sprintf("freeze snapshot is damaged: %s points at statement %d of line %d",
                              what, r.Statement, r.Line));
  }
  return {};
}

// Called by Apply for an interpreter snapshot before anything in the slot changes, so a refusal
// here leaves the slot as it was.
Error CheckInterpreter(const IntState& s) {
  if (!KnownState(s.State)) {
    return Error(fmt::Sprintf("freeze snapshot is damaged: unknown run state %d", s.State));
  }
  if (s.SubState < 0) return Error("freeze snapshot is damaged: negative sub-state");
  // The dialect made here only shows whether the name is known; Apply passes the name itself to
  // Bootstrap.
  if (!s.Dialect.empty() && interpreter::NewDialect(s.Dialect) == nullptr) {
    return Error("freeze snapshot needs a language this program does not have: " + s.Dialect);
  }
  // Only the running state requires the counter's line to exist. In other states CheckPosition
  // lets a counter outside the program pass.
  if (s.State == EntityState::kRunning && !s.Alg.ContainsKey(s.PC.Line)) {
    return Error(fmt::Sprintf("freeze snapshot is damaged: the program has no line %d", s.PC.Line));
  }
  if (auto err = CheckPosition("the program counter", s.PC, s.Alg); err) return err;
  if (auto err = CheckPosition("the direct counter", s.LPC, s.DAlg); err) return err;
  for (const auto& e : s.CallStack.Content) {
    if (!KnownState(e->State)) {
      return Error(fmt::Sprintf("freeze snapshot is damaged: call entry with run state %d",
                                e->State.value));
    }
  }
  return {};
}

Result<Bytes> ExpandMemory(const FreezeState& s) {
  // NewFreezeState writes xz; any other compressor name is read as gzip. The limit stops the
  // expansion, so a small file cannot grow without bound in memory.
  const utils::Expanded x = s.Compressor == "xz" ? utils::UnXZBytesLimited(s.ZMem, kImageBytes)
                                                 : utils::UnGZIPBytesLimited(s.ZMem, kImageBytes);
  // The size must match exactly, because the image replaces the slot's memory as a whole. A stream
  // that ends early, hits the limit or comes out short is refused alike.
  if (!x.complete || x.truncated || x.bytes.size() != kImageBytes) {
    return Error(fmt::Sprintf("freeze snapshot is damaged: its memory image has %d bytes, expected %d",
                              x.bytes.size(), kImageBytes));
  }
  return x.bytes;
}

// Copies the disk from the drive nibble by nibble. NewFreezeState uses it for a disk that has
// nibbles but no image object to give its bytes.
Bytes NibblesOf(apple2::DiskIIDrive& d) {
  Bytes out(kNibbleImageBytes);
  for (int i = 0; i < kNibbleImageBytes; ++i) out[static_cast<std::size_t>(i)] = d.GetNibble(i);
  return out;
}

}  // namespace

// Captures the slot as it stands. With skipMemory the image is left out and SkipRAM is recorded,
// which makes Apply keep the slot's present memory and profile.
FreezeState NewFreezeState(const Snapshot& ent, bool skipMemory) {
  // Binding to a const reference keeps the temporary Inner alive to the end of the function, so
  // the names unpacked from it stay valid.
  const auto& [e, host, wiring, run, program, calls, display, recording] = Inner(ent);
  // Taken before the first read and held until the return, so that registers, memory and disks all
  // belong to the same moment.
  WorldPause pause(e.As<interfaces::Pacing>());
  FreezeState s;
  s.Created = std::chrono::system_clock::now();
  s.SkipRAM = skipMemory;
  const int slot = host.GetMemIndex();
  if (mos6502::Core6502* c = apple2helpers::GetCPU(e)) {
    s.CPU = {c->A, c->X, c->Y, c->SP, c->P, c->PC, 0, 0};
    // A halted processor means the slot is run by its interpreter, so the programs, counters and
    // calls are saved too. While the processor runs, OMode keeps its default and the interpreter's
    // state is not collected.
    if (c->Halted()) {
      s.OMode = true;
      s.OState.PC = program.GetPC();
      s.OState.LPC = program.GetLPC();
      s.OState.Alg = program.GetCode();
      s.OState.DAlg = program.GetDirectAlgorithm();
      s.OState.CallStack = calls.GetStack();
      s.OState.State = host.GetState();
      s.OState.SubState = run.GetSubState().value;
      if (auto d = wiring.GetDialect()) s.OState.Dialect = d->GetShortName();
    }
  }
  apple2::Apple2IOChip* chip = IOChipOf(host);
  if (chip != nullptr) {
    // Cards are clocked lazily: what they are owed (a disk's last written
    // bits) is run first, so the snapshot holds it.
    chip->SettleCards();
    s.MemMode = static_cast<std::int64_t>(chip->memmode);
    s.VidMode = static_cast<std::int64_t>(chip->vidmode);
    for (int i = 1; i <= 6; ++i) {
      // Stored under the card's name and not its position, which is also how Apply looks it up.
      if (auto& card = chip->cards[static_cast<std::size_t>(i)]) s.Blobs[card->CardName()] = card->GetYAML();
    }
  }
  if (!skipMemory) {
    s.ZMem = utils::XZBytesFast(recording.FreezeBytes());
    // Recorded together with the bytes, because ExpandMemory chooses its decoder by this name.
    s.Compressor = "xz";
  }
  s.Profile = wiring.GetSpec();
  s.Disk0 = settings::Disk0Path[slot].Get();
  s.Disk1 = settings::Disk1Path[slot].Get();
  if (apple2::IOCardDiskII* dii = apple2::FindDiskII(host)) {
    for (int n = 0; n < 2; ++n) {
      apple2::DiskIIDrive& d = dii->Drive(n);
      (n == 0 ? s.Disk0WP : s.Disk1WP) = d.IsWriteProtected();
      // The blob's number tells both form and drive. An image object's bytes go to nib0 or nib1,
      // bare nibbles to nib2 or nib3: a disk in the second drive that has only nibbles becomes
      // nib3. Apply takes the number apart again.
      if (auto woz = dii->GetDisk(n)) {
        if (auto data = woz->GetData()) s.Blobs[fmt::Sprintf("nib%d", n)] = data->Bytes();
      } else if (dii->GetDiskNib(n) != nullptr) {
        s.Blobs[fmt::Sprintf("nib%d", n + 2)] = NibblesOf(d);
      }
    }
  }
  auto [gfx, hud] = apple2helpers::GetActiveLayers(e);
  s.ActiveGFX = std::move(gfx);
  s.ActiveHUD = std::move(hud);
  return s;
}

// Emits the text with one marker in place of each byte list, then has SpliceByteLists put the real
// bytes in. The keys must match those Decode asks for, since a key Get does not find silently
// takes its default.
std::string FreezeState::YAML() const {
  const std::string marker = NewByteListMarker();
  YAML::Emitter out;
  out << YAML::BeginMap;
  // Has to stay the first key: LoadFromBytes recognises uncompressed text by this word at its
  // start.
  out << YAML::Key << "created" << YAML::Value << FormatTime(Created);
  out << YAML::Key << "omode" << YAML::Value << OMode;
  out << YAML::Key << "ostate" << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "pc" << YAML::Value;
  EmitRef(out, OState.PC);
  out << YAML::Key << "lpc" << YAML::Value;
  EmitRef(out, OState.LPC);
  out << YAML::Key << "alg" << YAML::Value;
  EmitProgram(out, OState.Alg);
  out << YAML::Key << "dalg" << YAML::Value;
  EmitProgram(out, OState.DAlg);
  out << YAML::Key << "callstack" << YAML::Value;
  EmitStack(out, OState);
  out << YAML::Key << "state" << YAML::Value << OState.State;
  out << YAML::Key << "substate" << YAML::Value << OState.SubState;
  out << YAML::Key << "dialect" << YAML::Value << OState.Dialect;
  out << YAML::EndMap;
  out << YAML::Key << "skipram" << YAML::Value << SkipRAM;
  out << YAML::Key << "profile" << YAML::Value << Profile;
  out << YAML::Key << "cpu" << YAML::Value << YAML::BeginMap;
  // The first pair spells out the element type, which the bare braces after it take on.
  for (auto [k, v] : {std::pair{"a", CPU.A}, {"x", CPU.X}, {"y", CPU.Y}, {"sp", CPU.SP},
                      {"p", CPU.P}, {"pc", CPU.PC}, {"speed", CPU.SPEED}, {"scancycle", CPU.ScanCycle}}) {
    out << YAML::Key << k << YAML::Value << v;
  }
  out << YAML::EndMap;
  out << YAML::Key << "memmode" << YAML::Value << MemMode;
  out << YAML::Key << "vidmode" << YAML::Value << VidMode;
  // Written even when memory was skipped and ZMem is empty, to keep the markers in step with the
  // lists gathered below.
  out << YAML::Key << "zmem" << YAML::Value << marker;
  out << YAML::Key << "disk0" << YAML::Value << Disk0;
  out << YAML::Key << "disk1" << YAML::Value << Disk1;
  out << YAML::Key << "disk0wp" << YAML::Value << Disk0WP;
  out << YAML::Key << "disk1wp" << YAML::Value << Disk1WP;
  out << YAML::Key << "blobs" << YAML::Value << YAML::BeginMap;
  for (const auto& [k, v] : Blobs) out << YAML::Key << k << YAML::Value << marker;
  out << YAML::EndMap;
  out << YAML::Key << "activehud" << YAML::Value;
  EmitFlags(out, ActiveHUD);
  out << YAML::Key << "activegfx" << YAML::Value;
  EmitFlags(out, ActiveGFX);
  out << YAML::Key << "compressor" << YAML::Value << Compressor;
  out << YAML::EndMap;
  // The emitter records an error instead of throwing, so one check at the end covers all the
  // writes above. SaveToBytes catches the Failure and returns its error.
  if (!out.good()) throw Failure("freeze snapshot cannot be written: " + out.GetLastError());
  // The byte lists are spliced in by our own writer: yaml-cpp spends a
  // node per byte, which for a disk's nibbles costs more than the rest of
  // the save together.
  std::vector<const Bytes*> lists{&ZMem};
  // The order must be that of the markers in the text: zmem first, then the blobs as the loop
  // above walked the same map. With two blobs there are three markers and three lists.
  for (const auto& [k, v] : Blobs) lists.push_back(&v);
  return SpliceByteLists(out.c_str(), marker, lists);
}

Result<Bytes> FreezeState::SaveToBytes() const {
  std::string text;
  try {
    text = YAML();
  } catch (const Failure& f) {
    return f.error();
  }
  Bytes out = utils::XZBytesFast({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Even empty input gives a non-empty xz stream, so a result without bytes means the compression
  // failed.
  if (out.empty()) return Error("freeze snapshot cannot be compressed");
  return out;
}

Error FreezeState::SaveToFile(const std::string& path) const {
  // The bytes are complete before the path is touched, so a snapshot that cannot be built leaves
  // an existing file alone.
  auto bytes = SaveToBytes();
  if (!bytes) return bytes.error();
  // WriteBytes writes a file of its own beside the path and renames it over
  // the old one once whole: a failed write never leaves a cut snapshot
  // where a good one was.
  if (files::WriteBytes(path, *bytes, false)) return Error("cannot write freeze snapshot " + path);
  return {};
}

// Accepts either plain YAML or an xz stream. This object is assigned only after Decode has
// succeeded, so a failed load keeps its former contents.
Error FreezeState::LoadFromBytes(const Bytes& data) {
  static constexpr std::string_view kPlain = "created";
  // The text is read where it lies, in the file's bytes or the expanded
  // ones: a large snapshot is not copied once more.
  auto view = [](const Bytes& b) { return std::string_view(reinterpret_cast<const char*>(b.data()), b.size()); };
  // Declared outside the block below because text may point into its bytes until Decode returns.
  utils::Expanded x;
  std::string_view text = view(data);
  if (!text.starts_with(kPlain)) {
    try {
      x = utils::UnXZBytesLimited(data, kMaxSnapshotText);
    } catch (const std::exception& e) {
      return NotAFreezeFile(e.what());
    }
    // Tested before completeness, so that a stream stopped at the limit is reported as too large
    // and not as damaged.
    if (x.truncated) return Error("freeze snapshot is too large");
    if (!x.complete) return Error("freeze snapshot is damaged");
    text = view(x.bytes);
  }
  auto decoded = Decode(text);
  if (!decoded) return decoded.error();
  *this = std::move(*decoded);
  return {};
}

Error FreezeState::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read freeze snapshot " + path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error("cannot read freeze snapshot " + path);
  return LoadFromBytes(data);
}

// Restores in an order the steps depend on: checks, profile, registers, interpreter, memory,
// switches and cards, disks, layers, and the key buffer last. The snapshot itself is not changed,
// so it can be applied again.
Error FreezeState::Apply(const Snapshot& ent) const {
  const auto& [e, host, wiring, run, program, calls, display, recording] = Inner(ent);
  // Everything that can be wrong with the snapshot is found before the
  // slot is touched.
  Bytes image;
  if (!SkipRAM) {
    auto x = ExpandMemory(*this);
    if (!x) return x.error();
    image = std::move(*x);
  }
  if (OMode) {
    if (auto err = CheckInterpreter(OState); err) return err;
  }
  memory::MemoryMap* mm = host.GetMemoryMap();
  const int slot = host.GetMemIndex();
  // Memory is required only when there is an image to put into it; a snapshot without one goes on.
  if (!SkipRAM && (mm == nullptr || mm->SlotWords(slot) == nullptr)) {
    return Error("freeze snapshot cannot be restored: the slot has no memory");
  }

  // Rendering is held off while the slot is half restored. The flag is cleared by a destructor, so
  // an early return, such as a failed thaw, also turns rendering on again.
  interpreter::RenderSuspended = true;
  struct Resume {
    ~Resume() { interpreter::RenderSuspended = false; }
  } resumeRender;
  // Declared after resumeRender and therefore destroyed before it: the slot resumes first, then
  // rendering.
  WorldPause pause(e.As<interfaces::Pacing>());

  // The profile is loaded before the processor and the chip are looked up, so both belong to the
  // machine that is in place afterwards.
  if (!SkipRAM) {
    // A profile that cannot be loaded leaves the machine that is there.
    wiring.SetSpec("");
    try {
      if (auto err = wiring.LoadSpec(Profile); err) fmt::Printf("Freeze: profile %s: %s\n", Profile, err.message());
    } catch (const std::exception& x) {
      fmt::Printf("Freeze: profile %s: %s\n", Profile, x.what());
    }
  }
  if (mos6502::Core6502* c = apple2helpers::GetCPU(e)) {
    // The file holds 64-bit integers, so each value is cut to its register's width: 0x1FF would
    // become 0xFF.
    c->A = CPU.A & 0xFF;
    c->X = CPU.X & 0xFF;
    c->Y = CPU.Y & 0xFF;
    c->PC = CPU.PC & 0xFFFF;
    // The stack lies in page one and SP is kept as a full address: both 0xFF and 0x1FF in the file
    // give 0x1FF.
    c->SP = (CPU.SP & 0xFF) | 0x100;
    c->P = CPU.P & 0xFF;
    // Mirrors the test in NewFreezeState: halted when an interpreter was in charge, running
    // otherwise.
    c->SetHalted(OMode);
  }
  if (OMode) {
    // The language is started first, because the call entries below take the dialect that wiring
    // returns at that point.
    if (!OState.Dialect.empty()) run.Bootstrap(OState.Dialect, true);
    program.SetDirectAlgorithm(OState.DAlg);
    program.SetCode(OState.Alg);
    program.SetPC(OState.PC);
    program.SetLPC(OState.LPC);
    // Variables live in slot memory; the entries take the slot's store
    // and language, which the file does not carry.
    interfaces::CallStack stack;
    for (const auto& entry : OState.CallStack.Content) {
      // Each entry is copied before it is tied to this slot, which keeps the slot's variables and
      // dialect out of the snapshot's own entries.
      auto copy = std::make_shared<interfaces::StackEntry>(*entry);
      copy->Locals = calls.GetLocal();
      copy->CurrentDialect = wiring.GetDialect();
      copy->TokenStack = std::make_shared<types::TokenList>();
      stack.Push(copy);
    }
    calls.SetStack(stack);
    // The states are set after the programs, counters and stack they refer to.
    run.SetState(OState.State);
    run.SetSubState(OState.SubState);
  }
  if (!SkipRAM && mm != nullptr) {
    // This word describes the layers of the slot as it is now. It is read before the thaw and
    // written back after it, so the image's own value does not replace it.
    const std::uint64_t layerState = mm->ReadInterpreterMemory(slot, memory::OLayerState);
    if (auto err = recording.ThawBytesNoPost(image); err) return err;
    mm->WriteInterpreterMemory(slot, memory::OLayerState, layerState);
  }
  apple2::Apple2IOChip* chip = IOChipOf(host);
  if (chip != nullptr) {
    fmt::Printf("Softswitches: %s\n", apple2::VideoFlagString(static_cast<apple2::VideoFlag>(VidMode)));
    const auto mem = static_cast<apple2::MemoryFlag>(MemMode);
    if (chip->memmode != mem) {
      // Set before the call, since ConfigurePaging is not passed the new mode. The video switches
      // below follow the same order.
      chip->memmode = mem;
      chip->ConfigurePaging(false);
    }
    const auto vid = static_cast<apple2::VideoFlag>(VidMode);
    if (chip->vidmode != vid) {
      chip->vidmode = vid;
      chip->ConfigureVideo();
    }
    chip->ConfigureVideo();
    for (int i = 1; i <= 6; ++i) {
      auto& card = chip->cards[static_cast<std::size_t>(i)];
      if (!card) continue;
      auto it = Blobs.find(card->CardName());
      // A card without a stored state keeps its present one, and a stored state whose card is not
      // in this machine goes unused.
      if (it != Blobs.end() && !it->second.empty()) card->SetYAML(it->second);
    }
  }
  // Set here too because the block below, which sets the names again, runs only when the slot has
  // a disk controller.
  settings::Disk0Path[slot].Set(Disk0);
  settings::Disk1Path[slot].Set(Disk1);
  if (apple2::IOCardDiskII* dii = apple2::FindDiskII(host)) {
    // Inserting names the drive after the image it was given; the drives
    // keep the snapshot's disk names.
    struct KeepNames {
      int slot;
      const FreezeState& s;
      // Runs when the block ends, after the last insertion, so the names set by inserting do not
      // remain.
      ~KeepNames() {
        settings::Disk0Path[slot].Set(s.Disk0);
        settings::Disk1Path[slot].Set(s.Disk1);
      }
    } keepNames{slot, *this};
    // Reverses the numbering of NewFreezeState: k % 2 is the drive and k >= 2 marks bare nibbles,
    // so nib3 goes into drive 1 as nibbles. Missing and empty blobs are skipped.
    for (int k = 0; k < 4; ++k) {
      auto it = Blobs.find(fmt::Sprintf("nib%d", k));
      if (it == Blobs.end() || it->second.empty()) continue;
      const int n = k % 2;
      // For bare nibbles the extension is replaced: games/a.dsk is inserted as games/a.nib, and a
      // drive without a name gives disk.nib.
      std::string name = n == 0 ? Disk0 : Disk1;
      // Nibbles are inserted as a nibble image whatever the disk's own form.
      if (k >= 2) name = std::filesystem::path(name.empty() ? "disk" : name).replace_extension(".nib").string();
      dii->InsertHelperBin(n, it->second, name);
    }
    // Comes after the insertions, so that the snapshot's flags have the last word on write
    // protection.
    dii->SetWriteProtected(0, Disk0WP);
    dii->SetWriteProtected(1, Disk1WP);
  }
  // A snapshot without graphics entries leaves the layers as they are.
  if (!ActiveGFX.empty()) {
    // A layer the slot's profile does not have is passed over.
    for (const auto& [id, on] : ActiveGFX) {
      if (auto* l = display.GetGFXLayerByID(id)) l->SetActive(on);
    }
    for (const auto& [id, on] : ActiveHUD) {
      if (auto* l = display.GetHUDLayerByID(id)) l->SetActive(on);
    }
  }
  // Done last, so that keys still waiting from before the restore do not reach the restored
  // program.
  if (mm != nullptr) memory::InputView(*mm).KeyBufferEmpty(slot);
  return {};
}

}  // namespace ambrel::freeze
