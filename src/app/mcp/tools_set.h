// The MCP tool set inside this package: the helpers its tools share and
// the class whose members are the tools. The table and the machine's tools
// are tools.cpp's, the programs and files tools_programs.cpp's, the
// screen, state and debugger tools tools_debug.cpp's.
#pragma once

#include "app/mcp/tools.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/api/api.h"
#include "debugger/breakpoint.h"
#include "debugger/debugger.h"
#include "fmt/format.h"
#include "tokenizer/applesoft.h"
#include "utils/text.h"

namespace ambrel::mcp::toolset {

using fmt::Sprintf;
using json = nlohmann::json;                // maps: keys in byte order
using ordered = nlohmann::ordered_json;     // records: members in declared order

// 64 << 20 is 67,108,864 bytes. ReadHostFile compares with >, so a file of exactly this size still
// passes; its error text spells out the 64 MiB and must change along with this number.
constexpr std::size_t kFileLimit = 64u << 20;

inline Result<Content> Text(std::string t) { return Content::Text(std::move(t)); }

// Int and Str leave the omit flag to the caller, with false as the default, while Bool sets it to
// true and Ints sets it to false.
inline Member Int(std::string name, std::string d, bool omit = false) { return {std::move(name), Type::kInteger, omit, std::move(d)}; }
inline Member Str(std::string name, std::string d, bool omit = false) { return {std::move(name), Type::kString, omit, std::move(d)}; }
inline Member Bool(std::string name, std::string d) { return {std::move(name), Type::kBoolean, true, std::move(d)}; }
inline Member Ints(std::string name, std::string d) { return {std::move(name), Type::kIntegerList, false, std::move(d)}; }

// Each pair of line feeds one line feed, left to right.
inline std::string CollapseLineFeeds(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    // Skips the second line feed of a pair, so three in a row leave two and four leave two. The
    // bound on i + 1 is tested first, which keeps a line feed at the very end from reading past
    // the string.
    if (s[i] == '\n' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return out;
}

// A host file read whole: regular files only, at most 64 MiB.
inline Result<Bytes> ReadHostFile(const std::string& path) {
  std::error_code ec;
  // status follows links, so a link is judged by its target. The error_code overloads turn a
  // failure into an Error instead of an exception.
  const auto status = std::filesystem::status(path, ec);
  if (ec) return Error(ec.message());
  // Tested before the size is asked for, because a device or pipe has no fixed length to read to.
  if (!std::filesystem::is_regular_file(status)) return Error("not a regular file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error(ec.message());
  if (size > kFileLimit) return Error("file larger than 64 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open file");
  // Allocated after the limit check, so an oversized file costs no memory.
  Bytes bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a file that shrank after its size was taken. An empty file asks for 0 bytes, gets 0
  // and comes back as an empty Bytes.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return Error("short read");
  return bytes;
}

// Folder and name of a virtual path with a leading "/".
inline std::pair<std::string, std::string> SplitVirtual(const std::string& p) {
  // "/games/chess.dsk" gives "/games" and "chess.dsk"; "/hello.bas" has its slash at 0, where the
  // cut would leave an empty folder, so "/" is put in. Without a slash rfind returns npos, and
  // both halves would be the whole string.
  const auto slash = p.rfind('/');
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  return {folder, p.substr(slash + 1)};
}

// The text after the last dot, without the dot and with its case kept: "Big.PO" gives "PO". A name
// with no dot, or with nothing after it, gives an empty string.
inline std::string Extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// A listing may carry the extension in its own field or inside the name: "Chess" with "DSK"
// becomes "Chess.DSK", while "Big.PO" with an empty extension stays as it is.
inline std::string EntryName(const FileEntry& f) { return f.extension.empty() ? f.name : f.name + "." + f.extension; }

inline bool SameFold(const std::string& a, const std::string& b) { return utils::AsciiLower(a) == utils::AsciiLower(b); }

// Two hex digits and a space for each byte, the last one included: {169, 1} gives "A9 01 ".
inline std::string ByteColumn(const std::vector<int>& bytes) {
  std::string s;
  for (int b : bytes) s += Sprintf("%02X ", b);
  return s;
}

// The replace handler puts U+FFFD in place of invalid UTF-8; with the library's default handler
// dump would throw on such a string.
inline std::string Pretty(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }
inline std::string Pretty(const ordered& j) { return j.dump(2, ' ', false, ordered::error_handler_t::replace); }

// An empty result marks an unknown code, so callers have to test for it. The writing flag changes
// the name for "fp" alone.
inline std::string DialectName(const std::string& d, bool writing) {
  if (d == "fp") return writing ? "Applesoft/Vastrel" : "Applesoft BASIC";
  if (d == "int") return "Integer BASIC";
  if (d == "logo") return "Logo";
  return "";
}

// Titles are matched exactly, case included. Two titles share "fp", so a code cannot be turned
// back into one title.
inline Result<std::string> DialectCode(const std::string& title) {
  if (title == "Applesoft" || title == "Vastrel") return std::string("fp");
  if (title == "INTEGER") return std::string("int");
  if (title == "Logo") return std::string("logo");
  return Error("unknown current dialect: " + title);
}

// The dialect code a tool's "dialect" argument names, or else that of the
// slot's current dialect (its title; empty for none).
inline Result<std::string> ChosenDialect(const std::string& named, const std::string& title) {
  // A named dialect is passed on unchecked, even "cobol"; the caller has to refuse codes it does
  // not know.
  if (!named.empty()) return named;
  if (title.empty()) return Error("no dialect active, please specify dialect parameter");
  return DialectCode(title);
}

struct Colour {
  const char* name;
  int r, g, b;
};
// Entries stand in the Apple II's low-resolution colour order, 0 black to 15 white, so their
// positions matter. Both greys, 5 and 10, have the same RGB values and differ by name and
// position.
constexpr Colour kPalette16[16] = {{"Black", 0, 0, 0},         {"Magenta", 227, 30, 96},    {"Dark Blue", 96, 78, 189},
                                   {"Purple", 255, 68, 253},   {"Dark Green", 0, 163, 96},  {"Grey 1", 156, 156, 156},
                                   {"Medium Blue", 20, 207, 253}, {"Light Blue", 208, 195, 255}, {"Brown", 96, 114, 3},
                                   {"Orange", 255, 106, 60},   {"Grey 2", 156, 156, 156},   {"Pink", 255, 160, 208},
                                   {"Light Green", 20, 245, 60}, {"Yellow", 208, 221, 141}, {"Aqua", 114, 255, 208},
                                   {"White", 255, 255, 255}};
// The high-resolution colours 0 to 7, in two groups of four that each start with black and end
// with white, hence the repeated entries.
constexpr Colour kPalette8[8] = {{"Black", 0, 0, 0},       {"Green", 20, 245, 60},  {"Purple", 255, 68, 253},
                                 {"White", 255, 255, 255}, {"Black", 0, 0, 0},      {"Orange", 255, 106, 60},
                                 {"Blue", 20, 207, 253},   {"White", 255, 255, 255}};

// Size and colour range of a mode whose pixels can be read out; eight marks the modes with eight
// colours instead of sixteen.
struct PixelMode {
  const char* id;
  int width, height;
  const char* page;
  bool eight;
};
// The double high-resolution rows are 140 wide, not 560, since one colour pixel spans four dots:
// 560 / 4 = 140.
constexpr PixelMode kPixelModes[] = {{"LOGR", 40, 48, "1", false},  {"DLGR", 80, 48, "1", false},
                                     {"HGR1", 280, 192, "1", true}, {"HGR2", 280, 192, "2", true},
                                     {"DHR1", 140, 192, "1", false}, {"DHR2", 140, 192, "2", false}};

// DHR1 and DHR2 share one description, so the page cannot be told from it. An unlisted mode gets
// "Unknown Mode", not an empty string.
inline std::string VideoDescription(const std::string& mode) {
  if (mode == "TEXT") return "40x24 Text Mode";
  if (mode == "LOGR") return "40x48 Low Resolution Graphics";
  if (mode == "DLGR") return "80x48 Double Low Resolution Graphics";
  if (mode == "HGR1") return "280x192 High Resolution Graphics Page 1";
  if (mode == "HGR2") return "280x192 High Resolution Graphics Page 2";
  if (mode == "DHR1" || mode == "DHR2") return "560x192 Double High Resolution Graphics";
  if (mode == "SCRN") return "256x192 ZX Spectrum Screen";
  return "Unknown Mode";
}

// The two type texts differ for the SmartPort alone; both floppy drives use the same text twice.
struct DiskEntry {
  int drive;
  std::string path;
  bool protect;
  std::string typeLong, typeShort;
};
// Empty drives are left out but the others keep their numbers: with just disk1 set, the result is
// one entry with drive 1. The SmartPort is drive 2, and its protect is fixed at false.
inline std::vector<DiskEntry> DiskEntries(const DiskSettings& d) {
  std::vector<DiskEntry> out;
  if (!d.disk0.empty()) out.push_back({0, d.disk0, d.protect0, "5.25\" floppy", "5.25\" floppy"});
  if (!d.disk1.empty()) out.push_back({1, d.disk1, d.protect1, "5.25\" floppy", "5.25\" floppy"});
  if (!d.smartPort.empty()) out.push_back({2, d.smartPort, false, "SmartPort (3.5\" or HD)", "SmartPort"});
  return out;
}

// The tool set over one host.
class Tools {
 public:
  // Holds the host by reference, so the host must outlive the tool set and each handler that keeps
  // it alive.
  explicit Tools(ToolHost& h) : h_(h) {}

  // The tool table; its handlers keep the tool set alive.
  static std::vector<Tool> Build(const std::shared_ptr<Tools>& self);

 private:
  int Slot() { return h_.SelectedSlot(); }

  // Attaches to the slot selected at the time of the first use. Once attached, later calls return
  // the same debugger without looking at the selection again.
  Result<debugger::Debugger*> Debugger() {
    debugger::Debugger* d = h_.StartDebugger();
    if (d == nullptr) return Error("failed to initialize debugger");
    if (!d->IsAttached()) {
      if (Error e = h_.AttachDebugger(Slot())) return e;
      // Attaching pauses the processor; the slice it was running ends on
      // its own task, which must not overwrite a register set right after:
      // wait (1 s at most) until its cycle count stands still.
      (void)d->Pause();
      for (int i = 0; i < 50; ++i) {
        const auto before = d->CPUStateNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto after = d->CPUStateNow();
        // Cycle count and program counter must both match across 20 ms; a missing state also ends
        // the wait. After 50 rounds the method goes on even if they still move.
        if (!before || !after || (before->CC == after->CC && before->PC == after->PC)) break;
      }
    }
    return d;
  }

  Result<Content> Reboot(const Args&);
  Result<Content> Pause(const Args&);
  Result<Content> Break(const Args&);
  // An empty Error means the drive is valid: 0 and 1 are the floppies, 2 the SmartPort.
  static Error CheckDrive(std::int64_t drive) {
    if (drive < 0 || drive > 2) return Error(Sprintf("invalid drive number %d (must be 0-2)", drive));
    return {};
  }
  Result<Content> InsertDisk(const Args&);
  Result<Content> EjectDisk(const Args&);
  Result<Content> MountedDisks(const Args&);
  Result<Content> EmulatorState(const Args&);
  Result<Content> EnableLiveRewind(const Args&);
  Result<Content> RewindBack(const Args&);
  Result<Content> StartFileRecording(const Args&);
  Result<Content> StopRecording(const Args&);
  Result<Content> KeyEvent(const Args&);
  Result<Content> Screenshot(const Args&);
  Result<Content> TextScreen(const Args&);
  Result<Content> ReadMemory(const Args&);
  Result<Content> WriteMemory(const Args&);
  Result<Content> WriteMemoryRange(const Args&);
  Result<Content> SetSpeed(const Args&);
  Result<Content> TypeText(const Args&);
  Result<Content> Assemble(const Args&);
  Result<Content> ApplesoftRead(const Args&);
  Result<Content> ApplesoftWrite(const Args&);
  Result<Content> ListFiles(const Args&);
  Result<Content> ReadFile(const Args& a);
  Result<Content> InsertDiskFile(const Args&);
  Result<Content> LoadBasicProgram(const Args&);
  Result<Content> ReadInterpreterCode(const Args&);
  Result<Content> WriteInterpreterCode(const Args&);
  Result<Content> GraphicsScreen(const Args&);
  Result<Content> Joystick(const Args&);
  Result<Content> GameState(const Args&);
  Result<Content> GraphicsData(const Args& a);

  Result<Content> CPUControl(const Args&);
  Result<Content> BreakpointAdd(const Args&);
  Result<Content> BreakpointRemove(const Args&);
  Result<Content> BreakpointList(const Args&);
  Result<Content> DebugMemoryRead(const Args&);
  Result<Content> DebugMemoryWrite(const Args&);
  Result<Content> RegisterGet(const Args&);
  Result<Content> RegisterSet(const Args&);
  Result<Content> InstructionTrace(const Args&);
  Result<Content> Disassemble(const Args&);

  ToolHost& h_;
  // Whether a type_text call is waiting for the paste buffer to empty.
  std::atomic<bool> typingWaits_{false};
};

}  // namespace ambrel::mcp::toolset
