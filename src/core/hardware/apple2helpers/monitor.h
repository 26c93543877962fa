// The machine-language monitor of a slot: a line-oriented console on the
// "MONI" text layer for examining, depositing, listing, assembling, moving
// and verifying memory, stepping and tracing the 6502, write locks, and
// breakpoints and execution control through the program's debug server.
// Each entry builds a fresh Monitor; only the slot's CPU persists.
//
// Without a debug server (none listening, or it stops answering) the
// monitor works offline: the memory and processor commands still work, G
// runs the code itself, and the commands that need the debugger say so.
// Every range is kept inside the 16-bit space (a deposit may also reach
// the words up to $1FFFF), and a trace ends after a step limit or on the
// break key, so its file stays bounded.
//
// After G hands the CPU back through the debug server, the connection
// stays with the slot's break watch (one task per slot): when a breakpoint
// set through the server is hit, the server's break-response opens the
// monitor again on that task, with the server's text. A new monitor entry
// on the slot ends the watch first.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/debuglink.h"
#include "core/hardware/apple2helpers/role_set.h"

namespace ambrel::mos6502 {
class Core6502;
}
namespace ambrel::assembler {
class Asm6502;
}

namespace ambrel::apple2helpers {

struct MonitorOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;  // 0: the debugger's own (DebuggerPort)
  std::string Path = "/api/websocket/debug";
  std::chrono::milliseconds ConnectTimeout{500};
  std::chrono::milliseconds ReplyTimeout{2000};
  // The pauses around "Monitor started.".
  std::chrono::milliseconds StartPause{1000};
  // Folder of trace files ("" the working folder) and the most
  // instructions one trace records.
  std::string TraceFolder;
  int TraceLimit = 100000;
  // When set, receives a copy of everything the monitor prints.
  std::string* Transcript = nullptr;
};

inline constexpr const char* kNoDebugger = "Debug server not available.";

class Monitor {
 public:
  explicit Monitor(const Console& ent, MonitorOptions opts = {});
  // The session a break-response opens on the break watch's task, over the
  // watch's connection; `stop` ends its line input.
  Monitor(const Console& ent, MonitorOptions opts, std::unique_ptr<DebugLink> client, std::stop_token stop);
  ~Monitor();

  // Entry points; each returns when the user leaves the monitor.
  void Manual(const std::string& command);
  void Break();
  void BreakMemory();
  void BreakInterrupt();
  void IllegalOpcode();
  void MemoryProtect();
  // For the VM loop: true when the CPU is to keep running afterwards.
  bool Invoke(int stopCode);
  // The break handler: shows the monitor with the server's message and
  // runs the command loop. Gives the connection back when the session left
  // through G for the CPU again, else nothing.
  std::unique_ptr<DebugLink> ResumeAtBreak(const std::string& message);

  void ScreenOn(int n);
  void ScreenOff();
  void PutStr(const std::string& s);
  std::string GetCRTLine(const std::string& prompt);
  // One command line (upper-cased and trimmed); false when the loop ends.
  bool Execute(const std::string& line);
  void Run();

  bool DebuggerConnected() const { return client_ && client_->Connected(); }

 private:
  void Enter(const std::string& message, bool connect);
  // After a session: a connection that G left with the CPU goes to the
  // slot's break watch.
  void HandOver();
  void Connect();
  void Request(const std::string& type, const std::vector<std::string>& args);
  void PrintLines();
  std::uint8_t Byte(int address);
  void Trace();

  Console ent_;
  MonitorOptions opts_;
  mos6502::Core6502* cpu_;
  std::string buffer_;
  std::unique_ptr<assembler::Asm6502> asm_;
  std::string command_;
  std::unique_ptr<DebugLink> client_;
  std::stop_token stop_;
  std::vector<std::string> lines_;
  int address_ = 0;
  int traces_ = 0;
  bool underCaller_ = false;  // a VM loop keeps running the CPU after G
  bool leftForCPU_ = false;   // G sent "continue" to the debug server
};

// Ends the slot's break watch, if one waits, closing its connection.
void StopBreakWatch(int slot);

// Installs the monitor as what DoCall opens on faults and at $FF69.
void InstallMonitor();

}  // namespace ambrel::apple2helpers
