// The default controller map: which controller button or axis does what
// to the paddles and keys of the slots. It is fixed: buttons 0 and 1 are
// the paddle buttons while held, buttons 10/12 and 13/11 step paddles 0
// and 1 down and up on release, axes 0/6 and 1/7 drive paddles 0 and 1,
// axes 2 and 3 paddles 2 and 3, and buttons 5 and 6 type Return and
// Escape into slot 0.
//
// A button matches a pattern with the same index and the same pressed
// state; an axis matches by index alone. Built once, read-only after.
#pragma once

#include <cstddef>
#include <unordered_map>

namespace ambrel::clientperipherals {

enum ControlAction : int {
  kActionNone = 1,
  kPressButton0 = 2,  // .. 5 for buttons 0..3
  kReleaseButton0 = 6,  // .. 9
  kPaddleDown0 = 10,  // .. 13: paddle 0..3 by -8
  kPaddleUp0 = 14,  // .. 17: by +8
  kPaddleAxis0 = 22,  // .. 25: paddle 0..3 from the axis value
  kUnassigned26 = 26,
  kUnassigned27 = 27,
  kTypeEscape = 28,
  kTypeReturn = 29,
};

struct ControlPattern {
  int Type = 0;  // 1 button, 2 axis
  int Index = 0;
  bool Pressed = false;  // buttons only

  bool operator==(const ControlPattern& o) const {
    return Type == o.Type && Index == o.Index && (Type != 1 || Pressed == o.Pressed);
  }
};

struct ControlPatternHash {
  std::size_t operator()(const ControlPattern& p) const {
    return static_cast<std::size_t>(p.Type * 1000 + p.Index * 2 + (p.Type == 1 && p.Pressed));
  }
};

using ControlMapping = std::unordered_map<ControlPattern, ControlAction, ControlPatternHash>;

// The table's rows.
ControlMapping MapB();
// The one table of the process, made on first use.
const ControlMapping& DefaultControlMapping();
// The action for an event; kActionNone when no row matches.
ControlAction ActionFor(int type, int index, bool pressed);

}  // namespace ambrel::clientperipherals
