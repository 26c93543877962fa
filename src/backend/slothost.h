// The slot host as the scheduler runner and the program see it: the one
// role that the ten-slot machine host plays for them. The real host comes
// from the machine-host package through an adapter; tests give a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/slot_roles.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::backend {

class SlotHost {
 public:
  virtual ~SlotHost() = default;
  // The host's housekeeping loop; returns when the host ends.
  virtual void Run() = 0;
  // The slot in context (the crash report names it).
  virtual int Context() = 0;
  // The slot's root interpreter, building its machine first; may be null
  // while it cannot be built.
  virtual interfaces::SlotRoles GetInterpreter(int slot) = 0;
  virtual void StopTheWorld(int slot) = 0;
  virtual void ResumeTheWorld(int slot) = 0;
  virtual void Halt(int slot) = 0;
  virtual void InjectCommands(int slot, const std::string& text) = 0;
  virtual std::vector<std::uint8_t> Freeze(int slot) = 0;
  virtual void Activate(int slot) = 0;
  virtual void SetNeedsPrompt(bool on) = 0;
  virtual void SetPostCallback(int slot, std::function<void(int)> cb) = 0;
  // Ends Run (at shutdown).
  virtual void Shutdown() = 0;
};

// Makes a new host over the memory map, booting slot 0 with the boot
// command; a failure to make one is thrown.
using SlotHostFactory = std::function<std::unique_ptr<SlotHost>(memory::MemoryMap&)>;

// The command every new host boots slot 0 with.
inline constexpr const char* kBootCommand = "run \"/boot/boot\"";

}  // namespace ambrel::backend
