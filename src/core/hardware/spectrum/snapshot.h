// `.z80` snapshots: versions 1 to 3 read for the 48K and 128K (with or
// without Interface 1), version 3 written. A file decodes into a record
// that a machine restores.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::spectrum {

struct Z80State {
  std::uint8_t RegA = 0, RegB = 0, RegC = 0, RegD = 0, RegE = 0, RegH = 0, RegL = 0, RegF = 0;
  std::uint8_t RegAx = 0, RegFx = 0, RegBx = 0, RegCx = 0, RegDx = 0, RegEx = 0, RegHx = 0,
               RegLx = 0;
  std::uint16_t RegPC = 0, RegIX = 0, RegIY = 0, RegSP = 0;
  std::uint8_t RegI = 0, RegR = 0;  // R with its bit 7
  std::uint8_t IFF1 = 0, IFF2 = 0, ModeINT = 0;
  std::int64_t Tstates = 0;
};

struct Z80Snapshot {
  Z80State CPU;
  int Border = 0;
  std::uint8_t JoystickMode = 0;
  bool Is128K = false;
  std::uint8_t Port7ffd = 0, Portfffd = 0, Port1ffd = 0;
  bool IF1Paged = false, ModifyHardware = false, REmulation = false, AYEmulation = false;
  std::array<std::uint8_t, 16> AYRegs{};
  std::map<int, std::vector<std::uint8_t>> MemPages;  // page number -> bytes
};

// Files larger than this are not snapshots.
inline constexpr std::size_t kMaxSnapshotBytes = 1 << 20;

Result<Z80Snapshot> DecodeZ80(const std::vector<std::uint8_t>& data);
// Reads and decodes a file: a regular host file when one is at `path`, else
// the program's own file system; none above kMaxSnapshotBytes is read.
Result<Z80Snapshot> ReadProgram(const std::string& path);
// ED ED nn bb for nn copies of bb.
std::vector<std::uint8_t> Z80Decompress(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> CompressPageZ80(const std::uint8_t* page);

// A version 3 file (extra header of 55 bytes) of a 48K machine: registers
// and border, and the 49,152 bytes of RAM from 0x4000, stored raw.
std::vector<std::uint8_t> EncodeZ80v3_48K(const Z80State& cpu, int border,
                                          const std::uint8_t* ram48k);
// The same of a 128K machine: the paging port's last value, the AY chip's
// selected register and its sixteen registers, and the eight banks in
// order, each stored run-length coded (or raw when that is no shorter).
std::vector<std::uint8_t> EncodeZ80v3_128K(const Z80State& cpu, int border, std::uint8_t port7ffd,
                                           std::uint8_t ayReg,
                                           const std::array<std::uint8_t, 16>& ayRegs,
                                           const std::uint8_t* banks);

// "/local/MySaves/<base>_<stamp>.z80", the base taken from the slot's last
// snapshot file (without ".z80", compared without case, and without an
// earlier "_<14 digits>"), or "spectrum_<model>" when there is none or it
// is not a .z80 file.
std::string DefaultSnapshotName(const std::string& lastFile, const std::string& model,
                                const std::string& stamp);

}  // namespace ambrel::spectrum
