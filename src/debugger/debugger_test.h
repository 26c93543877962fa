// A 6502 on a RAM machine in a slot, run by a thread of its own, and a
// page's end of the WebSocket, for the debugger's tests.
#pragma once

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "core/memory/mmu.h"
#include "core/settings/settings.h"
#include "debugger/debugger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ambrel::debugger {

using namespace std::chrono_literals;
using json = nlohmann::json;
using mos6502::Core6502;

// A slot's core on a RAM machine, run by a thread of its own as the machine's
// task would.
struct Rig : Machines {
  static constexpr int kSlot = 2;
  explicit Rig(std::vector<std::uint8_t> program, std::int64_t at = 0x300)
      : machine(kSlot), core(Core6502::NewCore6502(0, 0, 0, at, 0, 0xFF)) {
    machine.Load(at, program);
    machine.Attach(*core);
    core->MachineMode = true;
    core->Init();
    core->PC = at;
    settings::DebuggerEnabled = true;
  }
  ~Rig() override { StopRunning(); }
  std::shared_ptr<Core6502> CPU(int slot) override {
    if (slot != kSlot) return nullptr;
    std::shared_ptr<Core6502> c;
    {
      std::lock_guard<std::mutex> l(coreMu);
      c = core;
    }
    // The slot is rebuilt just after a look-up by one of the debugger's
    // threads (never by the machine's own, which the rebuild stops).
    if (std::this_thread::get_id() != runner.load() && rebuildAfterLookup.exchange(false)) Rebuild(rebuildEntry);
    return c;
  }
  // Each screenshot is numbered: "shot 1", "shot 2", …
  std::string ScreenPNG(int /*slot*/, std::chrono::milliseconds /*wait*/) override {
    return "shot " + std::to_string(++screenshots);
  }
  void Run() {
    thread = std::thread([this] {
      runner.store(std::this_thread::get_id());
      while (!stop.load()) {
        if (core->FetchExecute() == mos6502::kSleep) std::this_thread::sleep_for(100us);
      }
    });
  }
  void StopRunning() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  // The slot rebuilt as a machine's build does it: the old core leaves the
  // bus and is dropped (it lives on only while someone holds it), a new one
  // starts running at `entry`.
  void Rebuild(std::int64_t entry) {
    StopRunning();
    servicebus::Unsubscribe(kSlot, core.get());
    std::shared_ptr<Core6502> fresh = Core6502::NewCore6502(0, 0, 0, entry, 0, 0xFF);
    machine.Attach(*fresh);
    fresh->MachineMode = true;
    fresh->Init();
    fresh->PC = entry;
    {
      std::lock_guard<std::mutex> l(coreMu);
      core = std::move(fresh);
    }
    stop = false;
    Run();
  }
  mos6502::RamMachine machine;
  std::mutex coreMu;  // core, as the debugger's threads look it up
  std::shared_ptr<Core6502> core;
  std::atomic<bool> rebuildAfterLookup{false};
  std::int64_t rebuildEntry = 0;
  std::atomic<std::thread::id> runner{};
  memory::MemoryManagementUnit* Unit(int slot) override {
    return slot == kSlot ? &machine.Map().BlockMapper(kSlot) : nullptr;
  }
  // Two switches, one a list; a toggle is kept.
  std::optional<SwitchLists> Switches(int /*slot*/) override {
    return SwitchLists{{{"80STORE", false, "", "", 0xC001, 0xC000, 0xC018}}, {{"TEXT", true, "", "", 0xC051, 0xC050, 0xC01A}}};
  }
  void ToggleSwitch(int /*slot*/, const std::string& name) override {
    std::lock_guard<std::mutex> l(toggledMu);
    toggled.push_back(name);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> screenshots{0};
  std::mutex toggledMu;
  std::vector<std::string> toggled;
  std::thread thread;
};

// A rig and its debugger on the heap, for a test that runs neither
// attached nor the rig (see Attached for why the heap).
template <typename R = Rig>
struct HeldAs {
  template <typename... A>
  explicit HeldAs(A&&... args) : rig(std::make_unique<R>(std::forward<A>(args)...)), dbg(std::make_unique<Debugger>(*rig)) {}
  HeldAs(std::initializer_list<std::uint8_t> program)
      : rig(std::make_unique<R>(std::vector<std::uint8_t>(program))), dbg(std::make_unique<Debugger>(*rig)) {}
  ~HeldAs() { dbg.reset(); }
  std::unique_ptr<R> rig;
  std::unique_ptr<Debugger> dbg;
};
using Held = HeldAs<>;

// The page's end of the socket: every frame it was sent.
struct Page : http::WebSocket {
  bool Send(std::string text) override {
    std::lock_guard<std::mutex> l(mu);
    frames.push_back(json::parse(text));
    return true;
  }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::vector<json> Of(const std::string& type) {
    std::lock_guard<std::mutex> l(mu);
    std::vector<json> out;
    for (const auto& f : frames) {
      if (f["Type"] == type) out.push_back(f);
    }
    return out;
  }
  // Waits (generously) for a frame of that type.
  bool WaitFor(const std::string& type, std::size_t count = 1) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (Of(type).size() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::mutex mu;
  std::vector<json> frames;
};

// A debugger attached to a running rig, with a page. The rig and the
// debugger live on the heap, each test's its own: their locks never share
// an address with an earlier test's (a freed block's locks are forgotten
// by the race checker, a reused stack slot's are not), so no lock order of
// one test is taken for another's.
struct Attached {
  explicit Attached(std::vector<std::uint8_t> program)
      : rigHeld(std::make_unique<Rig>(std::move(program))),
        rig(*rigHeld),
        dbgHeld(std::make_unique<Debugger>(rig)),
        dbg(*dbgHeld) {
    page = std::make_shared<Page>();
    dbg.SetSocket(page);
    EXPECT_FALSE(dbg.AttachSlot(Rig::kSlot));
    EXPECT_EQ(rig.core->RunState.load(), mos6502::kPaused) << "attaching pauses the CPU";
    rig.Run();
    // The page hears of the pause before anything a test does.
    EXPECT_TRUE(page->WaitFor("pause-response")) << "attaching pushes the paused CPU";
  }
  ~Attached() {
    dbg.Detach();
    rig.StopRunning();
    dbgHeld.reset();
  }
  std::unique_ptr<Rig> rigHeld;
  Rig& rig;
  std::unique_ptr<Debugger> dbgHeld;
  Debugger& dbg;
  std::shared_ptr<Page> page;
};

}  // namespace ambrel::debugger
