/*
 * Plots one lo-res point, or one cube voxel, in the current lo-res colour. The active video mode
 * picks the drawing routine, and the statement's cost is then set from the colour.
 */
#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/types/cubemode.h"

namespace ambrel::applesoft {

Error StandardCommandPLOT::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto got = Values(c.caller, c.tokens);
  if (!got.ok()) return got.error();
  const auto& values = *got;
  if (values.size() != 2 && values.size() != 3) return Error("PLOT expects 2 or 3 parameters");
  const int colour = LoresColour(&e.As<interfaces::SlotDisplay>());
  const auto x = values[0]->AsInteger(), y = values[1]->AsInteger();
  // A two-value PLOT lands on z = 0; only the cube branch uses z, so a third value has no effect
  // on the flat modes.
  const auto z = values.size() == 3 ? values[2]->AsInteger() : 0;
  const auto modes = apple2helpers::GetActiveVideoModes(e);
  // With no active mode or several at once, nothing is drawn and no error is raised.
  if (modes.size() == 1) {
    const auto c64 = static_cast<std::uint64_t>(colour);
    if (modes[0] == "CUBE") {
      apple2helpers::CUBE(e).Plot(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z),
                                   static_cast<int>(colour));
    } else if (modes[0] == "DLGR") {
      apple2helpers::LOGRPlot80(e, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), c64);
    } else if (modes[0] == "LOGR") {
      apple2helpers::LOGRPlot40(e, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), c64);
    }
  }
  // Colour 0 costs nothing; other colours are charged the full amount, whichever branch ran.
  Cost = colour != 0 ? 1250000 : 0;
  return Error();
}

}  // namespace ambrel::applesoft
