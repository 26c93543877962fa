// The MCP tools on the machine's state: its summary, the screen, the
// controllers, known games, and the debugger's processor control,
// breakpoints, memory, registers, trace and disassembly.
#include "app/mcp/tools_set.h"

namespace ambrel::mcp::toolset {

// Builds the report twice from the same reads: readable lines in `report` and the same facts as
// JSON, joined at the end. Parts that cannot be read are replaced by a message or a default, so
// the call still answers for a slot without a machine, where a debugging client needs it most.
Result<Content> Tools::EmulatorState(const Args&) {
  const int slot = Slot();
  auto state = h_.State(slot);
  std::string status = "Unknown";
  bool running = false, z80 = false;
  if (state) {
    // The state number picks both the wording and the processor to read. Only 14 and 15 set `z80`,
    // so every other state, a failed read included, goes on to the 6502 registers. `running` stays
    // false for the BASIC states 1 and 2, because it speaks of machine code execution.
    switch (state->first) {
      case 1: status = "BASIC Running"; break;
      case 2: status = "BASIC Direct Mode"; break;
      case 3: status = "Stopped"; break;
      case 6: status = "Paused"; break;
      case 7: status = "Input"; break;
      case 8: status = "Break"; break;
      case 9: status = "Running (6502)"; running = true; break;
      case 10: status = "Running Interactive (6502)"; running = true; break;
      case 14: status = "Running (Z80)"; running = z80 = true; break;
      case 15: status = "Running Interactive (Z80)"; running = z80 = true; break;
      default: status = "State: " + state->second;
    }
  }
  std::string report = "=== Emulator State ===\n\n";
  std::string machine = h_.Profile(slot);
  // Cuts the profile's file extension at the last dot, so "name.ext" is reported as "name"; a
  // profile without a dot is kept whole.
  if (auto dot = machine.rfind('.'); dot != std::string::npos) machine.erase(dot);
  report += "Machine: " + machine + "\nCPU Status: " + status + "\n";
  json cpu;
  if (z80) {
    auto regs = h_.RegistersOfZ80(slot);
    if (regs && *regs) {
      const RegistersZ80& r = **regs;
      // Joins two 8-bit registers into the 16-bit pair a Z80 programmer expects, high half first:
      // H=$12 and L=$34 give 18 * 256 + 52 = 4660, printed as $1234.
      auto pair = [](std::int64_t hi, std::int64_t lo) { return hi * 256 + lo; };
      // Flags are unpacked from F by bit position: S is bit 7, Z 6, H 4, P 2, N 1 and C 0. F=$41
      // therefore shows Z=1 and C=1 with the rest 0. The text lines below repeat these shifts, so
      // a change to one must be made in both.
      cpu = {{"architecture", "Z80"},
             {"flags", {{"C", r.F & 1}, {"H", (r.F >> 4) & 1}, {"N", (r.F >> 1) & 1}, {"P", (r.F >> 2) & 1}, {"S", (r.F >> 7) & 1}, {"Z", (r.F >> 6) & 1}}},
             {"pc_decimal", r.PC},
             {"program_counter", Sprintf("$%04X", r.PC)},
             {"registers",
              {{"A", Sprintf("$%02X", r.A)}, {"A'", Sprintf("$%02X", r.A2)}, {"BC", Sprintf("$%04X", pair(r.B, r.C))},
               {"BC'", Sprintf("$%04X", pair(r.B2, r.C2))}, {"DE", Sprintf("$%04X", pair(r.D, r.E))},
               {"DE'", Sprintf("$%04X", pair(r.D2, r.E2))}, {"F", Sprintf("$%02X", r.F)}, {"F'", Sprintf("$%02X", r.F2)},
               {"HL", Sprintf("$%04X", pair(r.H, r.L))}, {"HL'", Sprintf("$%04X", pair(r.H2, r.L2))}, {"IX", Sprintf("$%04X", r.IX)},
               {"IY", Sprintf("$%04X", r.IY)}, {"PC", Sprintf("$%04X", r.PC)}, {"SP", Sprintf("$%04X", r.SP)}}},
             {"running", running},
             {"state", status}};
      report += Sprintf("Architecture: Z80\nProgram Counter: $%04X (%d)\n", r.PC, r.PC);
      report += Sprintf("Main Registers: A=$%02X F=$%02X BC=$%04X DE=$%04X HL=$%04X\n", r.A, r.F, pair(r.B, r.C), pair(r.D, r.E), pair(r.H, r.L));
      report += Sprintf("Index Registers: IX=$%04X IY=$%04X SP=$%04X\n", r.IX, r.IY, r.SP);
      report += Sprintf("Alternate Set: A'=$%02X F'=$%02X BC'=$%04X DE'=$%04X HL'=$%04X\n", r.A2, r.F2, pair(r.B2, r.C2),
                        pair(r.D2, r.E2), pair(r.H2, r.L2));
      report += Sprintf("Flags: S=%d Z=%d H=%d P=%d N=%d C=%d\n\n", (r.F >> 7) & 1, (r.F >> 6) & 1, (r.F >> 4) & 1, (r.F >> 2) & 1,
                        (r.F >> 1) & 1, r.F & 1);
    } else {
      cpu = {{"architecture", "Z80"}, {"error", "Z80 CPU state not available"}, {"running", running}, {"state", status}};
      report += "Z80 CPU state not available\n\n";
    }
  } else {
    auto regs = h_.Registers(slot);
    if (regs) {
      const Registers6502& r = *regs;
      // Picks one flag out of the status byte by its bit number: P=$81 gives N (bit 7) and C (bit
      // 0) as 1 and the others as 0.
      auto bit = [&](int b) { return (r.P >> b) & 1; };
      cpu = {{"architecture", "6502"},
             {"flags", {{"B", bit(4)}, {"C", bit(0)}, {"D", bit(3)}, {"I", bit(2)}, {"N", bit(7)}, {"V", bit(6)}, {"Z", bit(1)}}},
             {"pc_decimal", r.PC},
             {"program_counter", Sprintf("$%04X", r.PC)},
             {"registers", {{"A", Sprintf("$%02X", r.A)}, {"P", Sprintf("$%02X", r.P)}, {"SP", Sprintf("$%02X", r.SP)},
                            {"X", Sprintf("$%02X", r.X)}, {"Y", Sprintf("$%02X", r.Y)}}},
             {"running", running},
             {"state", status}};
      report += Sprintf("Architecture: 6502\nProgram Counter: $%04X (%d)\n", r.PC, r.PC);
      report += Sprintf("Registers: A=$%02X X=$%02X Y=$%02X SP=$%02X P=$%02X\n", r.A, r.X, r.Y, r.SP, r.P);
      report += Sprintf("Flags: N=%d V=%d B=%d D=%d I=%d Z=%d C=%d\n\n", bit(7), bit(6), bit(4), bit(3), bit(2), bit(1), bit(0));
    } else {
      // No machine yet: no processor to read.
      cpu = {{"architecture", "6502"}, {"error", regs.error().message()}, {"running", running}, {"state", status}};
      report += "CPU state not available: " + regs.error().message() + "\n\n";
    }
  }
  auto mode = h_.VideoMode(slot);
  // A video mode that cannot be read is reported as TEXT, so the lines and JSON below have an
  // identifier to describe.
  const std::string modeID = mode ? *mode : "TEXT";
  report += Sprintf("Video Mode: %s (%s)\n\n", modeID, VideoDescription(modeID));
  const auto disks = DiskEntries(h_.Disks(slot));
  // Starts as null and becomes an array at the first push_back, so a slot without disks yields
  // "disks": null and not an empty array.
  json diskList = nullptr;
  if (disks.empty()) {
    report += "No disks mounted\n\n";
  } else {
    report += "Mounted Disks:\n";
    for (const DiskEntry& d : disks) {
      report += Sprintf("  Drive %d: %s (%s)\n", d.drive, d.path, d.typeShort);
      diskList.push_back({{"drive", d.drive}, {"path", d.path}, {"type", d.typeShort}, {"write_protect", d.protect}});
    }
    report += "\n";
  }
  json out = {{"cpu", cpu}, {"disks", diskList}, {"machine", machine}, {"slot", slot},
              {"video", {{"description", VideoDescription(modeID)}, {"mode", modeID}}}};
  // Two conditions have to hold: the read succeeded and a text mode is active. Without them the
  // `text_screen` key is left out altogether, whereas an active but empty text layer gets the
  // placeholder text.
  if (auto layer = h_.TextLayer(slot); layer && *layer) {
    std::string text = CollapseLineFeeds(**layer);
    if (text.empty()) text = "(Text screen not available)";
    out["text_screen"] = text;
    report += "Text Screen Content:\n-------------------\n" + text + "\n-------------------\n\n";
  }
  return Text(report + "JSON representation:\n" + Pretty(out));
}

// Returns the screen as a PNG with each scan line written twice. The unified frame is 560 x 192,
// far wider than the picture looks on a monitor, and doubling the rows to 560 x 384 brings the
// proportions closer.
Result<Content> Tools::GraphicsScreen(const Args&) {
  auto frame = h_.UnifiedFrame(Slot());
  if (!frame) return frame.error();
  font::RGBAImage doubled(frame->Width, frame->Height * 2);
  // Bytes in one row at four per pixel: 560 * 4 = 2240. Both source and target use this stride,
  // since only the height changes.
  const std::size_t row = static_cast<std::size_t>(frame->Width) * 4;
  // The integer division y / 2 maps target rows 0 and 1 to source row 0, and rows 382 and 383 to
  // source row 191, so the copy stays inside the source frame.
  for (int y = 0; y < doubled.Height; ++y)
    std::copy_n(frame->Pix.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y / 2)), row,
                doubled.Pix.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
  Content c;
  c.image = font::EncodePNG(doubled);
  // The encoder's result carries no error of its own here; an empty byte string is what counts as
  // failure.
  if (c.image.empty()) return Error("failed to encode image: no bytes");
  c.mimeType = "image/png";
  c.meta["subject"] = "Apple II Video Screen";
  return c;
}

// Sets the controls once and leaves them there: nothing in this method releases a button or
// recentres a stick afterwards. A caller that wants a short press has to call again with the
// button up. The controller number and type are checked before anything is set.
Result<Content> Tools::Joystick(const Args& a) {
  const std::int64_t controller = a.Int("controller"), x = a.Int("x"), y = a.Int("y");
  if (controller < 0 || controller > 1) return Error(Sprintf("invalid controller number: %d", controller));
  const std::string type = a.Text("type");
  const bool joystick = type == "joystick";
  if (!joystick && type != "paddle") return Error("unsupported controller type: " + type);
  // Packs the buttons into one byte, $80, $40 and $20 for buttons 0, 1 and 2, which serves both
  // the calls below and the hexadecimal value in the reply. Button 2 counts for joysticks only.
  int buttons = (a.Bool("button0") ? 0x80 : 0) | (a.Bool("button1") ? 0x40 : 0);
  if (joystick && a.Bool("button2")) buttons |= 0x20;
  const int slot = Slot(), c = static_cast<int>(controller);
  auto clamp = [](std::int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi)); };
  // Axis values are centred on 0 for the caller but on 128 for the paddles. Clamping to -127..127
  // before adding 128 keeps the result in 1..255: x=0 gives 128, x=127 gives 255 and x=-200 gives
  // 1. Controller 1 drives paddles 2 and 3.
  if (joystick) {
    // A joystick's two axes are the controller's pair of paddles.
    h_.SetPaddle(slot, 2 * c, clamp(x, -127, 127) + 128);
    h_.SetPaddle(slot, 2 * c + 1, clamp(y, -127, 127) + 128);
    h_.SetButton(slot, 0, buttons & 0x80);
    h_.SetButton(slot, 1, buttons & 0x40);
    h_.SetButton(slot, 2, buttons & 0x20);
    // The Kempston byte is fed from controller 0 alone. It takes just the sign of each axis, so
    // any deflection counts as full: x=-50, y=10 with button 0 down gives $02 | $04 | $10 = $16. A
    // centred stick without fire sends 0, which lets go of all the lines.
    if (c == 0 && h_.IsSpectrum(slot)) {
      // The Kempston lines: right, left, down, up, fire.
      int k = 0;
      if (x > 0) k |= 0x01;
      if (x < 0) k |= 0x02;
      if (y > 0) k |= 0x04;
      if (y < 0) k |= 0x08;
      if (buttons & 0x80) k |= 0x10;
      h_.SetKempston(slot, k);
    }
  } else {
    // A paddle position is already in the machine's range of 0 to 255, so it is clamped without
    // the joystick's offset; y plays no part.
    h_.SetPaddle(slot, c, clamp(x, 0, 255));
    // A paddle's own push button is the paddle's number.
    h_.SetButton(slot, c, buttons & 0x80);
  }
  if (joystick) return Text(Sprintf("Joystick %d: X=%d Y=%d Buttons=%02X", controller, x, y, buttons));
  return Text(Sprintf("Paddle %d: Position=%d Buttons=%02X", controller, x, buttons));
}

Result<Content> Tools::GameState(const Args& a) {
  const std::string game = a.Text("game");
  // An unknown game is answered with ordinary text, not with an error, and before the machine is
  // touched.
  if (game != "mspacman") return Text(Sprintf("Game state for '%s' not implemented", game));
  const int slot = Slot();
  // Holds a read failure until the whole answer is built. The reader `w` returns 0 on failure so
  // that the JSON expressions can go on, and the check before the return throws that partly zero
  // answer away. Without it a failed read would pass for a real 0. When several reads fail, the
  // last one's error is reported.
  Error failed;
  auto w = [&](std::int64_t at) -> std::int64_t {
    auto v = h_.Peek(slot, at);
    if (!v) {
      failed = v.error();
      return 0;
    }
    return static_cast<std::int64_t>(*v);
  };
  const std::int64_t lives = w(0x4E14);
  json j = {{"game_active", lives >= 1 && lives <= 9},
            {"level", w(0x4E13)},
            {"lives", lives},
            {"score", (w(0x4E00) << 16) | (w(0x4E01) << 8) | w(0x4E02)}};
  if (a.Bool("detailed")) {
    j["pac_position"] = {{"x", w(0x4D30)}, {"y", w(0x4D31)}};
    json ghosts = json::array();
    // Four records, eight cells apart, each with x, y and state in its first three cells; the
    // second one starts at $4D88.
    for (int i = 0; i < 4; ++i)
      ghosts.push_back({{"state", w(0x4D82 + 8 * i)}, {"x", w(0x4D80 + 8 * i)}, {"y", w(0x4D81 + 8 * i)}});
    j["ghosts"] = ghosts;
  }
  if (failed) return failed;
  return Text(Pretty(j));
}

// Answers with the colour numbers of a rectangle, its place and size after clipping, and the
// palette that gives the numbers a meaning. TEXT and modes outside `kPixelModes` get a plain text
// answer, since asking in them is not a failure.
Result<Content> Tools::GraphicsData(const Args& a) {
  const int slot = Slot();
  auto mode = h_.VideoMode(slot);
  if (!mode) return mode.error();
  if (*mode == "TEXT") return Text("No graphics mode active - currently in TEXT mode");
  const PixelMode* m = nullptr;
  for (const PixelMode& each : kPixelModes)
    if (*mode == each.id) m = &each;
  if (m == nullptr) return Text(Sprintf("Graphics mode '%s' not yet supported", *mode));
  std::int64_t x = a.Int("x"), y = a.Int("y"), w = a.Int("w"), h = a.Int("h");
  // A width or height of 0 means "up to the edge". This is worked out before x and y are raised to
  // 0, which does no harm: x=-10 gives a width 10 too large, and the clamp below cuts it back to
  // the full width.
  if (w == 0) w = m->width - x;
  if (h == 0) h = m->height - y;
  x = std::max<std::int64_t>(x, 0);
  y = std::max<std::int64_t>(y, 0);
  // The start must lie on the screen, while an oversized rectangle is merely clipped. Because x
  // and y are inside from here on, the upper bounds of the two clamps are at least 1 and never
  // fall below their lower bound of 0, as std::clamp requires.
  if (x >= m->width) return Error(Sprintf("x coordinate %d is outside screen bounds (0-%d)", x, m->width - 1));
  if (y >= m->height) return Error(Sprintf("y coordinate %d is outside screen bounds (0-%d)", y, m->height - 1));
  w = std::clamp<std::int64_t>(w, 0, m->width - x);
  h = std::clamp<std::int64_t>(h, 0, m->height - y);
  std::vector<int> pixels;
  // A negative width or height has become 0 by now. The host is then not asked, and `pixels` goes
  // out as null with the clipped size beside it.
  if (w > 0 && h > 0) {
    auto read = h_.Pixels(slot, m->id, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
    if (!read) return read.error();
    pixels = std::move(*read);
  }
  json palette = json::array();
  const Colour* colours = m->eight ? kPalette8 : kPalette16;
  for (int i = 0; i < (m->eight ? 8 : 16); ++i)
    palette.push_back({{"index", i}, {"name", colours[i].name}, {"rgb", {colours[i].r, colours[i].g, colours[i].b}}});
  json out = {{"fullHeight", m->height}, {"fullWidth", m->width}, {"height", h},      {"mode", m->id},
              {"page", m->page},         {"palette", palette},    {"pixels", pixels.empty() ? json(nullptr) : json(pixels)},
              {"width", w},              {"x", x},                {"y", y}};
  return Text(Pretty(out));
}

// Attaching comes before the action is looked at, so even an unknown action starts the debugger.
// Each known action is handed to the debugger and answered with a fixed text that carries no
// processor state; RegisterGet reads that.
Result<Content> Tools::CPUControl(const Args& a) {
  auto d = Debugger();
  if (!d) return d.error();
  const std::string action = a.Text("action");
  if (action == "step") {
    (*d)->StepCPU();
    return Text("CPU stepped one instruction");
  }
  if (action == "pause") {
    (*d)->PauseCPU();
    return Text("CPU paused");
  }
  if (action == "continue") {
    (*d)->ContinueCPU();
    return Text("CPU resumed");
  }
  if (action == "step-out") {
    (*d)->ContinueCPUOut();
    return Text("CPU stepped out");
  }
  if (action == "step-over") {
    (*d)->StepCPUOver();
    return Text("CPU stepped over");
  }
  return Error("unknown action: " + action);
}

Result<Content> Tools::BreakpointAdd(const Args& a) {
  auto d = Debugger();
  if (!d) return d.error();
  // An address that was not given must be told apart from 0, since $0000 is a valid place for a
  // breakpoint.
  const auto address = a.MaybeInt("address");
  if (!address) return Error("address is required for breakpoint");
  debugger::CPUBreakpoint bp;
  const std::string type = a.Text("type");
  std::string reply;
  // The type decides which one field of the breakpoint receives the address: the program counter,
  // a read or a write. A missing type means an execution breakpoint.
  if (type.empty() || type == "address") {
    bp.ValuePC = *address;
    reply = Sprintf("Breakpoint added at $%04X", *address);
  } else if (type == "memory-read") {
    bp.ReadAddress = *address;
    reply = Sprintf("Read breakpoint added at $%04X", *address);
  } else if (type == "memory-write") {
    bp.WriteAddress = *address;
    reply = Sprintf("Write breakpoint added at $%04X", *address);
  } else {
    return Error("unsupported breakpoint type: " + type);
  }
  const std::string condition = a.Text("condition");
  // The condition is parsed into the same breakpoint that already holds the address, so both
  // belong to one entry. The list is changed only after this succeeds; a bad condition leaves it
  // as it was.
  if (!condition.empty() && !bp.ParseArg(condition)) return Error("invalid breakpoint condition: " + condition);
  (*d)->UpdateBreakpoints([&](std::vector<debugger::CPUBreakpoint>& list) { list.push_back(bp); });
  return Text(reply);
}

Result<Content> Tools::BreakpointRemove(const Args& a) {
  auto d = Debugger();
  if (!d) return d.error();
  const std::int64_t index = a.Int("index");
  (*d)->UpdateBreakpoints([&](std::vector<debugger::CPUBreakpoint>& list) {
    // The index is the one BreakpointList prints, counted from 0. It is checked inside the
    // callback, against the list as it is at the moment of the change. Erasing moves later entries
    // down by one, so a client removing several should list again or work from the highest index.
    if (index >= 0 && index < static_cast<std::int64_t>(list.size())) list.erase(list.begin() + index);
  });
  return Text(Sprintf("Breakpoint %d removed", index));
}

Result<Content> Tools::BreakpointList(const Args&) {
  auto d = Debugger();
  if (!d) return d.error();
  const auto list = (*d)->Breakpoints();
  std::string out = Sprintf("Total breakpoints: %d\n", list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    out += Sprintf("[%d] %s - %s\n", i, list[i].String(), list[i].Disabled ? "disabled" : "enabled");
  return Text(out);
}

Result<Content> Tools::DebugMemoryRead(const Args& a) {
  auto d = Debugger();
  if (!d) return d.error();
  const std::int64_t address = a.Int("address");
  // Bounds the reply to 64K and turns a negative count into 0, for which just the heading line is
  // returned.
  const std::int64_t count = std::clamp<std::int64_t>(a.Int("count"), 0, 65536);
  const Bytes bytes = count > 0 ? (*d)->ReadBlob(address, count) : Bytes{};
  std::string out = Sprintf("Memory at $%04X:\n", address);
  // One row for each 16 bytes: the address, the hexadecimal values, then the same bytes as
  // characters with a dot for those outside printable ASCII (32 to 126). The last row may be
  // shorter; 20 bytes give rows of 16 and 4.
  for (std::size_t off = 0; off < bytes.size(); off += 16) {
    const std::size_t n = std::min<std::size_t>(16, bytes.size() - off);
    out += Sprintf("%04X: ", address + static_cast<std::int64_t>(off));
    for (std::size_t i = 0; i < n; ++i) out += Sprintf("%02X ", bytes[off + i]);
    out += " |";
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = bytes[off + i];
      out.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
    }
    out += "|\n";
  }
  return Text(out);
}

Result<Content> Tools::DebugMemoryWrite(const Args& a) {
  auto d = Debugger();
  if (!d) return d.error();
  const auto data = a.Ints("data");
  // All values are checked before the first byte is written, so one bad value leaves memory
  // unchanged. The check also makes the narrowing to bytes below lossless.
  for (std::size_t i = 0; i < data.size(); ++i)
    if (data[i] < 0 || data[i] > 255) return Error(Sprintf("invalid byte value at index %d: %d", i, data[i]));
  const std::int64_t address = a.Int("address");
  Bytes bytes(data.begin(), data.end());
  if (!bytes.empty()) (*d)->WriteBlob(address, bytes);
  return Text(Sprintf("Wrote %d bytes to memory at $%04X", bytes.size(), address));
}

Result<Content> Tools::RegisterGet(const Args&) {
  auto d = Debugger();
  if (!d) return d.error();
  Registers6502 r;
  // The debugger's own state is preferred and is masked to the registers' widths, so an SP held as
  // $1FF shows as $FF. Without such a state the registers come from the interpreter of the slot
  // the debugger is attached to, which is why GetSlot is asked here and not the selected slot.
  if (auto s = (*d)->CPUStateNow()) {
    r = {s->A & 0xFF, s->X & 0xFF, s->Y & 0xFF, s->SP & 0xFF, s->PC & 0xFFFF, s->P & 0xFF};
  } else {
    auto read = h_.Registers((*d)->GetSlot());
    if (!read) return read.error();
    r = *read;
  }
  std::string out = Sprintf("CPU Registers:\nA: $%02X (%d)\nX: $%02X (%d)\nY: $%02X (%d)\nSP: $%02X\nPC: $%04X\nP: $%02X (", r.A,
                            r.A, r.X, r.X, r.Y, r.Y, r.SP, r.PC, r.P);
  const char* names[8] = {"N", "V", "-", "B", "D", "I", "Z", "C"};
  // Walks from bit 7 down to 0 while the names run from N upwards, hence names[7 - bit]. Bit 5 has
  // no flag and is shown as "-".
  for (int bit = 7; bit >= 0; --bit) out += Sprintf("%s%s:%d", bit == 7 ? "" : " ", names[7 - bit], (r.P >> bit) & 1);
  return Text(out + ")");
}

Result<Content> Tools::RegisterSet(const Args& a) {
  auto d = Debugger();
  if (!d) return d.error();
  const std::string reg = a.Text("register");
  const std::int64_t value = a.Int("value");
  // The debugger addresses registers by a dotted name, so "a" becomes "6502.a". Which names are
  // accepted is left to SetVal, whose error is passed on as it is.
  if (const Error e = (*d)->SetVal("6502." + reg, value); e) return e;
  std::string upper = reg;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text(Sprintf("Register %s set to $%02X (%d)", upper, value, value));
}

Result<Content> Tools::InstructionTrace(const Args& a) {
  auto d = Debugger();
  if (!d) return d.error();
  // Limits both sides to 1000 entries. Negative values become 0 here and 0 then becomes the
  // default of 10, so -5 and 0 both ask for 10 instructions.
  std::int64_t b = std::clamp<std::int64_t>(a.Int("backlog"), 0, 1000), l = std::clamp<std::int64_t>(a.Int("lookahead"), 0, 1000);
  if (b == 0) b = 10;
  if (l == 0) l = 10;
  auto entries = (*d)->GetInstructionTrace(b, l);
  if (!entries || entries->empty()) return Error("failed to get instruction trace");
  std::string out = Sprintf("CPU Instruction Trace (-%d/+%d):\n", b, l);
  out += "Address  Bytes       Instruction\n-------  ----------  -----------\n";
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto& e = (*entries)[i];
    out += Sprintf("%s$%04X   %-11s %s%s\n", static_cast<std::int64_t>(i) == b ? "> " : "  ", e.Address, ByteColumn(e.Bytes),
                   e.Instruction, e.Historic ? " [H]" : "");
  }
  return Text(out);
}

// Decodes through the interpreter and not the debugger, so it neither starts nor attaches one. A
// count of 0 means 20; a negative count gives just the headings.
Result<Content> Tools::Disassemble(const Args& a) {
  std::int64_t c = a.Int("count"), at = a.Int("address");
  if (c == 0) c = 20;
  c = std::min<std::int64_t>(c, 65536);
  std::string out = Sprintf("Disassembly starting at $%04X:\n", at);
  out += "Address  Bytes       Instruction\n-------  ----------  -----------\n";
  const int slot = Slot();
  // Stops at the count or at the end of the 64K address space, whichever comes first. A failed
  // decode drops the lines gathered so far and returns the error.
  while (c >= 1 && at >= 0 && at <= 0xFFFF) {
    auto ins = h_.Decode(slot, at);
    if (!ins) return ins.error();
    std::vector<int> bytes(ins->bytes.begin(), ins->bytes.end());
    out += Sprintf("$%04X   %-11s %s", at, ByteColumn(bytes), ins->text);
    if (ins->cycles > 0) out += Sprintf(" ; %d cycles", ins->cycles);
    out += "\n";
    // Moves on by the instruction's length, so a three-byte instruction at $0300 is followed by
    // $0303. The minimum of 1 keeps the loop moving when a decode yields no bytes.
    at += std::max<std::int64_t>(1, static_cast<std::int64_t>(ins->bytes.size()));
    --c;
  }
  return Text(out);
}

}  // namespace ambrel::mcp::toolset
