// A machine whose root interpreter runs Applesoft, stepped by hand the way
// its loop steps it, for the tests that need the real interpreter: its
// keyboard (served as the I/O chip serves it) and the soft switches a
// program throws.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/dialect/applesoft/applesoft_slot_driver_test.h"
#include "core/dialect/applesoft/registration.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/factory.h"
#include "core/machine.h"
#include "core/memory/input_view.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "testsupport/memory.h"

namespace ambrel::applesoft::testing {

using Keyboard = testsupport::Keyboard;

// Notes the soft switches a program throws.
class Switches : public memory::MemoryEventProcessor {
 public:
  std::vector<int> written;
  std::pair<bool, bool> ProcessEvent(const std::string&, int address, memory::Word*,
                                     int action) override {
    if (action == memory::MA_WRITE) written.push_back(address);
    return {true, true};
  }
};

// A machine whose root interpreter runs Applesoft, stepped by hand the way
// its loop steps it: one line-editor pass per typed key, then the line's
// statements until the interpreter waits for input again.
class ApplesoftSlot : public ::testing::Test {
 protected:
  ApplesoftSlot() {
    RegisterApplesoft();
    vm = MakeSlot(kSlot);
    mm.BlockMapper(kSlot).AddListener({memory::MA_ANY, 0xC000, 0xC010, "keyboard", &keyboard});
    mm.BlockMapper(kSlot).AddListener({memory::MA_WRITE, 0xC029, 0xC05F, "switches", &switches});
  }
  ~ApplesoftSlot() override {
    // The slot's core is process-wide and wired to the chip that goes now.
    if (machine.Chip) apple2helpers::TrashCPU(E());
    vm.reset();
  }
  // Composes the slot's Apple II from its profile as the program's slots
  // are composed: the machine under the interpreter and the profile's
  // layers in place of the plain ones.
  void ComposeMachine() {
    auto m = core::ComposeSlot(*vm, "apple2e-en.yaml");
    ASSERT_TRUE(m) << m.error().message();
    machine = std::move(*m);
  }

  std::unique_ptr<interpreter::VM> MakeSlot(int slot) { return MakeApplesoftSlot(mm, slot); }

  interpreter::Interpreter& E() { return vm->Root(); }
  void Type(const std::string& text) { TypeInto(E(), kSlot, text); }
  void TypeInto(interpreter::Interpreter& e, int slot, const std::string& text) {
    TypeIntoSlot(mm, e, slot, text, &stepping_);
  }
  // The rows of the text screen with trailing blanks dropped.
  std::vector<std::string> Screen() {
    auto* layer = vm->GetHUDLayerByID("TEXT");
    auto* text = dynamic_cast<types::TextBuffer*>(layer->Control.get());
    std::vector<std::string> rows;
    for (auto row : text->GetStrings()) {
      while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }

  // Types the answer key by key once the program's statements are being
  // stepped (not while the line editor still holds RUN, which would take
  // the key as type-ahead), each key after the program took the one before.
  // The waits are long: under a loaded test run typing the program can take
  // seconds, and a lost key leaves a GET waiting for ever.
  std::thread Answer(const std::string& text) {
    return std::thread([this, text] {
      for (int n = 0; n < 120000 && !stepping_.load(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (char c : text) {
        for (int n = 0; n < 120000 && memory::InputView(mm).KeyBufferSize(kSlot) > 0; ++n)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        memory::InputView(mm).KeyBufferAddNoRedirect(
            kSlot, static_cast<memory::Word>(static_cast<unsigned char>(c)));
      }
    });
  }

  static constexpr int kSlot = 3;
  std::atomic<bool> stepping_{false};  // Type is stepping a running program
  memory::MemoryMap mm;
  Keyboard keyboard{mm, kSlot};
  Switches switches;
  std::unique_ptr<interpreter::VM> vm;
  hardware::Machine machine;
};

// The rows from the first one that begins with `from`.
inline std::vector<std::string> From(const std::vector<std::string>& rows, const std::string& from) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].rfind(from, 0) == 0) return {rows.begin() + static_cast<long>(i), rows.end()};
  return {};
}

}  // namespace ambrel::applesoft::testing
