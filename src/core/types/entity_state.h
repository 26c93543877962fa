// The interpreter's own state (`EntityState`) and the second number kept
// beside it for commands that run over several steps (`EntitySubState`).
// Plain integers: the values are stored and compared as they stand, and any
// value without a name prints as "unknown".
#pragma once

#include <string>

namespace ambrel::types {

struct EntityState {
  int value = 0;

  static constexpr int kRunning = 1;
  static constexpr int kRunningInteractive = 2;
  static constexpr int kStopped = 3;
  static constexpr int kEmpty = 4;
  static constexpr int kRunningFunction = 5;
  static constexpr int kPaused = 6;
  static constexpr int kInput = 7;
  static constexpr int kBreak = 8;
  static constexpr int kExec6502 = 9;
  static constexpr int kExec6502Interactive = 10;
  static constexpr int kRemote = 11;
  static constexpr int kPlayerStarting = 12;
  static constexpr int kPlaying = 13;
  static constexpr int kExecZ80 = 14;
  static constexpr int kExecZ80Interactive = 15;

  constexpr EntityState() = default;
  constexpr EntityState(int v) : value(v) {}  // NOLINT: a state is its number
  constexpr operator int() const { return value; }

  // The printed name, "unknown" for a value outside 1..15.
  std::string String() const;
};

struct EntitySubState {
  int value = 0;
  constexpr EntitySubState() = default;
  constexpr EntitySubState(int v) : value(v) {}  // NOLINT
  constexpr operator int() const { return value; }
};

}  // namespace ambrel::types
