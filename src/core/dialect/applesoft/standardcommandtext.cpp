#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// Back to the full text screen, keeping what it shows and the cursor's row:
// the soft switches for text, page 1 and no super hi-res, the extended and
// voxel layers off, the whole screen as the window.
Error StandardCommandTEXT::Run(const StatementCall& c) {
  const interfaces::Display e = c.caller;
  const int row = apple2helpers::GetCursorY(e);
  const int height = apple2helpers::GetRows(e);
  for (int sw : {0xC029, 0xC051, 0xC054}) e.As<interfaces::SlotDisplay>().SetMemory(sw, 0);
  apple2helpers::XGRLayerEnableCustom(e, "XGR1", false, false, 280, 160);
  apple2helpers::XGRLayerEnableCustom(e, "XGR2", false, false, 280, 192);
  apple2helpers::CubeLayerEnable(e, false, false);
  apple2helpers::SetRealWindow(e, 0, 0, 79, 47);
  apple2helpers::RealPut(c.caller, 13);
  apple2helpers::Gotoxy(e, apple2helpers::GetCursorX(e), height == 0 ? 23 : row);
  apple2helpers::Attribute(e, types::VA_NORMAL);
  return Error();
}

}  // namespace ambrel::applesoft
