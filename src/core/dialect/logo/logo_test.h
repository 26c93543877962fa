// A slot whose root interpreter runs Logo, with the text, on-screen display
// and vector layers it draws on. Lines go to the interpreter's `Parse` as the
// line editor hands them over; the screen is read back row by row.
#pragma once

#include <string>
#include <vector>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/registration.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/factory.h"
#include "core/machine.h"
#include "core/interpreter/interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/types/textbuffer.h"
#include "core/types/vectors.h"
#include "testsupport/eventually.h"
#include "utils/text.h"

namespace ambrel::logo::testing {

// A driver clock that moves only when the driver sleeps.
class CountingClock : public LogoClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return now; }
  void Sleep(std::chrono::nanoseconds d) override {
    now += d;
    slept += d;
    ++sleeps;
  }
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  std::chrono::nanoseconds slept{0};
  int sleeps = 0;
};

// What a slot is built with: plain text and graphics layers; the layers
// the machine's profile gives it (the vector layer with its picture buffer
// and the slot's fonts); or the whole slot as the program composes it, its
// Apple II under the interpreter (its I/O chip then serves the keyboard at
// $C000 and $C010).
enum class Build { kPlainLayers, kProfileLayers, kMachine };

class LogoSlot {
 public:
  explicit LogoSlot(int slot = 4, Build build = Build::kPlainLayers) : slot_(slot) {
    RegisterLogo();
    mm.AllocateSlot(slot);
    testsupport::MapRAM(mm, slot);
    vm = std::make_unique<interpreter::VM>(slot, mm, nullptr, "apple2e-en.yaml");
    if (build == Build::kPlainLayers) {
      interpreter::testing::InstallLayers(*vm, {"LOGR", "HGR1", "HGR2", "DHR1", "VCTR"});
    } else if (build == Build::kProfileLayers) {
      if (Error e = core::LoadLayers(*vm, "apple2e-en.yaml")) throw Failure(e);
    } else {
      auto m = core::ComposeSlot(*vm, "apple2e-en.yaml");
      if (!m) throw Failure(m.error());
      machine = std::move(*m);
    }
    interpreter::LogoFastMode[static_cast<std::size_t>(slot)].store(true);
    if (E().Bootstrap("logo", false)) throw Failure("no Logo");
    // As the machine's loop leaves a freshly attached language.
    E().SetState(types::EntityState::kStopped);
  }
  ~LogoSlot() {
    (void)D().Driver->KillAllCoroutines();
    // The slot's core is process-wide and wired to the chip that goes now.
    if (machine.Chip) apple2helpers::TrashCPU(E());
    interpreter::LogoFastMode[static_cast<std::size_t>(slot_)].store(false);
    vm.reset();
    // A message shown on the display is cleared a few seconds later, in this
    // slot's memory.
    testsupport::Eventually([] { return apple2helpers::OSDClearsPending() == 0; },
                            std::chrono::seconds(10));
  }
  interpreter::Interpreter& E() { return vm->Root(); }
  DialectLogo& D() { return static_cast<DialectLogo&>(*E().GetDialect()); }
  LogoDriver& Drv() { return *D().Driver; }

  // Types the lines one after another.
  void Lines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) (void)E().Parse(l);
  }
  static std::vector<std::string> Rows(types::TextBuffer* text) {
    std::vector<std::string> rows;
    if (!text) return rows;
    for (auto row : text->GetStrings()) {
      while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> Screen() {
    return Rows(dynamic_cast<types::TextBuffer*>(vm->GetHUDLayerByID("TEXT")->Control.get()));
  }
  std::vector<std::string> OSD() {
    std::vector<std::string> rows;
    for (auto row : apple2helpers::OSDStrings(E())) {
      while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  // What the lines print, from a clear screen on.
  std::vector<std::string> Output(const std::vector<std::string>& lines) {
    apple2helpers::Clearscreen(E());
    apple2helpers::Gotoxy(E(), 0, 0);
    Lines(lines);
    return Screen();
  }

  memory::MemoryMap mm;
  std::unique_ptr<interpreter::VM> vm;
  hardware::Machine machine;

 private:
  int slot_;
};

}  // namespace ambrel::logo::testing
