/*
 * Keeps one core per slot and a jump flag that outlasts it, under a single mutex. Creation
 * finishes inside that lock, so HeldCPU cannot hand out a half-configured core.
 */
#include "core/hardware/cpu/mos6502/registry.h"

#include <array>
#include <memory>
#include <mutex>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/processor_host.h"

namespace ambrel::mos6502 {

namespace {
struct Registry {
  std::mutex mu;
  std::array<std::shared_ptr<Core6502>, 10> cores;
  std::array<bool, 10> tellJumps{};
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

Core6502* GetCPU(interfaces::ProcessorHost& interp, const std::string& model, std::int64_t base_speed) {
  int slot = interp.GetMemIndex();
  if (slot < 0 || slot >= 10) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  std::shared_ptr<Core6502>& c = r.cores[slot];
  // An existing core is returned as it is: `model` and `base_speed` count only at creation, so
  // changing them takes a DropCPU first.
  if (!c) {
    c = model == "6502" ? Core6502::NewCore6502(0, 0, 0, 0xFFEE, 0, 0x1F8)
                        : Core6502::NewCore65C02(0, 0, 0, 0xFFEE, 0, 0x1F8);
    c->BaseSpeed = base_speed;
    c->MemIndex = slot;
    c->Int = &interp;
    c->P |= 0x34;
    if (interp.GetMemoryMap()) c->Bus().AttachSlot(interp.GetMemoryMap(), slot);
    c->TellJumps(r.tellJumps[static_cast<std::size_t>(slot)]);
  }
  return c.get();
}

void TellJumps(int slot, bool on) {
  if (slot < 0 || slot >= 10) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  // Stored even when the slot has no core yet; GetCPU applies it to the next one.
  r.tellJumps[static_cast<std::size_t>(slot)] = on;
  if (r.cores[static_cast<std::size_t>(slot)]) r.cores[static_cast<std::size_t>(slot)]->TellJumps(on);
}

void DropCPU(int slot) {
  if (slot < 0 || slot >= 10) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  // Releases only the registry's share; a core obtained through HeldCPU lives until its last
  // holder lets go.
  r.cores[slot].reset();
}

std::shared_ptr<Core6502> HeldCPU(int slot) {
  if (slot < 0 || slot >= 10) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  // Copied under the lock, so a concurrent DropCPU cannot free the core before the caller's share
  // counts.
  return r.cores[slot];
}

}  // namespace ambrel::mos6502
