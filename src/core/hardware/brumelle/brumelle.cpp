/*
 * Carries voice commands through a slot's mailbox and passes voice creation to an installed hook.
 * CommandF and CommandI differ only in how they pack the 64-bit value word, and both rely on one
 * exchange that writes, runs and reads back.
 */
#include "core/hardware/brumelle/brumelle.h"

#include <bit>
#include <mutex>

#include "core/interfaces/processor_host.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"

namespace ambrel::voiceports {

namespace {

struct Hooks {
  std::mutex mu;
  VoiceCreator create;
};
Hooks& TheHooks() {
  static Hooks h;
  return h;
}

// Writes the value, then the command (which runs it), and reads the value
// word back. False when the port is out of range or the slot has no memory.
bool Exchange(interfaces::ProcessorHost& ent, int port, int command, std::uint64_t value,
              std::uint64_t* back) {
  if (port < 0 || port >= kVoicePorts) return false;
  memory::MemoryMap* mm = ent.GetMemoryMap();
  if (mm == nullptr) return false;
  const int slot = ent.GetMemIndex();
  // Two words per port: port 5 has its command at offset 10 and its value at 11.
  const int cmd = memory::OBrumelleMailbox + 2 * port;
  // The value goes first because writing the command runs it; the other way round it would run
  // with the previous value.
  mm->WriteGlobal(slot, cmd + 1, value);
  mm->WriteGlobal(slot, cmd, static_cast<std::uint64_t>(command));
  *back = mm->ReadGlobal(slot, cmd + 1);
  return true;
}

}  // namespace

void SetVoiceCreator(VoiceCreator hook) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> l(h.mu);
  h.create = std::move(hook);
}

void CreateVoice(interfaces::ProcessorHost& ent, int port, const std::string& name,
                 const std::string& instrument) {
  VoiceCreator create;
  {
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> l(h.mu);
    // Copied under the lock and called after its release, so a hook may itself call
    // SetVoiceCreator without deadlock.
    create = h.create;
  }
  if (create) create(ent.GetMemIndex(), port, name, instrument);
}

double CommandF(interfaces::ProcessorHost& ent, int port, int command, double value) {
  std::uint64_t back = 0;
  // The bits are carried over unchanged, with no rounding to an integer.
  if (!Exchange(ent, port, command, std::bit_cast<std::uint64_t>(value), &back)) return -1.0;
  return std::bit_cast<double>(back);
}

std::int64_t CommandI(interfaces::ProcessorHost& ent, int port, int command, std::int64_t value) {
  std::uint64_t back = 0;
  if (!Exchange(ent, port, command, static_cast<std::uint64_t>(value), &back)) return -1;
  return static_cast<std::int64_t>(back);
}

}  // namespace ambrel::voiceports
