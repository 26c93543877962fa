// The dotted task actions a machine carries out on its own loop. Each
// action tests its argument count first, then each argument's type in
// order; the first failure is refused with its text and changes nothing.
#include <algorithm>
#include <cmath>
#include <optional>
#include <functional>
#include <map>
#include <thread>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interpreter/between_steps.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/memory/audio_view.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/memory/video_view.h"
#include "core/types/layerspecmm.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::interpreter {

using Args = std::vector<std::any>;
using Reply = std::pair<std::any, Error>;

namespace {

// The type must match exactly, and a missing argument counts as a mismatch, so this one test
// covers both. std::any(5) holds an int and fails for std::int64_t; std::any("x") holds a const
// char* and fails for std::string.
template <class T>
bool Is(const Args& a, std::size_t i) {
  return i < a.size() && a[i].type() == typeid(T);
}

// Call it after Is has passed for the same T and index: a[i] is not bounds-checked, and any_cast
// throws std::bad_any_cast on another type. The result is a copy, so it outlives the task's
// arguments.
template <class T>
T Get(const Args& a, std::size_t i) {
  return std::any_cast<T>(a[i]);
}

// A refusal carries an empty value and puts its text in the Error.
Reply Refuse(const std::string& text) { return {std::any(), Error(text)}; }
// The value is built as a std::string, because a bare literal would be stored as const char* and a
// receiver testing for std::string would not find it.
Reply Ok() { return {std::string("ok"), Error()}; }

// The number is the count wanted, not the count received: Count(3) gives "expect 3 arguments".
std::string Count(std::size_t n) { return fmt::Sprintf("expect %d arguments", n); }

// Two ints, refused in the words of the memory and paddle actions.
std::optional<Reply> TwoInts(const Args& a) {
  // An empty optional means the arguments passed, so handlers write `if (auto r = TwoInts(a))
  // return *r;`. The count goes first: three ints get the count text, while a double and an int
  // get the text for param 1.
  if (a.size() != 2) return Refuse("expect 2 int arguments");
  if (!Is<std::int64_t>(a, 0)) return Refuse("expect int value param 1");
  if (!Is<std::int64_t>(a, 1)) return Refuse("expect int value param 2");
  return std::nullopt;
}

std::optional<Reply> OneInt(const Args& a) {
  if (a.size() != 1) return Refuse("expect 1 int arguments");
  if (!Is<std::int64_t>(a, 0)) return Refuse("expect int value param 1");
  return std::nullopt;
}

// Tests argument 0 alone, without a count: an empty list is refused with the same text as a wrong
// type, and arguments after the first are ignored. Handlers that need an exact count compare
// a.size() themselves.
template <class T>
std::optional<Reply> One(const Args& a, const std::string& refusal) {
  if (!Is<T>(a, 0)) return Refuse(refusal);
  return std::nullopt;
}

// Applied to the level read back for the reply, not to the one handed to the display view: a
// stored 7.5 is answered as 5.0 and a stored -1 as 0.0.
float ClampLevel(float v) { return std::clamp(v, 0.0f, 5.0f); }

}  // namespace

// The actions, by name; each runs on the machine's loop.
class TaskVocabulary {
 public:
  using Handler = std::function<Reply(VM&, const Args&)>;

  static const std::map<std::string, Handler>& Table() {
    // Built on the first call; C++ runs this initialisation once even if several threads arrive
    // together, and the map is const afterwards, so lookups need no lock. One table serves all
    // machines, which is why a handler gets its VM at call time.
    static const std::map<std::string, Handler> table = Build();
    return table;
  }

 private:
  // Dereferences without a check: VM::HandleTask refuses tasks while the machine has no
  // interpreter, so handlers reached through it may rely on one.
  static Interpreter& I(VM& vm) { return *vm.GetInterpreter(); }
  // May be another interpreter than I. Typed lines, pastes and the text-layer actions go to Root,
  // while the work directory, music and CPU actions go to I, so moving an action from one to the
  // other changes what it acts on.
  static Interpreter& Root(VM& vm) { return vm.Root(); }
  static int Slot(VM& vm) { return vm.Index(); }
  // The machine's index as the unsigned subscript for the per-slot cells; the memory views take
  // the int from Slot.
  static std::size_t S(VM& vm) { return static_cast<std::size_t>(vm.Index()); }

  static void EnableBanks(VM& vm) {
    auto& mmu = vm.Memory().BlockMapper(Slot(vm));
    // Names are trimmed before the lookup, so blanks around an entry do not matter, and a name
    // with no block in this machine's mapper is skipped.
    for (const auto& name : BanksToEnable.Get()) {
      if (auto b = mmu.Get(utils::Trim(name))) {
        b->ReadOk = true;
        b->WriteOk = true;
      }
    }
  }

  // The memory blocks are set up first, then the processor state word and the interpreter, then
  // the CPU's counters and run state. The mapper's Reset comes at the end, once the Active, ReadOk
  // and WriteOk flags have been changed.
  static Reply Start6502(VM& vm) {
    Interpreter& i = I(vm);
    auto& mmu = vm.Memory().BlockMapper(Slot(vm));
    // The firmware owns page 0: the shim's block steps aside, so the I/O
    // chip maps plain RAM there (a block left active but refusing reads
    // and writes would leave the machine without a zero page).
    if (auto b = mmu.Get("apple2iozeropage")) b->Active = false;
    EnableBanks(vm);
    vm.Memory().WriteGlobal(Slot(vm), memory::OProcessorState, 1);
    i.Start6502(0xFA62, 0, 0, 0, 0x80, 0x1FF);
    if (mos6502::Core6502* c = apple2helpers::GetCPU(i)) {
      c->Reset();
      // Both starting points are read after Reset, so they hold the counts as Reset left them and
      // not those from before it.
      c->basecount = c->Ticks();
      c->startcycles = c->GlobalCycles;
      // Warp goes back to 1 here, so FastWarp, which vm.hardware.setcpuwarp turns on from 8
      // upwards, has to go off with it; left on, it would stand for a speed the CPU no longer has.
      settings::FastWarp = false;
      c->Warp = c->UserWarp = 1;
      c->UserWarpMode = false;
      // Stored last, so that the counters and the warp are in place by the time the run state
      // reads kRun.
      c->RunState.store(mos6502::kRun);
    }
    LaunchPending[S(vm)] = ComputeLaunchPending(Slot(vm));
    mmu.Reset(false);
    return Ok();
  }

  // Also called by vm.zxstate.restore, which then loads a saved state into the CPU started here.
  // The banks and the mapper are made ready before the CPU starts.
  static Reply StartZ80(VM& vm) {
    EnableBanks(vm);
    LaunchPending[S(vm)] = ComputeLaunchPending(Slot(vm));
    vm.Memory().BlockMapper(Slot(vm)).Reset(false);
    if (auto* z = apple2helpers::GetZ80CPU(I(vm))) z->Start();
    // A machine with a Spectrum screen shows it in place of the text layer.
    if (apple2helpers::GetActiveLayers(I(vm)).first.count("SCRN"))
      apple2helpers::SetActiveLayers(I(vm), {{"SCRN", true}}, {{"TEXT", false}});
    I(vm).SetState(types::EntityState::kExecZ80);
    fmt::Printf("Starting Z80 CPU...\n");
    return Ok();
  }

  // The word picks which of five per-slot memory words receives the mode, whatever its case: "HGR"
  // becomes "hgr" and writes OHGRRender, leaving the other four alone. An unknown word is refused,
  // spelled as it was sent, before anything is written.
  static Reply SetRenderMode(VM& vm, const Args& a) {
    if (a.size() != 2) return Refuse(Count(2));
    if (!Is<std::string>(a, 0)) return Refuse("expect string param 1");
    if (!Is<VideoModeValue>(a, 1)) return Refuse("expect videomode param 2");
    const std::string kind = Get<std::string>(a, 0);
    static const std::map<std::string, int> words = {{"gr", memory::OGRRender},
                                                     {"hgr", memory::OHGRRender},
                                                     {"dhgr", memory::ODHGRRender},
                                                     {"shr", memory::OSHRRender},
                                                     {"zx", memory::OSpectrumRender}};
    auto it = words.find(utils::ToLower(kind));
    if (it == words.end()) return Refuse("Unknown render mode: " + kind);
    const auto mode = Get<VideoModeValue>(a, 1);
    vm.Memory().WriteGlobal(Slot(vm), it->second, static_cast<memory::Word>(mode));
    return {mode, Error()};
  }

  static Reply SetBackdrop(VM& vm, const Args& a) {
    if (a.size() != 6) return Refuse(Count(6));
    if (!Is<std::string>(a, 0)) return Refuse("expect arg 1 string");
    if (!Is<std::int64_t>(a, 1)) return Refuse("expect arg 2 int");
    if (!Is<float>(a, 2)) return Refuse("expect arg 3 float32");
    if (!Is<float>(a, 3)) return Refuse("expect arg 4 float32");
    if (!Is<float>(a, 4)) return Refuse("expect arg 5 float32");
    if (!Is<bool>(a, 5)) return Refuse("expect arg 6 bool");
    const std::string path = Get<std::string>(a, 0);
    // An empty path skips the file test and is passed on to the display view as it is.
    bool exists = path.empty();
    if (!exists) {
      // "/pics/sky.png" splits into "/pics" and "sky.png"; a plain "sky.png" has no slash and
      // gives an empty folder with the whole text as the name.
      const auto cut = path.find_last_of('/');
      const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut);
      const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
      exists = files::Files().ExistsViaProvider(folder, name);
    }
    // If the file is not found, the view is not called and the current backdrop stays; the reply
    // is the path in both cases.
    if (exists) {
      // The view takes the bool before the three floats although the task sends it last, so
      // argument 5 is passed ahead of 2, 3 and 4.
      memory::DisplayView(vm.Memory())
          .IntSetBackdrop(Slot(vm), path, static_cast<int>(Get<std::int64_t>(a, 1)),
                          Get<bool>(a, 5), Get<float>(a, 2), Get<float>(a, 3), Get<float>(a, 4));
    }
    return {path, Error()};
  }

  static Reply MusicPlay(VM& vm, const Args& a) {
    if (a.size() != 3) return Refuse(Count(3));
    if (!Is<std::string>(a, 0)) return Refuse("expect string param 1");
    if (!Is<std::int64_t>(a, 1)) return Refuse("expect int param 2");
    if (!Is<std::int64_t>(a, 2)) return Refuse("expect int param 3");
    const std::string path = Get<std::string>(a, 0);
    // The lower-cased copy lets "TUNE.BRU" match while the path keeps its own spelling. This
    // branch uses neither integer, yet both have already been required above.
    if (utils::ToLower(path).ends_with(".bru")) {
      memory::AudioView(vm.Memory()).IntSetBrumellePath(Slot(vm), true, path);
    } else {
      // A file that is not there is refused at once; decoding would hold
      // the loop, so the music starts on a task of its own, which the
      // machine waits for before it goes away.
      if (!files::Files().ExistsViaProvider(files::GetPath(path), files::GetFilename(path))) {
        return Refuse("music file not found: " + path);
      }
      Interpreter* i = &I(vm);
      const int lead = static_cast<int>(Get<std::int64_t>(a, 1));
      const int fade = static_cast<int>(Get<std::int64_t>(a, 2));
      // The path and both numbers are captured by value because the task and its arguments may be
      // gone before the music starts. The raw interpreter pointer relies on the machine waiting
      // for this work. The reply does not wait for PlayMusic, so it carries no error from it.
      vm.RunBeside([i, path, lead, fade] { i->PlayMusic(path, lead, fade); });
    }
    return {path, Error()};
  }

  // Makes a handler for one cell shared by all machines. T comes from the cell, so a Relaxed<bool>
  // takes a bool and refuses an int. The cell is captured by reference in a table that lives until
  // the program exits, so it must have static storage; the refusal text is copied.
  template <class T>
  static Handler SetCell(settings::Relaxed<T>& cell, const std::string& refusal) {
    return [&cell, refusal](VM&, const Args& a) -> Reply {
      if (!Is<T>(a, 0)) return Refuse(refusal);
      cell = Get<T>(a, 0);
      return {Get<T>(a, 0), Error()};
    };
  }
  // Like SetCell, but the handler picks the cell by the machine's index when it runs, so one table
  // entry serves the slots separately.
  template <class T>
  static Handler SetSlotCell(settings::PerSlot<T>& cells, const std::string& refusal) {
    return [&cells, refusal](VM& vm, const Args& a) -> Reply {
      if (!Is<T>(a, 0)) return Refuse(refusal);
      cells[S(vm)] = Get<T>(a, 0);
      return {Get<T>(a, 0), Error()};
    };
  }

  static std::map<std::string, Handler> Build() {
    std::map<std::string, Handler> t;
    // --- Machine, processor and memory.
    // Work another slot's extended command hands to this machine: run on
    // its own loop, against its innermost interpreter; the work's error is
    // the reply's value.
    t["vm.plus.run"] = [](VM& vm, const Args& a) -> Reply {
      if (!Is<LoopWork>(a, 0)) return Refuse("expect work param 1");
      return {std::any(Get<LoopWork>(a, 0)(interfaces::SlotRoles(&I(vm)))), Error()};
    };
    t["vm.stop"] = [](VM& vm, const Args&) {
      vm.Kill();
      return Ok();
    };
    // The pending flag and the CPU's halt are cleared before the state goes to kExec6502. The
    // reply is the word "resume", not "ok".
    t["vm.cpu.resume"] = [](VM& vm, const Args&) -> Reply {
      PendingResume[S(vm)] = false;
      if (auto* c = apple2helpers::GetCPU(I(vm))) c->SetHalted(false);
      I(vm).SetState(types::EntityState::kExec6502);
      return {std::string("resume"), Error()};
    };
    t["vm.memory.set"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = TwoInts(a)) return *r;
      const int addr = static_cast<int>(Get<std::int64_t>(a, 0));
      Root(vm).SetMemory(addr, static_cast<std::uint64_t>(Get<std::int64_t>(a, 1)));
      // Read back rather than echoed, so the reply shows what the address gives after the write.
      return {Root(vm).GetMemory(addr), Error()};
    };
    t["vm.hardware.start6502"] = [](VM& vm, const Args&) { return Start6502(vm); };
    t["vm.hardware.startz80"] = [](VM& vm, const Args&) { return StartZ80(vm); };
    t["vm.zxstate.restore"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<std::string>(a, "expected string for vm.zxstate.restore")) return *r;
      // The Z80 is started first because the saved state is loaded into a started CPU. An error
      // from RestoreState therefore arrives when the machine is already in kExecZ80; it is shown
      // on screen as well as returned.
      StartZ80(vm);
      auto* z = apple2helpers::GetZ80CPU(I(vm));
      const std::string err = z ? z->RestoreState(Get<std::string>(a, 0)) : "no Z80";
      if (err.empty()) return Ok();
      apple2helpers::OSDShow(I(vm), "Z80: " + err);
      return Refuse(err);
    };
    t["vm.files.setworkdir"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<std::string>(a, "expect string param 1")) return *r;
      I(vm).SetWorkDir(Get<std::string>(a, 0));
      return {I(vm).GetWorkDir(), Error()};
    };

    // --- Interpreter.
    t["vm.interpreter.applesoft"] = [](VM& vm, const Args&) {
      Root(vm).Bootstrap("fp", false);
      Root(vm).SetState(types::EntityState::kStopped);
      return Ok();
    };
    // Both names share one body and differ in the flag, which is copied into the closure as
    // `quiet` because the loop's variables are gone by the time the handler runs.
    for (auto [name, silent] : {std::pair{"vm.interpreter.bootstrap", false},
                                std::pair{"vm.interpreter.bootstrapsilent", true}}) {
      t[name] = [quiet = silent](VM& vm, const Args& a) -> Reply {
        if (auto r = One<std::string>(a, "expect string param 1")) return *r;
        I(vm).Bootstrap(Get<std::string>(a, 0), quiet);
        // A silent start is followed by the lines it was made for, whose
        // task brings the prompt back once they have run; a prompt drawn
        // in between would stand before their output.
        if (quiet) I(vm).SetNeedsPrompt(false);
        I(vm).SetState(quiet ? types::EntityState::kEmpty : types::EntityState::kStopped);
        BootstrappedByTask[S(vm)] = true;
        return Ok();
      };
    }
    t["vm.interpreter.command"] = [](VM& vm, const Args& a) -> Reply {
      if (!Is<std::vector<std::string>>(a, 0)) return Refuse("expect list of strings param 1");
      // A line after one that started a program waits for its end.
      for (const auto& line : Get<std::vector<std::string>>(a, 0)) {
        // Tested anew for each line: of "10 GOTO 10", "RUN" and "PRINT 2", the first two go to
        // ParseImm, and if RUN leaves the program running the third is queued.
        if (Root(vm).IsRunning()) {
          Root(vm).QueueLine(line);
        } else {
          Root(vm).ParseImm(line);
        }
      }
      // As after a typed line: once what the lines started has ended, the
      // prompt is shown again.
      Root(vm).SetNeedsPrompt(true);
      return Ok();
    };
    t["vm.interpreter.paste"] = [](VM& vm, const Args& a) -> Reply {
      // The count is tested apart from the type so that a missing argument gets a text of its own.
      if (a.empty()) return Refuse(Count(1));
      if (!Is<std::string>(a, 0)) return Refuse("expected string for vm.interpreter.paste");
      Root(vm).Paste(Get<std::string>(a, 0));
      return {Get<std::string>(a, 0), Error()};
    };

    // --- Text layers.
    t["vm.hud.select"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<std::string>(a, "expect string")) return *r;
      apple2helpers::SelectHUD(Root(vm), Get<std::string>(a, 0));
      return {Get<std::string>(a, 0), Error()};
    };
    t["vm.hud.mode"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<std::string>(a, "expect string")) return *r;
      const std::string mode = Get<std::string>(a, 0);
      // The words are matched exactly, case included; one that matches neither leaves the mode
      // alone and is echoed like the others.
      if (mode == "mode40") apple2helpers::MODE40(Root(vm));
      if (mode == "mode40.preserve") apple2helpers::MODE40Preserve(Root(vm));
      return {mode, Error()};
    };
    t["vm.hud.fgcolor"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = OneInt(a)) return *r;
      apple2helpers::TEXT(Root(vm)).FGColor = static_cast<std::uint64_t>(Get<std::int64_t>(a, 0));
      return {Get<std::int64_t>(a, 0), Error()};
    };
    t["vm.hud.bgcolor"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = OneInt(a)) return *r;
      apple2helpers::TEXT(Root(vm)).BGColor = static_cast<std::uint64_t>(Get<std::int64_t>(a, 0));
      return {Get<std::int64_t>(a, 0), Error()};
    };
    t["vm.hud.clearscreen"] = [](VM& vm, const Args&) {
      apple2helpers::Clearscreen(Root(vm));
      return Ok();
    };
    t["vm.hud.setsubformat"] = [](VM& vm, const Args& a) -> Reply {
      if (a.size() != 1) return Refuse("expect 1 int arguments");
      if (!Is<LayerSubFormatValue>(a, 0)) return Refuse("expect layer sub format value param 1");
      const auto v = Get<LayerSubFormatValue>(a, 0);
      // With no HUD layer selected there is nothing to set, and the value is echoed all the same.
      if (auto* l = apple2helpers::GetSelectedHUD(Root(vm))) {
        l->SetSubFormat(static_cast<types::LayerSubFormat>(v));
      }
      return {v, Error()};
    };

    // --- Graphics and scene.
    t["vm.gfx.bgcolor"] = [](VM& vm, const Args& a) -> Reply {
      if (a.size() != 4) return Refuse(Count(4));
      // Stops at the first wrong type and counts from 1 in the text: a wrong type at index 2 gives
      // "expect uint8 param 3". The view is called once all four have passed, so a partial colour
      // is never set.
      for (std::size_t i = 0; i < 4; ++i) {
        if (!Is<std::uint8_t>(a, i)) return Refuse(fmt::Sprintf("expect uint8 param %d", i + 1));
      }
      memory::DisplayView(vm.Memory())
          .SetBGColor(Slot(vm), Get<std::uint8_t>(a, 0), Get<std::uint8_t>(a, 1),
                      Get<std::uint8_t>(a, 2), Get<std::uint8_t>(a, 3));
      return Ok();
    };
    t["vm.gfx.setoverlay"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<std::string>(a, "expect string")) return *r;
      memory::DisplayView(vm.Memory()).IntSetOverlay(Slot(vm), Get<std::string>(a, 0));
      return {Get<std::string>(a, 0), Error()};
    };
    t["vm.gfx.setbackdrop"] = [](VM& vm, const Args& a) { return SetBackdrop(vm, a); };
    // These three must be doubles, whereas vm.gfx.setbackdrop takes floats; a float sent here is
    // refused. The reply's value is an empty string, not "ok".
    t["vm.gfx.setbackdroppos"] = [](VM& vm, const Args& a) -> Reply {
      if (a.size() != 3) return Refuse(Count(3));
      for (std::size_t i = 0; i < 3; ++i) {
        if (!Is<double>(a, i)) return Refuse(fmt::Sprintf("expect float64 param %d", i + 1));
      }
      memory::DisplayView(vm.Memory())
          .IntSetBackdropPos(Slot(vm), Get<double>(a, 0), Get<double>(a, 1), Get<double>(a, 2));
      return {std::string(), Error()};
    };
    t["vm.gfx.camera.reset"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = OneInt(a)) return *r;
      const auto n = Get<std::int64_t>(a, 0);
      types::NewOrbitController(types::NewSlotWords(vm.Memory(), Slot(vm)), static_cast<int>(n))
          .ResetALL();
      return {n, Error()};
    };
    t["vm.gfx.setrendermode"] = [](VM& vm, const Args& a) { return SetRenderMode(vm, a); };
    t["vm.gfx.settintmode"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<VideoPaletteTintValue>(a, "expect VideoPaletteTint param 1")) return *r;
      memory::DisplayView(vm.Memory())
          .IntSetVideoTint(Slot(vm), static_cast<memory::Word>(Get<VideoPaletteTintValue>(a, 0)));
      // Read back through the view, so the reply is the value held after the write, cast to the
      // enumeration the sender used.
      return {static_cast<VideoPaletteTintValue>(
                  memory::DisplayView(vm.Memory()).IntGetVideoTint(Slot(vm))),
              Error()};
    };
    t["vm.gfx.setvoxeldepth"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<VoxelDepthValue>(a, "expect VoxelDepth param 1")) return *r;
      memory::VideoView(vm.Memory())
          .IntSetVoxelDepth(Slot(vm), static_cast<memory::Word>(Get<VoxelDepthValue>(a, 0)));
      return {
          static_cast<VoxelDepthValue>(memory::VideoView(vm.Memory()).IntGetVoxelDepth(Slot(vm))),
          Error()};
    };
    t["vm.gfx.setambientlevel"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<float>(a, "expect float32 param 1")) return *r;
      memory::DisplayView(vm.Memory()).IntSetAmbientLevel(Slot(vm), Get<float>(a, 0));
      return {ClampLevel(memory::DisplayView(vm.Memory()).IntGetAmbientLevel(Slot(vm))), Error()};
    };
    t["vm.gfx.setdiffuselevel"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<float>(a, "expect float32 param 1")) return *r;
      memory::DisplayView(vm.Memory()).IntSetDiffuseLevel(Slot(vm), Get<float>(a, 0));
      return {ClampLevel(memory::DisplayView(vm.Memory()).IntGetDiffuseLevel(Slot(vm))), Error()};
    };
    t["vm.palette.reload"] = [](VM& vm, const Args&) {
      PaletteTargets[S(vm)].Set({"HGR1", "HGR2"});
      return Ok();
    };

    // --- Input.
    t["vm.input.setmousemode"] = [](VM&, const Args& a) -> Reply {
      if (auto r = One<MouseModeValue>(a, "expect mouse mode param 1")) return *r;
      // Takes no slot, so the mode is not kept apart for each machine; that is why the VM
      // parameter has no name.
      settings::SetMouseMode(static_cast<settings::MouseMode>(Get<MouseModeValue>(a, 0)));
      return Ok();
    };
    t["vm.input.setpaddlevalue"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = TwoInts(a)) return *r;
      const int p = static_cast<int>(Get<std::int64_t>(a, 0));
      memory::InputView(vm.Memory())
          .IntSetPaddleValue(Slot(vm), p, static_cast<memory::Word>(Get<std::int64_t>(a, 1)));
      // The reply is a std::uint64_t although the arguments are std::int64_t, so a receiver's
      // any_cast must ask for the unsigned type. The paddle button action answers the same way.
      return {
          static_cast<std::uint64_t>(memory::InputView(vm.Memory()).IntGetPaddleValue(Slot(vm), p)),
          Error()};
    };
    t["vm.input.setpaddlebutton"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = TwoInts(a)) return *r;
      const int p = static_cast<int>(Get<std::int64_t>(a, 0));
      memory::InputView(vm.Memory())
          .IntSetPaddleButton(Slot(vm), p, static_cast<memory::Word>(Get<std::int64_t>(a, 1)));
      return {static_cast<std::uint64_t>(
                  memory::InputView(vm.Memory()).IntGetPaddleButton(Slot(vm), p)),
              Error()};
    };
    // Registers vm.input.setjoystickaxis0 and vm.input.setjoystickaxis1; each handler holds its
    // own copy of axis, which is its index into the paddle map.
    for (int axis = 0; axis < 2; ++axis) {
      t[fmt::Sprintf("vm.input.setjoystickaxis%d", axis)] = [axis](VM& vm, const Args& a) -> Reply {
        if (auto r = One<std::int64_t>(a, "expect int param 1")) return *r;
        auto m = memory::InputView(vm.Memory()).GetPaddleMap(Slot(vm));
        m[axis] = static_cast<int>(Get<std::int64_t>(a, 0));
        // The map is read, one entry changed and the whole map written back, so the other axis
        // keeps its paddle.
        memory::InputView(vm.Memory()).SetPaddleMap(Slot(vm), m);
        return {
            static_cast<std::int64_t>(memory::InputView(vm.Memory()).GetPaddleMap(Slot(vm))[axis]),
            Error()};
      };
    }
    t["vm.input.setuppercaseonly"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<bool>(a, "expect bool param 1")) return *r;
      memory::ControlView(vm.Memory()).IntSetUppercaseOnly(Slot(vm), Get<bool>(a, 0));
      // Answered from the global word itself, where a nonzero value means true.
      return {vm.Memory().ReadGlobal(Slot(vm), memory::OUppercaseOnly) != 0, Error()};
    };
    t["vm.input.setdisablemetamode"] = SetSlotCell(DisableMetaMode, "expect bool param 1");

    // --- Hardware and audio settings.
    t["vm.hardware.setcpuwarp"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<double>(a, "expect float64 param 1")) return *r;
      const double w = Get<double>(a, 0);
      apple2helpers::SetSlotWarp(I(vm), w);
      // A warp of 4 turns FastWarp off and 8 turns it on. The warp is set for this machine, but
      // FastWarp is a single setting, so the latest call decides it for all slots.
      settings::FastWarp = w >= 8;
      return {w, Error()};
    };
    t["vm.hardware.setdisablewarp"] = SetSlotCell(settings::DisableDiskSpeedUp, "expect bool param 1");
    // The two actions differ in the request number alone, which is copied into the handler and
    // sent with the drive and filename.
    for (auto [name, kind] : {std::pair{"vm.hardware.floppyinsert", 3},
                              std::pair{"vm.hardware.smartportinsert", 14}}) {
      t[name] = [request = kind](VM& vm, const Args& a) -> Reply {
        if (a.size() != 2) return Refuse(Count(2));
        if (!Is<std::int64_t>(a, 0)) return Refuse("expect int param 1");
        if (!Is<std::string>(a, 1)) return Refuse("expect string param 2");
        servicebus::DiskTargetString target;
        target.Drive = static_cast<int>(Get<std::int64_t>(a, 0));
        target.Filename = Get<std::string>(a, 1);
        servicebus::SendServiceBusMessage(Slot(vm), request, target);
        // Echoes the filename once the message has been sent; the outcome of the insertion is not
        // part of the reply.
        return {target.Filename, Error()};
      };
    }
    t["vm.hardware.setserialmode"] = [](VM& vm, const Args& a) -> Reply {
      if (auto r = One<std::int64_t>(a, "expect int param 1")) return *r;
      settings::SerialMode[S(vm)] = static_cast<int>(Get<std::int64_t>(a, 0));
      // The cell stores an int, but the reply is an SSCMode, so a receiver casting it to
      // std::int64_t would fail.
      return {static_cast<settings::SSCMode>(settings::SerialMode[S(vm)].load()), Error()};
    };
    // The cells the serial card and the printers read.
    for (auto [name, cell] : {std::pair{"vm.hardware.setserialdipsw1", &settings::SerialDipSW1},
                              std::pair{"vm.hardware.setserialdipsw2", &settings::SerialDipSW2},
                              std::pair{"vm.hardware.setpdftimeoutsec", &settings::PrinterTimeout}}) {
      t[name] = [setting = cell](VM&, const Args& a) -> Reply {
        if (auto r = One<std::int64_t>(a, "expect int param 1")) return *r;
        *setting = static_cast<int>(Get<std::int64_t>(a, 0));
        return {Get<std::int64_t>(a, 0), Error()};
      };
    }
    t["vm.hardware.setpreservedsk"] = SetCell(PreserveDiskImages, "expect bool param 1");
    t["vm.hardware.setliverecording"] = SetCell(LiveRecording, "expect bool param 1");
    t["vm.hardware.setdisablefractionalrewind"] =
        SetCell(settings::DisableFractionalRewind, "expect bool param 1");
    t["vm.audio.setspeakervolume"] = [](VM& vm, const Args& a) -> Reply {
      if (a.size() != 1) return Refuse(Count(1));
      if (!Is<double>(a, 0)) return Refuse("expect float64 value param 1");
      settings::SpeakerVolume[S(vm)] = Get<double>(a, 0);
      return {Get<double>(a, 0), Error()};
    };
    t["vm.music.play"] = [](VM& vm, const Args& a) { return MusicPlay(vm, a); };
    t["vm.music.stop"] = [](VM& vm, const Args&) {
      I(vm).StopMusic();
      return Ok();
    };
    t["vm.music.setbrumellepath"] = [](VM& vm, const Args& a) -> Reply {
      if (a.size() != 2) return Refuse(Count(2));
      if (!Is<std::string>(a, 0)) return Refuse("expect string param 1");
      if (!Is<bool>(a, 1)) return Refuse("expect bool param 2");
      // The task sends the path first and the flag second, while the view takes them the other way
      // round; vm.music.play passes true as the flag for a .bru file.
      memory::AudioView(vm.Memory())
          .IntSetBrumellePath(Slot(vm), Get<bool>(a, 1), Get<std::string>(a, 0));
      return {Get<std::string>(a, 0), Error()};
    };
    return t;
  }
};

std::pair<std::any, Error> VM::HandleTask(const Task& t) {
  const auto& table = TaskVocabulary::Table();
  auto it = table.find(t.Action);
  auto extra = extraTasks_.find(t.Action);
  // The name is looked up before the interpreter is tested, so an unknown action gets this text
  // even on a machine without one.
  if (it == table.end() && extra == extraTasks_.end()) {
    return {std::any(), Error("unrecognised action: " + t.Action)};
  }
  if (GetInterpreter() == nullptr) return {std::any(), Error("the machine has no interpreter")};
  // A machine's own extra task wins over a table entry of the same name.
  if (extra != extraTasks_.end()) return extra->second(*this, t.Arguments);
  return it->second(*this, t.Arguments);
}

}  // namespace ambrel::interpreter
