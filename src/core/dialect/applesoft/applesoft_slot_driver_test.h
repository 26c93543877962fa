// A slot whose root interpreter runs Applesoft, stepped by hand the way its
// loop steps it: the slot tests' fixture and the benchmarks build on it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hires/hgr.h"
#include "core/interpreter/interpreter_test.h"
#include "core/memory/input_view.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"

namespace ambrel::applesoft::testing {

// A slot of the memory with RAM, the text and graphics layers, a lo-res
// surface and the two hi-res pages.
inline std::unique_ptr<interpreter::VM> MakeApplesoftSlot(memory::MemoryMap& mm, int slot) {
  mm.AllocateSlot(slot);
  testsupport::MapRAM(mm, slot);
  auto made = std::make_unique<interpreter::VM>(slot, mm, nullptr, "apple2e-en.yaml");
  // A core an earlier test left for the slot belongs to its interpreter.
  apple2helpers::TrashCPU(made->Root());
  interpreter::testing::InstallLayers(*made);
  made->GetGFXLayerByID("LOGR")->Control = types::NewTextBufferMapped(
      false, 0x400, 5, std::make_shared<types::WordVector>(4096), nullptr, false);
  for (const char* page : {"HGR1", "HGR2"})
    made->GetGFXLayerByID(page)->HControl = *hires::NewHGRScreen(std::make_shared<types::WordVector>(8192));
  return made;
}

// Types the text key by key: one line-editor pass per key, then the line's
// statements until the interpreter waits for input again. `stepping` is set
// once a program's statements are being stepped.
inline void TypeIntoSlot(memory::MemoryMap& mm, interpreter::Interpreter& e, int slot,
                         const std::string& text, std::atomic<bool>* stepping = nullptr) {
  // Each key's work runs until it is done: a statement may wait (pacing, a
  // mode switch), so the bound is time, never a number of steps.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (char c : text) {
    memory::InputView(mm).KeyBufferAddNoRedirect(
        slot, static_cast<memory::Word>(static_cast<unsigned char>(c)));
    e.Interactive();
    while ((e.IsRunning() || e.IsRunningDirect()) && std::chrono::steady_clock::now() < until) {
      if (e.IsRunning()) {
        if (stepping != nullptr) stepping->store(true);
        e.RunStatement();
      } else {
        e.RunStatementDirect();
      }
    }
  }
  e.Interactive();
}

}  // namespace ambrel::applesoft::testing
