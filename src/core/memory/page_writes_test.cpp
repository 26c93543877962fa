#include "core/memory/page_writes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/memory/memorymap.h"
#include "testsupport/memory.h"

namespace ambrel::memory {
namespace {

// Every way a store reaches a slot's words marks the page it lands in, and
// only that page: in slot 0, made with the map, and in a slot whose unit and
// marks were asked for before it got its words (a screen or a block made
// before the slot's machine), which are the ones its stores mark then.
TEST(PageWrites, EveryStorePathMarksItsPage) {
  struct Path {
    const char* name;
    int page;
    std::function<void(MemoryMap&, int)> write;
  };
  const Path paths[] = {
      {"a processor store to a plain RAM page", 0x04,
       [](MemoryMap& mm, int s) { mm.WriteInterpreterMemory(s, 0x412, 0xC1); }},
      {"a store through the page table", 0x05,
       [](MemoryMap& mm, int s) {
         Word v = 7;
         mm.BlockMapper(s).Do(0x512, MA_WRITE, &v);
       }},
      {"a processor push", 0x01,
       [](MemoryMap& mm, int s) { mm.WriteStackPlain(s, mm.SlotWords(s), mm.SlotWords(s)[0x1FF], 9); }},
      {"a word above the processor's space", 0x300,
       [](MemoryMap& mm, int s) { mm.WriteGlobal(s, 0x30010, 5); }},
      {"a silent store (a freeze's restore)", 0x301,
       [](MemoryMap& mm, int s) { mm.WriteInterpreterMemorySilent(s, 0x30110, 5); }},
      {"a block into the processor's space", 0x06,
       [](MemoryMap& mm, int s) { mm.BlockWrite(s, 0x600, {1, 2}); }},
      {"a block above it (playback, a loaded file)", 0x302,
       [](MemoryMap& mm, int s) { mm.BlockWrite(s, 0x30205, {1, 2, 3}); }},
      {"a block of low bytes", 0x303, [](MemoryMap& mm, int s) { mm.BlockWritePr(s, 0x30305, {1}); }},
      {"a control block (a text buffer's output)", 0x304,
       [](MemoryMap& mm, int s) {
         MemoryControlBlock b(&mm, s, false);
         b.Add(0x30400, 16);
         b.Write(3, 9);
       }},
      {"the reset's clearing of both banks", 0x150, [](MemoryMap& mm, int s) { mm.Zero(s); }},
      {"a shared slot's peer", 0x305,
       [](MemoryMap& mm, int s) {
         MemoryChange c;
         c.Global = 0x30520;
         c.Value = {4};
         mm.AddIncoming(s, {c});
         mm.WriteGlobal(s, 0x40000, 1);  // the next store applies the peer's first
       }},
  };
  for (const int slot : {0, 7}) {
    for (const Path& p : paths) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << ": " << p.name);
      MemoryMap mm;
      PageWrites* early = mm.PageWritesOf(slot);
      MemoryManagementUnit* unit = &mm.BlockMapper(slot);
      ASSERT_NE(early, nullptr);
      mm.AllocateSlot(slot);
      ASSERT_EQ(mm.PageWritesOf(slot), early);
      ASSERT_EQ(&mm.BlockMapper(slot), unit);
      testsupport::MapRAM(mm, slot);
      PageWrites& w = *early;
      const std::uint64_t before = w.Generation(p.page), other = w.Generation(0x3FF);
      EXPECT_EQ(w.Generation(p.page), before) << "no write, no change";
      p.write(mm, slot);
      const std::uint64_t after = w.Generation(p.page);
      EXPECT_NE(after, before);
      EXPECT_EQ(w.Generation(p.page), after) << "one write, one change";
      EXPECT_EQ(w.Generation(0x3FF), other) << "another page";
    }
  }
}

TEST(PageWrites, ReadersOfOnePageEachSeeAWriteAndRangesMarkEveryPage) {
  PageWrites w;
  const std::uint64_t a = w.Generation(7);
  w.Mark(7 * 256 + 3);
  const std::uint64_t first = w.Generation(7);  // the first reader takes the mark
  EXPECT_NE(first, a);
  EXPECT_EQ(w.Generation(7), first);  // a second reader that remembered `a` sees it too
  EXPECT_NE(w.Generation(7), a);
  // An offset is taken within the slot.
  w.Mark(kSlotWords + 8 * 256);
  EXPECT_NE(w.Generation(8), a);
  std::uint64_t seen[3] = {w.Generation(9), w.Generation(10), w.Generation(11)};
  w.MarkRange(9 * 256 + 255, 10 * 256 + 1);
  EXPECT_NE(w.Generation(9), seen[0]);
  EXPECT_NE(w.Generation(10), seen[1]);
  EXPECT_EQ(w.Generation(11), seen[2]);
  w.MarkAll();
  EXPECT_NE(w.Generation(11), seen[2]);
  EXPECT_NE(w.Generation(PageWrites::kPages - 1), 0u);
}

// Two readers take the marks of one page while a store goes on: each ends
// with the last word stored, whichever of them took the mark of it.
TEST(MemoryMapConcurrency, ReadersTakingOnePagesMarksMissNoStore) {
  MemoryMap mm;
  PageWrites& w = *mm.PageWritesOf(0);
  constexpr int kWord = 0x30010, kStores = 20000;
  std::atomic<bool> done{false};
  struct Reader {
    std::uint64_t seen = 0;
    Word copy = 0;
    void Look(MemoryMap& m, PageWrites& pw) {
      const std::uint64_t g = pw.Generation(kWord >> PageWrites::kPageShift);
      if (g == seen) return;
      seen = g;
      copy = m.ReadInterpreterMemory(0, kWord);
    }
  };
  Reader a, b;
  auto run = [&](Reader& r) {
    while (!done.load()) r.Look(mm, w);
  };
  std::thread ta(run, std::ref(a)), tb(run, std::ref(b));
  for (int i = 1; i <= kStores; ++i) mm.WriteGlobal(0, kWord, static_cast<Word>(i));
  done = true;
  ta.join();
  tb.join();
  a.Look(mm, w);
  b.Look(mm, w);
  EXPECT_EQ(a.copy, static_cast<Word>(kStores));
  EXPECT_EQ(b.copy, static_cast<Word>(kStores));
}

}  // namespace
}  // namespace ambrel::memory
