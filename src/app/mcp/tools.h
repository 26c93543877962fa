// The 42 tools of the MCP server over `ToolHost`, the role the running
// program plays for them: the selected slot's machine, its interpreter and
// settings, the window request queue, the frame capture and the process
// debugger. Tests play it over plain fields.
//
// Every tool acts on the slot selected when it runs; the debugging tools
// start the process debugger on first use and attach it to that slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/api/assembler.h"
#include "app/api/control_host.h"
#include "app/api/window_requests.h"
#include "app/mcp/protocol.h"
#include "video/font/image.h"

namespace ambrel::debugger {
class Debugger;
}

namespace ambrel::mcp {

struct Registers6502 {
  std::int64_t A = 0, X = 0, Y = 0, SP = 0, PC = 0, P = 0;
};
struct RegistersZ80 {
  std::int64_t A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
  std::int64_t A2 = 0, F2 = 0, B2 = 0, C2 = 0, D2 = 0, E2 = 0, H2 = 0, L2 = 0;
  std::int64_t IX = 0, IY = 0, SP = 0, PC = 0;
};
struct Decoded {
  Bytes bytes;
  std::string text;
  int cycles = 0;
};
struct DiskSettings {
  std::string disk0, disk1, smartPort;
  bool protect0 = false, protect1 = false;
};
struct MemoryWrite {
  std::int64_t address = 0;
  std::uint64_t value = 0;
};
struct FileEntry {
  std::string name, extension, description;
  std::int64_t size = 0;
};
struct Listing {
  std::vector<FileEntry> folders, files;
};

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  virtual int SelectedSlot() = 0;

  // The machine and its interpreter; each fails when the slot has none.
  virtual Result<std::uint64_t> Peek(int slot, std::int64_t address) = 0;
  // Writes the values in their order, all at once between two steps of
  // the slot's machine, so that none of its own work falls between them.
  virtual Error Poke(int slot, const std::vector<MemoryWrite>& writes) = 0;
  virtual Error Reboot(int slot) = 0;
  // Pauses or resumes; whether the slot is paused now.
  virtual Result<bool> TogglePause(int slot) = 0;
  virtual Result<std::u32string> PasteBuffer(int slot) = 0;
  virtual Error SetPasteBuffer(int slot, const std::u32string& text) = 0;
  // None: no TEXT or TXT2 mode is active; else the first drawn text
  // layer's rows, each ended by a line feed ("" without one).
  virtual Result<std::optional<std::string>> TextLayer(int slot) = 0;
  virtual Error SetSpeed(int slot, double speed) = 0;
  virtual Result<Registers6502> Registers(int slot) = 0;
  // None when the slot's Z80 has no register file.
  virtual Result<std::optional<RegistersZ80>> RegistersOfZ80(int slot) = 0;
  virtual Result<Decoded> Decode(int slot, std::int64_t address) = 0;
  // The interpreter's state number and its name ("BASIC Running" is 1).
  virtual Result<std::pair<int, std::string>> State(int slot) = 0;
  virtual Result<std::string> VideoMode(int slot) = 0;
  // The colour numbers of a rectangle of one of the six pixel modes.
  virtual Result<std::vector<int>> Pixels(int slot, const std::string& mode, int x, int y, int w, int h) = 0;
  // The unified frame (560 x 192) with unified rendering switched on for
  // the capture and restored after.
  virtual Result<font::RGBAImage> UnifiedFrame(int slot) = 0;

  // Programs: the current dialect's title ("" without one), the program
  // store's listing ("" for an empty one; none without a store), the Logo
  // workspace text and line entry.
  virtual Result<std::string> DialectTitle(int slot) = 0;
  virtual Result<std::optional<std::string>> ProgramListing(int slot) = 0;
  virtual Result<std::string> LogoWorkspace(int slot, const std::string& procedure) = 0;
  virtual Error NewProgram(int slot) = 0;
  virtual Error EnterLines(int slot, const std::vector<std::string>& lines) = 0;

  // Disks: false when no card of the slot answered.
  virtual bool InsertDiskBytes(int slot, int drive, const std::string& filename, const Bytes& bytes) = 0;
  virtual bool InsertDiskPath(int slot, int drive, bool highCapacity, const std::string& path) = 0;
  virtual bool EjectDisk(int slot, int drive) = 0;
  virtual void SetDiskName(int slot, int drive, const std::string& name) = 0;
  virtual DiskSettings Disks(int slot) = 0;
  virtual void MountImage(const std::string& folder, const std::string& name, int drive) = 0;
  virtual bool HighCapacity(const std::string& extension, std::int64_t size) = 0;
  // The dialect code ("fp", "int", "logo") the file-type table gives an
  // extension, or "".
  virtual std::string DialectOfExtension(const std::string& extension) = 0;

  // The virtual file system.
  virtual Result<Listing> ListFolder(const std::string& folder) = 0;
  virtual Result<Bytes> ReadFile(const std::string& folder, const std::string& name, std::size_t limit) = 0;

  // Launching, profiles, recording.
  virtual void Launch(int slot, const controlapi::LaunchRequest& r) = 0;
  virtual std::string Profile(int slot) = 0;
  virtual Result<bool> IsRecording(int slot) = 0;
  virtual Error StartLiveRewind(int slot) = 0;
  virtual Error StartFileRecording(int slot, bool fullCPU) = 0;
  virtual Error StopRecording(int slot) = 0;
  virtual Error Rewind(int slot, int ms) = 0;  // on a task of its own
  virtual bool FullCPURecording() = 0;

  // Joysticks and paddles: the push buttons, the paddle positions (0 to
  // 255) and, on a Spectrum, the Kempston byte.
  virtual bool IsSpectrum(int slot) = 0;
  virtual void SetButton(int slot, int button, bool down) = 0;
  virtual void SetPaddle(int slot, int paddle, int value) = 0;
  virtual void SetKempston(int slot, int value) = 0;

  // The window's picture as PNG, within the time given.
  virtual Result<Bytes> CaptureFrame(std::chrono::milliseconds timeout) = 0;
  virtual controlapi::WindowRequestQueue& Window() = 0;

  // The process debugger, made on first use; none when it cannot be.
  virtual debugger::Debugger* StartDebugger() = 0;
  // Attaches the debugger to a slot and opens its page in the browser.
  virtual Error AttachDebugger(int slot) = 0;

  // The remote assembler service ("" for none) and its exchange.
  virtual std::string AssemblerService() = 0;
  virtual Result<std::string> Assemble(const std::string& service, const std::string& json) = 0;

  // The user's folder: screenshots are written, and host files read, only
  // below it.
  virtual std::string UserFolder() = 0;
};

// Why a tool may not reach a path of the virtual file system: the tools
// read the user's folder ("/local"), the built-in areas, the drives and the
// online areas, but not the host's whole file system ("/fs").
Error ToolPathRefused(const std::string& virtualPath);

// The tools in table order.
std::vector<Tool> BuildTools(ToolHost& host);

// The server with our identity and the tools.
Server NewServer(ToolHost& host);

}  // namespace ambrel::mcp
