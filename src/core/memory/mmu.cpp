/*
 * Builds the blocks that stand for RAM, ROM, devices and card firmware in a 64K address space, and
 * keeps per-page tables telling which block, listener or direct word pointer serves each of the
 * 256 pages. Blocks register by label. A change to a block's switches or storage, the heat mode,
 * the listeners or a device's own switch leads to RefreshPlainLocked, which works out again
 * whether a page can be reached by pointer or must take the full path. Replaced blocks and
 * listener lists are kept rather than freed, because the tables are read without locks. Mapped
 * regions at the end give devices slot words with optional handlers on their first 256 offsets.
 */
#include "core/memory/mmu.h"

#include <algorithm>

#include "core/memory/memorymap.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::memory {

namespace {
// Calls f with each CPU page the block covers, wrapping at the top.
template <class F>
void ForEachPageOf(const MemoryBlock& b, F&& f) {
  // An empty block covers no page. Without this test, Base 0x100 with Size 0 would give first 1
  // and last 0, and the loop would visit all 256 pages.
  if (b.Size <= 0) return;
  const int first = (b.Base / 256) % 256;
  const int last = ((b.Base + b.Size - 1) / 256) % 256;
  // The end test comes after the call, so a one-page block is visited once and a range may wrap.
  // Base 0xFF00 with Size 0x200 gives first 0xFF and last 0, hence pages 0xFF and 0.
  for (int p = first;; p = (p + 1) % 256) {
    f(p);
    if (p == last) break;
  }
}
}  // namespace

// ---- blocks

void MemoryBlock::Attach(MemoryMap& mm, int slot) {
  // Runs first in the NewMemoryBlock functions: InitMemory and InitROM need the map and slot, and
  // the switches can refresh the unit's tables only once mmu_ is set.
  mm_ = &mm;
  Index = slot;
  mmu_ = &mm.BlockMapper(slot);
  gate_ = mm.Gate();
  writes_ = mm.PageWritesOf(slot);
}

BlockSwitch& BlockSwitch::operator=(bool on) {
  // A block about to become writable first gets its own copy of a shared ROM image, since other
  // blocks may hold the same one. This has to come before the flag is stored.
  if (on && this == &owner_->WriteOk) owner_->OwnROM();
  v_.store(on, std::memory_order_relaxed);
  // The direct page pointers depend on these flags, so they are recomputed after the new value is
  // in place.
  if (owner_->mmu_ != nullptr) owner_->mmu_->RefreshPlainAll();
  return *this;
}

HeatMode& HeatMode::operator=(int mode) {
  v_.store(mode, std::memory_order_relaxed);
  owner_->RefreshPlainAll();
  return *this;
}

// The device's switch holds the address of passWatch_, a member of this block, so the watch has to
// go before the block does.
MemoryBlock::~MemoryBlock() { Unwatch(); }

void MemoryBlock::Unwatch() {
  if (pass_.on != nullptr) pass_.on->Remove(&passWatch_);
}

// Returns the word of the page's first address, or null when the access must take the full path.
// With Base 0xD000 and page 0xD1, start is 0x100 and the result is store_ + 0x100.
Word* MemoryBlock::PlainPage(int page, int action) const {
  // A device counts as plain RAM just while its switch is off; once it is on, the next test
  // returns null for it.
  if (mr_ && PassesPage(page, action) && !pass_.on->load())
    return pass_.words + (static_cast<long>(page) * 256 - Base);
  if (mr_ || fr_ || store_ == nullptr) return nullptr;
  // A block holding a ROM image gets no direct write pointer even with WriteOk on, so writes to it
  // stay on the full path.
  if (action == MA_READ ? !ReadOk.load() : (!WriteOk.load() || rom_ != nullptr)) return nullptr;
  const long start = static_cast<long>(page) * 256 - Base;
  // The pointer stands for all 256 words, so the page must lie wholly inside both the block and
  // its storage. A page covered in part goes the full path.
  if (start < 0 || start + 256 > Size || start + 256 > static_cast<long>(storeLen_))
    return nullptr;
  // Soft-switch words take every write, equal or not: the full path does.
  if (action != MA_READ && (storeStart_ + start) >> 8 == 0xC0) return nullptr;
  return store_ + start;
}

// Says whether the device could lend this page as plain words; the state of its switch is left to
// PlainPage.
bool MemoryBlock::PassesPage(int page, int action) const {
  if (pass_.words == nullptr || pass_.on == nullptr) return false;
  if (action == MA_READ ? !ReadOk.load() : !WriteOk.load()) return false;
  if (action != MA_READ && page == 0xC0) return false;
  const long start = static_cast<long>(page) * 256 - Base;
  return start >= 0 && start + 256 <= Size;
}

// Holds for a device block that covers the whole page and may be read. RefreshPlainLocked turns
// this into the page's deviceRead_ entry.
bool MemoryBlock::ReadsDevicePage(int page) const {
  if (!mr_ || fr_ || !ReadOk.load()) return false;
  const long start = static_cast<long>(page) * 256 - Base;
  return start >= 0 && start + 256 <= Size;
}

// The words start at GlobalBase plus MuxBase, or plus Base when no mux base is given; ForceMux
// makes a MuxBase of 0 count. The mask keeps the offset inside a slot: GlobalBase 0x110000 with
// Base 0xD000 gives 0x1D000.
void MemoryBlock::InitMemory(const std::vector<Word>& data) {
  // RAM storage is one run of the slot's words.
  const int start =
      ((MuxBase != 0 || ForceMux) ? GlobalBase + MuxBase : GlobalBase + Base) & 0xFFFFF;
  // The control block is made anew, so a repeated call does not add a second run to the first.
  mcb_ = MemoryControlBlock(mm_, Index, false);
  mcb_.Add(start, Size);
  store_ = mcb_.GetRef(0);
  storeLen_ = store_ ? static_cast<unsigned>(mcb_.Size()) : 0;
  storeStart_ = start;
  rom_.reset();
  // Data beyond the block is cut off, and words past the end of shorter data keep what the slot
  // already holds. Empty data thus changes nothing in memory.
  for (size_t i = 0; i < data.size() && static_cast<int>(i) < mcb_.Size(); ++i)
    mcb_.Write(static_cast<int>(i), data[i]);
  if (mmu_ != nullptr) mmu_->RefreshPlainAll();
}

void MemoryBlock::InitROM(const std::vector<Word>& data) {
  // A negative Size would become a huge count in size_t, so it is raised to 0 first.
  const auto size = static_cast<size_t>(std::max(Size, 0));
  // A write-protected block takes its image from the map's ROM images and marks it shared. A
  // writable one, or one without a map, gets a private copy below, padded with zeros or cut to
  // Size.
  if (mm_ != nullptr && !WriteOk.load()) {
    SetROM(mm_->ROMImages().Get(data, size), true);
    return;
  }
  auto own = std::make_shared<std::vector<Word>>(size, 0);
  for (size_t i = 0; i < data.size() && i < own->size(); ++i) (*own)[i] = data[i];
  SetROM(std::move(own), false);
}

void MemoryBlock::OwnROM() {
  if (romShared_) SetROM(std::make_shared<std::vector<Word>>(*rom_), false);
}

void MemoryBlock::SetROM(std::shared_ptr<std::vector<Word>> image, bool shared) {
  // The old image stays alive: the page tables point into it until the refresh at the end, and
  // another thread may have picked up such a pointer already.
  if (rom_) oldRoms_.push_back(rom_);
  rom_ = std::move(image);
  romShared_ = shared;
  storeStart_ = (GlobalBase + Base) % kSlotWords;
  mcb_ = MemoryControlBlock(mm_, Index, false);
  mcb_.AddExternal(rom_, storeStart_);
  store_ = rom_->data();
  storeLen_ = static_cast<unsigned>(rom_->size());
  // Comes last, because PlainPage reads store_, storeLen_, storeStart_ and rom_, which must all
  // describe the new image by then.
  if (mmu_ != nullptr) mmu_->RefreshPlainAll();
}

std::string MemoryBlock::String() const {
  return fmt::Sprintf("%s@$%.4x:$%.4x (read: %v, write %v, active: %v)", Label, Base,
                      Base + Size - 1, ReadOk.load(), WriteOk.load(), Active.load());
}

MemoryBlockPtr NewMemoryBlockRAM(MemoryMap& mm, int slot, int areaBase, int base, int size,
                                 bool active, const std::string& label, int muxBase, bool forceMux,
                                 int type) {
  auto b = std::make_shared<MemoryBlock>();
  b->Attach(mm, slot);
  b->ReadOk = true;
  b->WriteOk = true;
  b->Active = active;
  b->GlobalBase = areaBase;
  b->Base = base;
  b->Size = size;
  b->Label = label;
  b->MuxBase = muxBase;
  b->ForceMux = forceMux;
  b->Type = type;
  // The geometry fields must be set by now, as InitMemory derives the storage offset from them.
  // Empty data leaves the slot's words as they were.
  b->InitMemory({});
  return b;
}

MemoryBlockPtr NewMemoryBlockROM(MemoryMap& mm, int slot, int areaBase, int base, int size,
                                 bool active, const std::string& label,
                                 const std::vector<Word>& data) {
  auto b = std::make_shared<MemoryBlock>();
  b->Attach(mm, slot);
  b->ReadOk = true;
  // Must be off before InitROM, which chooses between a shared and a private image by this flag.
  b->WriteOk = false;
  b->Active = active;
  b->GlobalBase = areaBase;
  b->Base = base;
  b->Size = size;
  b->Label = label;
  b->InitROM(data);
  return b;
}

MemoryBlockPtr NewMemoryBlockIO(MemoryMap& mm, int slot, int base, int size,
                                const std::string& label, std::shared_ptr<Mappable> device) {
  auto b = std::make_shared<MemoryBlock>();
  b->Attach(mm, slot);
  b->ReadOk = true;
  b->WriteOk = true;
  b->Active = true;
  b->Base = base;
  b->Size = size;
  b->Label = label;
  b->mr_ = std::move(device);
  if (b->mr_) b->pass_ = b->mr_->PlainWhenOff();
  // A switch without words to lend is of no use here; clearing it means no watch is added and
  // Unwatch has nothing to remove.
  if (b->pass_.words == nullptr) b->pass_.on = nullptr;
  if (b->pass_.on != nullptr) {
    b->passWatch_.Owner = b.get();
    // Each flip of the device's switch changes whether its pages are plain, so the pages this
    // block covers, and no others, are worked out again.
    b->passWatch_.Flipped = [](void* owner) {
      const auto* block = static_cast<const MemoryBlock*>(owner);
      if (block->mmu_ != nullptr) block->mmu_->RefreshPlainOf(*block);
    };
    // Added once Owner and Flipped are set, since the switch may flip at any time after this. The
    // watch holds a bare pointer and does not keep the block alive.
    b->pass_.on->Add(&b->passWatch_);
  }
  return b;
}

MemoryBlockPtr NewMemoryBlockFirmware(MemoryMap& mm, int slot, int base, const std::string& label,
                                      std::shared_ptr<Firmware> fw) {
  auto b = std::make_shared<MemoryBlock>();
  b->Attach(mm, slot);
  b->ReadOk = true;
  b->WriteOk = true;
  // Firmware starts inactive, unlike a device block, and has to be switched on by whoever maps it.
  b->Active = false;
  b->Base = base;
  b->Size = 256;
  b->Label = label;
  b->fr_ = std::move(fw);
  return b;
}

// ---- the unit

MemoryManagementUnit::~MemoryManagementUnit() {
  // Retired blocks left their switch's watch when they were retired.
  std::lock_guard<std::mutex> l(mu_);
  // Blocks are shared and may outlive the unit. Leaving the watch here keeps a later flip from
  // refreshing a unit that is gone; blocks attached to another unit keep theirs.
  for (const MemoryBlockPtr& b : blocks_)
    if (b->mmu_ == this) b->Unwatch();
}

std::unique_ptr<MemoryManagementUnit> NewMemoryManagementUnit() {
  return std::make_unique<MemoryManagementUnit>();
}

// Adds a block, or replaces the one with the same label, and lists it on the pages it covers. It
// does not touch pageRead_ or pageWrite_, so registering alone does not map the block.
MemoryManagementUnit& MemoryManagementUnit::Register(MemoryBlockPtr block) {
  if (!block) return *this;
  std::lock_guard<std::mutex> l(mu_);
  bool replaced = false;
  for (auto& b : blocks_) {
    if (b->Label != block->Label) continue;
    if (Mappable* dev = b->Device()) {
      fmt::Printf("Replacing %s\n", dev->GetLabel());
      // The outgoing device hears Done while mu_ is held, so its Done must not call the methods
      // here that take that lock.
      dev->Done();
    }
    retired_.push_back(b);  // page tables may still point at it
    b->Unwatch();            // no longer the unit's to refresh
    b = block;
    replaced = true;
    break;
  }
  if (!replaced) blocks_.push_back(block);
  ForEachPageOf(*block, [&](int p) {
    auto& list = cache_[p];
    for (auto& e : list) {
      if (e->Label == block->Label) {
        // Replacing in place keeps the block's position in the page's list. The return leaves just
        // the lambda, and the walk goes on to the next page.
        e = block.get();
        return;
      }
    }
    list.push_back(block.get());
  });
  if (block->Label == "apple2iochip") hasIOChip_.store(true, std::memory_order_relaxed);
  return *this;
}

MemoryBlockPtr MemoryManagementUnit::Get(const std::string& label) const {
  std::lock_guard<std::mutex> l(mu_);
  for (auto& b : blocks_)
    if (b->Label == label) return b;
  return nullptr;
}

// Returns a copy that shares ownership, so a caller can walk the blocks without holding mu_.
std::vector<MemoryBlockPtr> MemoryManagementUnit::Blocks() const {
  std::lock_guard<std::mutex> l(mu_);
  return blocks_;
}

std::vector<MemoryBlock*> MemoryManagementUnit::Cache(int page) const {
  std::lock_guard<std::mutex> l(mu_);
  return cache_[page & 0xFF];
}

// Offers an access to the page's listeners in the order they were added and returns whether the
// block should still be touched. Without a matching listener the answer is true.
bool MemoryManagementUnit::ProcessListeners(int address, Word* value, int action) {
  noListeners_.store(true, std::memory_order_relaxed);
  bool proceed = true;
  // Takes no lock: the acquire pairs with the release in PublishListeners, and a published list is
  // not altered afterwards.
  const ListenerList* ls =
      listeners_[(static_cast<unsigned>(address) & 0xFFFF) >> 8].load(std::memory_order_acquire);
  if (ls != nullptr) {
    for (const MemoryListener& l : *ls) {
      if (l.Type != action && l.Type != MA_ANY) continue;
      // Lists are kept per page, so the exact range is checked here. A listener for 0xC080 to
      // 0xC08F is on page 0xC0's list but is passed over for 0xC090.
      if (address < l.Start || address > l.End || l.Target == nullptr) continue;
      auto [cont, pr] = l.Target->ProcessEvent(l.Label, address, value, action);
      // The last listener that ran decides; its answer replaces those of earlier ones.
      proceed = pr;
      // Leaves the loop rather than the method, so that noListeners_ is lowered again below.
      if (!cont) break;
    }
  }
  noListeners_.store(false, std::memory_order_relaxed);
  return proceed;
}

// Swaps in a complete new list for the page. The caller holds mu_, which guards listenerStore_ and
// keeps two writers from building on the same old list.
void MemoryManagementUnit::PublishListeners(int page, ListenerList list) {
  auto owned = std::make_unique<ListenerList>(std::move(list));
  listeners_[page].store(owned.get(), std::memory_order_release);
  listenerStore_.push_back(std::move(owned));  // readers may hold an older list
}

// Recomputes a page's direct read pointer, direct write pointer and device entry; null in one of
// them sends that access down the full path. The caller holds plainMu_.
void MemoryManagementUnit::RefreshPlainLocked(int page) {
  const ListenerList* ls = listeners_[page].load(std::memory_order_acquire);
  const bool heat = HeatMapMode.load() != 0;
  // Listeners and the heat map must see each access, which a direct pointer would hide from them.
  // An empty list, as RemoveListeners can leave, does not count as watched.
  const bool watched = (ls != nullptr && !ls->empty()) || heat;
  MemoryBlock* r = pageRead_[page].load(std::memory_order_acquire);
  MemoryBlock* w = pageWrite_[page].load(std::memory_order_acquire);
  // Card pages $C1-$C7 may read an RTS in place of 0 (see Do).
  const bool cardPage = (static_cast<unsigned>(page) - 0xC1u) < 7u;
  const Word* rp = nullptr;
  Word* wp = nullptr;
  // cardPage relies on unsigned wrap: 0xC1 gives 0 and 0xC7 gives 6, both below 7, while 0xC8
  // gives 7 and 0xC0 wraps to a huge value. It bars reads but not writes.
  if (!watched && !cardPage && r != nullptr && r->Unit() == this) rp = r->PlainPage(page, MA_READ);
  if (!watched && w != nullptr && w->Unit() == this) wp = w->PlainPage(page, MA_WRITE);
  // A page whose only read listener reads it through (a card's boot ROM
  // while the slot ROMs show): its ROM is read directly when that read
  // could give nothing else.
  if (const MemoryEventProcessor* through = readsThrough_[page].load(std::memory_order_acquire);
      through != nullptr && !heat && r != nullptr && r->Unit() == this && r->HoldsROM() &&
      !r->WriteOk.load()) {
    // Any listener other than a read listener of this same target, even one for writes alone,
    // keeps the page off the shortcut.
    bool others = false;
    if (ls != nullptr)
      for (const MemoryListener& l : *ls) others = others || l.Type != MA_READ || l.Target != through;
    const Word* p = others ? nullptr : r->PlainPage(page, MA_READ);
    // A first byte of 0 may be answered with something other than the stored word, so such a page
    // stays on the full path.
    if (p != nullptr && (LoadWord(p[0]) & 0xFF) != 0) rp = p;
  }
  plainRead_[page].store(rp, std::memory_order_release);
  plainWrite_[page].store(wp, std::memory_order_release);
  // A device that answers the whole page, under the same conditions.
  const MemoryBlock* dr = nullptr;
  // Considered just when no direct read pointer was found, so the two read entries are not both
  // set by one pass.
  if (!watched && !cardPage && rp == nullptr && r != nullptr && r->Unit() == this &&
      r->ReadsDevicePage(page))
    dr = r;
  deviceRead_[page].store(dr, std::memory_order_release);
}

void MemoryManagementUnit::SetReadsThrough(int page, const MemoryEventProcessor* owner) {
  auto& slot = readsThrough_[page & 0xFF];
  // An unchanged owner needs no refresh, which makes repeated calls cheap.
  if (slot.load(std::memory_order_relaxed) == owner) return;
  slot.store(owner, std::memory_order_release);
  RefreshPlain(page);
}

void MemoryManagementUnit::RefreshPlain(int page) {
  std::lock_guard<std::mutex> l(plainMu_);
  RefreshPlainLocked(page & 0xFF);
}

// Takes plainMu_, so it must not be called with that lock held. Where both locks are needed, mu_
// is taken first, as in AddListener; the reverse order could deadlock.
void MemoryManagementUnit::RefreshPlainAll() {
  std::lock_guard<std::mutex> l(plainMu_);
  for (int p = 0; p < 256; ++p) RefreshPlainLocked(p);
}

void MemoryManagementUnit::RefreshPlainOf(const MemoryBlock& b) {
  std::lock_guard<std::mutex> l(plainMu_);
  ForEachPageOf(b, [&](int p) { RefreshPlainLocked(p); });
}

void MemoryManagementUnit::AddListener(const MemoryListener& l) {
  if (l.End < l.Start) return;
  std::lock_guard<std::mutex> g(mu_);
  const int first = (l.Start & 0xFFFF) / 256;
  // A span of 64K or more must reach all pages. Start 0x80 with End 0x1007F would otherwise give
  // page 0 as both first and last, and the loop would stop after one page; here last becomes 255.
  const int last = l.End - l.Start >= 0xFFFF ? (first + 255) % 256 : (l.End & 0xFFFF) / 256;
  for (int p = first;; p = (p + 1) % 256) {
    const ListenerList* cur = listeners_[p].load(std::memory_order_relaxed);
    // Works on a copy, because the current list may be being walked by ProcessListeners on another
    // thread.
    ListenerList next = cur ? *cur : ListenerList{};
    next.push_back(l);
    PublishListeners(p, std::move(next));
    if (p == last) break;
  }
  RefreshPlainAll();
}

void MemoryManagementUnit::RemoveListeners(const std::string& label) {
  std::lock_guard<std::mutex> g(mu_);
  for (int p = 0; p < 256; ++p) {
    const ListenerList* cur = listeners_[p].load(std::memory_order_relaxed);
    if (cur == nullptr) continue;
    ListenerList next;
    for (auto& l : *cur)
      if (l.Label != label) next.push_back(l);
    // Pages that lost nothing keep their list, so no needless copy is added to listenerStore_.
    if (next.size() != cur->size()) PublishListeners(p, std::move(next));
  }
  RefreshPlainAll();
}

void MemoryManagementUnit::ClearListeners() {
  std::lock_guard<std::mutex> g(mu_);
  // Just the table entries are cleared. The lists stay in listenerStore_ for a reader that is
  // still walking one.
  for (auto& e : listeners_) e.store(nullptr, std::memory_order_release);
  RefreshPlainAll();
}

std::vector<MemoryListener> MemoryManagementUnit::Listeners(int page) const {
  const ListenerList* cur = listeners_[page & 0xFF].load(std::memory_order_acquire);
  return cur ? *cur : ListenerList{};
}

void MemoryManagementUnit::NotClaimed(const MemoryBlock& b, int address, int action) {
  fmt::Printf("not claimed: $%.4x (base $%.4x, size %d, read %v, action %s)\n", address, b.Base,
              b.Size, b.ReadOk.load(), MemoryActionString(action));
}

void MemoryManagementUnit::Reset(bool flag) {
  if (ResetFunc) ResetFunc(flag);
  ClearHeatMap();
}

void MemoryManagementUnit::Done() {
  // Walks a copy of the list, so mu_ is free while the devices run Done and may call back into the
  // unit.
  for (auto& b : Blocks())
    if (Mappable* dev = b->Device()) dev->Done();
}

// Takes device and firmware blocks out of the unit, along with the table entries and listeners
// that lead to them; RAM and ROM blocks stay. Done is not called on the devices here.
void MemoryManagementUnit::DropDevices() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<const MemoryBlock*> gone;
  std::vector<const MemoryEventProcessor*> targets;
  std::erase_if(blocks_, [&](const MemoryBlockPtr& b) {
    if (b->Device() == nullptr && b->FirmwareOf() == nullptr) return false;
    gone.push_back(b.get());
    // A device may also be a listener target. The cast finds those, so that their listeners can be
    // taken off the pages below.
    if (auto* t = dynamic_cast<const MemoryEventProcessor*>(b->Device())) targets.push_back(t);
    b->Unwatch();
    // The blocks are kept alive, since a lock-free reader may still hold a bare pointer taken from
    // the page tables.
    retired_.push_back(b);
    return true;
  });
  const auto dropped = [&](const MemoryBlock* b) {
    return std::find(gone.begin(), gone.end(), b) != gone.end();
  };
  for (auto& list : cache_) std::erase_if(list, dropped);
  for (int p = 0; p < 256; ++p) {
    for (auto* table : {&pageRead_, &pageWrite_})
      if (dropped((*table)[p].load(std::memory_order_relaxed)))
        (*table)[p].store(nullptr, std::memory_order_release);
    const ListenerList* cur = listeners_[p].load(std::memory_order_relaxed);
    if (cur == nullptr) continue;
    ListenerList next;
    for (const MemoryListener& l : *cur)
      if (std::find(targets.begin(), targets.end(), l.Target) == targets.end()) next.push_back(l);
    if (next.size() != cur->size()) PublishListeners(p, std::move(next));
  }
  for (int p = 0; p < 256; ++p) readsThrough_[p].store(nullptr, std::memory_order_release);
  firmwareLastRead_.store(nullptr, std::memory_order_relaxed);
  hasIOChip_.store(false, std::memory_order_relaxed);
  ResetFunc = nullptr;
  // Comes last, as the direct pointers and device entries are derived from the tables cleared
  // above.
  RefreshPlainAll();
}

void MemoryManagementUnit::ClearHeatMap() {
  for (auto& h : heat_) std::atomic_ref<std::uint8_t>(h).store(0, std::memory_order_relaxed);
}

void MemoryManagementUnit::CoolHeatMap() {
  for (auto& h : heat_) {
    std::atomic_ref<std::uint8_t> cell(h);
    const int v = cell.load(std::memory_order_relaxed);
    int hi = v >> 4, lo = v & 0xF;
    // Counts cool down to 1 and not to 0, so a cell that was touched stays distinct from one that
    // never was: 0x31 becomes 0x21, then 0x11, and stays there.
    if (hi > 1) --hi;
    if (lo > 1) --lo;
    cell.store(static_cast<std::uint8_t>(hi << 4 | lo), std::memory_order_relaxed);
  }
}

void MemoryManagementUnit::HeatBump(int i, bool write, int nibbleShift) {
  std::atomic_ref<std::uint8_t> h(heat_[i & 0xFF]);
  const std::uint8_t v = h.load(std::memory_order_relaxed);
  // One byte holds two counters, writes in the high nibble and reads in the low one, unless the
  // caller names the nibble.
  const int shift = nibbleShift >= 0 ? nibbleShift : (write ? 4 : 0);
  const int n = (v >> shift) & 0xF;
  // Counts stop at 15. One more in the low nibble would carry into the other counter, turning 0x0F
  // into 0x10.
  if (n < 15) h.store(static_cast<std::uint8_t>(v + (1 << shift)), std::memory_order_relaxed);
}

// Modes 1 and 2 count per page, in the blocks of RAM kind 0 or kind 1 (the
// two banks); 3 and 4 the same per byte of the chosen page only; 5 counts
// only CPU reads, per page, kind 0 in the low nibble and kind 1 in the high.
void MemoryManagementUnit::HeatMapCount(int address, int page, int type, bool write) {
  // Modes 1 to 4 test against the other bank, so a block whose type is neither 0 nor 1 counts in
  // both. Mode 5 names the two types and leaves such blocks out.
  switch (HeatMapMode.load()) {
    case 1:
      if (type != 1) HeatBump(page, write);
      break;
    case 2:
      if (type != 0) HeatBump(page, write);
      break;
    case 3:
      if (type != 1 && page == HeatMapBank) HeatBump(address % 256, write);
      break;
    case 4:
      if (type != 0 && page == HeatMapBank) HeatBump(address % 256, write);
      break;
    case 5:
      if (!write && CPURead && (type == 0 || type == 1)) HeatBump(page, false, type == 0 ? 0 : 4);
      break;
    default:
      break;
  }
}

// ---- mapped regions

Word MappedRegion::RelativeRead(int offset) {
  if (offset < 0 || offset >= Size) return 0;
  // A read handler's result stands in for the stored word, which is then not read. Handlers exist
  // for the first 256 offsets; the rest go straight to Data.
  if (offset < 256 && SpecialAccessRead[offset]) return SpecialAccessRead[offset](*this, offset);
  return Data.Read(offset);
}

void MappedRegion::RelativeWrite(int offset, Word value) {
  if (offset < 0 || offset >= Size) return;
  // Stored before the handler runs, so a handler that looks at Data finds the new word. Unlike a
  // read handler, it adds to the access rather than replacing it.
  Data.Write(offset, value);
  Dirty = true;
  if (offset < 256 && SpecialAccessWrite[offset]) SpecialAccessWrite[offset](*this, offset, value);
}

void MappedRegion::SubscribeReadHandler(int offset, std::function<Word(int)> f) {
  if (offset < 0 || offset >= 256) return;
  // An empty function means unsubscribe. Wrapped in the lambda below it would look like a set
  // handler and throw when called.
  if (!f) {
    SpecialAccessRead[offset] = nullptr;
    return;
  }
  SpecialAccessRead[offset] = [f = std::move(f)](MappedRegion&, int o) { return f(o); };
}

void MappedRegion::SubscribeWriteHandler(int offset, std::function<void(int, Word)> f) {
  if (offset < 0 || offset >= 256) return;
  if (!f) {
    SpecialAccessWrite[offset] = nullptr;
    return;
  }
  SpecialAccessWrite[offset] = [f = std::move(f)](MappedRegion&, int o, Word v) { f(o, v); };
}

// Loads data without running the write handlers, cutting it at Size; words past shorter data are
// left alone.
void MappedRegion::WriteData(const std::vector<Word>& data) {
  for (size_t i = 0; i < data.size() && static_cast<int>(i) < Size; ++i)
    Data.Write(static_cast<int>(i), data[i]);
  Dirty = true;
}

void InitMappedRegion(MappedRegion& r, MemoryMap& mm, int slot, int baseOffset, int base, int size,
                      const std::string& label, const RegionHooks& hooks) {
  r.Global = &mm;
  r.Label = label;
  r.Base = base;
  r.GlobalBase = baseOffset;
  r.Size = size;
  r.Data = MemoryControlBlock(&mm, slot, false);
  // The region's words lie at baseOffset plus base in the slot, so offset 0 of the region is that
  // word.
  r.Data.Add(baseOffset + base, size);
  r.SpecialAccessRead = hooks.Read;
  r.SpecialAccessExec = hooks.Exec;
  r.SpecialAccessWrite = hooks.Write;
  r.Dirty = true;
  r.Disabled = false;
}

void InitMappedRegionFromHint(MappedRegion& r, MemoryMap& mm, int globalBase, int base, int size,
                              const std::string& label, const std::string& hint,
                              const RegionHooks& hooks) {
  r.Global = &mm;
  r.Label = label;
  r.Base = base;
  r.GlobalBase = globalBase;
  r.Size = size;
  // Here the words come from the slice the map returns for the hint, not from base. globalBase
  // counts across slots, so 0x300000 / 0x100000 picks slot 3.
  r.Data = mm.GetHintedMemorySlice(globalBase / kSlotWords, hint);
  r.SpecialAccessRead = hooks.Read;
  r.SpecialAccessExec = hooks.Exec;
  r.SpecialAccessWrite = hooks.Write;
  r.Dirty = true;
  r.Disabled = false;
}

std::shared_ptr<MappedRegion> NewMappedRegion(MemoryMap& mm, int slot, int baseOffset, int base,
                                              int size, const std::string& label,
                                              const RegionHooks& hooks) {
  auto r = std::make_shared<MappedRegion>();
  InitMappedRegion(*r, mm, slot, baseOffset, base, size, label, hooks);
  return r;
}

std::shared_ptr<MappedRegion> NewMappedRegionFromHint(MemoryMap& mm, int globalBase, int base,
                                                      int size, const std::string& label,
                                                      const std::string& hint,
                                                      const RegionHooks& hooks) {
  auto r = std::make_shared<MappedRegion>();
  InitMappedRegionFromHint(*r, mm, globalBase, base, size, label, hint, hooks);
  return r;
}

}  // namespace ambrel::memory
