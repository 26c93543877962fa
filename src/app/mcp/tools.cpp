// The MCP tool table, and the tools that run the machine: reset, pause,
// disks, recording, keys, memory, speed and typing.
#include "app/mcp/tools_set.h"

namespace ambrel::mcp::toolset {

namespace {

// These strings go to the client as a whole, limits included; nothing in them is enforced. A
// handler that needs a range must check it itself, as the CheckDrive calls below do.
const std::string kDrive = "description:Drive number (0-2),minimum:0,maximum:2";
const std::string kDialectRead =
    "description:Interpreter dialect to read from (fp for Applesoft/Vastrel, int for Integer BASIC, logo for Logo). "
    "Uses current if not specified,enum:[fp,int,logo]";
const std::string kDialectWrite =
    "description:Interpreter dialect to write to (fp for Applesoft/Vastrel, int for Integer BASIC, logo for Logo). "
    "Uses current if not specified,enum:[fp,int,logo]";

}  // namespace

// Shows the pattern the tools share: an Error that tests true is a failure and is returned at
// once, and the success text is built only after the host has done the work.
Result<Content> Tools::Reboot(const Args&) {
  if (Error e = h_.Reboot(Slot())) return e;
  return Text("Emulator rebooted");
}

Result<Content> Tools::Pause(const Args&) {
  // The host reports the state after the switch, so true means the machine is now paused.
  auto paused = h_.TogglePause(Slot());
  if (!paused) return paused.error();
  return Text(*paused ? "Emulator paused" : "Emulator resumed");
}

// Sends Ctrl+C, character code 3, as a press (action 1) and a release (action 0) through the
// window's request queue. The pause of 50 ms between them keeps the two events apart in time, and
// it holds the calling thread for that long.
Result<Content> Tools::Break(const Args&) {
  controlapi::SyncWindowRequest press, release;
  press.KeyEvent = controlapi::KeyRequest{3, 0, 1, 0};
  release.KeyEvent = controlapi::KeyRequest{3, 0, 0, 0};
  if (!h_.Window().Put(std::move(press))) return Error("the window's request queue is full");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!h_.Window().Put(std::move(release))) return Error("the window's request queue is full");
  return Text("Break signal (Ctrl+C) sent");
}

// The order matters: the drive number, the path and the file's bytes are all settled before the
// host is touched, so a bad number or an unreadable file leaves the drive as it was.
Result<Content> Tools::InsertDisk(const Args& a) {
  const std::int64_t drive = a.Int("drive");
  const std::string filename = a.Text("filename");
  if (Error e = CheckDrive(drive)) return e;
  // A host file, but only one below the user's folder (links followed).
  auto below = controlapi::PathBelow(filename, h_.UserFolder());
  if (!below) return Error("failed to read disk file: " + below.error().message());
  auto bytes = ReadHostFile(*below);
  if (!bytes) return Error("failed to read disk file: " + bytes.error().message());
  const int slot = Slot(), d = static_cast<int>(drive);
  if (!h_.InsertDiskBytes(slot, d, filename, *bytes)) return Error("no drive answered");
  // Only drives 0 and 1 are given a name; drive 2 gets its disk without one. The name is built
  // from the path as the caller wrote it, not the resolved one, so games/a.dsk becomes
  // local:games/a.dsk.
  if (d < 2) h_.SetDiskName(slot, d, "local:" + filename);
  return Text(Sprintf("Disk inserted in drive %d: %s", drive, filename));
}

Result<Content> Tools::EjectDisk(const Args& a) {
  const std::int64_t drive = a.Int("drive");
  if (Error e = CheckDrive(drive)) return e;
  // The cast cannot lose anything, since CheckDrive has already limited the number.
  if (!h_.EjectDisk(Slot(), static_cast<int>(drive))) return Error("no drive answered");
  return Text(Sprintf("Disk ejected from drive %d", drive));
}

// Gives the same list twice in one text, once for people to read and once as JSON, both filled in
// the same loop so that they agree.
Result<Content> Tools::MountedDisks(const Args&) {
  const int slot = Slot();
  const auto disks = DiskEntries(h_.Disks(slot));
  std::string out = Sprintf("Mounted disks for slot %d:\n\n", slot);
  // Starts as null and turns into an array with the first push_back. With no disks it stays null,
  // and that is what is handed to Pretty, not an empty array.
  ordered list = nullptr;
  for (const DiskEntry& d : disks) {
    out += Sprintf("Drive %d (%s):\n  Path: %s\n  Write Protected: %v\n\n", d.drive, d.typeLong, d.path, d.protect);
    list.push_back(ordered{{"drive", d.drive}, {"path", d.path}, {"write_protect", d.protect}, {"type", d.typeLong}});
  }
  if (disks.empty()) out += "No disks mounted\n";
  return Text(out + "\nJSON representation:\n" + Pretty(list));
}

Result<Content> Tools::EnableLiveRewind(const Args&) {
  const int slot = Slot();
  auto rec = h_.IsRecording(slot);
  if (!rec) return rec.error();
  // A recording that is already running is not an error: the call answers with a plain text and
  // starts nothing, so it can be repeated.
  if (*rec) return Text("Live rewind is already enabled (recording in progress)");
  if (Error e = h_.StartLiveRewind(slot)) return e;
  return Text(Sprintf("Live rewind enabled for slot %d", slot));
}

Result<Content> Tools::RewindBack(const Args& a) {
  const int slot = Slot();
  std::int64_t ms = a.Int("milliseconds");
  // Zero, which is also what a missing or null argument decodes to, means the default of five
  // seconds.
  if (ms == 0) ms = 5000;
  auto rec = h_.IsRecording(slot);
  if (!rec) return rec.error();
  // Comes before the range check, so a caller without a recording learns that first, whatever
  // duration was asked for. It is a normal answer that names the tool to call, not an error
  // result.
  if (!*rec) return Text("Cannot rewind: Live rewind is not enabled. Use enable_live_rewind first.");
  // The default has been filled in by now, so only negative values and those above one hour are
  // refused. The upper limit also makes the cast to int below lossless.
  if (ms < 0 || ms > 3600000) return Error("invalid duration: must be 1-3600000 ms");
  if (Error e = h_.Rewind(slot, static_cast<int>(ms))) return e;
  return Text(Sprintf("Rewinding %d milliseconds for slot %d", ms, slot));
}

Result<Content> Tools::StartFileRecording(const Args& a) {
  const int slot = Slot();
  // The argument can only switch full recording on. With the host's setting on, full_cpu false
  // still gives a full recording, and the reply reports the value really used.
  const bool full = h_.FullCPURecording() || a.Bool("full_cpu");
  if (Error e = h_.StartFileRecording(slot, full)) return e;
  return Text(Sprintf("File recording started for slot %d (full CPU: %v)", slot, full));
}

Result<Content> Tools::StopRecording(const Args&) {
  const int slot = Slot();
  if (Error e = h_.StopRecording(slot)) return e;
  return Text(Sprintf("Recording stopped for slot %d", slot));
}

// Key 13, the carriage return, takes another way than the other keys: it goes through the paste
// buffer and not the window's queue. Only its press (action 1) adds anything there, so one press
// and release pair gives one return.
Result<Content> Tools::KeyEvent(const Args& a) {
  const std::int64_t key = a.Int("key"), action = a.Int("action");
  if (key != 13) {
    controlapi::SyncWindowRequest r;
    // The same field order as in Break: the key, a zero, the action, then the modifiers. Neither
    // the action nor the modifiers are checked here.
    r.KeyEvent = controlapi::KeyRequest{key, 0, action, a.Int("modifiers")};
    if (!h_.Window().Put(std::move(r))) return Error("the window's request queue is full");
  } else if (action == 1) {
    const int slot = Slot();
    auto paste = h_.PasteBuffer(slot);
    if (!paste) return paste.error();
    // The buffer is read and set again with the return at its end, so text still waiting is typed
    // first: a pending RUN becomes RUN followed by a return.
    if (Error e = h_.SetPasteBuffer(slot, *paste + U"\r")) return e;
  }
  return Text(Sprintf("Key event sent: key=%d action=%d", key, action));
}

// Saves the next frame below the user's folder. The path is resolved before the wait for a frame,
// so a path that is refused costs no time.
Result<Content> Tools::Screenshot(const Args& a) {
  const std::string root = h_.UserFolder();
  auto path = controlapi::PathBelow(a.Text("path"), root);
  if (!path) return Error("failed to save screenshot: " + path.error().message());
  // The frame is fetched before the file is opened. Opening with wb empties an existing file, so a
  // wait that runs out after 5 s leaves an older screenshot intact.
  auto png = h_.CaptureFrame(std::chrono::seconds(5));
  if (!png) return Error("failed to save screenshot: no frame drawn within 5 s");
  std::FILE* f = std::fopen(path->c_str(), "wb");
  if (f == nullptr) return Error("failed to save screenshot: cannot create " + *path);
  const bool ok = std::fwrite(png->data(), 1, png->size(), f) == png->size();
  // fclose stands first in the condition so that it runs even after a short write; otherwise the
  // file would stay open. It is also where an error in writing out the buffered rest shows up.
  if (std::fclose(f) != 0 || !ok) return Error("failed to save screenshot: cannot write " + *path);
  return Text("Screenshot saved to " + a.Text("path"));
}

// There are two levels to unwrap: the result fails when the host cannot answer, and the optional
// inside it is empty when no text mode is on. An active screen that is empty after
// CollapseLineFeeds gets a message of its own, so the caller can tell the two cases apart.
Result<Content> Tools::TextScreen(const Args&) {
  auto layer = h_.TextLayer(Slot());
  if (!layer) return layer.error();
  if (!*layer) return Text("No active TEXT or TXT2 mode");
  std::string text = CollapseLineFeeds(**layer);
  if (text.empty()) return Text("TEXT or TXT2 layer active but no content available");
  return Text(text);
}

Result<Content> Tools::ReadMemory(const Args& a) {
  const std::int64_t address = a.Int("address");
  // Only negative addresses are refused here; how far memory reaches is left to Peek.
  if (address < 0) return Error("invalid address: must not be negative");
  auto v = h_.Peek(Slot(), address);
  if (!v) return v.error();
  // Only the low byte is reported: a value of $0142 from the host would be shown as $42 (66).
  const int b = static_cast<int>(*v & 0xFF);
  return Text(Sprintf("Memory at $%04X: $%02X (%d)", address, b, b));
}

Result<Content> Tools::WriteMemory(const Args& a) {
  const std::int64_t address = a.Int("address"), value = a.Int("value");
  if (address < 0) return Error("invalid address: must not be negative");
  // Must come before the cast to an unsigned type below, which would turn -1 into a huge number.
  if (value < 0 || value > 255) return Error("invalid value: must be 0-255");
  if (Error e = h_.Poke(Slot(), {{address, static_cast<std::uint64_t>(value)}})) return e;
  return Text(Sprintf("Memory at $%04X set to $%02X (%d)", address, value, value));
}

// Writes all of the values or, when a check fails, none: the address, the length and each value
// are tested before the one Poke that carries the whole list.
Result<Content> Tools::WriteMemoryRange(const Args& a) {
  const std::int64_t address = a.Int("address");
  const auto values = a.Ints("values");
  if (address < 0 || address > 0xFFFF) return Error("invalid address: must be 0-65535");
  // The address is already limited, so this sum cannot overflow. One value at 65535 gives 65536
  // and passes; two give 65537 and are refused. An empty list passes.
  if (address + static_cast<std::int64_t>(values.size()) > 0x10000) return Error("memory range exceeds address space");
  // The index in the message counts from 0, so values of 1, 2 and 300 report index 2.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] < 0 || values[i] > 255) return Error(Sprintf("invalid value at index %d: must be 0-255", i));
  std::vector<MemoryWrite> writes;
  for (std::size_t i = 0; i < values.size(); ++i)
    writes.push_back({address + static_cast<std::int64_t>(i), static_cast<std::uint64_t>(values[i])});
  if (Error e = h_.Poke(Slot(), writes)) return e;
  return Text(Sprintf("Wrote %d bytes to memory starting at $%04X", values.size(), address));
}

// The range test is written as a negation so that a value that is not a number fails it too. The
// host gets the exact speed, while the reply rounds it to two decimals.
Result<Content> Tools::SetSpeed(const Args& a) {
  const double speed = a.Number("speed");
  // The speeds the Warp menu offers run from 25 % to 800 %.
  if (!(speed >= 0.25 && speed <= 8)) return Error(Sprintf("invalid speed %g: must be 0.25 to 8", speed));
  if (Error e = h_.SetSpeed(Slot(), speed)) return e;
  return Text(Sprintf("CPU speed set to %.2fx", speed));
}

// Waits until the paste buffer is empty, then puts the new text in it and returns without waiting
// for that text to be typed. The local flag waiting records that this call has set typingWaits_,
// and each way out of the loop after that must clear it, or later calls that find the buffer busy
// would be refused.
Result<Content> Tools::TypeText(const Args& a) {
  const int slot = Slot();
  const auto start = std::chrono::steady_clock::now();
  // A text still being typed is waited for (30 s at most), by one call at
  // a time: further calls would each hold one of the handler threads that
  // every client shares, so they are refused at once.
  bool waiting = false;
  for (;;) {
    // Read afresh in each round, because the machine empties the buffer while this loop sleeps.
    auto paste = h_.PasteBuffer(slot);
    if (!paste) {
      if (waiting) typingWaits_.store(false);
      return paste.error();
    }
    // Running out of time is not a failure: after 30 s the loop ends as if the buffer were empty,
    // and the new text is set all the same.
    if (paste->empty() || std::chrono::steady_clock::now() - start >= std::chrono::seconds(30)) break;
    // exchange sets the flag and returns its old value in one step, so of two calls arriving
    // together just one gets false and becomes the waiter. The test of waiting comes first so that
    // the waiter does not refuse itself in its second round.
    if (!waiting && typingWaits_.exchange(true))
      return Error(Sprintf("the paste buffer is busy: %d characters are still being typed and another type_text is waiting; try again later",
                           paste->size()));
    waiting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (waiting) typingWaits_.store(false);
  // Decoded to code points, so the count in the reply is of characters and not bytes: an é, two
  // bytes in UTF-8, counts as one.
  const std::u32string chars = utils::DecodeUtf8(a.Text("text"));
  if (Error e = h_.SetPasteBuffer(slot, chars)) return e;
  std::int64_t delay = a.Int("delay");
  if (delay == 0) delay = 50;
  return Text(Sprintf("Typing %d characters with %dms delay between keystrokes", chars.size(), delay));
}

// Builds the table in the order clients see it in tools/list; the protocol test relies on some of
// these positions.
std::vector<Tool> Tools::Build(const std::shared_ptr<Tools>& self) {
  // Turns a member function into a handler. Each handler holds its own copy of the shared pointer,
  // so the Tools object lives as long as any handler does. The reference to self is used only
  // while the table is being built.
  auto on = [&self](Result<Content> (Tools::*f)(const Args&)) {
    return [t = self, f](const Args& a) { return ((*t).*f)(a); };
  };
  const std::string address = "description:Memory address,minimum:0,maximum:65535";
  // Each entry holds the name, the description, the members and the handler. A handler reads its
  // arguments by name, so a member renamed here must be renamed there as well. A true after the
  // description in Int or Str marks a member that may be left out, which keeps it off the schema's
  // required list.
  return {
      {"reboot", "Reboot the emulator", {}, on(&Tools::Reboot)},
      {"pause", "Pause or unpause the emulator", {}, on(&Tools::Pause)},
      {"break", "Send a break signal (Ctrl+C) to the emulator", {}, on(&Tools::Break)},
      {"insert_disk", "Insert a disk into a drive", {Int("drive", kDrive), Str("filename", "description:Path to disk image file")}, on(&Tools::InsertDisk)},
      {"eject_disk", "Eject a disk from a drive", {Int("drive", kDrive)}, on(&Tools::EjectDisk)},
      {"get_mounted_disks", "Get information about currently mounted disks", {}, on(&Tools::MountedDisks)},
      {"emulator_state", "Get comprehensive emulator state including CPU status, video mode, text screen, and disk information", {}, on(&Tools::EmulatorState)},
      {"enable_live_rewind", "Enable live rewind functionality by starting video recording", {}, on(&Tools::EnableLiveRewind)},
      {"rewind_back", "Rewind the emulator by specified milliseconds (default: 5000ms)",
       {Int("milliseconds", "description:Number of milliseconds to rewind (default: 5000),minimum:100,maximum:60000", true)}, on(&Tools::RewindBack)},
      {"start_file_recording", "Start recording emulator output to a file",
       {Bool("full_cpu", "description:Enable full CPU recording (default: uses global setting)")}, on(&Tools::StartFileRecording)},
      {"stop_recording", "Stop any active recording (file or live rewind)", {}, on(&Tools::StopRecording)},
      {"key_event", "Send a keyboard event to the emulator",
       {Int("key", "description:Key code"), Int("action", "description:Action (0=release; 1=press; 2=repeat)"), Int("modifiers", "description:Modifier keys", true)},
       on(&Tools::KeyEvent)},
      {"screenshot", "Take a screenshot of the emulator", {Str("path", "description:Path to save screenshot")}, on(&Tools::Screenshot)},
      {"get_text_screen", "Get the current text screen contents", {}, on(&Tools::TextScreen)},
      {"read_memory", "Read a byte from memory", {Int("address", address)}, on(&Tools::ReadMemory)},
      {"write_memory", "Write a byte to memory", {Int("address", address), Int("value", "description:Value to write,minimum:0,maximum:255")}, on(&Tools::WriteMemory)},
      {"write_memory_range", "Write multiple bytes to memory starting at a given address",
       {Int("address", "description:Starting memory address,minimum:0,maximum:65535"), Ints("values", "description:Array of values to write (each 0-255)")},
       on(&Tools::WriteMemoryRange)},
      {"set_cpu_speed", "Set CPU speed multiplier",
       {{"speed", Type::kNumber, false, "description:Speed multiplier (0.25 to 4.0),minimum:0.25,maximum:4.0"}}, on(&Tools::SetSpeed)},
      {"type_text", "Type text into the emulator with configurable delay between keystrokes",
       {Str("text", "description:Text to type"),
        Int("delay", "description:Delay between keystrokes in milliseconds (default: 50),minimum:10,maximum:1000", true)},
       on(&Tools::TypeText)},
      {"assemble", "Assemble 6502 assembly code and write it to emulator memory", {Str("code", "description:6502 assembly code to assemble")}, on(&Tools::Assemble)},
      {"applesoft_read", "Read and detokenize the Applesoft BASIC program currently in memory", {}, on(&Tools::ApplesoftRead)},
      {"applesoft_write", "Write an Applesoft BASIC program to memory (tokenizes the source code)",
       {Str("code", "description:Applesoft BASIC source code to tokenize and write to memory")}, on(&Tools::ApplesoftWrite)},
      {"list_files", "List files and directories from the Ambrel virtual file system",
       {Str("path", "description:Path to list files from (default: /)", true)}, on(&Tools::ListFiles)},
      {"read_file", "Read a file from the Ambrel virtual file system", {Str("path", "description:Path to the file to read")}, on(&Tools::ReadFile)},
      {"insert_disk_file", "Insert a disk image file from the virtual file system into a drive",
       {Int("drive", kDrive), Str("filepath", "description:Path to disk image file in the virtual file system")}, on(&Tools::InsertDiskFile)},
      {"load_basic_program", "Load and optionally run a BASIC program (Applesoft, Integer BASIC, or Logo)",
       {Str("path", "description:Path to BASIC program file in the virtual file system,required"),
        Str("dialect",
            "description:BASIC dialect (fp for Applesoft, int for Integer, logo for Logo). Auto-detected if not specified,enum:[fp,int,logo]",
            true),
        Bool("auto_run", "description:Whether to run the program immediately after loading,default:true")},
       on(&Tools::LoadBasicProgram)},
      {"read_interpreter_code", "Read the current code from an interpreter (Applesoft/Vastrel, Integer BASIC, or Logo)",
       {Str("dialect", kDialectRead, true), Str("procedure", "description:Logo procedure name to read (Logo only)", true)},
       on(&Tools::ReadInterpreterCode)},
      {"write_interpreter_code", "Write code to an interpreter (Applesoft/Vastrel, Integer BASIC, or Logo)",
       {Str("code", "description:The code to write to the interpreter,required"), Str("dialect", kDialectWrite, true),
        Bool("replace", "description:Whether to replace existing code (true) or append (false),default:true")},
       on(&Tools::WriteInterpreterCode)},
      {"get_graphics_screen", "Capture the current graphics screen as image/png", {}, on(&Tools::GraphicsScreen)},
      {"joystick_event", "Send joystick or paddle controller events to the emulator",
       {Int("controller", "description:Controller number (0 or 1),minimum:0,maximum:1,default:0", true),
        Str("type", "description:Controller type,enum:[joystick,paddle],default:joystick", true),
        Int("x", "description:X position (-127 to 127 for joystick; 0-255 for paddle),minimum:-127,maximum:255", true),
        Int("y", "description:Y position (-127 to 127 for joystick only),minimum:-127,maximum:127", true),
        Bool("button0", "description:Button 0 state"), Bool("button1", "description:Button 1 state"),
        Bool("button2", "description:Button 2 state (joystick only)")},
       on(&Tools::Joystick)},
      {"get_game_state", "Get structured game state for known games (score, lives, level, etc.)",
       {Str("game", "description:Game identifier (e.g. mspacman),enum:[mspacman,pacman,donkeykong,custom]"),
        Bool("detailed", "description:Include detailed game-specific data")},
       on(&Tools::GameState)},
      {"get_current_graphics_data", "Get the current graphics mode data including pixel color indices and palette",
       {Int("x", "description:X coordinate of rectangle (default: 0),minimum:0", true),
        Int("y", "description:Y coordinate of rectangle (default: 0),minimum:0", true),
        Int("w", "description:Width of rectangle (default: full width),minimum:1", true),
        Int("h", "description:Height of rectangle (default: full height),minimum:1", true)},
       on(&Tools::GraphicsData)},
      {"debug_cpu_control", "Control CPU execution (pause, continue, step, step-over, step-out)",
       {Str("action", "description:CPU control action (pause/continue/step/step-over/step-out),enum:[pause,continue,step,step-over,step-out]")},
       on(&Tools::CPUControl)},
      {"debug_breakpoint_add", "Add a breakpoint at a specific address",
       {{"address", Type::kOptionalInteger, true, "description:Breakpoint address (PC)"},
        Str("type", "description:Breakpoint type,enum:[address,register,memory-read,memory-write]", true),
        Str("condition", "description:Breakpoint condition expression", true)},
       on(&Tools::BreakpointAdd)},
      {"debug_breakpoint_remove", "Remove a breakpoint by index", {Int("index", "description:Breakpoint index to remove")}, on(&Tools::BreakpointRemove)},
      {"debug_breakpoint_list", "List all breakpoints", {}, on(&Tools::BreakpointList)},
      {"debug_memory_read", "Read bytes from memory",
       {Int("address", "description:Memory address to read from,minimum:0,maximum:65535"),
        Int("count", "description:Number of bytes to read,minimum:1,maximum:256")},
       on(&Tools::DebugMemoryRead)},
      {"debug_memory_write", "Write bytes to memory",
       {Int("address", "description:Memory address to write to,minimum:0,maximum:65535"), Ints("data", "description:Bytes to write (each 0-255)")},
       on(&Tools::DebugMemoryWrite)},
      {"debug_register_get", "Get CPU register values", {}, on(&Tools::RegisterGet)},
      {"debug_register_set", "Set CPU register value",
       {Str("register", "description:Register name (a/x/y/sp/pc/p),enum:[a,x,y,sp,pc,p]"), Int("value", "description:Value to set,minimum:0,maximum:65535")},
       on(&Tools::RegisterSet)},
      {"debug_instruction_trace", "Get CPU instruction trace showing previous and upcoming instructions",
       {Int("backlog", "description:Number of previous instructions to show (default: 10),minimum:0,maximum:100", true),
        Int("lookahead", "description:Number of future instructions to show (default: 10),minimum:0,maximum:100", true)},
       on(&Tools::InstructionTrace)},
      {"disassemble", "Disassemble 6502 machine code from memory using CPU instruction decode logic",
       {Int("address", "description:Starting memory address to disassemble from,minimum:0,maximum:65535"),
        Int("count", "description:Number of instructions to disassemble (default: 20),minimum:1,maximum:100", true)},
       on(&Tools::Disassemble)},
  };
}

}  // namespace ambrel::mcp::toolset

namespace ambrel::mcp {

// The tools work on the caller's host itself and not on a copy, so the host must outlive the
// returned list and any server made from it.
std::vector<Tool> BuildTools(ToolHost& host) {
  return toolset::Tools::Build(std::make_shared<toolset::Tools>(host));
}

// Clients see this name and version as serverInfo in the answer to initialize, and the protocol
// test compares both.
Server NewServer(ToolHost& host) { return Server("Ambrel", "1.0.0", BuildTools(host)); }

}  // namespace ambrel::mcp
