// The records the processor reports to the debugger: its state after an
// instruction and the data reads and writes it made; and the soft switches
// the Apple II I/O chip reports after each reconfiguration.
//
// Filled by the processor core, carried by the service bus without looking
// inside, read by the debugger. Plain data; no behaviour.
#pragma once

#include <cstdint>
#include <string>

namespace ambrel::debugtypes {

struct CPUState {
  int PC = 0, A = 0, X = 0, Y = 0, P = 0, SP = 0;
  std::int64_t CC = 0;    // cycle count
  double Speed = 0;       // the speed multiplier the user chose
  bool IsRecording = false;
  bool ForceUpdate = false;
};

// Live rewind as the slot's recorder and player report it (bus kind 20).
struct LiveRewindState {
  bool Enabled = false, CanResume = false, CanBack = false, CanForward = false;
  int Block = 0, TotalBlocks = 0;
  double TimeFactor = 0;
  bool Backwards = false;
};

struct CPUMemoryRead {
  int PC = 0, Address = 0, Value = 0;
};

struct CPUMemoryWrite {
  int PC = 0, Address = 0, Value = 0;
};

// One soft switch as the debugger shows it (addresses -1 when none).
struct SoftSwitchInfo {
  std::string Name;
  bool Enabled = false;
  std::string EnabledText, DisabledText;
  int EnableAddress = -1, DisableAddress = -1, StatusAddress = -1;
};

}  // namespace ambrel::debugtypes
