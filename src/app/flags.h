// The program's command line: the one-dash flags in their declared order
// (plus the per-slot share switches and ports), parsed into `Flags`, and
// their application in the fixed order the start-up relies on. The
// informational flags (serial ports, profiles, cache extraction, version,
// platform) answer and end the process before any window exists; what they
// print goes through the console routines, so it shows only with -verbose
// (the profile list turns console output on for itself).
//
// Parsing: "-name value" or "-name=value" ("--name" is the same); a bool
// flag alone is true ("-name=false" clears it); parsing stops at the first
// argument that is not a flag, or after "--". An unknown flag, a value of
// the wrong kind or a value outside its range is refused with a message
// and the usage list; -help asks for the usage list.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::app {

struct Flags {
  std::string backend = "localhost";
  std::string server;  // the online service's host; see DefaultServer
  bool version = false, noUpdate = false, traceCPU = false, stopIll65C02 = false,
       traceMem = false, profileCPU = false, heatmap = false, testing = false,
       measureRemote = false, arch = false;
  std::string drive1, drive2;
  int gotoAddress = -1;
  std::string bankEnable;
  bool debug = false, loqAudio = false, fullscreen = false, noLog = false;
  int fps = 30;
  bool local = false, offline = false, demoMode = false;
  std::string parallelPrinter;
  bool localHelp = false;
  int aBuffer = 384;
  bool monoGreen = false, monoAmber = false, bw = false, verbose = false, pprof = false,
       drive1WP = false, drive2WP = false;
  std::string cacheExtract, pcmOut;
  bool instVMs = false;
  std::string instPort = ":9503";  // beside the debugger's 9502, not on it
  // Where the debugger listens: "" is the loopback only.
  std::string listenAddress;
  // The control API's remote assembler service, "host" or "host:port"
  // (port 6502 by default); empty: none.
  std::string assemblerService;
  std::string launch;
  bool launchCPUQuit = false, dskToWoz = false, liveRecord = false;
  std::string control;
  bool listProfiles = false;
  std::string profile;
  double jMaxLeft = 80, jMaxRight = 96, jMaxUp = 80, jMaxDown = 48;
  bool noMenu = false, contrast = false, controlPort = false, disableBorder = false,
       record = false, recordFullCPU = false;
  std::string port = "6581";
  bool tracker = false, traceVIA = false;
  std::string modemInit, sscPort;
  bool sscListPorts = false, sscImageWriterEmu = false, sscEpsonEmu = false, mcp = false;
  std::string mcpMode = "stdio";
  int mcpPort = 1983;
  std::string shareAddress = "127.0.0.1";
  std::array<bool, 10> share{};
  std::array<int, 10> sport{8580, 8581, 8582, 8583, 8584, 8585, 8586, 8587, 8588, 8589};

  // The arguments after the flags.
  std::vector<std::string> rest;
};

// The online service's host, the default of -server.
inline constexpr const char* kDefaultServer = "online.ambrel.invalid";

struct ParseOutcome {
  std::optional<Flags> flags;  // set when parsing succeeded
  bool help = false;           // -help: print the usage and end with status 0
  std::string message;         // why parsing failed
};

// args excludes the program name.
ParseOutcome ParseFlags(const std::vector<std::string>& args);
// Every flag with its kind, default and help text.
std::string Usage();

// What applying the flags needs of the rest of the program; every
// operation has a neutral default so that tests override only what they
// watch and parts not built yet answer plainly.
class FlagServices {
 public:
  virtual ~FlagServices() = default;
  virtual Result<std::vector<std::string>> SerialPorts();
  // (file name, display name) in display order.
  virtual std::vector<std::pair<std::string, std::string>> MachineProfiles();
  virtual Error ExtractFromCache(const std::string& path);
  virtual void StartProfiling() {}
  virtual void StartInstrumentServer(const std::string& /*address*/) {}
  virtual void CreateOnlineClient(const std::string& /*host*/) {}
  // "http://host:port/" of the update server of the settings; empty when
  // none is set (then no update is looked for).
  virtual std::string UpdateBase() { return ""; }
};

// Applies the flags in their fixed order; a value means "end the process
// with this status" (an informational flag answered).
std::optional<int> ApplyFlags(const Flags& flags, FlagServices& services,
                              const std::string& edition = "ambrel");

// The settings the flags set that no other part keeps yet; the start-up
// and later parts read them.
struct FlagCells {
  bool menuEnabled = true, highContrast = false, bootToCatalog = false, bootToBasic = false,
       bootToTracker = false, noLog = false, measureRemote = false, drive1WP = false,
       drive2WP = false, controlServer = false, windowed = true, fullscreen = false;
  // Set by the start-up once the slot host runs.
  bool preserveDSK = true, recordAtStart = false, recordFullCPU = false;
  std::string onlinePort = ":6581", helpFolder = "/boot/help", updateChannel = "stable",
              drive2, pcmOut;
  std::array<std::string, 3> updateAddresses;
};
FlagCells& AppliedFlags();


}  // namespace ambrel::app
