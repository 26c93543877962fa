// A freeze snapshot: one slot's whole machine (the 6502's registers or the
// interpreter's program position, the memory image, the I/O chip's paging
// and video modes, the states of the cards in slots 1 to 6, the disks in
// the two floppy drives and which layers are visible), kept in memory or
// written as a `.frz` file: the snapshot's YAML text, compressed with xz.
// Plain YAML beginning with "created" is read as well.
//
// In the YAML every record is a mapping keyed by its lower-cased field
// names in field order; byte lists are block sequences of decimal
// integers; `created` is RFC 3339 with fractional seconds. The memory
// image travels xz-compressed inside the text (gzip when `compressor` is
// empty), so the text stays small.
//
// Faults are reported, never swallowed: a save that cannot encode or write
// fails and leaves no partial file (it writes a temporary file beside the
// target and renames it); a load that fails leaves the state as it was;
// `Apply` checks the whole snapshot (memory image size, run state, dialect,
// program positions) before it touches the slot, so a damaged snapshot
// changes nothing. Decompression is bounded by what a snapshot can hold,
// and the YAML by its size, nesting and node count (an alias counting as
// its anchor's whole tree) before it is parsed, so a small hostile file
// cannot exhaust memory; any failure of a load is reported as "not a valid
// freeze file".
//
// Threads: capture and restore pause the slot (`StopTheWorld`) and resume
// it at the end; a restore that must not race the slot's own loop is sent
// to the machine as the task "vm.freeze.restore".
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/interfaces/call_stack.h"
#include "core/interfaces/role_set.h"
#include "core/types/algorithm.h"
#include "utils/error.h"

namespace ambrel::freeze {

using Bytes = std::vector<std::uint8_t>;

// The interpreter's position, kept when the slot ran an interpreter.
struct IntState {
  types::CodeRef PC, LPC;
  types::Algorithm Alg, DAlg;
  interfaces::CallStack CallStack;
  int State = 0;
  int SubState = 0;
  std::string Dialect;  // the dialect's short name ("fp", "int", ...)
};

struct CPURegs {
  std::int64_t A = 0, X = 0, Y = 0, SP = 0, P = 0, PC = 0;
  // Kept for the file form; snapshots leave them 0 and restoring ignores them.
  std::int64_t SPEED = 0, ScanCycle = 0;
};

// The largest image a snapshot's text may expand to, the largest memory
// image inside it and the largest state of a card; beyond these a
// snapshot is damaged or hostile. (A snapshot with two disks in the drives
// takes a few megabytes of text.)
inline constexpr std::size_t kMaxSnapshotText = std::size_t{64} << 20;
inline constexpr std::size_t kMaxMemoryImage = std::size_t{0x100000} * 8;
inline constexpr std::size_t kMaxCardState = std::size_t{64} << 10;

struct FreezeState {
  std::chrono::system_clock::time_point Created{};
  bool OMode = false;
  IntState OState;
  bool SkipRAM = false;
  std::string Profile;
  CPURegs CPU;
  std::int64_t MemMode = 0;
  std::int64_t VidMode = 0;
  Bytes ZMem;
  std::string Disk0, Disk1;
  bool Disk0WP = false, Disk1WP = false;
  std::map<std::string, Bytes> Blobs;
  std::map<std::string, bool> ActiveHUD, ActiveGFX;
  std::string Compressor;

  // The `.frz` image (xz-compressed YAML).
  Result<Bytes> SaveToBytes() const;
  // Writes the image to a host file through a temporary file and a rename.
  Error SaveToFile(const std::string& path) const;
  // Decodes a `.frz` image or plain YAML; on failure the state is unchanged.
  Error LoadFromBytes(const Bytes& data);
  Error LoadFromFile(const std::string& path);
  // Restores the snapshot into the slot of the interpreter (its innermost
  // child); a snapshot that does not check out leaves the slot untouched.
  Error Apply(const interfaces::Snapshot& e) const;

  // The snapshot's YAML text (what SaveToBytes compresses).
  std::string YAML() const;
};

// A snapshot of the slot of the interpreter (its innermost child is used);
// with skipMemory the memory image and profile are left out.
FreezeState NewFreezeState(const interfaces::Snapshot& e, bool skipMemory);

}  // namespace ambrel::freeze
