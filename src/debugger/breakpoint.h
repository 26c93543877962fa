// Breakpoints: conditions on the registers and on one memory access, an
// optional hit count and an action, written and shown as KEY=value texts
// ("PC=$0300 EPH=1 ACTID=1 ACTTXT=HELLO").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ambrel::debugger {

// The numbers typed into the debugger: "$" hexadecimal, "%" or "0b" binary,
// else an integer literal of automatic base ("0x", "0o" or a leading 0 for
// octal, "0B"), single underscores between digits allowed.
std::optional<std::int64_t> ParseNumber(std::string text);

enum BreakpointActionType : int {
  kBreak = 0,
  kMessage = 1,
  kChime = 2,
  kStartTrace = 3,
  kStopTrace = 4,
  kCallSubroutine = 5,
  kCount = 6,
  kSetSpeed = 7,
  kLogToTrace = 8,
  kStartRecording = 9,
  kStopRecording = 10,
};

struct BreakpointAction {
  int Type = kBreak;
  // None, a text, a whole number or a real number, by the action's type.
  std::variant<std::monostate, std::string, std::int64_t, double> Arg0;
};

// The speed a set-speed action sets for the one asked: held to 0.25..4,
// not-a-number as the slowest (the core's clock is made whole from it).
double ActionSpeed(double asked);

struct CPUBreakpoint {
  bool Disabled = false;
  bool Ephemeral = false;
  std::optional<std::int64_t> ValueA, ValueX, ValueY, ValuePC, ValueSP, ValueP;
  std::optional<std::int64_t> WriteAddress, WriteValue, ReadAddress, ReadValue;
  std::optional<std::int64_t> Main, Aux;
  std::int64_t Counter = 0;
  std::optional<std::int64_t> MaxCount;
  std::optional<BreakpointAction> Action;

  // Applies one KEY=value text; false (and nothing changed) when refused.
  bool ParseArg(const std::string& text);
  // The breakpoint's conditions as KEY=value texts joined by spaces.
  std::string String() const;
  // Whether the breakpoint hits (-1: no such access or bank flag); counts
  // the hit towards MaxCount.
  bool ShouldBreak(std::int64_t pc, std::int64_t a, std::int64_t x, std::int64_t y, std::int64_t sp, std::int64_t p,
                   std::int64_t writeAddress, std::int64_t writeValue, std::int64_t readAddress,
                   std::int64_t readValue, std::int64_t main, std::int64_t aux);
  bool HasMemoryCondition() const { return ReadAddress || WriteAddress || ReadValue || WriteValue; }
};

}  // namespace ambrel::debugger
