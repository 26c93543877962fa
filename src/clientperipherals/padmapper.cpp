/*
 * Builds the fixed controller table once and answers lookups from it. MapB writes the rows,
 * DefaultControlMapping keeps them in a function-local static, and ActionFor turns an event into a
 * key for that table.
 */
#include "clientperipherals/padmapper.h"

namespace ambrel::clientperipherals {
namespace {
constexpr int kButton = 1, kAxis = 2;
}

ControlMapping MapB() {
  ControlMapping m;
  auto button = [&](int index, bool pressed, int action) {
    // Press and release are separate rows: button 0 gives 2 when pressed and 6 when released.
    m[{kButton, index, pressed}] = static_cast<ControlAction>(action);
  };
  auto axis = [&](int index, int action) {
    m[{kAxis, index, false}] = static_cast<ControlAction>(action);
  };
  button(0, true, 2);
  button(0, false, 6);
  button(1, true, 3);
  button(1, false, 7);
  button(11, false, 15);
  button(10, false, 10);
  button(13, false, 11);
  button(12, false, 14);
  axis(0, 22);
  axis(1, 23);
  axis(2, 24);
  axis(3, 25);
  axis(7, 23);
  button(5, true, 29);
  button(6, true, 28);
  button(7, true, 26);
  axis(6, 22);
  button(8, true, 27);
  button(9, true, 26);
  button(8, false, 27);
  button(9, false, 26);
  return m;
}

const ControlMapping& DefaultControlMapping() {
  static const ControlMapping table = MapB();
  return table;
}

ControlAction ActionFor(int type, int index, bool pressed) {
  const ControlMapping& t = DefaultControlMapping();
  auto it = t.find({type, index, type == kButton && pressed});
  // Button 5 has a row for the press alone, so its release yields kActionNone.
  return it == t.end() ? kActionNone : it->second;
}

}  // namespace ambrel::clientperipherals
