// The graphics modes beyond GR, HGR and HGR2: full-screen and double lo-res,
// double hi-res, the voxel cube and super hi-res.
#include <chrono>
#include <thread>

#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/types/cubemode.h"

namespace ambrel::applesoft {

namespace {

// Forty columns, single resolution, page 1, lo-res, as the soft switches
// have them: the base of the 40-column modes.
constexpr int k40 = 0xC00C, kSingle = 0xC05F, kDouble = 0xC05E, k80 = 0xC00D;

// Double hi-res: the switches after text on, the page cleared, the cursor
// in the text lines at the bottom.
void DoubleHires(const interfaces::Caller& e, bool mixed) {
  auto& ram = e.As<interfaces::SlotDisplay>();
  ram.SetMemory(0xC029, 0);
  apple2helpers::CubeLayerEnable(e, false, false);
  apple2helpers::VectorLayerEnable(e, false, false);
  apple2helpers::TEXT80(e);
  apple2helpers::SetRealCursorPos(e, 0, 46);
  if (HasIOChip(&e.As<interfaces::ProcessorHost>())) {
    ram.SetMemory(0xC051, 0);
    for (int sw : {k80, kDouble, 0xC050, mixed ? 0xC053 : 0xC052, 0xC054, 0xC057}) ram.SetMemory(sw, 0);
  }
  ram.SetCurrentPage("DHR1");
  ram.SetDisplayPage("DHR1");
  try {
    apple2helpers::HGRClear(e);
  } catch (const Failure&) {
    // A machine without the page's surface shows nothing to clear.
  }
  apple2helpers::HTab(e, 1);
}

// The voxel cube of n x n x n over the text screen, which keeps its bottom
// lines for what is typed.
void Cube(const interfaces::Caller& e, int n) {
  auto& ram = e.As<interfaces::SlotDisplay>();
  apple2helpers::TEXT40(e);
  apple2helpers::HTab(e, 1);
  apple2helpers::VTab(e, 21);
  apple2helpers::ClearToBottom(e);
  // Text on with hi-res and double resolution off; the rest stays.
  if (HasIOChip(&e.As<interfaces::ProcessorHost>()))
    for (int sw : {0xC056, kSingle, 0xC051}) ram.SetMemory(sw, 0);
  ram.SetMemory(0xC029, 0);
  ram.SetCurrentPage("CUBE");
  ram.SetDisplayPage("CUBE");
  try {
    apple2helpers::CubeLayerEnableCustom(e, true, true, n, n);
    auto& cube = apple2helpers::CUBE(e);
    cube.Clear();
    cube.Render();
  } catch (const Failure&) {
    // A machine without the cube layer shows its text.
    return;
  }
  // The layer takes a moment to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Super hi-res at 320 or 640 pixels across.
void SuperHires(const interfaces::Caller& e, bool mode640) {
  auto& ram = e.As<interfaces::SlotDisplay>();
  try {
    apple2helpers::SuperHiresEnable(e, mode640);
  } catch (const Failure&) {
    // A machine without super hi-res keeps what it shows.
    return;
  }
  if (auto* cube = apple2helpers::GETGFX(e, "CUBE")) cube->SetActive(false);
  ram.SetCurrentPage("SHR1");
  ram.SetDisplayPage("SHR1");
  try {
    apple2helpers::HGRClear(e);
  } catch (const Failure&) {
  }
  apple2helpers::HTab(e, 1);
}

}  // namespace

// Lo-res over the whole screen.
Error StandardCommandGR2::Run(const StatementCall& c) {
  EnterGraphicsMode(c.caller,
                    {{k40, kSingle, 0xC050, 0xC052, 0xC054, 0xC056}, -1, 0, "LOGR", false, 48});
  return Error();
}

// Double lo-res with four lines of 80-column text at the bottom.
Error StandardCommandGR3::Run(const StatementCall& c) {
  EnterGraphicsMode(c.caller,
                    {{k80, kDouble, 0xC050, 0xC053, 0xC054, 0xC056}, 20, 40, "DLGR", true, 40});
  return Error();
}

// Double lo-res over the whole screen.
Error StandardCommandGR4::Run(const StatementCall& c) {
  EnterGraphicsMode(c.caller,
                    {{k80, kDouble, 0xC050, 0xC052, 0xC054, 0xC056}, -1, 0, "DLGR", true, 48});
  return Error();
}

Error StandardCommandGR5::Run(const StatementCall& c) {
  Cube(c.caller, 48);
  return Error();
}
Error StandardCommandGR6::Run(const StatementCall& c) {
  Cube(c.caller, 96);
  return Error();
}
Error StandardCommandGR7::Run(const StatementCall& c) {
  Cube(c.caller, 128);
  return Error();
}

Error StandardCommandHGR3::Run(const StatementCall& c) {
  DoubleHires(c.caller, true);
  return Error();
}
Error StandardCommandHGR4::Run(const StatementCall& c) {
  DoubleHires(c.caller, false);
  return Error();
}

Error StandardCommandXGR::Run(const StatementCall& c) {
  SuperHires(c.caller, false);
  return Error();
}
Error StandardCommandXGR2::Run(const StatementCall& c) {
  SuperHires(c.caller, true);
  return Error();
}

}  // namespace ambrel::applesoft
