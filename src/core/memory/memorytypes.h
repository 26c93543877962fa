// The shared vocabulary of slot memory: the 64-bit word, memory actions,
// offset ranges, captured changes, the callback types a slot can install,
// and the three device contracts through which the memory-management unit
// reaches devices (`Mappable`), card firmware (`Firmware`) and address
// listeners (`MemoryEventProcessor`).
//
// Words are shared between threads without locks; every access goes through
// LoadWord/StoreWord, relaxed atomics that compile to plain moves on x86-64.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/relaxed.h"

namespace ambrel::memory {

using Word = std::uint64_t;

inline constexpr int kSlots = 10;
inline constexpr int kSlotWords = 0x100000;
inline constexpr int kGlobalLimit = kSlots * kSlotWords;  // 0xA00000
inline constexpr int kCPUSpace = 0x10000;
inline constexpr int kTwoBanks = 0x20000;

inline Word LoadWord(const Word& w) {
  return std::atomic_ref<Word>(const_cast<Word&>(w)).load(std::memory_order_relaxed);
}
inline void StoreWord(Word& w, Word v) {
  std::atomic_ref<Word>(w).store(v, std::memory_order_relaxed);
}
inline bool ValidSlot(int slot) { return static_cast<unsigned>(slot) < kSlots; }

// 0 = write, 1 = read; a listener of type 2 matches both.
enum MemoryAction : int { MA_WRITE = 0, MA_READ = 1, MA_ANY = 2 };
// "READ" for 1, "WRITE" for every other value.
std::string MemoryActionString(int action);

struct MemoryRange {
  int Base = 0;
  int Size = 0;
  bool operator==(const MemoryRange&) const = default;
  auto operator<=>(const MemoryRange&) const = default;
};

using Clock = std::chrono::system_clock;

// One captured write (or run of writes).
struct MemoryChange {
  std::uint64_t Sequence = 0;
  int Index = 0;   // slot
  int Global = 0;  // offset written; for a run, its first address
  std::vector<Word> Value;
  std::chrono::nanoseconds Delta{0};  // since the previous logged change
  Clock::time_point When{};           // set only by the filtered logger
};

class MemoryMap;
struct StoreRing;

using LoggerFunc = std::function<void(int slot, const std::vector<MemoryChange>&)>;
using WaveCallback = std::function<void(int slot, int channel, const std::vector<Word>& samples,
                                        int rate, bool compressed)>;
using MusicCallback =
    std::function<void(int slot, const std::vector<Word>& samples, int a, int b, bool flag)>;
using RestCallback = std::function<void(int slot, const std::string& text)>;
using MemoryMapCallback = std::function<void(int slot, int offset, Word value)>;
using CustomLoggerFunc = std::function<void(const MemoryChange&)>;
// The record logger's one-word stores (offset, new word, old word), handed
// over without a MemoryChange: the machine's most frequent logged event,
// so a plain function and its object rather than a std::function. Its
// arguments come as the write path holds them (the slot too), so that the
// call moves none. The object outlives the hook (the recorder unhooks
// before it goes). With a `ring` (store_ring.h), the byte stores it takes
// go there on the write path itself, and only the rest to `fn`.
struct RecordStoreFunc {
  void (*fn)(void* target, int slot, int offset, Word value, Word old) = nullptr;
  void* target = nullptr;
  StoreRing* ring = nullptr;

  explicit operator bool() const { return fn != nullptr; }
  void operator()(int slot, int offset, Word value, Word old) const { fn(target, slot, offset, value, old); }
  // Calls `f(offset, value, old)` on an object the caller keeps alive.
  template <class F>
  static RecordStoreFunc Of(F& f) {
    return {[](void* t, int, int o, Word v, Word w) { (*static_cast<F*>(t))(o, v, w); }, &f};
  }
};
using CustomAudioLoggerFunc =
    std::function<void(int count, int rate, bool compressed, const std::vector<Word>& samples)>;
using RestOpFunc = std::function<Word(int slot, int port, Word value, Word next)>;
using WriteListener4KFunc = std::function<void(int offset, Word* value)>;
using WriteMirrorFunc = std::function<void(MemoryMap& mm, int slot, int destination, Word value)>;

// A device answering a range of CPU addresses (the Apple II I/O chip, the
// zero-page device, the Spectrum). The memory-management unit calls
// RelativeRead/RelativeWrite with the offset within the device's block; the
// device map uses GetBase, GetSize, GetLabel and IsEnabled; Done is called
// when the device is replaced or the machine goes away.
class Mappable {
 public:
  virtual ~Mappable() = default;
  virtual bool ClaimsAddress(int address) = 0;
  virtual void Done() = 0;
  virtual int GetBase() = 0;
  virtual std::string GetLabel() = 0;
  virtual int GetSize() = 0;
  virtual bool IsDirty() = 0;
  virtual bool IsEnabled() = 0;
  virtual bool IsMaskEnabled() = 0;
  virtual Word Read(int address) = 0;
  virtual std::vector<Word> ReadData() = 0;
  virtual Word RelativeRead(int offset) = 0;
  virtual void RelativeWrite(int offset, Word value) = 0;
  virtual void SetDirty(bool on) = 0;
  virtual void SetEnabled(bool on) = 0;
  virtual void SetMaskEnabled(bool on) = 0;
  virtual void SubscribeReadHandler(int offset, std::function<Word(int offset)> f) = 0;
  virtual void SubscribeWriteHandler(int offset, std::function<void(int offset, Word v)> f) = 0;
  virtual void Write(int address, Word value) = 0;
  virtual void WriteData(const std::vector<Word>& data) = 0;

  // A device that, while a switch of its own is off, is plain RAM over slot
  // words (a read gives the word, a write stores it and logs it as a RAM
  // page's write does) names the word of its offset 0 and that switch; the
  // unit then lists those words as plain pages while the switch is off,
  // and hears each flip. Every other device keeps the default: no words.
  struct PlainWhileOff {
    Word* words = nullptr;
    settings::WatchedSwitch* on = nullptr;
  };
  virtual PlainWhileOff PlainWhenOff() { return {}; }
};

// Card firmware behind a 256-byte page. FirmwareExec runs a trap at the
// executed offset of the page with the CPU's registers and returns the cycles
// it took; the processor calls it on the firmware that answered its opcode
// fetch (MemoryManagementUnit::FirmwareLastRead).
class Firmware {
 public:
  virtual ~Firmware() = default;
  virtual std::int64_t FirmwareExec(int offset, int* pc, int* a, int* x, int* y, int* sp,
                                    int* p) = 0;
  virtual Word FirmwareRead(int offset) = 0;
  virtual void FirmwareWrite(int offset, Word value) = 0;
  virtual int GetID() = 0;
  // The byte at `offset` for a reader from outside the machine (the
  // debugger, a disassembly), with no effect on the card, from any thread:
  // the read itself where that has none, as for a ROM.
  virtual Word FirmwarePeek(int offset) { return FirmwareRead(offset); }
};

// An address listener's target. Returns (continue, proceed): continue = false
// stops the remaining listeners of the page; proceed = false means the
// listener handled the access and the block must not be touched. The
// listener may change *value.
class MemoryEventProcessor {
 public:
  virtual ~MemoryEventProcessor() = default;
  virtual std::pair<bool, bool> ProcessEvent(const std::string& label, int address, Word* value,
                                             int action) = 0;
};

// The per-slot switches that decide whether a logged write has anything to
// do. The memory map owns one; memory blocks keep a pointer to it so that
// the CPU's RAM path stays inline and costs one load when nothing listens.
struct LogGate {
  std::array<std::atomic<std::uint32_t>, kSlots> hooks{};  // nonzero: capture or callback
  std::atomic<std::uint32_t> capturing{0};                 // slots with capture on, process-wide
  bool Quiet(int slot) const {
    return hooks[slot].load(std::memory_order_relaxed) == 0 &&
           capturing.load(std::memory_order_relaxed) == 0;
  }
};

// The out-of-line part of a logged write (defined with the memory map).
void LogWriteSlow(MemoryMap& mm, int slot, int offset, Word value, Word old);
// Everything of a logged write but the recorder's plain store.
[[gnu::noinline]] void LogWriteRest(MemoryMap& mm, int slot, int offset, Word value, Word old);

}  // namespace ambrel::memory
