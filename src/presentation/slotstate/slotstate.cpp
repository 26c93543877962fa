/*
 * Carries a presentation state over to a running slot, and captures a slot's present settings as a
 * new state. Apply fills in the sender, timer and interpreter lookup that the caller left out,
 * bundles them with the state in a Run, and passes that through the Apply steps in a fixed order.
 * Values go out in three ways: straight into slot memory or the settings, as named tasks through
 * the sender, or as delayed work on the timer. Keys that cannot be used are skipped, so one bad
 * key does not fail the whole state. NewPresentationState goes the other way and reads memory and
 * settings into keys under "init".
 */
#include "presentation/slotstate/slotstate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "core/hardware/cpu/mos6502/pending_locks.h"
#include "core/hires/shr.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/producable.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/tasks.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/memory/video_view.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/layerspecmm.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "fmt/console.h"
#include "runestring/runestring.h"

namespace ambrel::slotstate {

namespace {

using interpreter::MouseModeValue;
using settings::Relaxed;

// One application: the state, the key prefix, the slot and how tasks go.
struct Run {
  // These references are borrowed from the arguments of Apply, so a Run must not outlive that
  // call. Work that happens later has to take copies, as Defer does.
  Presentation& p;
  const std::string& prefix;
  const SlotRoles& e;
  TaskSender send;
  Later later;

  // The prefix is the root of the keys and each suffix brings its own dot: "init" and
  // ".video.font" give "init.video.font".
  std::string Key(const char* suffix) const { return prefix + suffix; }
  int Slot() const { return e.As<interfaces::ProcessorHost>().GetMemIndex(); }
  // Dereferences without a test, because Apply returns before it makes a Run when the slot has no
  // memory map.
  memory::MemoryMap& MM() const { return *e.As<interfaces::ProcessorHost>().GetMemoryMap(); }

  // A present key that does not read is logged; an absent one is silent.
  template <class T>
  std::optional<T> Read(const char* section, const char* suffix,
                        Result<T> (Presentation::*reader)(const std::string&, const std::string&)) {
    const std::string key = Key(suffix);
    // The plain text lookup fails when the key has no value. Without it, the error of the typed
    // reader would not tell an absent key from a malformed one.
    if (!p.ReadString(section, key)) return std::nullopt;
    auto v = (p.*reader)(section, key);
    if (!v) {
      fmt::Printf("Presentation: %s: %s (skipped)\n", key, v.error().message());
      return std::nullopt;
    }
    return *v;
  }
  std::optional<std::int64_t> Int(const char* section, const char* suffix) {
    return Read<std::int64_t>(section, suffix, &Presentation::ReadInt);
  }
  std::optional<double> Float(const char* section, const char* suffix) {
    auto v = Read<double>(section, suffix, &Presentation::ReadFloat);
    // Callers clamp what they get here, and std::clamp hands a NaN through unchanged because its
    // comparisons are false. Refusing it at this point keeps it out of the settings and the slot
    // memory.
    if (v && !std::isfinite(*v)) {
      fmt::Printf("Presentation: %s: not a finite number (skipped)\n", Key(suffix));
      return std::nullopt;
    }
    return v;
  }
  std::optional<std::string> String(const char* section, const char* suffix) {
    return Read<std::string>(section, suffix, &Presentation::ReadString);
  }
  // An integer inside lo..hi; anything else is refused with a log line.
  std::optional<std::int64_t> IntIn(const char* section, const char* suffix, std::int64_t lo,
                                    std::int64_t hi) {
    auto v = Int(section, suffix);
    if (v && (*v < lo || *v > hi)) {
      fmt::Printf("Presentation: %s: %d is outside %d..%d (skipped)\n", Key(suffix), *v, lo, hi);
      return std::nullopt;
    }
    return v;
  }
  // Slot 0 still waits for its first state: what it gets becomes the
  // default of new slots.
  bool Slot0Pending() const { return Slot() == 0 && settings::FreshSlot[0].load(); }
  // A switch that a present key sets and an absent one turns off.
  bool Switch(const char* section, const char* suffix) { return Int(section, suffix).value_or(0) != 0; }
  // Runs the work on the slot's interpreter of the time it is due.
  void Defer(std::chrono::milliseconds delay, const std::string& what,
             std::function<void(interfaces::ProcessorHost&)> work) {
    // The slot number is fixed now, but the interpreter is looked up when the timer fires, since
    // the slot may have another one, or none, by then. The callback captures copies and not the
    // Run, which is gone once Apply has returned.
    const int slot = Slot();
    later.timer->After(delay, [slot, what, find = later.interpreter, work = std::move(work)] {
      const interfaces::SlotRoles held = find(slot);
      interfaces::ProcessorHost* now = held.Get<interfaces::ProcessorHost>();
      if (now == nullptr) {
        fmt::Printf("Presentation: slot %d has no machine for the delayed %s\n", slot, what);
        return;
      }
      work(*now);
    });
  }
  // True when the task went through (its refusal is logged).
  bool Task(const std::string& action, std::vector<std::any> args) {
    // An empty Error counts as success. ApplyInput and ApplyHardware stop at the first false,
    // while the font, overlay and backdrop steps carry on.
    auto [v, err] = send(action, args);
    (void)v;
    if (err) fmt::Printf("Presentation: %s: %s\n", action, err.message());
    return !err;
  }
};

// One palette key serves two layers. ApplyPalettes gives the file's colours to both, and
// NewPresentationState saves those of the first one.
constexpr std::pair<const char*, std::array<const char*, 2>> kPalettes[] = {
    {".video.hgrpalette", {"HGR1", "HGR2"}},   {".video.dhgrpalette", {"DHR1", "DHR2"}},
    {".video.xgrpalette", {"XGR1", "XGR2"}},   {".video.lorespalette", {"LOGR", "LGR2"}},
    {".video.dlorespalette", {"DLGR", "DLG2"}}, {".video.textpalette", {"TEXT", "TXT2"}},
};

void ApplyPalettes(Run& r) {
  for (const auto& [suffix, layers] : kPalettes) {
    // The text layers are looked up among the HUD layers and the other ids among the graphics
    // layers, so the text palette needs its own branch.
    const bool text = std::string_view(suffix) == ".video.textpalette";
    for (const char* id : layers) {
      auto& display = r.e.As<interfaces::SlotDisplay>();
      types::LayerSpecMapped* l = text ? display.GetHUDLayerByID(id) : display.GetGFXLayerByID(id);
      if (l == nullptr) continue;
      // Starts from the layer's own palette, because ReadVideoPalette reads over what it is given:
      // colours missing from the file keep their present value. The layer gets the result after a
      // successful read.
      types::VideoPalette pal = l->GetPalette();
      const std::string key = r.Key(suffix);
      if (!r.p.ReadString("palette", key + ".size")) continue;
      if (auto err = r.p.ReadVideoPalette("palette", key, pal); err) {
        fmt::Printf("Presentation: %s: %s (skipped)\n", key, err.message());
        continue;
      }
      l->SetPalette(pal);
    }
  }
  // The super hi-res colours go into the process's 12-bit table, which
  // has 16 entries: further colours are left out.
  const std::string key = r.Key(".video.superhirespalette");
  // A state without this palette ends here in silence, and the table stays as it is.
  if (!r.p.ReadString("palette", key + ".size")) return;
  types::VideoPalette pal;
  if (auto err = r.p.ReadVideoPalette("palette", key, pal); err) {
    fmt::Printf("Presentation: %s: %s (skipped)\n", key, err.message());
    return;
  }
  if (pal.Size() > 16) fmt::Printf("Presentation: %s: %d colours, the first 16 are used\n", key, pal.Size());
  // Starts from the present table, so that a palette of fewer than 16 colours leaves the remaining
  // entries alone.
  hires::SHRPalette table = hires::DefaultSHRPalette().Get();
  for (std::size_t i = 0; i < table.size() && i < pal.Items.size(); ++i) {
    const types::VideoColor& c = pal.Items[i];
    // Keeps the upper four bits of each part: red 255, green 128 and blue 79 become 0xF00 + 0x80 +
    // 0x4 = 0xF84. Green needs no shift, as its upper bits already stand in the middle place.
    table[i] = static_cast<hires::SHRColor>((c.Red / 16) * 256 + (c.Green & 0xF0) + c.Blue / 16);
  }
  hires::DefaultSHRPalette().Set(table);
}

// A 12-bit colour as the palette files write it (each nibble n as n*16+15).
types::VideoColor SHRFileColor(hires::SHRColor c, bool first) {
  // Setting the low four bits does not hurt the way back: 0xF84 is written as 255, 143, 79, and
  // ApplyPalettes packs these into 0xF84 again.
  const auto part = [c](int shift) { return static_cast<std::uint8_t>(((c >> shift) & 0xF) * 16 + 15); };
  // The first colour gets alpha 0 and the others 255; the last two numbers are the offset and the
  // depth that a colour in the file must have to be readable.
  return types::VideoColor{part(8), part(4), part(0), static_cast<std::uint8_t>(first ? 0 : 255), 0, 20};
}

// The render-mode registers hold one of the six video modes.
constexpr std::int64_t kLastVideoMode = 5;

// Needs a valid slot number, since it indexes the per-slot settings with it; Apply has checked
// that. Keys read with Switch are turned off when absent, while the other keys leave their setting
// alone.
void ApplyVideo(Run& r) {
  memory::MemoryMap& mm = r.MM();
  const int s = r.Slot();
  // Read without the logging helper, so a malformed position is passed over in silence. The first
  // two numbers are used; the third must still read, or ReadVec3 fails.
  if (auto v = r.p.ReadVec3("video", r.Key(".video.layerpos"))) {
    if (interfaces::Producable* host = r.e.As<interfaces::SlotWiring>().GetProducer()) {
      host->SetMasterLayerPos(s, (*v)[0], (*v)[1]);
    } else {
      r.e.As<interfaces::SlotDisplay>().PositionAllLayers((*v)[0], (*v)[1], 0);
    }
  }
  // Taken before the keys are read and true during the first state of slot 0, because Apply clears
  // the fresh mark after its last step.
  const bool defaults = r.Slot0Pending();
  // A render mode goes into its register; the frame loop's last applied
  // mode is made stale so that it applies the new one on its next frame.
  const auto mode = [&](const char* suffix, void (memory::VideoView::*set)(int, memory::Word),
                        Relaxed<int>* last, Relaxed<int>* fallback) {
    auto v = r.IntIn("video", suffix, 0, kLastVideoMode);
    if (!v) return;
    (memory::VideoView(mm).*set)(s, static_cast<memory::Word>(*v));
    // Flipping the lowest bit always gives a different number: mode 4 is remembered as 5, and mode
    // 5 as 4. Storing the mode itself would make the register look already applied.
    if (last != nullptr) *last = static_cast<int>(*v ^ 1);
    if (fallback != nullptr && defaults) *fallback = static_cast<int>(*v);
  };
  // A monitor named on the command line keeps its tint and render modes.
  const bool monitor = settings::MonitorFlag.load();
  // The test for the monitor stands outside the helper because it covers the HGR and DHGR modes
  // but not the SHR, ZX and GR ones.
  if (!monitor)
    mode(".video.hgrmode", &memory::VideoView::IntSetHGRRender, &settings::LastHGRRenderMode[s],
         &settings::DefaultHGRRender);
  // Both switches are off unless the file turns them on; the hi-res
  // layers are rebuilt either way.
  settings::HGRNTSC[s] = r.Switch("video", ".video.hgrntsc");
  settings::HGRVertBlend[s] = r.Switch("video", ".video.vertblend");
  // Comes after both switches are stored, so that a rebuild started by this mark finds the new
  // values.
  r.e.As<interfaces::SlotDisplay>().MarkLayersDirty({"HGR1", "HGR2"});
  // An absent key turns this off as well, and for the first state of slot 0 the result is copied
  // to the process-wide setting below.
  settings::UnifiedRender[s] = r.Switch("video", ".unified");
  if (defaults) settings::CycleAccurateVideo = settings::UnifiedRender[s].load();
  mode(".video.shrmode", &memory::VideoView::IntSetSHRRender, nullptr, nullptr);
  mode(".video.zxmode", &memory::VideoView::IntSetSpectrumRender, nullptr, nullptr);
  mode(".video.grmode", &memory::VideoView::IntSetGRRender, nullptr, &settings::DefaultGRRender);
  if (!monitor)
    mode(".video.dhgrmode", &memory::VideoView::IntSetDHGRRender, &settings::LastDHGRRenderMode[s],
         nullptr);
  if (auto v = r.IntIn("video", ".video.dhgrhighbit", 0, 2)) settings::DHGRColorOption[s] = static_cast<int>(*v);
  if (auto v = r.IntIn("video", ".video.voxeldepth", 0, 8)) {
    memory::VideoView(mm).IntSetVoxelDepth(s, static_cast<memory::Word>(*v));
    // The same stale mark as for the render modes: depth 8 is remembered as 9 and depth 0 as 1.
    settings::LastVoxelDepth[s] = static_cast<int>(*v ^ 1);
  }
  // The key is read before the monitor flag is tested, so a bad tint is logged even when the
  // command line has already chosen the monitor.
  if (auto v = r.IntIn("video", ".video.tintmode", 0, 3); v && !monitor) {
    memory::DisplayView(mm).IntSetVideoTint(s, static_cast<memory::Word>(*v));
    if (defaults) settings::DefaultVideoTint = static_cast<std::uint64_t>(*v);
  }
  if (auto v = r.Float("video", ".video.light.ambient"))
    memory::DisplayView(mm).IntSetAmbientLevel(s, std::clamp(*v, 0.0, 1.0));
  if (auto v = r.Float("video", ".video.light.diffuse"))
    memory::DisplayView(mm).IntSetDiffuseLevel(s, std::clamp(*v, 0.0, 1.0));
  if (auto v = r.Float("video", ".video.scanline")) settings::ScanLineIntensity = std::clamp(*v, 0.0, 1.0);
  if (auto v = r.Int("video", ".video.scanlinedisable")) settings::ScanLinesDisabled = *v != 0;
  // Only the first state's window key counts, and never against the
  // command line's fullscreen flag.
  if (auto v = r.Int("video", ".video.fullscreen"); v && !settings::WindowKeyApplied) {
    // Marked as used even when the fullscreen flag wins, so the window key of a later state cannot
    // take effect either.
    settings::WindowKeyApplied = true;
    if (!settings::FullscreenFlag) settings::Windowed = *v == 0;
  }
  // Looks for the colour's first number beforehand, so that a state without a background colour
  // stays silent and one with a broken colour is logged.
  if (r.p.ReadString("video", r.Key(".bgcolor.rgba"))) {
    if (auto c = r.p.ReadVideoColor("video", r.Key(".bgcolor"))) {
      memory::DisplayView(mm).SetBGColor(s, c->Red, c->Green, c->Blue, c->Alpha);
    } else {
      fmt::Printf("Presentation: %s: %s (skipped)\n", r.Key(".bgcolor"), c.error().message());
    }
  }
  if (auto v = r.Int("video", ".video.font")) {
    // The key is an index into the slot's font list, not a name, so it is checked against this
    // list: with three fonts, 0 to 2 are accepted. An empty list refuses any index.
    const auto fonts = settings::SlotFonts[s].Get();
    if (*v < 0 || *v >= static_cast<std::int64_t>(fonts.size())) {
      fmt::Printf("Presentation: %s: no font %d in the slot's list of %d (skipped)\n",
                  r.Key(".video.font"), *v, fonts.size());
    } else {
      // A font that does not load leaves the slot's font as it is.
      r.Task("vm.hud.loadfont", {fonts[static_cast<std::size_t>(*v)]});
    }
  }
  if (auto v = r.Int("video", ".highcontrast")) settings::HighContrast = *v != 0;
  if (auto v = r.Int("video", ".menuhover")) settings::MenuHover = *v != 0;
}

// Writes the camera keys to controller 0, with word offsets that have to match those
// NewPresentationState reads: vectors at 0, 3 and 6, single floats at 10, 12, 13, 68 and 69, and
// the aspect at 11.
void ApplyCamera(Run& r) {
  types::OrbitCameraData cam = types::NewOrbitController(types::NewSlotWords(r.MM(), r.Slot()), 0);
  // The reset must come before the keys, or it would wipe them. It also means that a key missing
  // from the file does not keep what an earlier state had set.
  cam.ResetALL();
  for (auto [suffix, word] : {std::pair{".camera.position", 0}, {".camera.lookat", 3}, {".camera.angle", 6}}) {
    if (auto v = r.p.ReadVec3("camera", r.Key(suffix))) cam.memPackVector3(word, *v);
  }
  if (auto v = r.Float("camera", ".camera.zoom")) cam.SetZoom(*v);
  for (auto [suffix, word] : {std::pair{".camera.fov", 10}, {".camera.near", 12}, {".camera.far", 13},
                              {".camera.panx", 68}, {".camera.pany", 69}}) {
    if (auto v = r.Float("camera", suffix)) cam.memPackFloat(word, *v);
  }
  // The aspect is kept in the video section, although it ends up in the camera's words.
  if (auto v = r.Float("video", ".aspect")) {
    // Zero or a negative number stands for the standard aspect of 1.46. The result goes to the
    // nine controllers -1 to 7, not just to the one set above.
    const double aspect = *v <= 0 ? 1.46 : *v;
    for (int n = -1; n <= 7; ++n) {
      types::NewOrbitController(types::NewSlotWords(r.MM(), r.Slot()), n).memPackFloat(11, aspect);
    }
  }
}

void ApplyInput(Run& r) {
  const int s = r.Slot();
  if (auto text = r.String("input", ".keyboard.paste")) {
    // A delay that is missing, malformed or longer than an hour counts as 0. The paste still goes
    // through the timer then, so it does not happen inside this call.
    const auto delay = r.IntIn("input", ".keyboard.delayms", 0, 3600000).value_or(0);
    // The text is copied into the callback with a carriage return added, because the state may be
    // gone when the delay is over.
    r.Defer(std::chrono::milliseconds(delay), "paste", [keys = *text + "\r"](interfaces::ProcessorHost& now) {
      // Once, when the delay is over: the slot's keys by cross-cast.
      if (auto* input = interfaces::RoleOf<interfaces::TextInput>(now)) input->SetPasteBuffer(runestring::Cast(keys));
    });
  }
  if (auto v = r.IntIn("input", ".mouse", settings::MM_MOUSE_JOYSTICK, settings::MM_MOUSE_OFF)) {
    // A refused task leaves out the remaining input keys, but the paste scheduled above still
    // takes place. The cast matters: std::any keeps the exact type, and MouseModeValue is not the
    // same as the integer read.
    if (!r.Task("vm.input.setmousemode", {static_cast<MouseModeValue>(*v)})) return;
  }
  for (auto [suffix, action] : {std::pair{".joystick.axis0", "vm.input.setjoystickaxis0"},
                                {".joystick.axis1", "vm.input.setjoystickaxis1"}}) {
    if (auto v = r.IntIn("input", suffix, 0, 3)) {
      if (!r.Task(action, {*v})) return;
    }
  }
  if (auto v = r.Int("input", ".uppercase")) {
    if (!r.Task("vm.input.setuppercaseonly", {*v != 0})) return;
  }
  // The reverse switches go directly into the slot's settings, so no machine has to accept them;
  // an absent key leaves them unchanged.
  if (auto v = r.Int("input", ".joystick.reversex")) settings::InvertPaddle0[s] = *v != 0;
  if (auto v = r.Int("input", ".joystick.reversey")) settings::InvertPaddle1[s] = *v != 0;
  // A speed of zero or below would type nothing: it is refused.
  if (auto v = r.IntIn("input", ".paste.cps", 1, 100000)) interpreter::PasteSpeed = static_cast<int>(*v);
  if (auto v = r.Int("input", ".paste.warp")) interpreter::PasteWarp = *v != 0;
}

// The speaker volume and the recording switch belong to the slot, while the two balances are
// shared by all slots, so the last state applied decides them. Out-of-range levels are pulled to
// the nearest end: a volume of 1.5 becomes 1.
void ApplyAudio(Run& r) {
  if (auto v = r.Float("audio", ".speaker.volume")) settings::SpeakerVolume[r.Slot()] = std::clamp(*v, 0.0, 1.0);
  if (auto v = r.Float("audio", ".mockingboard.psg0balance")) settings::PSG0Balance = std::clamp(*v, -1.0, 1.0);
  if (auto v = r.Float("audio", ".mockingboard.psg1balance")) settings::PSG1Balance = std::clamp(*v, -1.0, 1.0);
  if (auto v = r.Int("audio", ".recording.noaudio")) interpreter::RecordWithoutAudio[r.Slot()] = *v != 0;
}

void ApplyHardware(Run& r) {
  // The speed is set once the machine has started; 0 leaves it alone.
  if (auto v = r.Float("hardware", ".cpu.speed"); v && *v != 0) {
    // The limits are tested here and not by clamping, so that -1 or 2000 is dropped with a log
    // line and the speed stays as it was.
    if (*v < 0 || *v > 1000) {
      fmt::Printf("Presentation: %s: %g is outside 0..1000 (skipped)\n", r.Key(".cpu.speed"), *v);
    } else {
      // Calls the machine found when the delay is over and not the sender of this call, which ends
      // with the Run. The speed is copied for the same reason.
      r.Defer(kCPUSpeedDelay, "CPU speed", [speed = *v](interfaces::ProcessorHost& now) {
        interfaces::VM* vm = now.VM();
        if (vm == nullptr) return;
        if (auto [reply, err] = vm->ExecuteRequest("vm.hardware.setcpuwarp", {speed}); err) {
          (void)reply;
          fmt::Printf("Presentation: vm.hardware.setcpuwarp: %s\n", err.message());
        }
      });
    }
  }
  // An absent or malformed key counts as success, so that it does not stop the chain below; false
  // means that the task itself was refused.
  const auto boolTask = [&r](const char* suffix, const char* action) {
    auto v = r.Int("hardware", suffix);
    return !v || r.Task(action, {*v != 0});
  };
  const auto intTask = [&r](const char* suffix, const char* action, std::int64_t lo, std::int64_t hi) {
    auto v = r.IntIn("hardware", suffix, lo, hi);
    return !v || r.Task(action, {*v});
  };
  // The && chain sends the tasks in this order and stops at the first refusal. If the serial mode
  // is refused, for instance, the switches after it are not sent and the memory locks are not
  // touched.
  const bool ok = boolTask(".apple2.disk.nowarp", "vm.hardware.setdisablewarp") &&
                  intTask(".serial.mode", "vm.hardware.setserialmode", 0, 4) &&
                  intTask(".serial.dipsw1", "vm.hardware.setserialdipsw1", 0, 255) &&
                  intTask(".serial.dipsw2", "vm.hardware.setserialdipsw2", 0, 255) &&
                  boolTask(".apple2.disk.nodskwoz", "vm.hardware.setpreservedsk") &&
                  boolTask(".liverecording", "vm.hardware.setliverecording") &&
                  boolTask(".disablefractionalrewind", "vm.hardware.setdisablefractionalrewind") &&
                  intTask(".printer.timeout", "vm.hardware.setpdftimeoutsec", 0, 86400);
  if (!ok) return;
  // The locks replace the slot's table; an address outside the CPU's
  // space or a value outside a byte is refused.
  mos6502::PendingMemoryLocks::Table locks;
  // Locks are numbered without gaps from lock0. The first address that is missing, unreadable or 0
  // ends the list, so with lock0, lock1 and lock3 the last is not seen, and address 0 cannot be
  // locked.
  for (int n = 0;; ++n) {
    const std::string lock = r.Key(".memory.locks.lock") + std::to_string(n);
    auto address = r.p.ReadInt("hardware", lock + ".address");
    if (!address || *address == 0) break;
    auto value = r.p.ReadInt("hardware", lock + ".value");
    // A lock with an address but no readable value is passed over, and the search goes on with the
    // next number.
    if (!value) continue;
    if (*address < 0 || *address > 0xFFFF || *value < 0 || *value > 0xFF) {
      fmt::Printf("Presentation: %s: address %d or value %d out of range (skipped)\n", lock, *address, *value);
      continue;
    }
    // When two locks name the same address, the one with the higher number wins.
    locks[*address] = static_cast<std::uint64_t>(*value);
  }
  // Runs even when no lock was found, so a state without locks replaces the table by an empty one.
  mos6502::PendingMemoryLocks::Set(r.Slot(), std::move(locks));
}

// A relative path is taken from the slot's working directory.
std::string AbsolutePath(interfaces::SlotWiring& e, const std::string& path) {
  const std::string wd = e.GetWorkDir();
  // An empty path stays empty instead of turning into the working directory, because the callers
  // pass "" for an absent source. Otherwise a working directory of "disks/games/" and "art.png"
  // give "/disks/games/art.png".
  if (path.empty() || path[0] == '/' || wd.empty()) return path;
  std::string trimmed = wd;
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.erase(trimmed.begin());
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  return "/" + trimmed + "/" + path;
}

void ApplyOverlayAndBackdrop(Run& r) {
  interfaces::SlotWiring& wiring = r.e.As<interfaces::SlotWiring>();
  const std::string overlay = AbsolutePath(wiring, r.String("video", ".overlay.source").value_or(""));
  // Sent for an absent source too, with an empty path. A refusal is noted in the slot's log and
  // does not hold up the backdrop.
  if (!r.Task("vm.gfx.setoverlay", {overlay})) {
    r.e.As<interfaces::ExecutionControl>().Log("presentation", "Failed to set overlay from presentation state");
  }
  const std::string backdrop = AbsolutePath(wiring, r.String("video", ".backdrop.source").value_or(""));
  // The fallbacks here, opacity 1, zoom 16, zrat 0 and no camera tracking, equal the values
  // NewPresentationState writes; change them together.
  const float opacity = static_cast<float>(std::clamp(r.Float("video", ".backdrop.opacity").value_or(1), 0.0, 1.0));
  const float zoom = static_cast<float>(r.Float("video", ".backdrop.zoom").value_or(16));
  const float zrat = static_cast<float>(r.Float("video", ".backdrop.zrat").value_or(0));
  const bool camtrack = r.Int("video", ".backdrop.camtrack").value_or(0) != 0;
  // std::any gives a value back only as the exact type stored, so the types are part of the
  // request: a string, a 64-bit integer, three floats and a bool.
  if (!r.Task("vm.gfx.setbackdrop", {backdrop, std::int64_t{7}, opacity, zoom, zrat, camtrack})) {
    r.e.As<interfaces::ExecutionControl>().Log("presentation", "Failed to set backdrop from presentation state");
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Written after the backdrop request, and whether or not that was accepted; an absent or
  // malformed position leaves the registers alone.
  if (auto v = r.p.ReadVec3("video", r.Key(".backdrop.position"))) {
    memory::DisplayView(r.MM()).IntSetBackdropPos(r.Slot(), (*v)[0], (*v)[1], (*v)[2]);
  }
}

}  // namespace

// Blocks the caller for the pauses between the steps: at least 15 ms, and 20 ms when the backdrop
// is accepted. Skipped keys and refused tasks are not reported in the result, which is an empty
// Error in either case.
Error Apply(Presentation& p, const std::string& prefix, const SlotRoles& e, TaskSender send, Later later) {
  interfaces::ProcessorHost& host = e.As<interfaces::ProcessorHost>();
  // Protects the later steps, which use the map without a test and index the per-slot settings
  // with this number. Such a slot gets nothing applied, and that is not an error.
  if (host.GetMemoryMap() == nullptr || host.GetMemIndex() < 0 || host.GetMemIndex() >= settings::kSlots) return {};
  if (!send) {
    // Holds the host by reference, which is enough because the sender is used during this call and
    // is not handed to delayed work.
    send = [&e = host](const std::string& action, const std::vector<std::any>& args) -> std::pair<std::any, Error> {
      interfaces::VM* vm = e.VM();
      if (vm == nullptr) return {std::any(), Error("the slot has no machine")};
      return vm->ExecuteRequest(action, args);
    };
  }
  if (later.timer == nullptr) later.timer = &ProcessTimer();
  if (!later.interpreter) {
    // The slot host outlives every state; without one there is no slot to
    // reach later.
    later.interpreter = [slots = e.As<interfaces::SlotWiring>().GetProducer()](int slot) -> interfaces::SlotRoles {
      // Without a producer the lookup gives null, and Defer then logs that the slot has no
      // machine.
      return slots != nullptr ? slots->GetInterpreter(slot) : nullptr;
    };
  }
  Run r{p, prefix, e, std::move(send), std::move(later)};
  ApplyPalettes(r);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ApplyVideo(r);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ApplyCamera(r);
  ApplyInput(r);
  ApplyAudio(r);
  ApplyHardware(r);
  ApplyOverlayAndBackdrop(r);
  // Has to stay behind the steps: ApplyVideo reads this mark to decide whether slot 0 sets the
  // defaults of new slots.
  settings::FreshSlot[static_cast<std::size_t>(r.Slot())] = false;
  return {};
}

// Writes the keys in the form the Apply steps read, so names, sections and word offsets must be
// changed on both sides. Slot memory and settings are only read here.
Presentation NewPresentationState(const SlotRoles& e, const std::string& folder) {
  Presentation p(folder);
  memory::MemoryMap* mm = e.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int s = e.As<interfaces::ProcessorHost>().GetMemIndex();
  // Without a memory map or a valid slot the result has its folder but no sections.
  if (mm == nullptr || s < 0 || s >= settings::kSlots) return p;
  const auto word = [&](int offset) { return static_cast<std::int64_t>(mm->ReadGlobal(s, offset)); };
  p.WriteInt("video", "init.video.grmode", word(memory::OGRRender));
  p.WriteInt("video", "init.video.hgrmode", word(memory::OHGRRender));
  p.WriteInt("video", "init.video.dhgrmode", word(memory::ODHGRRender));
  p.WriteInt("video", "init.video.tintmode", word(memory::OVideoTint));
  p.WriteInt("video", "init.video.voxeldepth", word(memory::OVoxelDepth));
  p.WriteInt("video", "init.video.dhgrenhanced", settings::DHGRColorOption[s].load());
  p.WriteFloat("video", "init.video.light.ambient", memory::DisplayView(*mm).IntGetAmbientLevel(s));
  p.WriteFloat("video", "init.video.light.diffuse", memory::DisplayView(*mm).IntGetDiffuseLevel(s));
  std::array<double, 3> layerPos{};
  if (interfaces::Producable* host = e.As<interfaces::SlotWiring>().GetProducer()) {
    const auto pos = host->GetMasterLayerPos(s);
    // The size test covers a shorter position, and the third number stays 0, as ReadVec3 needs
    // three numbers to succeed.
    for (std::size_t i = 0; i < 2 && i < pos.size(); ++i) layerPos[i] = pos[i];
  }
  p.WriteVec3("video", "init.video.layerpos", layerPos);
  p.WriteFloat("video", "init.video.scanline", settings::ScanLineIntensity.load());
  p.WriteInt("video", "init.video.scanlinedisable", settings::ScanLinesDisabled.load() ? 1 : 0);
  // The setting says windowed and the key says fullscreen, so the value is turned round, as
  // ApplyVideo does when it reads it.
  p.WriteInt("video", "init.video.fullscreen", settings::Windowed.load() ? 0 : 1);
  const auto bg = memory::DisplayView(*mm).GetBGColor(s);
  types::VideoColor c;
  c.Red = static_cast<std::uint8_t>(bg[0]);
  c.Green = static_cast<std::uint8_t>(bg[1]);
  c.Blue = static_cast<std::uint8_t>(bg[2]);
  c.Alpha = static_cast<std::uint8_t>(bg[3]);
  // Offset and depth are not taken from the slot, but they are written along with the rest,
  // because ReadVideoColor fails when either is missing.
  p.WriteVideoColor("video", "init.bgcolor", c);
  for (const auto& [suffix, layers] : kPalettes) {
    const bool text = std::string_view(suffix) == ".video.textpalette";
    auto& display = e.As<interfaces::SlotDisplay>();
    types::LayerSpecMapped* l = text ? display.GetHUDLayerByID(layers[0]) : display.GetGFXLayerByID(layers[0]);
    // A layer the slot does not have leaves no palette key, which ApplyPalettes then skips.
    if (l != nullptr) p.WriteVideoPalette("palette", std::string("init") + suffix, l->GetPalette());
  }
  types::VideoPalette shr;
  const hires::SHRPalette table = hires::DefaultSHRPalette().Get();
  for (std::size_t i = 0; i < table.size(); ++i) shr.Items.push_back(SHRFileColor(table[i], i == 0));
  p.WriteVideoPalette("palette", "init.video.superhirespalette", shr);
  // While defaults are being saved, the camera section and the aspect are left out, so the saved
  // file does not fix a view.
  if (!settings::SavingDefaults) {
    // The camera the slot is configuring, as the camera file keeps it.
    std::int64_t n = word(memory::OCameraConfigure);
    // An index outside the controllers -1 to 7 falls back to controller 0.
    if (n < -1 || n > 7) n = 0;
    const types::OrbitCameraData cam =
        types::NewOrbitController(types::NewSlotWords(*mm, s), static_cast<int>(n));
    p.WriteVec3("camera", "init.camera.position", cam.memUnpackVector3(0));
    p.WriteVec3("camera", "init.camera.lookat", cam.memUnpackVector3(3));
    p.WriteVec3("camera", "init.camera.angle", cam.memUnpackVector3(6));
    p.WriteFloat("camera", "init.camera.zoom", cam.Zoom());
    for (auto [key, w] : {std::pair{"init.camera.fov", 10}, {"init.camera.near", 12}, {"init.camera.far", 13},
                          {"init.camera.panx", 68}, {"init.camera.pany", 69}}) {
      p.WriteFloat("camera", key, cam.memUnpackFloat32(w));
    }
    // Goes to the video section, since ApplyCamera looks for the aspect there.
    p.WriteFloat("video", "init.aspect", cam.memUnpackFloat32(11));
  }
  p.WriteFloat("audio", "init.speaker.volume", settings::SpeakerVolume[s].load());
  p.WriteFloat("audio", "init.mockingboard.psg0balance", settings::PSG0Balance.load());
  p.WriteFloat("audio", "init.mockingboard.psg1balance", settings::PSG1Balance.load());
  // The music, backdrop and overlay keys get fixed starting values instead of what the slot shows
  // now; the backdrop position is the exception and is read from memory.
  p.WriteString("audio", "init.music.source", "");
  p.WriteInt("audio", "init.music.leadin", 0);
  p.WriteInt("audio", "init.music.fadein", 0);
  p.WriteString("video", "init.backdrop.source", "");
  p.WriteFloat("video", "init.backdrop.opacity", 1);
  p.WriteFloat("video", "init.backdrop.zoom", 16);
  p.WriteFloat("video", "init.backdrop.zrat", 0);
  p.WriteInt("video", "init.backdrop.camtrack", 0);
  p.WriteVec3("video", "init.backdrop.position", memory::DisplayView(*mm).IntGetBackdropPos(s));
  p.WriteString("video", "init.overlay.source", "");
  p.WriteInt("input", "init.mouse", settings::ActiveMouseMode.load());
  auto map = memory::InputView(*mm).GetPaddleMap(s);
  // The count test keeps operator[] from inserting an entry for a missing axis, which would read
  // as 0. A missing axis maps to its own number, 0 or 1.
  p.WriteInt("input", "init.joystick.axis0", map.count(0) ? map[0] : 0);
  p.WriteInt("input", "init.joystick.axis1", map.count(1) ? map[1] : 1);
  p.WriteInt("input", "init.uppercase", word(memory::OUppercaseOnly) != 0 ? 1 : 0);
  p.WriteInt("hardware", "init.apple2.disk.nowarp", settings::DisableDiskSpeedUp[s].load() ? 1 : 0);
  p.WriteInt("hardware", "init.apple2.disk.nodskwoz", interpreter::PreserveDiskImages.load() ? 1 : 0);
  p.WriteInt("hardware", "init.printer.timeout", settings::PrinterTimeout.load());
  return p;
}

}  // namespace ambrel::slotstate
