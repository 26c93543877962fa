/*
 * Turns the command line into a `Flags` value and then carries that value into the program's
 * settings. Both halves of the parsing share one table: `ParseFlags` writes through its pointers
 * into a `Flags` and then runs its checks, and `Usage` prints the same table over fresh defaults.
 * `ApplyFlags` comes second: it writes global settings and the shared `AppliedFlags()` cells, and
 * calls `FlagServices` for work done elsewhere. Its steps keep a fixed order, because later writes
 * replace earlier ones and an informational flag returns before the steps below it.
 */
#include "app/flags.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <variant>

#include "assets/assets.h"
#include "core/hardware/machinespec.h"
#include "core/host_cells.h"
#include "core/interpreter/runtime_cells.h"
#include "core/settings/diskpaths.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "errorreport/buildinfo.h"
#include "fmt/console.h"
#include "host/serialport.h"
#include "ui/machines.h"
#include "utils/text.h"

namespace ambrel::app {

namespace {

using Target = std::variant<bool*, int*, double*, std::string*>;

// One row of the table. `target` points into the caller's `Flags` and owns nothing, so that object
// must stay in place while the table is used. The pointer's type decides how `Set` reads a value.
struct FlagDef {
  FlagDef(std::string n, Target t, std::string h,
          std::function<std::string(const Flags&)> c = nullptr)
      : name(std::move(n)), target(t), help(std::move(h)), check(std::move(c)) {}
  std::string name;
  Target target;
  std::string help;
  // Extra check of a parsed value; empty: any value of the kind.
  std::function<std::string(const Flags&)> check;
  std::string def;  // the default as the usage shows it
};

// Gives the empty string when `v` lies in `lo`..`hi`, both ends included, and the refusal text
// otherwise: with 1..60 for -fps, 60 passes and 61 does not.
std::string Range(const char* name, long long v, long long lo, long long hi) {
  if (v < lo || v > hi) return fmt::Sprintf("invalid value %d for flag -%s: must be %d..%d", v, name, lo, hi);
  return "";
}

// True when the text is a decimal number from 1 to 65535 with nothing after it: "6581" passes;
// "http", "80x" and "0" do not.
bool PortText(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  // `strtoll` sets `errno` on overflow but does not clear it on success, so an old value would be
  // taken for a failure here.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && v >= 1 && v <= 65535;
}

// The table, in the order of declaration.
std::vector<FlagDef> Table(Flags& f) {
  // The order shows in two places: `Usage` lists the rows in it, and when several values are out
  // of range `ParseFlags` reports the first row's, not the first one typed.
  std::vector<FlagDef> t = {
      {"backend", &f.backend, "Host to connect to"},
      {"server", &f.server, "Server to connect to"},
      {"version", &f.version, "Show version and exit."},
      {"no-update", &f.noUpdate, "Dont check for updates."},
      {"trace-cpu", &f.traceCPU, "Trace 6502/Z80 access"},
      {"stop-ill-65c02", &f.stopIll65C02, "Stop on 65c02 illegal opcode"},
      {"trace-mem", &f.traceMem, "Trace memory writes via CPU ST?"},
      {"profile-cpu", &f.profileCPU, "Profile 6502 performance"},
      {"heatmap", &f.heatmap, "Trace ROM access"},
      {"testing", &f.testing, "Use testing channel instead of stable"},
      {"measure-remote", &f.measureRemote, "Trace remote network incoming"},
      {"arch", &f.arch, "Show architecture and exit"},
      {"drive1", &f.drive1, "Apple // boot volume"},
      {"drive2", &f.drive2, "Apple // second volume"},
      {"goto", &f.gotoAddress, "Execute from address",
       [](const Flags& v) {
         // -1 is the value for no address given, which `ApplyFlags` tests for, so it has to pass;
         // -2 goes on to `Range` and is refused.
         return v.gotoAddress == -1 ? std::string() : Range("goto", v.gotoAddress, 0, 0xFFFF);
       }},
      {"bankenable", &f.bankEnable, "Enable selected banks before goto"},
      {"debug", &f.debug, "Debug mode - invoke debugger"},
      {"loqaudio", &f.loqAudio, "Use lower quality audio"},
      {"fullscreen", &f.fullscreen, "Use fullscreen mode"},
      {"nolog", &f.noLog, "Turn logging off."},
      {"fps", &f.fps, "Target frames per second",
       [](const Flags& v) { return Range("fps", v.fps, 1, 60); }},
      {"local", &f.local, "Boot to catalog"},
      {"offline", &f.offline, "Boot to basic"},
      {"demo-mode", &f.demoMode, "Cycle accurate video using vorlaine core"},
      {"parallel-printer", &f.parallelPrinter, "Parallel line printer device"},
      {"localhelp", &f.localHelp, "Use local help path "},
      {"abuffer", &f.aBuffer, "Audio buffer size (32 bit segments)",
       [](const Flags& v) { return Range("abuffer", v.aBuffer, 0, 1 << 20); }},
      {"monogreen", &f.monoGreen, "Default video mode is green mono"},
      {"monoamber", &f.monoAmber, "Default video mode is amber mono"},
      {"bw", &f.bw, "Default video mode is black and white"},
      {"verbose", &f.verbose, "Allow logging to console"},
      {"pprof", &f.pprof, "Use PPROF profiling"},
      {"drive1wp", &f.drive1WP, "Drive 1 in write protect mode"},
      {"drive2wp", &f.drive2WP, "Drive 2 in write protect mode"},
      {"cache-extract", &f.cacheExtract, "Extract file from cache object file"},
      {"pcm-out", &f.pcmOut, "Record PCM to file"},
      {"inst-vms", &f.instVMs, "Allow instrumenting VMs over http"},
      {"inst-port", &f.instPort, "Instrumentation http port"},
      {"listen-address", &f.listenAddress, "Address the debugger and the control API listen on (default: loopback only)"},
      {"asm-service", &f.assemblerService, "Remote assembler service of the control API (host or host:port)"},
      {"launch", &f.launch, "File to launch with Ambrel"},
      {"launch-cpu-quit", &f.launchCPUQuit, "Quit app on CPU exit"},
      {"dsk-to-woz", &f.dskToWoz, "Convert DSKs to WOZ format"},
      {"live-record", &f.liveRecord, "Enable live recording"},
      {"control", &f.control, "Specify program to launch in slot 2 (control)"},
      {"list-profiles", &f.listProfiles, "List available machine profiles"},
      {"profile", &f.profile, "Set machine profile"},
      {"jmaxleft", &f.jMaxLeft, "Maximum calibration left for joystick"},
      {"jmaxright", &f.jMaxRight, "Maximum calibration right for joystick"},
      {"jmaxup", &f.jMaxUp, "Maximum calibration up for joystick"},
      {"jmaxdown", &f.jMaxDown, "Maximum calibration down for joystick"},
      {"no-menu", &f.noMenu, "Disable menu"},
      {"contrast", &f.contrast, "Use high contrast mode for menu / catalog etc"},
      {"control-port", &f.controlPort, "Enable control thru ports 38911/38912"},
      {"disable-border", &f.disableBorder, "Disable OS window border"},
      {"record", &f.record, "Start recording (apple 2 only)"},
      {"record-full-cpu", &f.recordFullCPU, "Record all CPU states (-record)"},
      {"port", &f.port, "Default server port",
       [](const Flags& v) {
         return PortText(v.port) ? std::string()
                                 : "invalid value \"" + v.port + "\" for flag -port: must be 1..65535";
       }},
      {"tracker", &f.tracker, "Boot to tracker"},
      {"trace-via", &f.traceVIA, "Trace VIA 6522 interactions"},
      {"modem-init", &f.modemInit, "Set modem init string"},
      {"ssc-port", &f.sscPort, "Map super serial card to real serial port on host"},
      {"ssc-list-ports", &f.sscListPorts, "List hardware serial ports on host for -ssc-port"},
      {"ssc-imagewriter-emu", &f.sscImageWriterEmu, "Emulate an imagewriter attached to SSC"},
      {"ssc-epson-emu", &f.sscEpsonEmu, "Emulate an epson 9-pin printer attached to SSC"},
      {"mcp", &f.mcp, "Run as MCP server"},
      {"mcp-mode", &f.mcpMode, "MCP transport mode: stdio, sse, streaming, or http-streaming",
       [](const Flags& v) {
         return (v.mcpMode == "stdio" || v.mcpMode == "sse" || v.mcpMode == "streaming" || v.mcpMode == "http-streaming")
                    ? std::string()
                    : "invalid value \"" + v.mcpMode + "\" for flag -mcp-mode: stdio, sse, streaming or http-streaming";
       }},
      {"mcp-port", &f.mcpPort, "Port for MCP HTTP server (streaming)",
       [](const Flags& v) { return Range("mcp-port", v.mcpPort, 1, 65535); }},
  };
  t.push_back({"share-address", &f.shareAddress,
               "Address the shared slots listen on (0.0.0.0: every interface)"});
  for (int i = 0; i < 10; ++i) {
    t.push_back({fmt::Sprintf("share-%d", i), &f.share[i], "Share slot enabled"});
    // `i` is captured by value, because the check runs after the loop has ended.
    t.push_back({fmt::Sprintf("sport-%d", i), &f.sport[i], "Share slot port",
                 [i](const Flags& v) { return Range("sport", v.sport[i], 1, 65535); }});
  }
  // The defaults are read from the targets as they stand now, so the table has to be built after
  // `server` has got its default and before any value is parsed.
  for (auto& d : t) {
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, bool>) d.def = *p ? "true" : "false";
          else if constexpr (std::is_same_v<T, std::string>) d.def = "\"" + *p + "\"";
          else if constexpr (std::is_same_v<T, double>) d.def = fmt::Sprintf("%v", *p);
          else d.def = std::to_string(*p);
        },
        d.target);
  }
  return t;
}

// Writes one value through the row's target and returns the empty string, or returns the refusal
// and leaves the target as it was. Only the form of the value is judged here; ranges are left to
// `check`.
std::string Set(FlagDef& d, const std::string& value, bool hasValue) {
  return std::visit(
      [&](auto* p) -> std::string {
        using T = std::remove_pointer_t<decltype(p)>;
        const std::string bad = "invalid value \"" + value + "\" for flag -" + d.name;
        // A bool with no value is true. A given value must be one of the listed spellings, so
        // "-verbose=" is refused, while "-drive1=" stores an empty string.
        if constexpr (std::is_same_v<T, bool>) {
          if (!hasValue || value == "true" || value == "1" || value == "t" || value == "TRUE") {
            *p = true;
          } else if (value == "false" || value == "0" || value == "f" || value == "FALSE") {
            *p = false;
          } else {
            return bad;
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          *p = value;
        } else if constexpr (std::is_same_v<T, int>) {
          char* end = nullptr;
          errno = 0;
          // Base 0 lets the prefix choose: "768" and "0x300" give the same address, and a leading
          // 0 means octal, so "010" is 8.
          long long v = std::strtoll(value.c_str(), &end, 0);
          // An empty text would otherwise read as 0. The range is tested on the wide value, before
          // the cast could cut it down.
          if (value.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return bad;
          *p = static_cast<int>(v);
        } else {
          char* end = nullptr;
          errno = 0;
          double v = std::strtod(value.c_str(), &end);
          if (value.empty() || *end != '\0' || errno != 0) return bad;
          *p = v;
        }
        return "";
      },
      d.target);
}

}  // namespace

// Walks the arguments once, storing values as they come, then gathers the rest and checks the
// finished result. `flags` is set on the last path only, so a caller never sees a half-filled
// `Flags` after help or a refusal.
ParseOutcome ParseFlags(const std::vector<std::string>& args) {
  ParseOutcome out;
  Flags f;
  f.server = kDefaultServer;
  auto table = Table(f);
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    // A lone "-" or a plain word ends the parsing and lands in `rest`, as `i` still points at it;
    // the "--" above was stepped over.
    if (a.size() < 2 || a[0] != '-') break;
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    std::string name = body, value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "help" || name == "h") {
      out.help = true;
      return out;
    }
    FlagDef* def = nullptr;
    for (auto& d : table)
      if (d.name == name) def = &d;
    if (def == nullptr) {
      out.message = "flag provided but not defined: -" + name;
      return out;
    }
    // Only bool flags may stand alone, and they do not take the next argument: in "-verbose false"
    // the word false ends the parsing. The other kinds take it whatever it looks like, which is
    // how "-abuffer -1" reaches its range check.
    if (!hasValue && !std::holds_alternative<bool*>(def->target)) {
      if (i + 1 >= args.size()) {
        out.message = "flag needs an argument: -" + name;
        return out;
      }
      value = args[++i];
      hasValue = true;
    }
    if (std::string why = Set(*def, value, hasValue); !why.empty()) {
      out.message = why;
      return out;
    }
  }
  for (; i < args.size(); ++i) f.rest.push_back(args[i]);
  // The checks wait until the arguments are read and see the final values, defaults included:
  // "-fps 0 -fps 20" passes, because 20 is what is left.
  for (auto& d : table) {
    if (!d.check) continue;
    if (std::string why = d.check(f); !why.empty()) {
      out.message = why;
      return out;
    }
  }
  // The table's pointers refer to `f`, so it is moved out only after the last check.
  out.flags = std::move(f);
  return out;
}

// Built over a new `Flags`, so it shows the built-in defaults even when `ApplyFlags` calls it
// after the user gave other values.
std::string Usage() {
  Flags f;
  f.server = kDefaultServer;
  std::string s = "Usage of ambrel:\n";
  for (auto& d : Table(f)) {
    const char* kind = std::visit(
        [](auto* p) -> const char* {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, bool>) return "";
          else if constexpr (std::is_same_v<T, std::string>) return " string";
          else if constexpr (std::is_same_v<T, int>) return " int";
          else return " float";
        },
        d.target);
  s += fmt::Sprintf("  -%s%s\n    \t%s (default %s)\n", d.name, kind, d.help, d.def);
  }
  return s;
}

Result<std::vector<std::string>> FlagServices::SerialPorts() { return host::EnumerateSerialPorts(); }

std::vector<std::pair<std::string, std::string>> FlagServices::MachineProfiles() {
  std::vector<std::pair<std::string, std::string>> out;
  // Cuts the last five characters, the length of ".yaml", which `ApplyFlags` adds back when it
  // compares and stores a profile.
  for (const ui::MachineInfo& m : ui::GetMachineList())
    out.emplace_back(m.Filename.substr(0, m.Filename.size() - 5), m.Name);
  return out;
}

Error FlagServices::ExtractFromCache(const std::string&) {
  return Error("there is no network cache in this build");
}

// One set of cells for the whole process, made at the first call. A cell written only under a
// condition, such as `updateChannel`, keeps its earlier value through another `ApplyFlags` run.
FlagCells& AppliedFlags() {
  static FlagCells cells;
  return cells;
}

// Returns nothing when the start-up should go on, 0 when an informational flag has answered and 2
// for an unknown profile. A return does not undo the settings written above it. The edition "fen"
// starts neither the instrumentation server, nor the profiling, nor the online client.
std::optional<int> ApplyFlags(const Flags& f, FlagServices& services, const std::string& edition) {
  const bool special = edition == "fen";
  FlagCells& cells = AppliedFlags();
  // The answers of the informational flags show with -verbose, also for
  // the serial ports, which come before -verbose in the order below.
  fmt::SetConsoleVerbose(f.verbose);
  // 1. The serial ports.
  if (f.sscListPorts) {
    fmt::Printf("Available hardware serial ports:\n");
    if (auto ports = services.SerialPorts(); ports.ok()) {
      for (std::size_t i = 0; i < ports.value().size(); ++i)
        fmt::Printf("  %d) %s\n", static_cast<int>(i + 1), ports.value()[i]);
    }
    return 0;
  }
  // 2. The serial card: the last of port, ImageWriter and Epson wins.
  settings::SerialPortName.Set(f.sscPort);
  // -1 stands for no serial flag given and leaves `SerialMode` untouched.
  int mode = -1;
  if (!f.sscPort.empty()) mode = 4;
  if (f.sscImageWriterEmu) {
    // An emulated printer replaces the real port, so the name stored above is cleared again. With
    // -ssc-port and -ssc-epson-emu together the mode goes from 4 to 3.
    mode = 2;
    settings::SerialPortName.Set("");
  }
  if (f.sscEpsonEmu) {
    mode = 3;
    settings::SerialPortName.Set("");
  }
  if (mode >= 0)
    for (auto& m : settings::SerialMode) m = mode;
  settings::ModemInitString.Set(f.modemInit);
  // 3.
  interpreter::NoUpdate = f.noUpdate;
  fmt::SetConsoleVerbose(f.verbose);
  if (f.instVMs && !special) services.StartInstrumentServer(f.instPort);
  settings::SetAutoLiveRecording(f.liveRecord);
  settings::FullCPURecording = f.recordFullCPU;
  cells.highContrast = f.contrast;
  settings::HighContrast = f.contrast;
  settings::ParallelPrinterDevice.Set(f.parallelPrinter);
  settings::ParallelPassThrough = !f.parallelPrinter.empty();
  cells.menuEnabled = !f.noMenu;
  settings::MenuIconEnabled = !f.noMenu;
  // 4. The machine profiles.
  if (f.listProfiles) {
    fmt::SetConsoleVerbose(true);
    fmt::Printf("Machine types (use with -profile):\n");
    for (auto& [file, name] : services.MachineProfiles()) fmt::Printf(" %-20s %s\r\n", file, name);
    fmt::SetConsoleVerbose(f.verbose);
    return 0;
  }
  // 5. A profile that is not among the machine types would leave slot 0
  // without a machine: refused as other bad flags are.
  if (!f.profile.empty()) {
    // Both spellings are taken: "apple2e" and "apple2e.yaml" become "apple2e.yaml". The services
    // list names without the ending, so it is added for the comparison.
    const std::string file = f.profile.ends_with(".yaml") ? f.profile : f.profile + ".yaml";
    const auto profiles = services.MachineProfiles();
    const bool known = std::any_of(profiles.begin(), profiles.end(),
                                   [&](const auto& p) { return p.first + ".yaml" == file; });
    if (!known) {
      std::string text = "unknown machine profile \"" + f.profile + "\" for flag -profile\n" +
                         Usage() + "Machine types (use with -profile):\n";
      for (auto& [name, title] : profiles) text += fmt::Sprintf(" %-20s %s\n", name, title);
      // Written to stderr directly, not through the console routines, so the refusal shows without
      // -verbose. Slot 0 keeps its earlier profile.
      std::fputs(text.c_str(), stderr);
      return 2;
    }
    settings::SlotMachineProfile[0].Set(file);
  }
  // The three video flags below run one after the other, so the last in this order wins:
  // -monogreen with -bw ends at 2 and 1, whichever was typed first. With none given the four
  // settings stay as they are.
  auto defaults = [](int render, int tint) {
    settings::DefaultHGRRender = render;
    settings::DefaultDHGRRender = render;
    settings::DefaultVideoTint = static_cast<std::uint64_t>(tint);
    settings::MonitorFlag = true;
  };
  if (f.monoGreen) defaults(5, 2);
  if (f.monoAmber) defaults(5, 3);
  if (f.bw) defaults(2, 1);
  settings::MouseStickLeft = f.jMaxLeft;
  settings::MouseStickRight = f.jMaxRight;
  settings::MouseStickUp = f.jMaxUp;
  settings::MouseStickDown = f.jMaxDown;
  // 6. The network cache.
  if (!f.cacheExtract.empty()) {
    // An error's text is printed in place of "Ok", and the status is 0 in both cases.
    Error e = services.ExtractFromCache(f.cacheExtract);
    fmt::Printf("%s\n", e ? e.message() : std::string("Ok"));
    return 0;
  }
  // 7.
  cells.onlinePort = ":" + f.port;
  settings::AudioBufferSize = f.aBuffer;
  if (f.pprof && !special) services.StartProfiling();
  // 8. The update channel.
  if (f.testing) {
    cells.updateChannel = "testing";
  }
  // The channel has to be settled before this. The base already ends in a slash, so "testing" on
  // linux/amd64 adds "testing/linux/amd64/current/" and the file name.
  if (const std::string host = services.UpdateBase(); !host.empty()) {
    const std::string base = host + cells.updateChannel + "/" + errorreport::Platform();
    cells.updateAddresses = {base + "/current/checksum.sha256", base + "/current/version",
                             base + "/current/package.xz"};
  }
  // 9.
  cells.bootToCatalog = f.local;
  cells.bootToBasic = f.offline;
  cells.bootToTracker = f.tracker;
  core::BootToBasic = f.offline;
  core::BootToTracker = f.tracker;
  cells.pcmOut = f.pcmOut;
  cells.drive1WP = f.drive1WP;
  cells.drive2WP = f.drive2WP;
  if (f.debug) settings::DebuggerAttachedSlot = 1;
  settings::HighQualityAudio = !f.loqAudio;
  settings::StopOnIllegal65C02 = f.stopIll65C02;
  settings::TraceCPU = f.traceCPU;
  settings::TraceMemory = f.traceMem;
  settings::ProfileCPU = f.profileCPU;
  settings::ROMHeatMap = f.heatmap;
  settings::TraceVIA = f.traceVIA;
  // 10.
  if (f.version) {
    fmt::Printf("%s\n", errorreport::HumanVersion());
    return 0;
  }
  // 11.
  cells.helpFolder = f.localHelp ? "/local/help" : "/boot/help";
  if (!f.server.empty() && !special) services.CreateOnlineClient(f.server);
  cells.measureRemote = f.measureRemote;
  // 12.
  if (f.arch) {
    fmt::Printf("Platform: %s\n", errorreport::Platform());
    return 0;
  }
  // 13.
  if (!f.drive1.empty()) settings::Disk0Path[0].Set("local:" + f.drive1);
  if (!f.drive2.empty()) {
    cells.drive2 = "local:" + f.drive2;
    settings::Disk1Path[0].Set(cells.drive2);
  }
  // Has to come after -drive1: both write the same path, and the start address wins. 768 gives
  // "ram:0x0300", padded to four hex digits.
  if (f.gotoAddress != -1) {
    settings::Disk0Path[0].Set(fmt::Sprintf("ram:0x%.4x", f.gotoAddress));
    fmt::Printf("Boot address =  0x%.4x\n", f.gotoAddress);
  }
  if (!f.bankEnable.empty()) interpreter::BanksToEnable.Set(utils::Split(f.bankEnable, ','));
  cells.noLog = f.noLog;
  return std::nullopt;
}

}  // namespace ambrel::app
