// A tool host over plain fields, and a server over it, for the MCP tests.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/mcp/protocol.h"
#include "app/mcp/tools.h"
#include "debugger/debugger.h"

namespace ambrel::mcp {

// Overrides answer from public fields, fixed values or fixed errors, and many actions append a
// line to `calls`, so a test sets fields up front and reads them or the log afterwards. The slot
// passed in is ignored except by AttachDebugger, so all slots share one state.
struct FakeHost : ToolHost {
  int slot = 0;
  int pokeBatches = 0;  // Poke calls, each one batch of writes
  std::map<std::int64_t, std::uint64_t> memory;
  // `answers` is what the disk insert and eject calls return; false plays a machine that does not
  // take the request.
  bool paused = false, recording = false, spectrum = false, fullCPU = false, answers = true;
  std::u32string paste;  // the tools reach it under pasteMu, as calls may overlap
  std::mutex pasteMu;
  std::optional<std::string> textLayer;
  std::string videoMode = "TEXT", title = "Applesoft", profile = "apple2e-en.yaml", shotRoot = "/nonexistent";
  std::function<int(int, int)> pixel = [](int, int) { return 0; };
  DiskSettings disks;
  std::vector<std::string> calls;  // what reached the machine, in order
  controlapi::WindowRequestQueue queue;
  std::optional<font::RGBAImage> unified;
  std::map<std::string, Listing> folders;
  std::map<std::string, Bytes> files;  // "folder|name"
  // Empty until Launch is called; a second launch replaces the first.
  std::optional<controlapi::LaunchRequest> launched;

  int SelectedSlot() override { return slot; }
  // Looks before it indexes, so an address never written reads as 0 and the read adds no entry to
  // the map.
  Result<std::uint64_t> Peek(int, std::int64_t a) override { return memory.count(a) ? memory[a] : 0; }
  // Writes are applied in order, so the last one to an address wins. The batch counts once
  // whatever its size, which lets a test tell one call with three writes from three calls.
  Error Poke(int, const std::vector<MemoryWrite>& writes) override {
    for (const auto& w : writes) memory[w.address] = w.value;
    ++pokeBatches;
    return {};
  }
  Error Reboot(int) override {
    calls.push_back("reboot");
    return {};
  }
  // Returns the value just assigned, the state after the toggle: true means now paused.
  Result<bool> TogglePause(int) override { return paused = !paused; }
  Result<std::u32string> PasteBuffer(int) override {
    std::lock_guard<std::mutex> l(pasteMu);
    // The copy to return is made before the lock is released.
    return paste;
  }
  Error SetPasteBuffer(int, const std::u32string& t) override {
    std::lock_guard<std::mutex> l(pasteMu);
    paste = t;
    return {};
  }
  Result<std::optional<std::string>> TextLayer(int) override { return textLayer; }
  Error SetSpeed(int, double s) override {
    // std::to_string prints six decimals, so a speed of 2 is logged as "speed 2.000000".
    calls.push_back("speed " + std::to_string(s));
    return {};
  }
  Result<Registers6502> Registers(int) override { return Registers6502{1, 2, 3, 0xFF, 0x300, 0x30}; }
  Result<std::optional<RegistersZ80>> RegistersOfZ80(int) override { return std::optional<RegistersZ80>(); }
  Result<Decoded> Decode(int, std::int64_t a) override {
    // Even addresses hold a two-byte LDA, odd ones a one-byte NOP. A listing from 0x301 thus reads
    // NOP, then LDA at 0x302 and again at 0x304.
    if (a % 2 == 0) return Decoded{{0xA9, 0x01}, "LDA #$01", 2};
    return Decoded{{0xEA}, "NOP", 2};
  }
  Result<std::pair<int, std::string>> State(int) override { return std::pair<int, std::string>{13, "playing"}; }
  Result<std::string> VideoMode(int) override { return videoMode; }
  Result<std::vector<int>> Pixels(int, const std::string&, int x, int y, int w, int h) override {
    std::vector<int> out;
    // Row by row, so column c of row r lands at index r * w + c. With x 10, y 20 and w 3, index 4
    // is pixel(11, 21).
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) out.push_back(pixel(x + c, y + r));
    return out;
  }
  Result<font::RGBAImage> UnifiedFrame(int) override {
    if (!unified) return Error("unified render frame not available");
    return *unified;
  }
  Result<std::string> DialectTitle(int) override { return title; }
  Result<std::optional<std::string>> ProgramListing(int) override { return std::optional<std::string>(""); }
  Result<std::string> LogoWorkspace(int, const std::string& p) override { return "TO " + p + "\r\n\r\nEND"; }
  Error NewProgram(int) override {
    calls.push_back("new");
    return {};
  }
  Error EnterLines(int, const std::vector<std::string>& lines) override {
    for (const auto& l : lines) calls.push_back("line " + l);
    return {};
  }
  bool InsertDiskBytes(int, int drive, const std::string& f, const Bytes& b) override {
    // Logs the size and not the content, as in "insert 1 a.dsk 512". The line is added even when
    // `answers` makes the call fail.
    calls.push_back("insert " + std::to_string(drive) + " " + f + " " + std::to_string(b.size()));
    return answers;
  }
  bool InsertDiskPath(int, int drive, bool high, const std::string& p) override {
    // The log tells the two kinds apart: "insert 1 high a.po" against "insert 1 a.po".
    calls.push_back("insert " + std::to_string(drive) + (high ? " high " : " ") + p);
    return answers;
  }
  bool EjectDisk(int, int drive) override {
    calls.push_back("eject " + std::to_string(drive));
    return answers;
  }
  void SetDiskName(int, int drive, const std::string& n) override { calls.push_back("name " + std::to_string(drive) + " " + n); }
  DiskSettings Disks(int) override { return disks; }
  void MountImage(const std::string& f, const std::string& n, int d) override { calls.push_back("mount " + f + " " + n + " " + std::to_string(d)); }
  // Goes by the extension alone, given without its dot; the size is not looked at.
  bool HighCapacity(const std::string& ext, std::int64_t) override { return ext == "po"; }
  std::string DialectOfExtension(const std::string&) override { return ""; }
  Result<Listing> ListFolder(const std::string& f) override {
    // Checked first, since indexing the map would create an empty listing where the test wants a
    // failure.
    if (!folders.count(f)) return Error("no such folder");
    return folders[f];
  }
  Result<Bytes> ReadFile(const std::string& f, const std::string& n, std::size_t) override {
    // Folder and name are joined by a bar, so a.po in disks is found under "disks|a.po". The size
    // argument is ignored.
    if (!files.count(f + "|" + n)) return Error("no such file");
    return files[f + "|" + n];
  }
  void Launch(int, const controlapi::LaunchRequest& r) override { launched = r; }
  std::string Profile(int) override { return profile; }
  Result<bool> IsRecording(int) override { return recording; }
  // Sets the flag that IsRecording reports and logs nothing, whereas StartFileRecording logs and
  // leaves the flag as it is.
  Error StartLiveRewind(int) override {
    recording = true;
    return {};
  }
  Error StartFileRecording(int, bool full) override {
    calls.push_back(std::string("record ") + (full ? "full" : "plain"));
    return {};
  }
  Error StopRecording(int) override {
    recording = false;
    return {};
  }
  Error Rewind(int, int ms) override {
    calls.push_back("rewind " + std::to_string(ms));
    return {};
  }
  bool FullCPURecording() override { return fullCPU; }
  bool IsSpectrum(int) override { return spectrum; }
  void SetButton(int, int b, bool d) override { calls.push_back("button " + std::to_string(b) + (d ? " down" : " up")); }
  void SetPaddle(int, int p, int v) override { calls.push_back("paddle " + std::to_string(p) + " " + std::to_string(v)); }
  void SetKempston(int, int v) override { calls.push_back("kempston " + std::to_string(v)); }
  Result<Bytes> CaptureFrame(std::chrono::milliseconds) override { return Error("no frame"); }
  controlapi::WindowRequestQueue& Window() override { return queue; }
  // Not owned: a test points it at a debugger that must live as long as the host uses it. While it
  // is null, StartDebugger returns null and AttachDebugger fails.
  debugger::Debugger* debug = nullptr;
  debugger::Debugger* StartDebugger() override { return debug; }
  std::vector<int> attached;
  Error AttachDebugger(int s) override {
    // Noted before the attempt, so `attached` also lists the slots for which attaching failed.
    attached.push_back(s);
    return debug != nullptr ? debug->AttachSlot(s) : Error("no debugger");
  }
  std::string AssemblerService() override { return "asm.example"; }
  std::string assembled;  // the service's answer
  Result<std::string> Assemble(const std::string&, const std::string&) override { return assembled; }
  std::string UserFolder() override { return shotRoot; }
};

// Calls a tool through the protocol: the result's text and error flag, or
// the protocol error's code.
struct Call {
  std::string text;
  bool isError = false;
  // 0 means there was no protocol error; the codes HandleJSON sends are negative, such as -32602,
  // so the two cannot be confused.
  int protocolError = 0;
  nlohmann::json reply;
};
Call CallTool(const Server& s, const std::string& name, const nlohmann::json& args);

}  // namespace ambrel::mcp
