// Machine profiles: the YAML documents under the built-in asset folder
// "profile/" that describe a machine (processor and video timing, memory
// areas and their named blocks, ROM images, memory-mapped components, the
// display layers and the synthesiser voices), decoded into `MachineSpec`.
//
// `LoadData` reads ROM images as memory words. For the names of the stand-in
// firmware, a user's own file in Documents/Ambrel/roms/ (same base name)
// is taken first, after a size check; every stand-in and user file in use
// is announced once per process in the standard log.
//
// yaml-cpp stays inside machinespec.cpp.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/hardware/apple2/iochip.h"
#include "core/types/layerspec.h"
#include "utils/error.h"

namespace ambrel::hardware {

using memory::Word;

struct MachineCPUSpec {
  std::string Model;
  std::int64_t Clocks = 0, VerticalRetraceCycles = 0, VBlankCycles = 0, FPS = 0, ScanCycles = 0,
               LinesPerFrame = 0, VBlankStartScan = 0;
};

struct RAMBlock {
  std::string Name;
  int Base = 0, End = 0;
  bool Active = false;
  int Mux = 0;
  bool ForceMux = false;
  std::string Mode, Src;
  int SrcBegin = 0, SrcLength = 0;
  bool Blank = false;
  std::uint64_t Fill = 0;
};

struct RAMArea {
  std::string Name;
  int Type = 0;
  int Base = 0, Size = 0;
  std::vector<RAMBlock> Regions;
};

struct RomSpec {
  std::string Name;
  int Addr = 0;
};

struct DeviceMapping {
  std::string Type;
  int Base = 0, Size = 0;
  std::string Options;
  // The I/O chip's card table ("misc: slots:") and the Spectrum's model
  // ("misc: config: model:"), decoded; other misc keys are not read.
  apple2::CardTable Slots;
  int ConfigModel = 0;
  std::string LayerID;
};

struct VoicePort {
  std::string Name, Inst;
  int Port = 0;
};

struct MachineSpec {
  std::string Name, ID;
  int SortOrder = 0;
  std::string Font;
  std::vector<std::string> AuxFonts;
  std::vector<RAMArea> RAM;
  std::vector<RomSpec> ROMS;
  std::vector<DeviceMapping> Components;
  std::vector<types::LayerSpec> Layers;
  std::vector<VoicePort> Brumelle;
  MachineCPUSpec CPU;
  bool CapsOnly = false, AltPassThrough = false, AllowDisklessBoot = false;
  // How the machine meets the window: `KeyEvents`, it reads the window's
  // keys as raw key events (its keyboard matrix), not from the slot's key
  // buffer; `OwnPicture`, its chip draws the screen into its layers, with
  // no beam frame of its own.
  bool KeyEvents = false, OwnPicture = false;

  // The timing defaults for the keys left at 0 (12480, 4550, 60, 65).
  void ApplyDefaults();
  // The machine's I/O is the Apple II's (a component "apple2iochip"): it
  // takes the Apple II's media, disks, tapes and snapshots.
  bool AppleII() const;
  // The WOZ 2 "compatible hardware" bit of this machine (1 ][, 2 ][+,
  // 4 //e, 16 the enhanced //e and the machines read as one).
  int WozCompatBit() const;
  // The machine's screen is the Spectrum's (a component "zxspectrum"),
  // with the Spectrum's render modes.
  bool Spectrum() const;
  // A //e: the mouse card's firmware starts as a //e card's does.
  bool AppleIIe() const;
  // The //c, whose ports' firmware is built into its ROM: its internal
  // ROM holds $C800-$CFFF from a full paging reset on.
  bool InternalC8ROM() const;
};

// The traits of the profile named by `file` (`AppleII`); a profile that
// cannot be read has none. The one place that knows a machine by its
// profile: other code asks these, never the profile's name.
bool ProfileIsAppleII(const std::string& file);
// An in-place restart of a slot with this profile sets up its Apple II
// interpreter again (the //e and ][+ profiles; the others get nothing).
bool ProfileRestartsAppleIIInPlace(const std::string& file);
// The profile a slot given Apple II media takes when its machine is none.
inline constexpr const char* kAppleIIProfile = "apple2e-en.yaml";
// Moves the slot's profile to kAppleIIProfile unless it is an Apple II's.
void KeepAppleII(int slot);

// Reads "profile/" + file through the asset store and decodes it; the
// first read of a profile decodes it, later ones copy what it gave (any
// thread).
Error LoadSpec(const std::string& file, MachineSpec& spec);
// The palette of the profile's first layer with that id.
Result<types::VideoPalette> LoadSpecPaletteData(const std::string& file, const std::string& id);
// The asset's bytes from `offset`, `length` of them (0: to the end), one
// word per byte.
Result<std::vector<Word>> LoadData(const std::string& asset, int offset, int length);
// Whether `asset` is one of the Apple II ROM names and no accepted user
// file replaces it, so the built-in stand-in is what the machine runs.
bool UsesStandIn(const std::string& asset);

}  // namespace ambrel::hardware
