// The process-wide settings: plain cells read by every subsystem, most of
// them tables of ten with one entry per slot, plus the small enumerations
// that menus, presentation files and the renderer share, and the palette-zone
// configuration of graphics layers.
//
// Command-line flags, presentation files, menus and machine profiles set the
// values; machines, renderer and tools read them. This is the one named
// process-wide settings service: every cell is a relaxed atomic (`Relaxed`)
// or a small locked value (`Guarded`), so a reader on another thread sees a
// whole value that is at most one update old. There is no persistence here.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/relaxed.h"

namespace ambrel::settings {

inline constexpr int kSlots = 10;

template <class T>
using PerSlot = std::array<Relaxed<T>, kSlots>;
template <class T>
using PerSlotSignalled = std::array<Signalled<T>, kSlots>;
template <class T>
using PerSlotGuarded = std::array<Guarded<T>, kSlots>;

// ---- enumerations (each prints "Unknown" for any other value)
using MouseMode = int;  // 0 Joystick .. 5 Off
inline constexpr MouseMode MM_MOUSE_JOYSTICK = 0, MM_MOUSE_DPAD = 1, MM_MOUSE_GEOS = 2,
                           MM_MOUSE_DDRAW = 3, MM_MOUSE_CAMERA = 4, MM_MOUSE_OFF = 5;
using VideoMode = int;         // 0 Color Dot Mode .. 5 Mono Raster
using VideoPaletteTint = int;  // 0 Full Colour .. 3 Amber
using VoxelDepth = int;        // 0 "1x" .. 8 "9x"
using HeatMapMode = int;       // 0 to 5, see the memory-management unit
using SSCMode = int;           // values belong to the serial card

std::string MouseModeString(MouseMode m);
std::string VideoModeString(VideoMode m);
std::string VideoPaletteTintString(VideoPaletteTint t);
std::string VoxelDepthString(VoxelDepth d);

// ---- records
struct VideoColor {
  std::uint8_t R = 0, G = 0, B = 0, A = 0, Depth = 0;
  std::int8_t Offset = 0;
  struct RGBA {
    std::uint8_t R, G, B, A;
    bool operator==(const RGBA&) const = default;
  };
  RGBA ToColorRGBA() const { return {R, G, B, A}; }
  bool operator==(const VideoColor&) const = default;
};

class VideoPalette {
 public:
  std::vector<std::shared_ptr<VideoColor>> Content;
  void Add(std::shared_ptr<VideoColor> c) { Content.push_back(std::move(c)); }
  // Entry i mod size; the palette must not be empty.
  std::shared_ptr<VideoColor> Get(int i) const;
  int Size() const { return static_cast<int>(Content.size()); }
  void SetColor(int i, std::shared_ptr<VideoColor> c);
};
std::shared_ptr<VideoPalette> NewVideoPalette();

struct VideoPaletteZone {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // inclusive
  std::shared_ptr<VideoPalette> Palette;
};

class VideoPaletteZoneConfig {
 public:
  std::vector<std::shared_ptr<VideoPalette>> Palettes;
  std::vector<std::uint8_t> PixelMapping;                // 0 = no zone, else zone index + 1
  std::vector<std::shared_ptr<VideoPaletteZone>> Zones;  // entries may be empty
  int Width = 0, Height = 0;
  bool Updated = false;

  void SetZone(int index, std::shared_ptr<VideoPaletteZone> zone);
  void DeleteZone(int index);
  void RemoveZone(int index) { DeleteZone(index); }
  int GetZoneAt(int x, int y) const;
  // The colour of the zone covering the pixel, or nothing.
  std::shared_ptr<VideoColor> GetColorAt(int x, int y, int colorIndex) const;
  void SetZoneColor(int zoneIndex, int colorIndex, std::shared_ptr<VideoColor> c);
  bool IsUpdated() const { return Updated; }
  void SetUpdate(bool on) { Updated = on; }

 private:
  void updatePixelMap();
};
std::shared_ptr<VideoPaletteZoneConfig> NewVideoPaletteZoneConfig(
    int width, int height, std::vector<std::shared_ptr<VideoPalette>> palettes);

struct CameraDefaults {
  double FOV = 0, Near = 0, Far = 0, Aspect = 0;
  std::array<double, 3> Eye{}, Target{}, Angle{};
  double Zoom = 0;
  bool PivotLock = false;
};

struct SpeakerRedirect {
  int VM = 0;
  int Channel = 0;
};

struct RState {
  std::string Command, Dialect, WorkDir;
  bool IsControl = false;
};

struct VMLauncherConfig {
  std::string WorkingDir;
  std::vector<std::string> Disks;
  std::string Pakfile, SmartPort, RunFile, RunCommand, Dialect, ZXState;
  bool ForceSplash = false;
};

// ---- settings of the memory model, renderer records and pointer
inline Relaxed<MouseMode> ActiveMouseMode{0};
// The arrow keys move paddles 0 and 1 instead of being typed (the menu and
// the hot key flip it; the window reads it).
inline Relaxed<bool> ArrowKeyPaddles{false};
// File recordings carry every CPU state.
inline Relaxed<bool> FullCPURecording{false};
inline Relaxed<double> MouseStickCenterX{127}, MouseStickCenterY{127};
inline Relaxed<double> MouseStickUp{64}, MouseStickDown{64}, MouseStickLeft{64},
    MouseStickRight{64};
inline Guarded<std::function<void(MouseMode)>> MouseModeChanged;

inline PerSlot<bool> ApplyVideoDefaults = [] {
  PerSlot<bool> a;
  for (auto& v : a) v = true;
  return a;
}();
inline PerSlotGuarded<std::string> SlotMachineProfile = [] {
  PerSlotGuarded<std::string> a;
  for (auto& v : a) v.Set("apple2e-en.yaml");
  return a;
}();
inline PerSlotGuarded<std::vector<std::string>> SlotFonts;
inline PerSlot<double> SpeakerVolume = [] {
  PerSlot<double> a;
  for (auto& v : a) v = 0.5;
  return a;
}();
inline PerSlot<int> DHGRColorOption;
inline PerSlot<int> DHGRWozOption = [] {
  PerSlot<int> a;
  for (auto& v : a) v = 2;
  return a;
}();
inline Relaxed<int> DefaultGRRender{1}, DefaultHGRRender{2}, DefaultDHGRRender{2};
inline Relaxed<std::uint64_t> DefaultVideoTint{0};
inline PerSlot<int> LastHGRRenderMode, LastDHGRRenderMode, LastSHRRenderMode;
inline PerSlot<int> RenderModeDirty;
inline PerSlot<int> LastVoxelDepth;
inline PerSlot<bool> FullScreenAppActive;
inline Relaxed<int> CPURecordTiming{10};
inline PerSlot<bool> InvertPaddle0, InvertPaddle1;
inline Signalled<bool> DebuggerEnabled{true};
inline Relaxed<bool> UserCanChangeSpeed{true};
inline Guarded<std::string> ProgramDirectory;
inline Guarded<std::map<int, CameraDefaults>> CameraDefaultMap;
inline PerSlot<bool> SpritesEnabled = [] {
  PerSlot<bool> a;
  a[0] = true;
  return a;
}();
inline PerSlot<bool> PureBootState;
inline PerSlot<bool> AllowDisklessBoot;
// The slot's machine's ways with the window, from its profile: it reads
// raw key events rather than its key buffer; its chip draws its picture
// into its layers (no beam frame).
inline PerSlot<bool> SlotKeyEvents, SlotOwnPicture;
// Set when a slot leaves machine mode to restart in an interpreter dialect;
// read by the slot host and by the calls into 6502 code.
inline PerSlot<bool> SlotDialectSwitch;
// A file the slot launches at boot (the drives' images are in diskpaths.h).
inline PerSlotGuarded<std::string> SlotBootFile;
// The launch request the slot's next rebuild applies, if any.
inline PerSlotGuarded<std::optional<VMLauncherConfig>> PendingLaunch;
// Empty (no map) until SetGlobalOverrides creates it.
inline PerSlotGuarded<std::shared_ptr<std::map<std::string, std::any>>> SlotOverrides;
inline Relaxed<bool> DisableFractionalRewind{false};
inline Relaxed<bool> AutoLiveRecording{false};
inline PerSlot<float> LineWidth;
inline PerSlotGuarded<std::array<std::shared_ptr<VideoPaletteZoneConfig>, 32>> SlotZoneConfigs;

// ---- settings read by the processor core and the display buffers
inline Relaxed<bool> TraceCPU{false};
inline Relaxed<bool> TraceMemory{false};
inline Relaxed<bool> ProfileCPU{false};
inline Relaxed<bool> ROMHeatMap{false};
inline Relaxed<bool> StopOnIllegal65C02{false};
inline Relaxed<bool> TraceVIA{false};
inline Relaxed<bool> RebootAllRequested{false};
inline Relaxed<bool> CommandLineLaunch{false};
inline Signalled<int> DebuggerAttachedSlot{0};
inline PerSlotSignalled<bool> CPUUserInterrupt;
inline Relaxed<bool> FastWarp{false};
inline PerSlot<bool> DHGRMixedMode;

// ---- settings read by the synthesiser's mixer and the host audio sink
inline Relaxed<double> MasterVolume{0.5};
// Set while the machines of all slots are being reset; the mixer is silent.
inline Relaxed<bool> ResetInProgress{true};
// Set while the menu or the catalogue runs: only "beep" voices sound.
inline Relaxed<bool> MuteExceptBeep{false};
inline Relaxed<int> SelectedSlot{0};
// 48,000 until the audio output opens, then the output's rate.
inline Relaxed<int> ProcessSampleRate{48000};
// The audio output's back end ("sdl", "null", "null-unpaced", "file:<path>");
// empty: the AMBREL_AUDIO environment variable, else "sdl".
inline Guarded<std::string> AudioBackend;
// ---- the Apple II machine: cards, speed-up, zero-page shim, samplers
inline PerSlot<bool> DiskII13Sector;        // slot 6 takes the 13-sector boot ROM
inline PerSlot<bool> DisableDiskSpeedUp;    // the drive motor leaves the warp alone
inline PerSlot<bool> SpeedLock;             // the user's speed keys hold the speed
inline std::array<WatchedSwitch, kSlots> ZeroPageShim;  // the zero-page variables follow the interpreter
inline Relaxed<bool> FastSpeedFlag{false};  // some CPU runs at warp 8 or more
inline Relaxed<bool> HighQualityAudio{false};
inline Relaxed<int> AudioSampleRate{48000};
inline Relaxed<int> AudioBufferSize{384};
inline Relaxed<int> SpeakerLevelDivisor{8};
// Stereo position of the Mockingboard's two sound chips, -1 left to +1 right.
inline Relaxed<double> PSG0Balance{-0.5}, PSG1Balance{0.5};

// ---- the emulated printers
// Seconds a printer may stay idle before it writes its document (the menu
// offers 5 to 60, and 86400 for "flush by hand only").
inline Relaxed<int> PrinterTimeout{15};
// Every written PDF also goes to the system print queue.
inline Relaxed<bool> PrinterAutoSpool{false};
// Set by the menu's "Flush PDF"; the slot's printer clears it when it writes.
inline PerSlot<bool> PrinterFlushRequest;
// The host printer device of the parallel card ("parallel-printer"); the
// pass-through is on exactly when it names a device.
inline Guarded<std::string> ParallelPrinterDevice;
inline Relaxed<bool> ParallelPassThrough{false};
// ---- the serial card and its back ends
// Serial mode of each slot: 0 virtual modem, 1 telnet server, 2 ImageWriter
// II, 3 ESC/P printer, 4 host serial port; other values build no back end.
inline PerSlot<SSCMode> SerialMode;
inline Guarded<std::string> SerialPortName;  // the host port of mode 4
inline Guarded<std::string> ModemInitString;  // run by the modem at start ("-": nothing)
// The serial card's DIP-switch banks (a set bit is a switch that is OFF).
inline Relaxed<int> SerialDipSW1{233}, SerialDipSW2{4};
// Host commands on the serial line (the modem's ATX): off unless the user
// turns them on, because the line is typed by whatever software the slot
// runs. When on, only programs named in the allow-list start.
inline Relaxed<bool> SerialHostCommands{false};
inline Guarded<std::vector<std::string>> SerialHostCommandAllowList;
// host:port that the modem's ATW dials; empty: none configured.
inline Guarded<std::string> ModemDefaultBoard;
// The modem's board directory (CSV: number, name, host:port).
inline Guarded<std::string> ModemDirectoryPath{std::string("/boot/defaults/bbslist.csv")};

// ---- operations
// Stores the mode, calibrates the emulated stick for the GEOS and Dazzle
// stick modes, then tells the installed MouseModeChanged.
void SetMouseMode(MouseMode mode);
void SetMouseModeCallback(std::function<void(MouseMode)> f);
void SetUserCanChangeSpeed(bool on);

// The absolute path of the running program file, from the program's first
// command-line word (given once by the start-up with SetProgramArgument0).
void SetProgramArgument0(const std::string& argv0);
std::string GetBinaryFile();
std::string GetBinaryPath();

bool PureBoot(int slot);
void PureBootCheck(int slot);
void SetPureBoot(int slot, bool on);

void SetGlobalOverrides(int slot, const std::map<std::string, std::any>& overrides);
// (value, present); a present key that does not hold a bool reads as absent.
std::pair<bool, bool> IsSetBoolOverride(int slot, const std::string& key);

std::vector<double> GetRewindSpeeds();
void SetAutoLiveRecording(bool on);
double GetLineWidth(int slot);
void InitSlotZones(int slot);

}  // namespace ambrel::settings
