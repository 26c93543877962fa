/*
 * Reads and changes single settings of the running emulator by textual path, through one table of
 * closures that turn text into a cell, a register or a window switch and back. GetConfig and
 * SetConfig check the slot, find the entry in lower case and call its get or set with the caller's
 * Target, which answers none or false when the owner it needs is missing. SetConfig changes the
 * running program first; only an accepted value goes on to the default settings, written by the
 * entry's kind and saved through Finalize. Paths under "override" skip the table and can only be
 * read.
 */
#include "app/apisettings/apisettings.h"

#include <any>
#include <bit>
#include <functional>
#include <map>
#include <optional>

#include "app/api/api.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "core/interfaces/processor_host.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/render_switches.h"
#include "core/types/ocamera.h"
#include "core/settings/settings.h"
#include "files/files.h"
#include "files/userfolders.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::apisettings {

namespace {

// NewDefaultSettings puts this in Path, which is where Finalize saves.
constexpr const char* kDefaultFolder = "/local/settings/default";

// Chooses the typed write SetConfig uses when it persists a value: None is stored as the text
// itself. It plays no part in applying the value to the running program.
enum class Kind { Int, Float, None };

// A failed parse becomes 0 here, so a setter built on this overwrites the old value with 0 rather
// than keeping it.
std::int64_t Int(const std::string& v) { return controlapi::ParseNumber(v).value_or(0); }
double Float(const std::string& v) { return utils::StrToFloat64(v); }
bool Flag(const std::string& v) { return v == "1"; }
std::string ShowInt(std::int64_t v) { return std::to_string(v); }
// Rounding affects only what is read back: 0.254 is shown as "0.25" while the cell keeps what was
// written.
std::string ShowFloat(double v) { return fmt::Sprintf("%.2f", v); }
std::string ShowFlag(bool v) { return v ? "1" : "0"; }

// One known path: how it reads, how it is written (none: read only), and
// how it is persisted. A setting of the machine needs the interpreter.
struct Entry {
  // Get answers none when the owner it needs is missing; set answers false then, or when it
  // refuses the value. SetConfig persists nothing after a false.
  Kind kind;
  std::function<std::optional<std::string>(const Target&)> get;
  std::function<bool(const Target&, const std::string&)> set;
};

// Held for the setting's use: a rebuild may drop the slot's core meanwhile.
std::shared_ptr<mos6502::Core6502> CPU(const Target& t) {
  // The core is looked up by the interpreter's own memory index, not by t.slot. The result can be
  // null, so a caller tests it before use and keeps the pointer until it has finished with the
  // core.
  return t.interpreter != nullptr ? mos6502::HeldCPU(t.interpreter->GetMemIndex()) : nullptr;
}

// The closures hold the cell by reference, so it must live as long as the table, which is never
// destroyed. Writing accepts any text: one that is not "1" stores false and still returns true.
template <class Cell>
Entry FlagCell(Cell& c) {
  return {Kind::Int, [&c](const Target&) { return ShowFlag(c.load()); },
          [&c](const Target&, const std::string& v) {
            c = Flag(v);
            return true;
          }};
}
template <class Cell>
Entry FloatCell(Cell& c) {
  return {Kind::Float, [&c](const Target&) { return ShowFloat(c.load()); },
          [&c](const Target&, const std::string& v) {
            c = Float(v);
            return true;
          }};
}
template <class Cell>
Entry IntCell(Cell& c) {
  return {Kind::Int, [&c](const Target&) { return ShowInt(c.load()); },
          [&c](const Target&, const std::string& v) {
            c = static_cast<int>(Int(v));
            return true;
          }};
}
// A per-slot cell: the slot's entry.
template <class Array, class Make>
Entry PerSlot(Array& a, Make make) {
  // This first entry is built from slot 0 only to learn the kind. Each later get or set builds a
  // fresh entry on the cell of t.slot, so one table row serves all slots. The index is not checked
  // here: GetConfig and SetConfig have tested it with Valid before any entry runs.
  Entry e = make(a[0]);
  return {e.kind,
          [&a, make](const Target& t) { return make(a[static_cast<std::size_t>(t.slot)]).get(t); },
          [&a, make](const Target& t, const std::string& v) {
            return make(a[static_cast<std::size_t>(t.slot)]).set(t, v);
          }};
}
// A soft register word of the slot, through the memory map.
Entry Register(int offset) {
  return {Kind::Int,
          [offset](const Target& t) -> std::optional<std::string> {
            // The entry holds only the offset; the memory map comes with each call, so a target
            // without one leaves the setting unknown instead of failing.
            if (t.mm == nullptr) return std::nullopt;
            return ShowInt(static_cast<std::int64_t>(t.mm->ReadGlobal(t.slot, offset)));
          },
          [offset](const Target& t, const std::string& v) {
            if (t.mm == nullptr) return false;
            t.mm->WriteGlobal(t.slot, offset, static_cast<memory::Word>(Int(v)));
            return true;
          }};
}
// A switch the window's side keeps; `negated` reads and writes its
// opposite (fullscreen is "not windowed"). Writing sets it exactly when
// the text is "1" (negated: clears it exactly when the text is "0").
Entry Window(WindowSettings::Switch s, bool negated = false) {
  return {Kind::Int,
          [s, negated](const Target& t) -> std::optional<std::string> {
            if (t.window == nullptr) return std::nullopt;
            // The comparison flips the switch when negated: a windowed program has Get(kWindowed)
            // true, true != true is false, and fullscreen reads "0".
            return ShowFlag(t.window->Get(s) != negated);
          },
          [s, negated](const Target& t, const std::string& v) {
            if (t.window == nullptr) return false;
            // Text that is neither "0" nor "1" acts differently in the two forms. "yes" leaves
            // mute off, but for fullscreen it is not "0", so kWindowed is set to false and the
            // program goes fullscreen.
            t.window->Set(s, negated ? v == "0" : Flag(v));
            return true;
          }};
}
// The render-mode register of a graphics mode, as the renderer names the
// mode; none for a mode without one.
std::optional<int> RenderModeRegister(const std::string& mode) {
  // Both modes share one register, so a render mode written in LOGR also holds in DLGR, and it is
  // the same word "video/init.video.grmode" reads and writes.
  if (mode == "LOGR" || mode == "DLGR") return memory::OGRRender;
  if (mode == "HGR") return memory::OHGRRender;
  if (mode == "DHGR") return memory::ODHGRRender;
  if (mode == "SHR1") return memory::OSHRRender;
  return std::nullopt;
}
Entry RenderMode() {
  return {Kind::Int,
          [](const Target& t) -> std::optional<std::string> {
            if (t.window == nullptr || t.mm == nullptr) return std::nullopt;
            // The mode is asked for on every call, because the register behind this path changes
            // with what the slot is showing.
            const auto reg = RenderModeRegister(t.window->VideoMode(t.slot));
            // A mode without a register still gives a known value, a fixed 2, so that a caller can
            // tell this from a missing window or memory map.
            if (!reg) return ShowInt(2);
            return ShowInt(static_cast<std::int64_t>(t.mm->ReadGlobal(t.slot, *reg)));
          },
          [](const Target& t, const std::string& v) {
            if (t.window == nullptr || t.mm == nullptr) return false;
            // In a mode without a register nothing is written, yet the path still counts as
            // accepted.
            if (const auto reg = RenderModeRegister(t.window->VideoMode(t.slot)))
              t.mm->WriteGlobal(t.slot, *reg, static_cast<memory::Word>(Int(v)));
            return true;
          }};
}
// The aspect ratio: word 11 of the slot's heads-up camera (-1) and of its
// eight scene cameras, a float's 64-bit pattern. Their matrices follow
// when the renderer next recomputes them.
Entry Aspect() {
  constexpr int kAspectWord = 11;
  const auto word = [](int camera) {
    // The base belongs to camera 0, so the heads-up camera, -1, lies one block below it. With
    // blocks of 80 words its aspect word is at base - 80 + 11 = base - 69, and that of camera 7 at
    // base + 571.
    return static_cast<int>(types::kCameraBase + types::kCameraBlockWords * camera + kAspectWord);
  };
  return {Kind::Float,
          [word](const Target& t) -> std::optional<std::string> {
            if (t.mm == nullptr) return std::nullopt;
            // One camera answers for all nine, since the setter gives them the same value. A ratio
            // that other code gave to a single scene camera would not show here.
            return ShowFloat(std::bit_cast<double>(static_cast<std::uint64_t>(t.mm->ReadGlobal(t.slot, word(-1)))));
          },
          [word](const Target& t, const std::string& v) {
            if (t.mm == nullptr) return false;
            // The bits are copied, not the number converted: 1.5 is stored as 0x3FF8000000000000,
            // where a plain cast would store 1.
            const auto bits = std::bit_cast<std::uint64_t>(Float(v));
            for (int camera = -1; camera <= 7; ++camera)
              t.mm->WriteGlobal(t.slot, word(camera), static_cast<memory::Word>(bits));
            return true;
          }};
}
Entry PaddleAxis(int axis) {
  return {Kind::Int,
          [axis](const Target& t) -> std::optional<std::string> {
            if (t.mm == nullptr) return std::nullopt;
            const auto m = memory::InputView(*t.mm).GetPaddleMap(t.slot);
            // An axis the map does not hold reads as "0" and still counts as known.
            const auto it = m.find(axis);
            return ShowInt(it != m.end() ? it->second : 0);
          },
          [axis](const Target& t, const std::string& v) {
            if (t.mm == nullptr) return false;
            // The whole map is read, changed in one place and written back, so that the other axes
            // keep their mapping.
            auto m = memory::InputView(*t.mm).GetPaddleMap(t.slot);
            m[axis] = static_cast<int>(Int(v));
            memory::InputView(*t.mm).SetPaddleMap(t.slot, m);
            return true;
          }};
}

// Built on the first call, which the language makes safe between threads, and never freed, so
// pointers into it stay valid until the program ends. Keys must be in lower case: Find lowers the
// path it is given, so a key with a capital could never match.
const std::map<std::string, Entry>& Table() {
  static const auto* table = new std::map<std::string, Entry>{
      {"input/init.mouse",
       {Kind::Int, [](const Target&) { return ShowInt(settings::ActiveMouseMode.load()); },
        [](const Target&, const std::string& v) {
          settings::SetMouseMode(static_cast<settings::MouseMode>(Int(v)));
          return true;
        }}},
      {"input/init.uppercase",
       {Kind::Int,
        [](const Target& t) -> std::optional<std::string> {
          if (t.mm == nullptr) return std::nullopt;
          return ShowFlag(memory::ControlView(*t.mm).IntGetUppercaseOnly(t.slot));
        },
        [](const Target& t, const std::string& v) {
          if (t.mm == nullptr) return false;
          // The opposite rule to Flag: everything except "0" turns it on, so "true" and even empty
          // text do.
          memory::ControlView(*t.mm).IntSetUppercaseOnly(t.slot, v != "0");
          return true;
        }}},
      {"input/init.joystick.axis0", PaddleAxis(0)},
      {"input/init.joystick.axis1", PaddleAxis(1)},
      {"input/init.joystick.reversex", PerSlot(settings::InvertPaddle0, [](auto& c) { return FlagCell(c); })},
      {"input/init.joystick.reversey", PerSlot(settings::InvertPaddle1, [](auto& c) { return FlagCell(c); })},
      {"video/init.aspect", Aspect()},
      {"video/init.video.grmode", Register(memory::OGRRender)},
      {"video/init.video.hgrmode", Register(memory::OHGRRender)},
      {"video/init.video.dhgrmode", Register(memory::ODHGRRender)},
      {"video/init.video.shrmode", Register(memory::OSHRRender)},
      {"video/init.video.tintmode", Register(memory::OVideoTint)},
      {"video/init.video.voxeldepth", Register(memory::OVoxelDepth)},
      // The double hi-res colour option the presentation files' key sets.
      {"video/init.video.dhgrhighbit", PerSlot(settings::DHGRColorOption, [](auto& c) { return IntCell(c); })},
      {"video/init.video.scanline", FloatCell(settings::ScanLineIntensity)},
      {"video/init.video.scanlinedisable", FlagCell(settings::ScanLinesDisabled)},
      {"video/current.fullscreen", Window(WindowSettings::kWindowed, true)},
      {"video/current.rendermode", RenderMode()},
      {"video/current.mousemovecamera.enabled", Window(WindowSettings::kMouseMoveCamera)},
      {"video/current.mousemovecamera.alternate", Window(WindowSettings::kMouseMoveCameraAlternate)},
      {"audio/init.master.mute", Window(WindowSettings::kMuted)},
      {"audio/init.master.volume", FloatCell(settings::MasterVolume)},
      {"audio/init.speaker.volume", PerSlot(settings::SpeakerVolume, [](auto& c) { return FloatCell(c); })},
      {"audio/init.mockingboard.psg0balance", FloatCell(settings::PSG0Balance)},
      {"audio/init.mockingboard.psg1balance", FloatCell(settings::PSG1Balance)},
      {"hardware/init.serial.mode", PerSlot(settings::SerialMode, [](auto& c) { return IntCell(c); })},
      {"hardware/init.printer.timeout", IntCell(settings::PrinterTimeout)},
      {"hardware/init.liverecording",
       {Kind::Int, [](const Target&) { return ShowFlag(settings::AutoLiveRecording.load()); },
        [](const Target&, const std::string& v) {
          settings::SetAutoLiveRecording(Flag(v));
          return true;
        }}},
      {"hardware/init.disablefractionalrewind", FlagCell(settings::DisableFractionalRewind)},
      {"hardware/init.apple2.disk.nowarp", PerSlot(settings::DisableDiskSpeedUp, [](auto& c) { return FlagCell(c); })},
      {"hardware/init.apple2.disk.nodskwoz", FlagCell(settings::NoDSKWOZ)},
      {"hardware/current.cpu.warp",
       {Kind::Float,
        [](const Target& t) -> std::optional<std::string> {
          // The shared pointer keeps the core alive through the read, even if the slot is rebuilt
          // on another thread in between.
          const std::shared_ptr<mos6502::Core6502> c = CPU(t);
          if (c == nullptr) return std::nullopt;
          return ShowFloat(c->Warp);
        },
        [](const Target& t, const std::string& v) {
          const std::shared_ptr<mos6502::Core6502> c = CPU(t);
          if (c == nullptr) return false;
          // The core counts its cycles a second in whole numbers from the
          // speed: a speed is positive and at most a thousand times the
          // machine's own (1e30, inf or text that reads as 0 is refused).
          const double warp = Float(v);
          // Written as a negated range so that NaN is refused too. Each comparison with NaN is
          // false, so testing for warp <= 0 or warp > 1000 instead would let it through.
          if (!(warp > 0 && warp <= 1000)) return false;
          c->SetWarpUser(warp);
          return true;
        }}},
      // The model reads back and persists as text (as a number "65C02"
      // would be 65). "6502" and "65C02" change the running core's chip at
      // its next instruction; any other text changes nothing.
      {"hardware/current.cpu.model",
       {Kind::None,
        [](const Target& t) -> std::optional<std::string> {
          const std::shared_ptr<mos6502::Core6502> c = CPU(t);
          if (c == nullptr) return std::nullopt;
          return c->Model();
        },
        [](const Target& t, const std::string& v) {
          const std::shared_ptr<mos6502::Core6502> c = CPU(t);
          if (c == nullptr) return false;
          if (v == "6502" || v == "65C02") c->RequestModel(v == "65C02");
          // Also returned for a text that changed nothing: true says that the slot has a core to
          // act on, not that its chip was switched.
          return true;
        }}},
      {"system/current.suppressmenu", Window(WindowSettings::kSuppressMenu)},
      {"system/current.freezedir",
       {Kind::None,
        [](const Target& t) -> std::optional<std::string> {
          // The folder depends on the slot alone, so this reads without a memory map, machine or
          // window. The null setter below is what makes the path read only, as SetConfig tests for
          // it before calling.
          return files::GetDiskSaveDirectory(files::Files(), t.slot);
        },
        nullptr}},
  };
  return *table;
}

// The section and key of a path, or none without a "/".
std::optional<std::pair<std::string, std::string>> Split(const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string key = path.substr(slash + 1);
  // Anything after a second "/" is dropped, so "video/init.aspect/x" names the same setting as
  // "video/init.aspect". Without a second one, find gives npos and substr keeps the whole key.
  key = key.substr(0, key.find('/'));
  return std::make_pair(path.substr(0, slash), key);
}

// Null means the path has no "/" or is not in the table. The lookup uses the section and key from
// Split, not the raw path.
const Entry* Find(const std::string& path) {
  const auto parts = Split(path);
  if (!parts) return nullptr;
  const auto it = Table().find(utils::ToLower(parts->first + "/" + parts->second));
  return it != Table().end() ? &it->second : nullptr;
}

// Slots run from 0 to 9. Both public calls test this before they index a per-slot array or run an
// entry.
bool Valid(const Target& t) { return t.slot >= 0 && t.slot < 10; }

}  // namespace

Error DefaultSettings::Finalize() {
  fmt::Printf("Was settings changed? %v\n", Changed);
  if (!Changed) return {};
  // On failure Changed stays true, so a second Finalize on the same object tries the save again.
  if (Error e = files::SavePresentationStateToFolder(files::Files(), P, Path)) return e;
  Changed = false;
  return {};
}

DefaultSettings NewDefaultSettings() {
  DefaultSettings d;
  // The whole state is loaded, not just one key, so that saving after a single write keeps the
  // other settings. Changed starts false, and a Finalize without a write saves nothing.
  d.P = files::LoadDefaultState(files::Files());
  d.Path = kDefaultFolder;
  return d;
}

Value GetConfig(const Target& t, const std::string& path) {
  // An empty Value has known false. A bad slot, an unknown path and a missing owner all give this
  // same answer.
  if (!Valid(t)) return {};
  const auto parts = Split(path);
  if (!parts) return {};
  // Compared as written, before any lowering: "Override/x" goes on to the table and is unknown.
  // The key keeps its letter case as well, since the override map is searched with it unchanged.
  if (parts->first == "override") {
    const auto overrides = settings::SlotOverrides[static_cast<std::size_t>(t.slot)].Get();
    bool on = false;
    // A slot may have no override map at all; each option then reads "0".
    if (overrides) {
      const auto it = overrides->find(parts->second);
      if (it != overrides->end()) {
        // The pointer form of any_cast gives null for another type instead of throwing, so an
        // option holding the string "yes" reads "0".
        if (const bool* b = std::any_cast<bool>(&it->second)) on = *b;
      }
    }
    // An option that is absent still comes back as known.
    return {ShowFlag(on), true};
  }
  const Entry* e = Find(path);
  if (e == nullptr) return {};
  auto v = e->get(t);
  if (!v) return {};
  return {*v, true};
}

Result<bool> SetConfig(const Target& t, const std::string& path, const std::string& value, bool persist,
                       DefaultSettings (*open)()) {
  // False stands for a path or value that was not accepted; an error comes only from a failed
  // save.
  if (!Valid(t)) return false;
  const Entry* e = Find(path);
  if (e == nullptr || !e->set) return false;
  // The running program changes here, before anything is saved. A refused value, such as a warp of
  // "0", never reaches the default settings, while a failed save leaves the new value in force.
  if (!e->set(t, value)) return false;
  if (!persist) return true;
  // The presentation files are named and read in lower case: a section or
  // key kept in the letter case of the request would be overwritten by the
  // section of that name on saving, or never read back.
  const auto [asWritten, keyAsWritten] = *Split(path);
  const std::string section = utils::ToLower(asWritten), key = utils::ToLower(keyAsWritten);
  // The defaults are opened anew for each persisted change, so the write lands on what is stored
  // now. The caller can pass another source through open.
  DefaultSettings d = open();
  // The request's text is parsed again rather than read back from the setting, so a float is not
  // cut to two decimals on its way to the file.
  switch (e->kind) {
    case Kind::Int:
      d.P.WriteInt(section, key, Int(value));
      break;
    case Kind::Float:
      d.P.WriteFloat(section, key, Float(value));
      break;
    case Kind::None:
      d.P.WriteString(section, key, value);
      break;
  }
  // The writes above go straight to P, which does not touch Changed. Without this line Finalize
  // would return without saving.
  d.Changed = true;
  if (Error err = d.Finalize()) return err;
  return true;
}

}  // namespace ambrel::apisettings
