/*
 * Connects the tool calls of an MCP server to the running emulator. StartProgramMCP creates one
 * ProgramTools object and one server, then answers requests over HTTP or over standard input and
 * output. Calls on a slot's interpreter fetch its roles, pick the one they need and answer
 * NoMachine when it is absent. Memory writes and typed lines are handed to the slot's own loop
 * through RunBetweenSteps, while plain reads happen on the calling thread. Disk calls travel as
 * service bus messages, and launches go through the settings plus a restart flag in the shared
 * memory map.
 */
#include "app/mcp_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/api/api.h"
#include "app/control_host.h"
#include "app/flags.h"
#include "app/frame/framedriver.h"
#include "app/keymap/input_host.h"
#include "app/mcp/http.h"
#include "app/mcp/stdio.h"
#include "app/mcp/tools.h"
#include "app/window_hosts.h"
#include "core/disk_folders.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/machinespec.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/host_cells.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/between_steps.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/producer.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "core/types/algorithm.h"
#include "core/types/layerspec.h"
#include "core/types/textbuffer.h"
#include "debugger/process.h"
#include "files/filetypes.h"
#include "files/files.h"
#include "fmt/format.h"
#include "runestring/runestring.h"
#include "utils/text.h"

namespace ambrel::app {

namespace {

namespace sb = servicebus;
using interfaces::Display;
using interfaces::Pacing;
using interfaces::ProcessorHost;
using interfaces::ProgramStore;
using interfaces::RecordingControl;
using interfaces::SlotDisplay;
using interfaces::SlotWiring;
using interfaces::TextInput;

// Lines entered at the prompt: the dialect, the line parsed, and the run
// state a direct command holds the next line for.
using TypedLines = interfaces::RoleSet<ProcessorHost, SlotWiring, ProgramStore>;

// The methods that take a slot's roles keep them in a local for the whole call, because the raw
// role pointers taken from them are good only while that local lives. Code that carries such a
// pointer past the end of a method must carry the roles too, as Rewind does.
class ProgramTools final : public mcp::ToolHost {
 public:
  ProgramTools(WindowParts& p, memory::MemoryMap& mm, const Flags& flags, std::function<debugger::Debugger*()> start)
      : p_(p), mm_(mm), flags_(flags), start_(std::move(start)) {}

  int SelectedSlot() override { return settings::SelectedSlot.load(); }

  Result<std::uint64_t> Peek(int slot, std::int64_t address) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* memory = held.Get<SlotDisplay>();
    if (memory == nullptr) return NoMachine(slot);
    // The address wraps at 0x100000, so 0x100400 reads cell 0x400 and the narrowing to int cannot
    // overflow.
    return memory->GetMemory(static_cast<int>(address % 0x100000));
  }
  // The batch is the machine loop's own work: a program written while the
  // slot starts up, or while its interpreter tidies its memory after a
  // typed line, is not torn by it half way.
  Error Poke(int slot, const std::vector<mcp::MemoryWrite>& writes) override {
    const interfaces::SlotRoles roles = SlotInterpreter(p_, slot);
    if (roles.Get<interfaces::SlotDisplay>() == nullptr) return NoMachine(slot);
    // The batch is copied into the work, since a work the time limit gave up on may still run
    // after this call has returned and the caller's vector is gone.
    return interpreter::RunBetweenSteps(roles, [writes](interfaces::SlotDisplay& on) {
      // Writes land in list order, so the later of two writes to one address wins. Addresses wrap
      // as in Peek.
      for (const mcp::MemoryWrite& w : writes) on.SetMemory(static_cast<int>(w.address % 0x100000), w.value);
      return Error();
    });
  }
  Error Reboot(int slot) override {
    // The restart goes through the producer and not through the slot's roles, so NoMachine here
    // means that there is no producer; the slot itself is not checked.
    core::Producer* p = p_.Producer();
    if (p == nullptr) return NoMachine(slot);
    p->RestartSlot(slot);
    return {};
  }
  // The result is the state after the call: true when the slot is now paused, false when it was
  // paused and now runs again.
  Result<bool> TogglePause(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* world = held.Get<Pacing>();
    if (world == nullptr) return NoMachine(slot);
    if (world->IsWaitingForWorld()) {
      world->ResumeTheWorld();
      return false;
    }
    world->StopTheWorld();
    return true;
  }
  Result<std::u32string> PasteBuffer(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* in = held.Get<TextInput>();
    if (in == nullptr) return NoMachine(slot);
    std::u32string out;
    // One rune becomes one char32_t, so the text is handled as whole code points and no UTF-8
    // encoding takes place in either direction.
    for (std::int32_t r : in->GetPasteBuffer().Runes) out.push_back(static_cast<char32_t>(r));
    return out;
  }
  Error SetPasteBuffer(int slot, const std::u32string& text) override {
    return OnSlot<TextInput>(p_, slot, [&](TextInput& in) {
      runestring::RuneString runes;
      for (char32_t c : text) runes.Runes.push_back(static_cast<std::int32_t>(c));
      in.SetPasteBuffer(runes);
      return Error();
    });
  }
  // There are three good outcomes: no value when neither text layer is active, an empty string
  // when one is active but yields no text, and otherwise the text of the first layer that has
  // some.
  Result<std::optional<std::string>> TextLayer(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    // Display bundles several roles. The apple2helpers functions take the bundle whole, and As
    // picks a single role out of it.
    const auto display = held.Take<Display>();
    if (!display) return NoMachine(slot);
    try {
      std::optional<std::string> out;
      for (const std::string& id : apple2helpers::GetActiveTextModes(*display)) {
        if (id != "TEXT" && id != "TXT2") continue;
        // This is set before the layer is looked up, so an active layer without a control buffer
        // still counts as an empty screen and not as a missing one.
        if (!out) out = std::string();
        types::LayerSpecMapped* l = display->As<SlotDisplay>().GetHUDLayerByID(id);
        if (l == nullptr || !l->Control) continue;
        std::string text;
        // Rows may or may not carry their own newline; either way each ends with one, so the
        // caller can split on it.
        for (const std::string& row : l->Control->GetStrings()) text += row.ends_with('\n') ? row : row + "\n";
        if (!text.empty()) return std::optional<std::string>(text);
      }
      return out;
    } catch (const Failure& f) {
      return f.error();
    }
  }
  Error SetSpeed(int slot, double speed) override {
    return OnSlot<ProcessorHost>(p_, slot, [&](ProcessorHost& host) {
      // The processor is found by the interpreter's memory index, not by the slot number passed
      // in. The shared pointer keeps the core alive for the rest of the call.
      const std::shared_ptr<mos6502::Core6502> c = mos6502::HeldCPU(host.GetMemIndex());
      if (c == nullptr) return NoMachine(slot);
      c->SetWarpUser(speed);
      return Error();
    });
  }
  Result<mcp::Registers6502> Registers(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* host = held.Get<ProcessorHost>();
    if (host == nullptr) return NoMachine(slot);
    const std::shared_ptr<const mos6502::Core6502> c = mos6502::HeldCPU(host->GetMemIndex());
    if (c == nullptr) return NoMachine(slot);
    // The masks cut each register to its hardware width, whatever the wider field holds: an SP of
    // 0x1FD is reported as 0xFD, and a PC of 0x10003 as 0x0003.
    return mcp::Registers6502{c->A & 0xFF, c->X & 0xFF, c->Y & 0xFF, c->SP & 0xFF, c->PC & 0xFFFF, c->P & 0xFF};
  }
  // An error means there is no machine, while an empty optional means the machine is there but has
  // no Z80. Callers must keep the two apart.
  Result<std::optional<mcp::RegistersZ80>> RegistersOfZ80(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    const auto display = held.Take<Display>();
    if (!display) return NoMachine(slot);
    const apple2helpers::Z80Core* z = apple2helpers::GetZ80CPU(*display);
    if (z == nullptr) return std::optional<mcp::RegistersZ80>();
    const apple2helpers::Z80Registers r = z->Registers();
    // The values are matched by position, so this order has to follow the field order of
    // mcp::RegistersZ80.
    return std::optional<mcp::RegistersZ80>(mcp::RegistersZ80{r.A, r.F, r.B, r.C, r.D, r.E, r.H, r.L, r.A2, r.F2, r.B2,
                                                              r.C2, r.D2, r.E2, r.H2, r.L2, r.IX, r.IY, r.SP, r.PC});
  }
  Result<mcp::Decoded> Decode(int slot, std::int64_t address) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* host = held.Get<ProcessorHost>();
    if (host == nullptr) return NoMachine(slot);
    const std::shared_ptr<mos6502::Core6502> c = mos6502::HeldCPU(host->GetMemIndex());
    if (c == nullptr) return NoMachine(slot);
    const auto d = c->DecodeInstruction(address);
    mcp::Decoded out;
    // The decoder gives its bytes as ints; they are narrowed to eight bits for the protocol's own
    // type.
    for (int b : d.bytes) out.bytes.push_back(static_cast<std::uint8_t>(b));
    out.text = d.text;
    out.cycles = d.cycles;
    return out;
  }
  Result<std::pair<int, std::string>> State(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* host = held.Get<ProcessorHost>();
    if (host == nullptr) return NoMachine(slot);
    const types::EntityState s = host->GetState();
    return std::pair<int, std::string>{s.value, s.String()};
  }
  Result<std::string> VideoMode(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    const auto display = held.Take<Display>();
    if (!display) return NoMachine(slot);
    try {
      // A ZX Spectrum shows its own screen layer, which no Apple mode names.
      const std::string mode = apple2helpers::GetVideoMode(*display);
      // The SCRN layer is looked up only when the mode reads TEXT; any other mode name is returned
      // as it is.
      if (mode == "TEXT")
        if (const auto* scr = apple2helpers::GETGFX(*display, "SCRN"); scr != nullptr && scr->GetActive())
          return std::string("SCRN");
      return mode;
    } catch (const Failure& f) {
      return f.error();
    }
  }
  // Values come back row by row, so the one at column c of row r is out[r * w + c]: with w = 40,
  // column 5 of row 2 is at index 85. The width and height are expected to be zero or more, and a
  // zero in either gives an empty list.
  Result<std::vector<int>> Pixels(int slot, const std::string& mode, int x, int y, int w, int h) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    const auto display = held.Take<Display>();
    if (!display) return NoMachine(slot);
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    try {
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          std::uint64_t v = 0;
          if (mode == "LOGR") {
            v = apple2helpers::LOGRGet40(*display, x + c, y + r);
          } else if (mode == "DLGR") {
            v = apple2helpers::LOGRGet80(*display, x + c, y + r);
          } else {
            // Any mode name other than LOGR and DLGR is read as a high-resolution screen; an
            // unknown name is not refused.
            v = apple2helpers::HGRAt(*display, x + c, y + r);
          }
          out.push_back(static_cast<int>(v));
        }
    } catch (const Failure& f) {
      // A failure part way drops the values gathered so far, so the caller gets a full rectangle
      // or an error.
      return f.error();
    }
    return out;
  }
  Result<font::RGBAImage> UnifiedFrame(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    const auto display = held.Take<Display>();
    if (!display) return NoMachine(slot);
    ProcessorHost& host = display->As<ProcessorHost>();
    apple2::Apple2IOChip* chip = nullptr;
    if (memory::MemoryMap* mm = host.GetMemoryMap()) {
      // The chip is found through whatever device is mapped at 0xC000, where an Apple II has its
      // I/O page. The cast gives null for a device of another kind.
      auto [dev, ok] = mm->InterpreterMappableAtAddress(host.GetMemIndex(), 0xC000);
      chip = ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr;
    }
    // This one answer covers a slot without a memory map, an address with no device, and a device
    // that is not an Apple II I/O chip.
    if (chip == nullptr) return Error("unified render frame not available");
    // An interpreter's slot runs no processor, so no beam draws its
    // frames, and a slot the window does not show composes none: its
    // picture is composed from memory as it stands.
    if (!apple2helpers::InMachineMode(*display) || !apple2::BeamShown(host.GetMemIndex()))
      return chip->StillFrame();
    // A machine's renderer composes every frame; a machine just built
    // publishes its first within a few video frames.
    font::RGBAImage frame;
    bool got = false;
    // With 100 tries and 10 ms of sleep after each miss, the call blocks for about one second at
    // most, and returns at once when a frame is ready.
    for (int tries = 0; !got && tries < 100; ++tries) {
      got = chip->LatestFrame(frame);
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A frame that was delivered but has no width or height is treated like no frame, so callers
    // can rely on a picture with at least one pixel.
    if (!got || frame.Width <= 0 || frame.Height <= 0) return Error("unified render frame not available");
    return frame;
  }

  Result<std::string> DialectTitle(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* wiring = held.Get<SlotWiring>();
    if (wiring == nullptr) return NoMachine(slot);
    auto d = wiring->GetDialect();
    // A slot without a dialect gives an empty title and not an error, unlike LogoWorkspace, which
    // cannot answer without one.
    return d ? d->GetTitle() : std::string();
  }
  Result<std::optional<std::string>> ProgramListing(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* program = held.Get<ProgramStore>();
    if (program == nullptr) return NoMachine(slot);
    types::Algorithm& code = program->GetCode();
    const auto keys = code.GetSortedKeys();
    std::vector<std::string> lines;
    const int width = keys.empty() ? 0 : static_cast<int>(std::to_string(keys.back()).size());
    for (std::int64_t n : keys) {
      types::LinePtr line = code.Get(n);
      if (!line) continue;
      std::string text = fmt::Sprintf("%*d  ", width, n);
      for (std::size_t i = 0; i < line->Content.size(); ++i) {
        // A line holds a list of statements, and the colon goes between them only: two statements
        // give one colon, a single one gives none.
        if (i > 0) text += ":";
        text += program->TokenListAsString(line->Content[i]);
      }
      lines.push_back(std::move(text));
    }
    // Join puts the break between lines, so the listing does not end in one, and an empty program
    // gives an empty string inside the optional.
    return std::optional<std::string>(utils::Join(lines, "\r\n"));
  }
  Result<std::string> LogoWorkspace(int slot, const std::string& procedure) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* wiring = held.Get<SlotWiring>();
    if (wiring == nullptr) return NoMachine(slot);
    auto d = wiring->GetDialect();
    if (!d) return Error("no dialect active on this slot");
    return utils::Join(d->GetWorkspaceBody(false, procedure), "\r\n");
  }
  Error NewProgram(int slot) override {
    return OnSlot<ProgramStore>(p_, slot, [](ProgramStore& program) {
      // The whole program is replaced by an empty one; nothing is deleted line by line.
      program.SetCode(types::Algorithm());
      return Error();
    });
  }
  Error EnterLines(int slot, const std::vector<std::string>& lines) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    // This check refuses an empty slot before any line is entered, and it also establishes the
    // ProcessorHost role that the wait loop below uses without a null test.
    if (!held.Take<TypedLines>()) return NoMachine(slot);
    // Line entry moves the interpreter's position, which the slot's loop
    // reads as it steps: each line is entered on that loop, between two of
    // its steps. A work the time limit gave up on may still run: it owns
    // its line.
    auto enter = [&held](std::string line, bool first, bool last) {
      return interpreter::RunBetweenSteps(held, [line = std::move(line), first, last](const interfaces::SlotRoles& on) {
        const auto roles = on.Take<TypedLines>();
        if (!roles) return Error("no machine in this slot");
        auto d = roles->As<SlotWiring>().GetDialect();
        if (!d) return Error("no dialect active on this slot");
        // The flag spans the whole batch: with three lines it goes on before the first parse and
        // off after the third, and with one line both happen around the same parse.
        if (first) d->SetSkipMemParse(true);
        Error e;
        // Catching the failure here lets control reach the reset of the flag below, even when the
        // last line throws.
        try {
          e = roles->As<ProgramStore>().Parse(line);
        } catch (const Failure& f) {
          e = f.error();
        }
        if (last) d->SetSkipMemParse(false);
        return e;
      });
    };
    Error first;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Error e = enter(lines[i], i == 0, i + 1 == lines.size());
      // An error does not stop the batch. Later lines are still entered, and the caller learns of
      // the earliest error only.
      if (e && !first) first = e;
      // A direct command runs before the next line is entered, as at the
      // prompt; a command that runs on (a loop) holds the rest 5 s at most.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // The wait also follows the last line, so output from a direct command is normally there
      // when the call returns. Running out of time is not an error: the next line is then entered
      // while the command may still be running.
      while (held.Get<ProcessorHost>()->GetState().value == types::EntityState::kRunningInteractive &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return first;
  }

  bool InsertDiskBytes(int slot, int drive, const std::string& filename, const mcp::Bytes& bytes) override {
    // Drive 2 stands for the SmartPort device; other numbers are passed to the Disk II controller
    // as they are.
    const int kind = drive == 2 ? sb::SmartPortInsertBytes : sb::DiskIIInsertBytes;
    // Without a receiver nobody would act on the message, so the caller is told false and nothing
    // is sent.
    if (!sb::HasReceiver(slot, kind)) return false;
    return RequestSlotDrives(p_, slot, kind, sb::DiskTargetBytes{drive, filename, bytes});
  }
  bool InsertDiskPath(int slot, int drive, bool highCapacity, const std::string& path) override {
    // Here the flag picks the controller and the drive number plays no part in it, unlike in
    // InsertDiskBytes and EjectDisk.
    const int kind = highCapacity ? sb::SmartPortInsertFilename : sb::DiskIIInsertFilename;
    if (!sb::HasReceiver(slot, kind)) return false;
    return RequestSlotDrives(p_, slot, kind, sb::DiskTargetString{drive, path});
  }
  bool EjectDisk(int slot, int drive) override {
    const int kind = drive == 2 ? sb::SmartPortEject : sb::DiskIIEject;
    if (!sb::HasReceiver(slot, kind)) return false;
    // The SmartPort message carries unit 0 in place of the tool's drive number: ejecting drive 2
    // sends 0, ejecting drive 1 sends 1.
    return RequestSlotDrives(p_, slot, kind, drive == 2 ? 0 : drive);
  }
  // This writes the stored path alone; no message goes to the drive, so it neither inserts nor
  // ejects anything.
  void SetDiskName(int slot, int drive, const std::string& name) override {
    (drive == 0 ? settings::Disk0Path : settings::Disk1Path)[static_cast<std::size_t>(slot)].Set(name);
  }
  mcp::DiskSettings Disks(int slot) override {
    const auto s = static_cast<std::size_t>(slot);
    mcp::DiskSettings d{settings::Disk0Path[s].Get(), settings::Disk1Path[s].Get(), settings::SmartPortPath[s].Get()};
    // With no receiver for the query, both protect flags keep the values the initializer gave
    // them.
    if (sb::HasReceiver(slot, sb::DiskIIQueryWriteProtect)) {
      auto protect = [&](int drive) {
        const auto answers = sb::SendServiceBusMessage(slot, sb::DiskIIQueryWriteProtect, drive).first;
        // The pointer form of any_cast gives null for a payload that is not a bool, where the
        // reference form would throw. A missing or odd answer therefore reads as not protected,
        // and only the first answer counts.
        const bool* wp = answers.empty() ? nullptr : std::any_cast<bool>(&answers.front().Payload);
        return wp != nullptr && *wp;
      };
      // The empty test comes first, so a drive with no disk is not queried.
      d.protect0 = !d.disk0.empty() && protect(0);
      d.protect1 = !d.disk1.empty() && protect(1);
    }
    return d;
  }
  void MountImage(const std::string& folder, const std::string& name, int drive) override {
    // Drives count from 0 in the tools and from 1 in ShowDriveDisk. The root folder is dropped to
    // avoid a double slash: "/" with "a.dsk" gives "/a.dsk", and "/games" gives "/games/a.dsk".
    // Drives from 2 up are ignored.
    if (drive < 2) core::ShowDriveDisk(drive + 1, (folder == "/" ? "" : folder) + "/" + name);
  }
  bool HighCapacity(const std::string& extension, std::int64_t size) override {
    return files::Apple2IsHighCapacity(extension, size);
  }
  std::string DialectOfExtension(const std::string& extension) override {
    const files::FileMeta* m = files::FileTypeOf(extension);
    // An unknown extension and one that belongs to the shell both give an empty string, so callers
    // see a dialect name only for program files.
    return m != nullptr && m->Dialect != "shell" ? m->Dialect : "";
  }

  // What the tools may see of a listing: a host file or folder only when
  // it lies below the user's folder once its links are followed (a link in
  // the user's folder may point anywhere).
  static bool OpenToTools(const files::FileDef& f) {
    if (f.Path.empty() || f.Path[0] != '/') return true;  // not a host file
    return controlapi::PathBelow(f.Path, files::UserDataFolder()).ok();
  }
  Result<mcp::Listing> ListFolder(const std::string& folder) override {
    // The path is checked before the provider sees it, so a refused folder is not even listed.
    if (Error e = mcp::ToolPathRefused(folder)) return e;
    files::DirListing l = files::Files().ReadDirViaProvider(folder, "*.*");
    if (l.error) return l.error;
    mcp::Listing out;
    // The ".." entry is kept without the check, because its target may lie outside the user's
    // folder and yet it is the way up in a listing. The host path serves for the check and is not
    // passed on to the tool.
    for (const files::FileDef& d : l.dirs)
      if (d.Name == ".." || OpenToTools(d)) out.folders.push_back({d.Name, d.Extension, d.Description, d.Size});
    for (const files::FileDef& f : l.files)
      if (OpenToTools(f)) out.files.push_back({f.Name, f.Extension, f.Description, f.Size});
    return out;
  }
  Result<mcp::Bytes> ReadFile(const std::string& folder, const std::string& name, std::size_t limit) override {
    // Only what the folder lists as a file, within the limit; a listed
    // host file must be a regular one (a device would read for ever) below
    // the user's folder.
    if (Error e = mcp::ToolPathRefused(folder)) return e;
    // The listing wants a leading slash, which is added here: "games" becomes "/games" and an
    // empty folder becomes "/". The read further down takes the folder without it.
    files::DirListing l = files::Files().ReadDirViaProvider(folder.empty() ? "/" : "/" + folder, "*.*");
    const files::FileDef* entry = nullptr;
    for (const files::FileDef& f : l.files) {
      // Listings hold name and extension apart, so they are joined before comparing: "HELLO" and
      // "bas" match a request for "hello.bas". Case is ignored, and the first match wins.
      const std::string full = f.Extension.empty() ? f.Name : f.Name + "." + f.Extension;
      if (entry == nullptr && utils::AsciiLower(full) == utils::AsciiLower(name)) entry = &f;
    }
    if (entry != nullptr && !OpenToTools(*entry)) return Error("the file is not below the user's folder");
    // A host folder that cannot be listed cannot be checked either.
    if (entry == nullptr && l.error && utils::AsciiLower(folder.substr(0, folder.find('/'))) == "local") return l.error;
    // A file that was found is checked before reading, and a good listing without the name ends in
    // File Not Found. When the listing failed for a folder that is not local, control goes on to
    // the read, whose own result then decides.
    if (entry != nullptr) {
      // The listed size is tested first so that a large file is not loaded at all. The second test
      // after the read covers content that turns out larger than listed, or that had no listing.
      if (entry->Size > static_cast<std::int64_t>(limit)) return Error("file larger than 64 MiB");
      struct stat st {};
      // stat follows links, so a link to a device is judged by its target. If stat itself fails,
      // the read below gets to report the problem.
      if (!entry->Path.empty() && entry->Path[0] == '/' && ::stat(entry->Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Error("not a regular file");
    } else if (!l.error) {
      return Error("File Not Found");
    }
    files::ContentResult r = files::Files().ReadBytesViaProvider(folder, name);
    if (r.error) return r.error;
    if (r.record.Content.size() > limit) return Error("file larger than 64 MiB");
    return mcp::Bytes(r.record.Content.begin(), r.record.Content.end());
  }

  void Launch(int slot, const controlapi::LaunchRequest& r) override {
    settings::VMLauncherConfig c;
    c.WorkingDir = r.WorkingDir;
    c.Dialect = r.Dialect;
    c.RunCommand = r.RunCommand;
    const auto s = static_cast<std::size_t>(slot);
    // The launch settings must be stored before the restart flag is raised, since the loop that
    // sees the flag may act on it at once and would otherwise miss them.
    settings::PendingLaunch[s].Set(c);
    hardware::KeepAppleII(slot);
    memory::ControlView(mm_).IntSetSlotRestart(slot, 1);
  }
  std::string Profile(int slot) override { return settings::SlotMachineProfile[static_cast<std::size_t>(slot)].Get(); }
  Result<bool> IsRecording(int slot) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* rec = held.Get<RecordingControl>();
    if (rec == nullptr) return NoMachine(slot);
    return rec->IsRecordingVideo();
  }
  Error StartLiveRewind(int slot) override {
    return OnSlot<RecordingControl>(p_, slot, [](RecordingControl& rec) {
      rec.StartRecording("", false);
      return Error();
    });
  }
  Error StartFileRecording(int slot, bool fullCPU) override {
    return OnSlot<RecordingControl>(p_, slot, [&](RecordingControl& rec) {
      // Stopping first ends a recording already under way, such as one begun by StartLiveRewind,
      // so the toggle starts from a stopped state.
      rec.StopRecording();
      rec.RecordToggle(fullCPU);
      return Error();
    });
  }
  Error StopRecording(int slot) override {
    return OnSlot<RecordingControl>(p_, slot, [](RecordingControl& rec) {
      rec.StopRecording();
      return Error();
    });
  }
  Error Rewind(int slot, int ms) override {
    const interfaces::SlotRoles held = SlotInterpreter(p_, slot);
    auto* rec = held.Get<RecordingControl>();
    if (rec == nullptr) return NoMachine(slot);
    // The rewind runs beside the request: it keeps the machine it rewinds.
    std::thread([held, rec, ms] {
      try {
        rec->BackstepVideo(ms);
      } catch (const Failure&) {
        // The rewind's outcome is not reported.
      }
    }).detach();
    return {};
  }
  bool FullCPURecording() override { return flags_.recordFullCPU; }

  // A slot counts as a Spectrum when something in it listens for the joystick message, which is
  // the same one SetKempston sends. The machine profile is not consulted.
  bool IsSpectrum(int slot) override { return sb::HasReceiver(slot, sb::SpectrumJoystick); }
  void SetButton(int slot, int button, bool down) override {
    memory::InputView(mm_).IntSetPaddleButton(slot, button, down ? 1 : 0);
  }
  void SetPaddle(int slot, int paddle, int value) override {
    memory::InputView(mm_).IntSetPaddleValue(slot, paddle, static_cast<memory::Word>(value));
  }
  void SetKempston(int slot, int value) override {
    // Kempston input travels over the service bus, while paddles and buttons are written into the
    // shared input memory.
    sb::JoystickEventData d;
    d.Line = value;
    sb::SendServiceBusMessage(slot, sb::SpectrumJoystick, d);
  }

  Result<mcp::Bytes> CaptureFrame(std::chrono::milliseconds timeout) override {
    // There is no driver to take a picture from until the window is open, so this is an error at
    // once and does not use up the timeout.
    if (p_.driver == nullptr) return Error("the window is not open yet");
    return p_.driver->screenshots.Take(timeout);
  }
  controlapi::WindowRequestQueue& Window() override { return controlapi::WindowRequests(); }

  // The starter given to StartProgramMCP is optional; when it is empty, the process's existing
  // debugger is returned, which may be null.
  debugger::Debugger* StartDebugger() override { return start_ ? start_() : debugger::ProcessDebugger(); }
  Error AttachDebugger(int slot) override {
    // This looks up the debugger but does not start one, so a debugger must already exist, for
    // instance through StartDebugger. The slot is checked next, and the page opens only after the
    // attachment has succeeded.
    debugger::Debugger* d = debugger::ProcessDebugger();
    if (d == nullptr) return Error("failed to initialize debugger");
    if (!SlotInterpreter(p_, slot)) return NoMachine(slot);
    if (Error e = d->AttachSlot(slot)) return e;
    // The page is a view of what is attached; a browser that will not
    // start does not undo the attachment.
    if (Error e = debugger::OpenPage(slot)) std::fprintf(stderr, "debugger page: %s\n", e.message().c_str());
    return {};
  }

  std::string AssemblerService() override { return flags_.assemblerService; }
  Result<std::string> Assemble(const std::string& service, const std::string& json) override {
    // The service comes from the argument; the configured one is reported by AssemblerService and
    // is not filled in here.
    return controlapi::CallAssemblerService(service, json);
  }
  std::string UserFolder() override { return files::UserDataFolder(); }

 private:
  // These three are references, and requests arrive long after StartProgramMCP has returned, so
  // the objects behind them must live as long as the server does.
  WindowParts& p_;
  memory::MemoryMap& mm_;
  const Flags& flags_;
  std::function<debugger::Debugger*()> start_;
};

}  // namespace

// Returns once the server has been started, not when it ends. Requests are then served in the
// background, and errors found during start come back as the result.
Error StartProgramMCP(WindowParts& parts, memory::MemoryMap& mm, const Flags& flags,
                      std::function<debugger::Debugger*()> startDebugger) {
  // Both objects are created with new and not deleted, so no static destructor can pull them away
  // from a serving thread while the process exits. A non-null server is also the mark that refuses
  // a second start.
  static ProgramTools* host = nullptr;
  static mcp::Server* server = nullptr;
  if (server != nullptr) return Error("the MCP server is already running");
  host = new ProgramTools(parts, mm, flags, std::move(startDebugger));
  try {
    server = new mcp::Server(mcp::NewServer(*host));
  } catch (const std::exception& e) {
    return Error(std::string("MCP server error: ") + e.what());
  }
  // Three mode names select two HTTP transports: "sse" has its own, and "streaming" and
  // "http-streaming" mean the same one. Any other value falls through to standard input and
  // output.
  if (flags.mcpMode == "sse" || flags.mcpMode == "streaming" || flags.mcpMode == "http-streaming") {
    // The static owner keeps the HTTP server alive after this function returns; a local one would
    // destroy it on the way out.
    static std::unique_ptr<http::Server> web;
    auto started = flags.mcpMode == "sse" ? mcp::StartSSE(*server, flags.listenAddress, flags.mcpPort)
                                          : mcp::StartStreamableHTTP(*server, flags.listenAddress, flags.mcpPort);
    if (!started) return Error("MCP server error: " + started.error().message());
    web = std::move(*started);
    return {};
  }
  // Standard output is claimed before the serving thread starts. Replies go to the descriptor
  // returned here, and this code's own messages go to stderr, away from the protocol stream.
  auto out = mcp::TakeStdoutForProtocol();
  if (!out) return Error("MCP server error: " + out.error().message());
  // The descriptor is captured by value because the detached thread outlives this call; the server
  // needs no capture, being static.
  std::thread([fd = *out] {
    if (Error e = mcp::ServeStdio(*server, STDIN_FILENO, fd)) {
      std::fprintf(stderr, "MCP server error: %s\n", e.message().c_str());
      // A transport error ends the whole program with status 1. _Exit skips static destructors and
      // exit handlers, which would otherwise run on this thread while others are still at work.
      // When serving ends without an error, only this thread finishes and the program goes on.
      std::_Exit(1);
    }
  }).detach();
  return {};
}

}  // namespace ambrel::app
