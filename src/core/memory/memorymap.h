// The process's one store of emulated memory: ten slots (machines 0 to 9)
// of 0x100000 64-bit words each. Offsets 0..0xFFFF of a slot are its CPU's
// address space, resolved through the slot's memory-management unit (mmu.h);
// the words above hold soft registers (softregisters.h) and the buffers of
// layers, cameras, sprites and audio. A global address is
// slot * 0x100000 + offset; 0xA00000 and above is out of range.
//
// Driven by: NewMemoryMap at start-up (slot 0 allocated), AllocateSlot when
// a slot's machine is first built; ReadGlobal/WriteGlobal for general
// access; ReadInterpreterMemory/WriteInterpreterMemory for the machine's own
// view (the CPU, devices, register setters). A write may set off the remote
// mirror, the write mirrors, the per-4K write listener, change capture, the
// audio doorbells and the synthesiser mailbox.
//
// Threads: words are read and written by every thread without locks, as
// relaxed atomics (whole words, never torn). Callbacks run on the writer's
// thread inside the write. A slot index outside 0..9 reads 0 and ignores
// writes; only MapInterpreterRegion and BlockMapper treat it as a fault.
// Not modelled: persistence (freeze files store the words themselves).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/audio_hooks.h"
#include "core/memory/input_routing.h"
#include "core/memory/ordered_tasks.h"
#include "core/memory/memory_hints.h"
#include "core/memory/memorycontrolblock.h"
#include "core/memory/memorytypes.h"
#include "core/memory/mmu.h"
#include "core/memory/page_writes.h"
#include "core/memory/rom_images.h"
#include "core/memory/share_hooks.h"
#include "core/memory/shared_fn.h"
#include "core/memory/slot_sharing.h"
#include "core/memory/softregisters.h"
#include "core/memory/store_ring.h"
#include "core/settings/relaxed.h"
#include "utils/error.h"
#include "utils/hot_inline.h"

namespace ambrel::memory {

using MapList = std::map<MemoryRange, std::shared_ptr<Mappable>>;

struct WriteMirror {
  int base = 0;
  int size = 0;
  std::vector<int> destinations;
  WriteMirrorFunc f;
};

class MemoryMap {
 public:
  MemoryMap();
  ~MemoryMap();
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;

  // ---- slot memory
  // Allocates the slot's zeroed words when it has none; true when it did.
  bool AllocateSlot(int slot);
  bool HasMemory(int slot) const { return SlotWords(slot) != nullptr; }
  // The slot's words (access them with LoadWord/StoreWord), or nullptr.
  Word* SlotWords(int slot) const {
    return ValidSlot(slot) ? data_[slot].load(std::memory_order_acquire) : nullptr;
  }
  MemoryManagementUnit& BlockMapper(int slot);
  // The ROM images the slots' read-only blocks share.
  RomImages& ROMImages() { return romImages_; }
  // The switches a logged write tests first (kept by memory blocks).
  const LogGate* Gate() const { return &gate_; }
  // The pages of the slot's words written (every store path marks them),
  // or nullptr for a slot out of range.
  PageWrites* PageWritesOf(int slot);

  // ---- reads and writes
  Word ReadGlobal(int slot, int address) {
    if (static_cast<unsigned>(address) >= static_cast<unsigned>(kGlobalLimit)) return 0;
    return ReadInterpreterMemory(slot, address & 0xFFFFF);
  }
  Word ReadInterpreterMemory(int slot, int offset) {
    Word* d = SlotWords(slot);
    if (d == nullptr) return 0;
    const unsigned off = static_cast<unsigned>(offset) & 0xFFFFF;
    if (off < static_cast<unsigned>(kCPUSpace)) {
      Word v = 0;
      mmu_[slot]->Do(static_cast<int>(off), MA_READ, &v);
      return v;
    }
    return LoadWord(d[off]);
  }
  void WriteGlobal(int slot, int address, Word value);
  void WriteInterpreterMemory(int slot, int offset, Word value) {
    Word* d = SlotWords(slot);
    if (d == nullptr) return;
    const unsigned off = static_cast<unsigned>(offset) & 0xFFFFF;
    if (sharing_.Mirrors(slot)) RemoteMirrorCPU(slot, off, value);
    if (off >= static_cast<unsigned>(kCPUSpace)) {
      WriteUpper(slot, static_cast<int>(off), value);
      return;
    }
    MemoryManagementUnit& mmu = *mmu_[slot];
    if (Word* page = mmu.PlainWritePage(off >> 8)) {
      if (NoWriteHooks(slot)) {
        WritePlain(slot, d, page[off & 0xFF], value);
        return;
      }
    }
    const auto [abs, ok] = mmu.Absolute(static_cast<int>(off), MA_WRITE);
    if (!ok) {
      // No page claims it: the write is lost, but the page's listeners
      // see it (a store to $CFFF releases the $C800 space).
      mmu.Do(static_cast<int>(off), MA_WRITE, &value);
      return;
    }
    const int a = abs & 0xFFFFF;
    const Word old = LoadWord(d[a]);
    // A RAM block logs the stores that change it itself: the store is
    // logged here only when the block did not (one delivery per store).
    const bool logging = !gate_.Quiet(slot);
    const std::uint64_t before = logging ? LoggedWriteCount() : 0;
    mmu.Do(static_cast<int>(off), MA_WRITE, &value);
    const bool blockLogged = logging && LoggedWriteCount() != before;
    if (mirrorAny_[slot].load(std::memory_order_relaxed))
      RunWriteMirrors(slot, static_cast<unsigned>(a), value);
    if (logging && !blockLogged) LogWriteSlow(*this, slot, a, value, old);
    if (listener4KAny_[slot].load(std::memory_order_relaxed)) RunWriteListener4K(slot, a, value);
  }
  // The record logger's ring while it takes the slot's stores (see
  // SetRecordLogger), else null; the slot's I/O chip counts its clock.
  StoreRing* RecordRing(int slot) const { return recordRing_[slot].load(std::memory_order_acquire); }
  // No remote mirror, write mirror or 4K write listener is set for the slot:
  // a CPU store to a plain RAM page may then take WritePlain.
  bool PlainWritesAllowed(int slot) const {
    return (storeHooks_[slot].load(std::memory_order_relaxed) & kStoreMirrored) == 0;
  }
  // A store to a word of a plain RAM page of the slot (`w` lies in `d`, the
  // slot's words) when PlainWritesAllowed: what the full path does for it,
  // logged once as there.
  void WritePlain(int slot, Word* d, Word& w, Word value) {
    StorePlain(slot, d, w, value, storeHooks_[slot].load(std::memory_order_relaxed));
  }
  // The slot's store hooks folded into one word, for a machine whose own
  // inline store takes a plain RAM page itself (the Spectrum's): while it
  // reads 0 a plain store is the store and its page-written mark alone;
  // else it takes WritePlainIfAllowed. It lives as long as the map.
  const std::atomic<std::uint32_t>& StoreHooks(int slot) const { return storeHooks_[slot]; }
  // The processor's store: WritePlain, done (true), when PlainWritesAllowed,
  // else nothing done (false). One test of the slot's hooks for both. A
  // caller that knows the firmware mark is clear, or whose next look at it
  // is the full opcode fetch that clears it first (the processor's steps),
  // passes `forget` false.
  AMBREL_HOT_INLINE bool WritePlainIfAllowed(int slot, Word* d, Word& w, Word value,
                                             bool forget = true) {
    const std::uint32_t hooks = storeHooks_[slot].load(std::memory_order_relaxed);
    if (hooks & kStoreMirrored) return false;
    StorePlain(slot, d, w, value, hooks, forget);
    return true;
  }
  // A store through the slot's page table only (the processor's pushes):
  // no mirror, listener or second log, as MemoryManagementUnit::Do.
  void WriteStackPlain(int slot, Word* d, Word& w, Word value, bool forget = true) {
    const Word old = LoadWord(w);
    if (forget) mmu_[slot]->ForgetFirmwareRead();
    if (old == value) return;
    StoreWord(w, value);
    pageWrites_[slot].Mark(static_cast<unsigned>(&w - d));
    if (storeHooks_[slot].load(std::memory_order_relaxed) & kStoreLogged)
      LogStore(slot, static_cast<int>(&w - d), value, old);
  }
  void WriteInterpreterMemorySilent(int slot, int offset, Word value) {
    if (HasMemory(slot)) W(slot, offset, value);
  }
  void WriteGlobalSilent(int slot, int address, Word value) {
    if (static_cast<unsigned>(address) < static_cast<unsigned>(kGlobalLimit))
      WriteInterpreterMemorySilent(slot, address & 0xFFFFF, value);
  }
  // Clears bits 0..7 of words 0..0x1FFFF, keeping the upper bits.
  void Zero(int slot);
  // The raw store: applies pending incoming changes, then stores. True when
  // the word changed, or always below 0x20000 (CPU space and second bank).
  bool W(int slot, int offset, Word value);
  void BlockWrite(int slot, int address, const std::vector<Word>& words);
  void BlockWritePr(int slot, int address, const std::vector<Word>& words);

  // ---- incoming remote changes
  void AddIncoming(int slot, std::vector<MemoryChange> changes);
  std::vector<MemoryChange> GetIncoming(int slot);

  // ---- devices in the CPU space, memory hints
  void MapInterpreterRegion(int slot, MemoryRange range, std::shared_ptr<Mappable> device);
  MapList InterpreterMappings(int slot) const;
  // The machine that made the slot's devices goes: each leaves the slot's
  // CPU space and its unit (MemoryManagementUnit::DropDevices), kept alive
  // for a reader that loaded it before; they are returned, for the caller
  // to tell them they are done once nothing new reaches them.
  std::vector<std::shared_ptr<Mappable>> UnmapInterpreterDevices(int slot);
  std::pair<std::shared_ptr<Mappable>, bool> InterpreterMappableByLabel(int slot,
                                                                        const std::string& label);
  std::pair<Mappable*, bool> InterpreterMappableAtAddress(int slot, int address) const;
  void CreateMemoryHint(int slot, const std::string& name, std::vector<MemoryRange> ranges) {
    hints_.Create(slot, name, std::move(ranges));
  }
  bool IsMappedAddress(int slot, int offset) const { return hints_.Covers(slot, offset); }
  MemoryControlBlock GetHintedMemorySlice(int slot, const std::string& name);
  std::vector<MemoryRange> GetMemoryHint(int slot, const std::string& name) const {
    return hints_.Get(slot, name);
  }

  // ---- mirrors and listeners
  // Entry i (0 or 1) of the slot's write mirrors; nullptr clears it. The
  // search stops at the first empty entry.
  void SetWriteMirror(int slot, int i, std::shared_ptr<WriteMirror> m);
  std::shared_ptr<WriteMirror> GetWriteMirror(int slot, int i) const;
  void ClearWriteMirrors(int slot);
  // The listener of 4,096-word block `block` (0..255) of the slot.
  void SetWriteListener4K(int slot, int block, WriteListener4KFunc f);
  bool HasWriteListener4K(int slot, int block) const;

  // ---- remote sync, sharing
  // Sharing (slot_sharing.h): attaches (or, with nullptr, detaches) the
  // slot's remote-sync client; makes and starts the slot's service.
  void SetMemorySync(int slot, std::shared_ptr<RemoteSyncClient> client);
  std::shared_ptr<RemoteSyncClient> GetMemorySync(int slot) const {
    return sharing_.GetMemorySync(slot);
  }
  void SetShareServiceFactory(ShareServiceFactory f) { sharing_.SetFactory(std::move(f)); }
  Error Share(int slot, std::shared_ptr<ShareControl> control, int port) {
    return sharing_.Share(*this, slot, std::move(control), port);
  }
  std::shared_ptr<ShareService> SlotShare(int slot) const { return sharing_.SlotShare(slot); }

  // Locks for callers: the general one and one per slot.
  std::shared_mutex& GeneralMutex() { return mutex_; }
  std::mutex& Mutex(int slot) { return slotMutex_[Checked(slot)]; }

  // ---- change capture and audio hand-off
  void LogMCBWrite(int slot, int offset, Word value, Word old) {
    if (!gate_.Quiet(slot)) LogWriteSlow(*this, slot, offset, value, old);
  }
  // The stores this thread has logged so far (what LogMCBWrite passed on
  // to the slow path): tells whether a nested write logged its store.
  static std::uint64_t LoggedWriteCount();
  void LogMCBWriteBlock(int slot, int address, const std::vector<Word>& values,
                        const std::vector<Word>& olds);
  void DoCustomLog(MemoryChange change);
  void HandleAudio(int slot, int channel);
  void RecordSendAudioPacked(int slot, int channel, int count, const std::vector<Word>& samples,
                             int rate, bool compressed);
  void RecordSendAudioPackedF(int slot, int channel, int count, const std::vector<float>& samples,
                              int rate, bool compressed);
  // With `store`, one-word stores go there and only the others to `logger`.
  void SetRecordLogger(int slot, CustomLoggerFunc logger, CustomAudioLoggerFunc audio,
                       RecordStoreFunc store = {});
  void SetCustomLogger(int slot, CustomLoggerFunc logger);
  void SetCustomAudioLogger(int slot, CustomAudioLoggerFunc audio);
  void SetMemCapMode(int slot, int mode);
  int MemCapMode(int slot) const;
  bool Track(int slot) const;
  void SetTrackCallback(int slot, LoggerFunc f);
  void DisableLogTracking(int slot);
  void SetCallback(int slot, MemoryMapCallback f);
  // Time of the last logged change (while any slot captures).
  Clock::time_point LastLog() const;

  // The soft registers are reached through the views beside the map, each
  // over its own concern's words: input_view.h, video_view.h,
  // camera_view.h, display_view.h, control_view.h and audio_view.h. The
  // audio hand-off and the input routing they work stay here.

  // Speaker state of each slot and its wave level.
  settings::Relaxed<bool> spklaston[kSlots];
  settings::Relaxed<int> spklevel[kSlots];
  settings::Relaxed<int> spkdiff[kSlots];
  settings::Relaxed<float> WaveValue[kSlots];

 private:
  friend class AudioView;
  friend class InputView;
  friend class VideoView;
  friend void LogWriteSlow(MemoryMap&, int, int, Word, Word);
  friend void LogWriteRest(MemoryMap&, int, int, Word, Word);
  static int Checked(int slot);
  void WriteUpper(int slot, int off, Word value);
  void RemoteMirrorCPU(int slot, unsigned off, Word value);
  void RunWriteMirrors(int slot, unsigned off, Word value);
  void RunWriteListener4K(int slot, int off, Word& value);
  void ApplyIncoming(int slot, Word* d);
  void UpdateHooks(int slot);

  // The slot's memory-management unit and page-write marks (some 60 KiB),
  // made when the slot gets its words or is first asked for them, and kept
  // as long as the map: blocks and screens hold pointers to them. Made
  // before the slot's words are published, so a path that found the words
  // finds them too.
  void MakeSlotParts(int slot);  // under allocMu_
  // The parts of a slot that has no memory yet, made on first use (a slot
  // with memory made them with it).
  void EnsureSlotParts(int slot);
  struct SlotMarks {
    std::array<std::unique_ptr<PageWrites>, kSlots> p;
    PageWrites& operator[](int slot) const { return *p[slot]; }
  };
  std::array<std::atomic<Word*>, kSlots> data_{};
  SlotMarks pageWrites_;
  // calloc'd: the allocator takes a map this size from fresh zero pages, so
  // a page becomes resident when the slot first writes it (new Word[]()
  // would write all 8 MiB at once).
  struct FreeWords {
    void operator()(Word* p) const { std::free(p); }
  };
  std::array<std::unique_ptr<Word[], FreeWords>, kSlots> owned_;
  std::mutex allocMu_;
  RomImages romImages_;
  std::array<std::unique_ptr<MemoryManagementUnit>, kSlots> mmu_;
  // Each slot's speaker and cassette buffers, delivered in ringing order.
  std::array<std::array<OrderedTasks, 2>, kSlots> audioDelivery_;
  std::array<OrderedTasks, kSlots> audioRecording_;

  std::shared_mutex mutex_;
  std::array<std::mutex, kSlots> slotMutex_;
  settings::Relaxed<bool> lockedVideo_{false};

  // incoming changes
  std::array<std::mutex, kSlots> incMu_;
  std::array<std::vector<MemoryChange>, kSlots> incoming_;
  std::array<std::atomic<bool>, kSlots> incomingAny_{};

  // device map and hints
  mutable std::array<std::shared_mutex, kSlots> logmutex_;
  std::array<MapList, kSlots> mappings_;
  std::array<std::array<std::atomic<Mappable*>, 256>, kSlots> imcache_{};
  MemoryHints hints_;

  // What a store to a plain RAM page must do besides storing and marking
  // its word, folded from the flags below so that the store tests one word
  // (kept by RefreshStoreHooks): mirror it (a remote mirror, a write mirror
  // or a 4K listener is set: the full path) or log it (!gate_.Quiet).
  static constexpr std::uint32_t kStoreMirrored = 1, kStoreLogged = 2;
  std::array<std::atomic<std::uint32_t>, kSlots> storeHooks_{};
  // Under hookMu_, after any of the flags it folds changed.
  void RefreshStoreHooks(int slot);
  AMBREL_HOT_INLINE void StorePlain(int slot, Word* d, Word& w, Word value, std::uint32_t hooks,
                                    bool forget = true) {
    const Word old = LoadWord(w);
    if (forget) mmu_[slot]->ForgetFirmwareRead();
    if (old != value) {
      StoreWord(w, value);
      pageWrites_[slot].Mark(static_cast<unsigned>(&w - d));
    }
    if (hooks & kStoreLogged) [[unlikely]] LogStore(slot, static_cast<int>(&w - d), value, old);
  }
  // A logged store of the write path: into the record logger's ring where
  // it takes it, else the slow path.
  [[gnu::noinline]] void LogStore(int slot, int offset, Word value, Word old) {
    if (StoreRing* ring = RecordRing(slot);
        ring != nullptr && ring->Take(offset, value, old))
      return;
    LogWriteSlow(*this, slot, offset, value, old);
  }

  // mirrors and 4K listeners
  bool NoWriteHooks(int slot) const {
    return !mirrorAny_[slot].load(std::memory_order_relaxed) &&
           !listener4KAny_[slot].load(std::memory_order_relaxed);
  }
  mutable std::mutex hookMu_;
  std::array<std::array<std::shared_ptr<WriteMirror>, 2>, kSlots> mirrors_;
  std::array<std::array<std::atomic<WriteMirror*>, 2>, kSlots> mirrorPtr_{};
  std::array<std::atomic<bool>, kSlots> mirrorAny_{};
  std::array<std::array<std::atomic<const WriteListener4KFunc*>, 256>, kSlots> listener4K_{};
  std::array<std::atomic<bool>, kSlots> listener4KAny_{};
  std::vector<std::shared_ptr<const void>> retired_;  // replaced hooks stay alive
  SlotSharing sharing_;

  // change capture
  LogGate gate_;
  std::array<std::atomic<bool>, kSlots> track_{};
  std::array<std::atomic<int>, kSlots> memCapMode_{};
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::int64_t> lastLog_{0};  // ns since the clock's epoch
  std::array<SharedFn<CustomLoggerFunc>, kSlots> customLogger_;
  std::array<SharedFn<RecordStoreFunc>, kSlots> recordStore_;
  // recordStore_'s function while it alone hears of the slot's stores (see
  // UpdateRecordDirect): one test on the write path instead of four.
  std::array<std::atomic<const RecordStoreFunc*>, kSlots> recordDirect_{};
  // Its ring, while it is direct.
  std::array<std::atomic<StoreRing*>, kSlots> recordRing_{};
  void UpdateRecordDirect(int slot);
  std::array<SharedFn<CustomAudioLoggerFunc>, kSlots> customAudioLogger_;
  std::array<SharedFn<LoggerFunc>, kSlots> trackCallback_;
  std::array<SharedFn<MemoryMapCallback>, kSlots> callBack_;
  AudioHooks audio_;

  InputRouting input_;
};

std::unique_ptr<MemoryMap> NewMemoryMap();

}  // namespace ambrel::memory
