/*
 * Carries out slot allocation, general and block writes, device mapping, change capture and the
 * audio hand-off. WriteGlobal sends offsets below 0x20000 down the CPU-view path; higher ones are
 * stored by W, after which the log, the 4K listener, the doorbells or mailbox and the remote
 * mirror follow in that order. Setters of write hooks change flags under hookMu_, then fold them
 * into gate_, storeHooks_ and recordDirect_, which store paths test without a lock. Replaced
 * mirrors and devices stay in retired_, because such readers may still hold raw pointers.
 */
#include "core/memory/memorymap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "fmt/console.h"
#include "utils/error.h"

namespace ambrel::memory {

namespace {
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}
// Writes to these two words are neither passed to the remote mirror nor to the loggers;
// WriteGlobal, RemoteMirrorCPU and LogWriteRest each test for them.
bool IsStateRegister(int off) { return off == OActiveState || off == OLayerState; }
// Pages the filtered change logger never passes on: zero page, stack,
// $9A-$9B and the soft switches.
bool CustomLogSkips(int global) {
  // The mask drops the slot but keeps the bank, and the page is not wrapped to 256: 0xC030 gives
  // page 0xC0 and is skipped, while 0x10030 in the second bank gives 0x100 and is passed on.
  const int page = (global & 0xFFFFF) / 256;
  return page == 0x00 || page == 0x01 || page == 0x9A || page == 0x9B || page == 0xC0;
}

// The change handed to the loggers: one per thread whose word list keeps
// its room, so that a logged write allocates nothing. A logger that writes
// memory itself comes back here while its change is in use and gets one
// of its own.
class LoggedChange {
 public:
  // Both initialisers read busy_ before the body sets it, so a nested use picks own_ while the
  // outer one keeps shared_. Clearing Value keeps its capacity, which is what spares the
  // allocation.
  LoggedChange() : c_(busy_ ? own_ : shared_), nested_(busy_) {
    busy_ = true;
    c_.Sequence = 0;
    c_.Value.clear();
    c_.When = {};
  }
  // Restores the state found on entry: the end of a nested change leaves busy_ true, as the outer
  // change still uses shared_.
  ~LoggedChange() { busy_ = nested_; }
  LoggedChange(const LoggedChange&) = delete;
  LoggedChange& operator=(const LoggedChange&) = delete;
  MemoryChange& operator*() { return c_; }
  MemoryChange* operator->() { return &c_; }

 private:
  static thread_local MemoryChange shared_;
  static thread_local bool busy_;
  MemoryChange own_;
  MemoryChange& c_;
  const bool nested_;
};
thread_local MemoryChange LoggedChange::shared_;
thread_local bool LoggedChange::busy_ = false;

// The filtered logger's delivery: the change takes the next sequence
// number, and reaches the slot's logger unless its page is one never passed on.
void DeliverFiltered(std::atomic<std::uint64_t>& sequence,
                     const std::array<SharedFn<CustomLoggerFunc>, kSlots>& loggers, MemoryChange& c) {
  // The number is taken before the page test, so skipped changes leave gaps in the sequence a
  // logger sees.
  c.Sequence = sequence.fetch_add(1, std::memory_order_relaxed);
  if (CustomLogSkips(c.Global)) return;
  // DoCustomLog brings a change filled in by its caller, so the index is tested before it selects
  // a logger.
  if (!ValidSlot(c.Index)) return;
  if (auto* f = loggers[c.Index].Peek()) (*f)(c);
}
}  // namespace

std::string MemoryActionString(int action) { return action == MA_READ ? "READ" : "WRITE"; }

MemoryMap::MemoryMap() {
  // Every slot gets its input and wave defaults here, but only slot 0 gets words; the others read
  // 0 until AllocateSlot is called for them.
  for (int s = 0; s < kSlots; ++s) {
    input_.keyIndex[s] = -1;
    input_.keyIndexWrite[s] = 0;
    input_.keyIndexWriteOnly[s] = false;
    input_.keys[s].Bind(this, s);
    WaveValue[s] = -1.0f;
    input_.paddleMap[s] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  }
  AllocateSlot(0);
}

MemoryMap::~MemoryMap() = default;

std::unique_ptr<MemoryMap> NewMemoryMap() { return std::make_unique<MemoryMap>(); }

// Turns a bad slot into a Failure for callers that must return a reference and so have no empty
// result to give.
int MemoryMap::Checked(int slot) {
  if (!ValidSlot(slot)) throw Failure(fmt::Sprintf("Invalid slot %d", slot));
  return slot;
}

bool MemoryMap::AllocateSlot(int slot) {
  if (!ValidSlot(slot)) return false;
  std::lock_guard<std::mutex> l(allocMu_);
  // Tested under the lock, so of two threads asking for the same slot one allocates and the other
  // gets false. Words are never replaced once made, which lets readers keep the raw pointer.
  if (owned_[slot]) return false;
  auto* words = static_cast<Word*>(std::calloc(kSlotWords, sizeof(Word)));
  if (words == nullptr) throw std::bad_alloc();
  // The unit and the page marks must exist before the release store below: a reader that sees the
  // words through SlotWords uses mmu_ and pageWrites_ without testing them.
  MakeSlotParts(slot);
  owned_[slot].reset(words);
  data_[slot].store(owned_[slot].get(), std::memory_order_release);
  return true;
}

void MemoryMap::MakeSlotParts(int slot) {
  // Parts made earlier by EnsureSlotParts are kept, since others may already hold pointers to
  // them.
  if (!mmu_[slot]) mmu_[slot] = NewMemoryManagementUnit();
  if (!pageWrites_.p[slot]) pageWrites_.p[slot] = std::make_unique<PageWrites>();
}

void MemoryMap::EnsureSlotParts(int slot) {
  // Words are published after their parts, so a slot with memory needs no lock here; one without
  // memory takes it on each call.
  if (HasMemory(slot)) return;
  std::lock_guard<std::mutex> l(allocMu_);
  MakeSlotParts(slot);
}

MemoryManagementUnit& MemoryMap::BlockMapper(int slot) {
  EnsureSlotParts(Checked(slot));
  return *mmu_[slot];
}

PageWrites* MemoryMap::PageWritesOf(int slot) {
  if (!ValidSlot(slot)) return nullptr;
  EnsureSlotParts(slot);
  return pageWrites_.p[slot].get();
}

// ---- writes

void MemoryMap::ApplyIncoming(int slot, Word* d) {
  // GetIncoming empties the queue in one go, so each batch is applied by a single writer, on that
  // writer's thread.
  for (const MemoryChange& c : GetIncoming(slot)) {
    if (c.Value.empty()) continue;  // a faulty producer's record
    StoreWord(d[c.Global & 0xFFFFF], c.Value[0]);
    pageWrites_[slot].Mark(static_cast<unsigned>(c.Global));
  }
}

// The result tells WriteUpper and WriteGlobal whether to log. Storing an equal value at 0x30000
// returns false and marks nothing; the same at 0x300 returns true and marks the page.
bool MemoryMap::W(int slot, int offset, Word value) {
  Word* d = SlotWords(slot);
  if (d == nullptr) return false;
  // Pending changes go in before the comparison, so the local value lands last and wins when both
  // touch the same word. The flag spares the usual store the queue's mutex.
  if (incomingAny_[slot].load(std::memory_order_relaxed)) ApplyIncoming(slot, d);
  const unsigned off = static_cast<unsigned>(offset) & 0xFFFFF;
  if (LoadWord(d[off]) != value || off < static_cast<unsigned>(kTwoBanks)) {
    StoreWord(d[off], value);
    pageWrites_[slot].Mark(off);
    return true;
  }
  return false;
}

void MemoryMap::WriteUpper(int slot, int off, Word value) {
  Word* d = SlotWords(slot);
  // Read before W overwrites the word, as the log wants the value it replaced.
  const Word old = LoadWord(d[off]);
  if (W(slot, off, value)) LogMCBWrite(slot, off, value, old);
  // The listener gets the address of this local copy after the store: a change it makes there can
  // sway the doorbell tests below, but not the word already stored.
  if (listener4KAny_[slot].load(std::memory_order_relaxed)) RunWriteListener4K(slot, off, value);
  // Ringing takes a non-zero value. HandleAudio clears the bell by writing 0 through the map, and
  // this test keeps that from ringing again.
  if (value != 0) {
    if (off == OAudio0Doorbell) HandleAudio(slot, 0);
    if (off == OAudio1Doorbell) HandleAudio(slot, 1);
  }
}

void MemoryMap::WriteGlobal(int slot, int address, Word value) {
  // The unsigned cast turns a negative address into a large one, so one comparison rejects both
  // ends. The slot part of the address is then dropped: `slot` alone chooses the memory.
  if (static_cast<unsigned>(address) >= static_cast<unsigned>(kGlobalLimit)) return;
  Word* d = SlotWords(slot);
  if (d == nullptr) return;
  const int off = address & 0xFFFFF;
  if (off < kTwoBanks) {
    // The interpreter path does its own logging, listener calls and remote mirroring, so this
    // branch returns before those below; otherwise they would happen twice.
    WriteInterpreterMemory(slot, off, value);
    return;
  }
  const Word old = LoadWord(d[off]);
  if (W(slot, off, value)) LogMCBWrite(slot, off, value, old);
  if (listener4KAny_[slot].load(std::memory_order_relaxed)) RunWriteListener4K(slot, off, value);
  if (value != 0 && off == OAudio0Doorbell) {
    HandleAudio(slot, 0);
  } else if (value != 0 && off == OAudio1Doorbell) {
    HandleAudio(slot, 1);
  } else if (off >= OBrumelleMailbox && off <= OBrumelleMailboxEnd &&
             (off - OBrumelleMailbox) % 2 == 0) {
    // The command word of a mailbox pair; its operand was written first.
    if (auto* f = audio_.PeekRestOp(slot))
      (*f)(slot, (off - OBrumelleMailbox) / 2, value, LoadWord(d[off + 1]));
  }
  if (sharing_.Mirrors(slot) && !IsStateRegister(off)) sharing_.Mirror(slot, off, value);
}

void MemoryMap::RemoteMirrorCPU(int slot, unsigned off, Word value) {
  // The offset is the one the CPU gave, before the unit resolves it to a bank, and the call comes
  // before the store. Offsets above the CPU space pass through here too, which is why the state
  // registers are tested.
  if (IsStateRegister(static_cast<int>(off))) return;
  if (off >= 0x2000 && off < 0x6000) return;  // the hi-res pages are not mirrored
  sharing_.Mirror(slot, static_cast<int>(off), value);
}

void MemoryMap::RunWriteMirrors(int slot, unsigned off, Word value) {
  for (int i = 0; i < 2; ++i) {
    // Read without hookMu_; SetWriteMirror retires what it replaces, so the pointer stays good for
    // the whole call.
    WriteMirror* m = mirrorPtr_[slot][i].load(std::memory_order_acquire);
    if (m == nullptr) return;  // an empty entry ends the search
    // The range is half open: base 0x400 with size 0x400 takes 0x7FF but not 0x800. The first
    // entry that matches gets the write and the second is not looked at.
    if (static_cast<int>(off) >= m->base && static_cast<int>(off) < m->base + m->size) {
      for (int dest : m->destinations)
        if (m->f) m->f(*this, slot, dest, value);
      return;
    }
  }
}

void MemoryMap::RunWriteListener4K(int slot, int off, Word& value) {
  // The block is the offset divided by 4,096: 0x25ABC belongs to block 0x25.
  const WriteListener4KFunc* f =
      listener4K_[slot][(off >> 12) & 0xFF].load(std::memory_order_acquire);
  if (f != nullptr) (*f)(off, &value);
}

void MemoryMap::Zero(int slot) {
  Word* d = SlotWords(slot);
  if (d == nullptr) return;
  // Only words holding a byte are stored: a page never written stays
  // untouched (not resident).
  for (int i = 0; i < kTwoBanks; ++i)
    if (const Word w = LoadWord(d[i]); (w & 0xFF) != 0) StoreWord(d[i], w & ~Word{0xFF});
  // The whole range is marked, including pages whose words already had a zero low byte. The
  // clearing itself is neither logged nor shown to listeners.
  pageWrites_[slot].MarkRange(0, kTwoBanks);
}

void MemoryMap::BlockWrite(int slot, int address, const std::vector<Word>& words) {
  Word* d = SlotWords(slot);
  if (d == nullptr || words.empty()) return;
  const int off = address & 0xFFFFF;
  // Sized in full up front, so it stays as long as `words` even if the run is cut off at the
  // slot's end; the block log joins both lists, with the old values starting at words.size().
  std::vector<Word> olds(words.size());
  // A run that starts in CPU space goes word by word through the unit, so soft switches and bank
  // mappings act as they would for single writes.
  if (off < kCPUSpace) {
    MemoryManagementUnit& mmu = *mmu_[slot];
    const int start = mmu.Absolute(off, MA_WRITE).first;
    for (size_t i = 0; i < words.size(); ++i) {
      olds[i] = LoadWord(d[(start + static_cast<int>(i)) & 0xFFFFF]);
      // The unit takes a pointer, so it is given a copy; the logged `words` stay as the caller
      // passed them.
      Word v = words[i];
      mmu.Do(off + static_cast<int>(i), MA_WRITE, &v);
    }
  } else {
    for (size_t i = 0; i < words.size(); ++i) {
      const int o = off + static_cast<int>(i);
      if (o >= kSlotWords) break;  // a run never spills into the next slot
      olds[i] = LoadWord(d[o]);
      Word v = words[i];
      // An equal word is not stored: a run of zeros (a reset's clearing)
      // leaves pages never written untouched (not resident).
      if (v != olds[i]) StoreWord(d[o], v);
      // Marked even when the word was equal and not stored, and the listener below is told as
      // well: both follow the write, not the change.
      pageWrites_[slot].Mark(static_cast<unsigned>(o));
      if (listener4KAny_[slot].load(std::memory_order_relaxed)) RunWriteListener4K(slot, o, v);
    }
  }
  LogMCBWriteBlock(slot, address, words, olds);
}

void MemoryMap::BlockWritePr(int slot, int address, const std::vector<Word>& words) {
  Word* d = SlotWords(slot);
  if (d == nullptr || words.empty()) return;
  // Unlike BlockWrite, offsets in CPU space are taken as raw word positions here: no unit, no
  // device and no 4K listener sees them.
  const int off = address & 0xFFFFF;
  std::vector<Word> olds;
  olds.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const int o = off + static_cast<int>(i);
    if (o >= kSlotWords) break;
    const Word old = LoadWord(d[o]);
    olds.push_back(old);
    // Only the low byte is replaced: old 0x12C1 with a new word of 0xFFA0 gives 0x12A0.
    if (const Word v = (old & ~Word{0xFF}) | (words[i] & 0xFF); v != old) StoreWord(d[o], v);
    pageWrites_[slot].Mark(static_cast<unsigned>(o));
  }
  LogMCBWriteBlock(slot, address, words, olds);
}

// ---- incoming changes

void MemoryMap::AddIncoming(int slot, std::vector<MemoryChange> changes) {
  // Changes are only queued here. They reach memory at the slot's next W; stores to plain RAM
  // pages do not apply them.
  if (!ValidSlot(slot) || changes.empty()) return;
  std::lock_guard<std::mutex> l(incMu_[slot]);
  for (auto& c : changes) incoming_[slot].push_back(std::move(c));
  // Set while the lock is held, as GetIncoming clears it under the same lock; outside it, the
  // clearing could hide changes queued just before.
  incomingAny_[slot].store(true, std::memory_order_relaxed);
}

std::vector<MemoryChange> MemoryMap::GetIncoming(int slot) {
  // Reading the flag without the lock may miss a batch that is just being queued; the flag stays
  // set, so a later call collects it.
  if (!ValidSlot(slot) || !incomingAny_[slot].load(std::memory_order_relaxed)) return {};
  std::vector<MemoryChange> out;
  std::lock_guard<std::mutex> l(incMu_[slot]);
  out.swap(incoming_[slot]);
  incomingAny_[slot].store(false, std::memory_order_relaxed);
  return out;
}

// ---- device map and hints

void MemoryMap::MapInterpreterRegion(int slot, MemoryRange range,
                                     std::shared_ptr<Mappable> device) {
  if (!ValidSlot(slot)) throw Failure("Invalid interpreter map access");
  std::unique_lock<std::shared_mutex> l(logmutex_[slot]);
  // Taken before `device` is moved into the map, because the page cache below needs the raw
  // pointer.
  Mappable* raw = device.get();
  auto it = mappings_[slot].find(range);
  if (it != mappings_[slot].end() && it->second && it->second != device) {
    // logmutex_ is taken before hookMu_, here and in UnmapInterpreterDevices; the opposite order
    // elsewhere could deadlock.
    std::lock_guard<std::mutex> h(hookMu_);
    retired_.push_back(it->second);  // a reader may still hold the old device
  }
  mappings_[slot][range] = std::move(device);
  // The cache has one entry per 256 addresses and the latest mapping takes it whole: sixteen words
  // at 0xC090 all fall in entry 0xC0, which then points to this device.
  for (int o = range.Base; o < range.Base + range.Size; ++o)
    imcache_[slot][(static_cast<unsigned>(o) / 256) % 256].store(raw, std::memory_order_release);
}

MapList MemoryMap::InterpreterMappings(int slot) const {
  if (!ValidSlot(slot)) return {};
  std::shared_lock<std::shared_mutex> l(logmutex_[slot]);
  // Returns a copy made under the lock, whose shared pointers keep the devices alive for the
  // caller.
  return mappings_[slot];
}

std::vector<std::shared_ptr<Mappable>> MemoryMap::UnmapInterpreterDevices(int slot) {
  if (!ValidSlot(slot)) return {};
  std::vector<std::shared_ptr<Mappable>> out;
  {
    std::unique_lock<std::shared_mutex> l(logmutex_[slot]);
    // A device mapped under several ranges is collected once, so the caller tells it only once
    // that it is done.
    for (auto& [range, dev] : mappings_[slot])
      if (dev && std::find(out.begin(), out.end(), dev) == out.end()) out.push_back(dev);
    mappings_[slot].clear();
    for (auto& e : imcache_[slot]) e.store(nullptr, std::memory_order_release);
    std::lock_guard<std::mutex> h(hookMu_);
    retired_.insert(retired_.end(), out.begin(), out.end());  // a reader may still hold one
  }
  // Called after logmutex_ is released. By now neither the map nor the page cache leads to the
  // devices, and the unit drops its own references last.
  BlockMapper(slot).DropDevices();
  return out;
}

std::pair<std::shared_ptr<Mappable>, bool> MemoryMap::InterpreterMappableByLabel(
    int slot, const std::string& label) {
  if (!ValidSlot(slot)) return {nullptr, false};
  std::shared_lock<std::shared_mutex> l(logmutex_[slot]);
  // The first device in range order with the label wins. The flag means found, whatever the
  // device's enabled state.
  for (auto& [range, dev] : mappings_[slot])
    if (dev && dev->GetLabel() == label) return {dev, true};
  return {nullptr, false};
}

std::pair<Mappable*, bool> MemoryMap::InterpreterMappableAtAddress(int slot, int address) const {
  if (!ValidSlot(slot) || address > kCPUSpace || address < 0) return {nullptr, false};
  // Works without logmutex_: devices that are replaced or unmapped are kept in retired_, so the
  // raw pointer outlives its cache entry.
  Mappable* m = imcache_[slot][(address % kCPUSpace) / 256].load(std::memory_order_acquire);
  if (m == nullptr) return {nullptr, false};
  // Here the flag means enabled, not found: a disabled device comes back as its pointer with
  // false, while an empty page gives nullptr with false.
  return {m, m->IsEnabled()};
}

MemoryControlBlock MemoryMap::GetHintedMemorySlice(int slot, const std::string& name) {
  MemoryControlBlock mcb(this, slot, false);
  for (const MemoryRange& r : GetMemoryHint(slot, name)) mcb.Add(r.Base, r.Size);
  return mcb;
}

// ---- mirrors and listeners

void MemoryMap::SetWriteMirror(int slot, int i, std::shared_ptr<WriteMirror> m) {
  if (!ValidSlot(slot) || i < 0 || i > 1) return;
  std::lock_guard<std::mutex> l(hookMu_);
  // A writer may be inside the old mirror's function at this moment, so the mirror is retired
  // instead of freed.
  if (mirrors_[slot][i]) retired_.push_back(mirrors_[slot][i]);
  mirrorPtr_[slot][i].store(m.get(), std::memory_order_release);
  mirrors_[slot][i] = std::move(m);
  // Entry 0 alone decides, because the search ends at an empty entry: a mirror in entry 1 has no
  // effect while entry 0 is empty.
  mirrorAny_[slot].store(mirrors_[slot][0] != nullptr, std::memory_order_relaxed);
  // Without this, plain RAM stores would go on testing the old storeHooks_ word and pass the new
  // mirror by.
  RefreshStoreHooks(slot);
}

std::shared_ptr<WriteMirror> MemoryMap::GetWriteMirror(int slot, int i) const {
  if (!ValidSlot(slot) || i < 0 || i > 1) return nullptr;
  std::lock_guard<std::mutex> l(hookMu_);
  return mirrors_[slot][i];
}

void MemoryMap::ClearWriteMirrors(int slot) {
  SetWriteMirror(slot, 0, nullptr);
  SetWriteMirror(slot, 1, nullptr);
}

void MemoryMap::SetWriteListener4K(int slot, int block, WriteListener4KFunc f) {
  if (!ValidSlot(slot) || block < 0 || block > 255) return;
  std::lock_guard<std::mutex> l(hookMu_);
  std::shared_ptr<const WriteListener4KFunc> p;
  // An empty function leaves `p` null, which clears the block's listener.
  if (f) {
    p = std::make_shared<const WriteListener4KFunc>(std::move(f));
    retired_.push_back(p);  // lives as long as the map: a writer may be inside it
  }
  listener4K_[slot][block].store(p.get(), std::memory_order_release);
  bool any = false;
  // All 256 blocks are looked at again, since clearing one must not silence the others.
  for (auto& e : listener4K_[slot]) any = any || e.load(std::memory_order_relaxed) != nullptr;
  listener4KAny_[slot].store(any, std::memory_order_relaxed);
  RefreshStoreHooks(slot);
}

bool MemoryMap::HasWriteListener4K(int slot, int block) const {
  if (!ValidSlot(slot) || block < 0 || block > 255) return false;
  return listener4K_[slot][block].load(std::memory_order_acquire) != nullptr;
}

// ---- change capture

namespace {
// Kept per thread because WriteInterpreterMemory compares the count before and after a unit call
// to learn whether that call logged the store; other threads' writes would spoil the comparison.
thread_local std::uint64_t loggedWrites = 0;
}  // namespace

std::uint64_t MemoryMap::LoggedWriteCount() { return loggedWrites; }

void LogWriteSlow(MemoryMap& mm, int slot, int offset, Word value, Word old) {
  // Counted before any filter, so a store that is dropped further down still counts as logged and
  // is not delivered a second time.
  ++loggedWrites;
  if (!ValidSlot(slot)) return;
  // A recorded store below the registers the loggers treat apart (the
  // state and audio words): straight to the recorder, the common event of
  // a recording, without a frame of its own when nothing else listens.
  static_assert(OActiveState < OLayerState && OActiveState < OAudio0Doorbell);
  if (offset < OActiveState) [[likely]] {
    if (const auto* store = mm.recordDirect_[slot].load(std::memory_order_acquire))
      return (*store)(slot, offset, value, old);
  }
  LogWriteRest(mm, slot, offset, value, old);
}

void LogWriteRest(MemoryMap& mm, int slot, int offset, Word value, Word old) {
  if (IsStateRegister(offset)) return;
  // The record logger's changes carry no time nor sequence number (the
  // recorder counts the machine's cycles and keeps its own order): its
  // stores read no clock and take no shared counter, which on a virtual
  // machine cost more than the rest of their logging.
  const bool untimed = mm.track_[slot].load(std::memory_order_relaxed) &&
                       (mm.memCapMode_[slot].load(std::memory_order_relaxed) & 1) != 0;
  // The audio logger hears of the audio words instead.
  auto audioWord = [&mm, slot, offset] {
    // With no audio logger set, this is false and the audio words are logged like any others.
    return (offset == OAudio0Doorbell || offset == OAudio0Rate || offset == OAudio0Count ||
            (offset >= OAudio0Samples && offset <= OAudio1Doorbell)) &&
           mm.customAudioLogger_[slot].IsSet();
  };
  // The recorder's own stores: nothing else to build, and the rest out of
  // line, so that their path stays short.
  if (const auto* store = untimed ? mm.recordStore_[slot].Peek() : nullptr) {
    if (!audioWord()) (*store)(slot, offset, value, old);
    // The slot's callback hears of audio words too, whichever logger took or skipped the store.
    if (auto* cb = mm.callBack_[slot].Peek()) (*cb)(slot, offset, value);
    return;
  }
  [&mm, slot, offset, value, old, untimed, audioWord]() __attribute__((noinline)) {
    const std::int64_t now = untimed ? 0 : NowNs();
    if (mm.track_[slot].load(std::memory_order_relaxed)) {
      const int mode = mm.memCapMode_[slot].load(std::memory_order_relaxed);
      // Keeps the lowest set bit of the mode: 5 gives 1, 12 gives 4, and 6 gives 2, which neither
      // logger below answers to. Mode 0 gives 0 and also delivers nothing.
      const int lowest = mode & -mode;
      const auto delta = std::chrono::nanoseconds(now - mm.lastLog_.load(std::memory_order_relaxed));
      if (lowest == 1) {
        if (!audioWord()) {
          LoggedChange c;
          c->Index = slot;
          c->Global = offset;
          // The record logger gets the new value followed by the old one; the filtered logger
          // further down gets the new value only.
          c->Value.push_back(value);
          c->Value.push_back(old);
          if (auto* f = mm.customLogger_[slot].Peek()) (*f)(*c);
        }
      } else if (lowest == 4 && CustomLogSkips(offset)) {
        // Filtered below anyway: only its sequence number is taken.
        mm.sequence_.fetch_add(1, std::memory_order_relaxed);
      } else if (lowest == 4) {
        LoggedChange c;
        c->Index = slot;
        c->Global = offset;
        c->Value.push_back(value);
        c->Delta = delta;
        c->When = Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(now)));
        DeliverFiltered(mm.sequence_, mm.customLogger_, *c);
      }
    }
    if (auto* cb = mm.callBack_[slot].Peek()) (*cb)(slot, offset, value);
    // Stored after the loggers ran, while `delta` was read before them. The stamp is shared by all
    // slots, so Delta spans the gap since another slot's write as well.
    if (!untimed) mm.lastLog_.store(now, std::memory_order_relaxed);
  }();
}

// Whatever Sequence the caller filled in is replaced by the next number of the map's own count.
void MemoryMap::DoCustomLog(MemoryChange c) { DeliverFiltered(sequence_, customLogger_, c); }

void MemoryMap::LogMCBWriteBlock(int slot, int address, const std::vector<Word>& values,
                                 const std::vector<Word>& olds) {
  // Only the loggers hear of a block; the slot's MemoryMapCallback is not called from here.
  if (!ValidSlot(slot) || !track_[slot].load(std::memory_order_relaxed)) return;
  const std::int64_t now = NowNs();
  const auto delta = std::chrono::nanoseconds(now - lastLog_.load(std::memory_order_relaxed));
  const int mode = memCapMode_[slot].load(std::memory_order_relaxed);
  const int lowest = mode & -mode;
  LoggedChange c;
  c->Index = slot;
  c->Global = address;
  c->Delta = delta;
  if (lowest == 1) {
    c->Value.assign(values.begin(), values.end());
    // One list holds both halves: for three words, entries 0 to 2 are the new values and 3 to 5
    // the old ones.
    c->Value.insert(c->Value.end(), olds.begin(), olds.end());
    c->Sequence = sequence_.fetch_add(1, std::memory_order_relaxed);
    if (auto* f = customLogger_[slot].Peek()) (*f)(*c);
  } else if (lowest == 4) {
    c->Value.assign(values.begin(), values.end());
    c->When = Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(now)));
    DeliverFiltered(sequence_, customLogger_, *c);
  }
  lastLog_.store(now, std::memory_order_relaxed);
}

Clock::time_point MemoryMap::LastLog() const {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(lastLog_.load(std::memory_order_relaxed))));
}

void MemoryMap::UpdateHooks(int slot) {
  // Called under hookMu_. Capture anywhere makes every logged write but the
  // record logger's take the time stamp, so Delta stays the time since the
  // last such write of any slot; with capture off everywhere a write costs
  // one flag test.
  const bool tracking = track_[slot].load(std::memory_order_relaxed);
  // Bit 0 stands for tracking and bit 1 for a callback, so 3 means both.
  const std::uint32_t h = (tracking ? 1u : 0u) | (callBack_[slot].IsSet() ? 2u : 0u);
  gate_.hooks[slot].store(h, std::memory_order_relaxed);
  std::uint32_t n = 0;
  for (auto& t : track_) n += t.load(std::memory_order_relaxed) ? 1 : 0;
  // Capture starts with a fresh stamp; otherwise the first Delta would reach back to whatever was
  // logged last, or to the clock's epoch.
  if (n > 0 && gate_.capturing.load(std::memory_order_relaxed) == 0)
    lastLog_.store(NowNs(), std::memory_order_relaxed);
  gate_.capturing.store(n, std::memory_order_relaxed);
  // Capture is process-wide: every slot's stores may log now, or no longer.
  for (int s = 0; s < kSlots; ++s) RefreshStoreHooks(s);
  // Reads the track flag, the mode and the callback, so setters must have stored all three before
  // they call UpdateHooks.
  UpdateRecordDirect(slot);
}

void MemoryMap::RefreshStoreHooks(int slot) {
  std::uint32_t h = 0;
  // This bit sends the store down the full path, since mirrors and listeners are served there; the
  // logged bit leaves it on the plain path with one more call.
  if (sharing_.Mirrors(slot) || !NoWriteHooks(slot)) h |= kStoreMirrored;
  if (!gate_.Quiet(slot)) h |= kStoreLogged;
  storeHooks_[slot].store(h, std::memory_order_relaxed);
}

void MemoryMap::SetMemorySync(int slot, std::shared_ptr<RemoteSyncClient> client) {
  sharing_.SetMemorySync(slot, std::move(client));
  if (!ValidSlot(slot)) return;
  // Taken only after sharing_ has done its work, so attaching a client does not hold up the other
  // hook setters.
  std::lock_guard<std::mutex> l(hookMu_);
  RefreshStoreHooks(slot);
}

void MemoryMap::UpdateRecordDirect(int slot) {
  // Called under hookMu_: the record logger's stores go straight to it
  // while it is the only one to hear of them.
  const RecordStoreFunc* store = recordStore_[slot].Peek();
  // A callback rules the direct route out, because LogWriteSlow returns straight after the
  // recorder and the callback would miss the store.
  const bool direct = store != nullptr && track_[slot].load(std::memory_order_relaxed) &&
                      (memCapMode_[slot].load(std::memory_order_relaxed) & 1) != 0 && !callBack_[slot].IsSet();
  recordDirect_[slot].store(direct ? store : nullptr, std::memory_order_release);
  // A ring takes stores below the registers the loggers treat apart only
  // (as LogWriteSlow's direct path).
  StoreRing* ring = direct ? store->ring : nullptr;
  recordRing_[slot].store(ring != nullptr && ring->limit <= OActiveState ? ring : nullptr, std::memory_order_release);
}

void MemoryMap::SetRecordLogger(int slot, CustomLoggerFunc logger, CustomAudioLoggerFunc audio,
                                RecordStoreFunc store) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(hookMu_);
  const bool on = static_cast<bool>(logger);
  // An empty logger switches capture off and drops `store` with it, so a store function never
  // stays behind on its own.
  recordStore_[slot].Set(on ? store : RecordStoreFunc{});
  customLogger_[slot].Set(std::move(logger));
  customAudioLogger_[slot].Set(std::move(audio));
  memCapMode_[slot].store(on ? 1 : 0, std::memory_order_relaxed);
  track_[slot].store(on, std::memory_order_relaxed);
  UpdateHooks(slot);
}

void MemoryMap::SetCustomLogger(int slot, CustomLoggerFunc logger) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(hookMu_);
  const bool on = static_cast<bool>(logger);
  // Both kinds of logger share customLogger_, so setting this one ends a recording; its store
  // function must go too. The audio logger is left as it is.
  recordStore_[slot].Set(RecordStoreFunc{});
  customLogger_[slot].Set(std::move(logger));
  memCapMode_[slot].store(on ? 4 : 0, std::memory_order_relaxed);
  track_[slot].store(on, std::memory_order_relaxed);
  UpdateHooks(slot);
}

void MemoryMap::SetCustomAudioLogger(int slot, CustomAudioLoggerFunc audio) {
  // No hooks are refreshed: the audio logger is looked up at each use and is not folded into any
  // of the flags.
  if (ValidSlot(slot)) customAudioLogger_[slot].Set(std::move(audio));
}

void MemoryMap::SetMemCapMode(int slot, int mode) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(hookMu_);
  memCapMode_[slot].store(mode, std::memory_order_relaxed);
  // The gate and the store hooks do not depend on the mode, so only the direct route has to be
  // worked out again.
  UpdateRecordDirect(slot);
}
int MemoryMap::MemCapMode(int slot) const {
  return ValidSlot(slot) ? memCapMode_[slot].load(std::memory_order_relaxed) : 0;
}
bool MemoryMap::Track(int slot) const {
  return ValidSlot(slot) && track_[slot].load(std::memory_order_relaxed);
}

void MemoryMap::SetTrackCallback(int slot, LoggerFunc f) {
  if (ValidSlot(slot)) trackCallback_[slot].Set(std::move(f));
}

void MemoryMap::DisableLogTracking(int slot) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(hookMu_);
  // Mode, loggers and callback stay in place. A slot with a MemoryMapCallback therefore goes on
  // reporting its stores to it.
  track_[slot].store(false, std::memory_order_relaxed);
  trackCallback_[slot].Set(nullptr);
  UpdateHooks(slot);
}

void MemoryMap::SetCallback(int slot, MemoryMapCallback f) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(hookMu_);
  callBack_[slot].Set(std::move(f));
  UpdateHooks(slot);
}
// ---- audio

void MemoryMap::HandleAudio(int slot, int channel) {
  Word* d = SlotWords(slot);
  if (d == nullptr || (channel != 0 && channel != 1)) return;
  const int bell = channel == 0 ? OAudio0Doorbell : OAudio1Doorbell;
  const int rateOff = channel == 0 ? OAudio0Rate : OAudio1Rate;
  const int countOff = channel == 0 ? OAudio0Count : OAudio1Count;
  const int samplesOff = channel == 0 ? OAudio0Samples : OAudio1Samples;
  // Kept as a full word until it has been limited below: cast to int first, a count of 0x80000000
  // would turn negative and slip under the limit.
  const Word countWord = LoadWord(d[countOff]);
  if (countWord == 0) return;
  // Only the words that exist are read, whatever the producer wrote.
  const int count = static_cast<int>(
      std::min<Word>(countWord, std::min<Word>(kAudioMaxSamples, kSlotWords - samplesOff)));
  const Word rateWord = LoadWord(d[rateOff]);
  if (spkdiff[slot] == 0) spkdiff[slot] = -1;
  auto cb = audio_.GetWaveCallback(slot);
  if (cb && (rateWord & kAudioRateSilent) == 0) {
    // The samples are copied before the count and the bell are cleared, as the task may run after
    // the producer has refilled the buffer.
    std::vector<Word> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) samples[i] = LoadWord(d[samplesOff + i]);
    // The low 16 bits are the rate; the silent and compressed flags are tested on the full word.
    const int rate = static_cast<int>(rateWord & 0xFFFF);
    const bool compressed = (rateWord & kAudioRateCompressed) != 0;
    // A slow consumer never stalls the machine, and the buffers of one
    // channel reach it in the order they were rung for.
    audioDelivery_[slot][channel].Post([cb, slot, channel, s = std::move(samples), rate,
                                        compressed] { (*cb)(slot, channel, s, rate, compressed); });
  }
  // Clearing through WriteGlobal lets the loggers, listeners and remote mirror see it. Both values
  // are 0, so neither write rings a bell.
  WriteGlobal(slot, countOff, 0);
  WriteGlobal(slot, bell, 0);
}

void MemoryMap::RecordSendAudioPacked(int slot, int channel, int count,
                                      const std::vector<Word>& samples, int rate, bool compressed) {
  if (!ValidSlot(slot) || channel != 0 || !track_[slot].load(std::memory_order_relaxed)) return;
  const int mode = memCapMode_[slot].load(std::memory_order_relaxed);
  // The mode is compared whole here, not by its lowest bit: 5 records single stores as mode 1
  // does, but sends no audio.
  if (mode != 1 && mode != 4) return;
  // The task holds this function and its own copy of the samples, so replacing the logger or
  // freeing the buffer does not disturb a delivery still waiting.
  auto f = customAudioLogger_[slot].Get();
  if (!f) return;
  // The recorder gets the speaker's buffers in the order they were sent.
  audioRecording_[slot].Post(
      [f, count, rate, compressed, samples] { (*f)(count, rate, compressed, samples); });
}

void MemoryMap::RecordSendAudioPackedF(int slot, int channel, int count,
                                       const std::vector<float>& samples, int rate,
                                       bool compressed) {
  std::vector<Word> words(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t bits;
    // Carries the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000 in the lower
    // half of the word, with the upper half zero.
    std::memcpy(&bits, &samples[i], sizeof bits);
    words[i] = bits;
  }
  RecordSendAudioPacked(slot, channel, count, words, rate, compressed);
}

}  // namespace ambrel::memory
