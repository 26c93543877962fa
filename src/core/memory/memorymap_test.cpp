/*
 * Drives a MemoryMap through its public calls and checks which words, hooks and loggers each store
 * reaches. A typical test builds a map with NewMemoryMap, puts RAM under slot 0's CPU addresses
 * with MapRAM where CPU-space stores have to land, attaches hooks that append to local vectors,
 * stores, and compares. Hooks hold those locals by reference, so many tests detach them before
 * returning. Three write routes recur: W stores raw, WriteGlobal applies the general rules, and
 * WriteInterpreterMemory goes through the CPU's page mapping. Audio deliveries through the
 * doorbells and the recorder run on other threads, so those tests wait on futures. The last tests
 * run writers, readers and hook changes at the same time.
 */
#include "core/memory/memorymap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/memory/audio_view.h"
#include "core/memory/input_view.h"
#include "testsupport/memory.h"

namespace ambrel::memory {
namespace {

using ::testing::ElementsAre;
using testsupport::MapRAM;
using testsupport::MapRAM;

// The fields stand in the order of the callback's arguments, so a delivery is stored as {slot,
// offset, value} without reordering.
struct Logged {
  int slot, offset;
  Word value;
};

// Collects every logged write of a slot through its per-write callback.
void Record(MemoryMap& mm, int slot, std::vector<Logged>& out) {
  // The callback keeps a reference to `out`, so the vector has to live until the slot's callback
  // is cleared. Each test that calls this clears it with SetCallback(slot, nullptr) before
  // returning.
  mm.SetCallback(slot, [&out](int s, int o, Word v) { out.push_back({s, o, v}); });
}

class RemoteSpy : public RemoteSyncClient {
 public:
  // Starts at -1 so that being told slot 0 can be distinguished from never having been told a
  // slot.
  int index = -1;
  std::vector<std::pair<int, Word>> writes;
  void SetRemoteIndex(int slot) override { index = slot; }
  void MirrorWrite(int offset, Word value) override { writes.push_back({offset, value}); }
};

TEST(MemoryMap, SlotsAndAddressesOutOfRange) {
  auto mm = NewMemoryMap();
  // A new map comes with memory for slot 0 alone; the other slots hold nothing until AllocateSlot.
  EXPECT_TRUE(mm->HasMemory(0));
  EXPECT_FALSE(mm->HasMemory(1));
  mm->WriteGlobal(0, 0x30000, 42);
  EXPECT_EQ(mm->ReadGlobal(0, 0x30000), 42u);

  struct Case {
    const char* name;
    int slot, address;
  };
  // The first address is the lowest one past the slots: 10 * 0x100000 = 0xA00000. The next three
  // cases step just outside the address and slot ranges, and slot 4 is a valid number with no
  // memory behind it.
  for (const Case& c : {Case{"past the ten slots", 0, 0xA00000}, Case{"negative", 0, -1},
                        Case{"slot -1", -1, 0x30000}, Case{"slot 10", 10, 0x30000},
                        Case{"slot without memory", 4, 0x30000}}) {
    SCOPED_TRACE(c.name);
    mm->WriteGlobal(c.slot, c.address, 7);
    EXPECT_EQ(mm->ReadGlobal(c.slot, c.address), 0u);
    // These two stores return nothing to check, so the read after them looks at the word that a
    // wrapped or clamped slot would have hit: still 42 in slot 0, and 0 for a slot that does not
    // exist or has no memory.
    mm->WriteInterpreterMemory(c.slot, c.address, 7);
    mm->WriteGlobalSilent(c.slot, c.address, 7);
    EXPECT_EQ(mm->ReadInterpreterMemory(c.slot, 0x30000 & 0xFFFFF), c.slot == 0 ? 42u : 0u);
  }
  EXPECT_EQ(mm->ReadGlobal(0, 0x30000), 42u) << "no bad address reached slot 0";

  // A global address names its slot's word: 3 * 0x100000 + offset.
  mm->AllocateSlot(3);
  mm->WriteGlobal(3, 0x330000, 9);
  EXPECT_EQ(mm->ReadGlobal(3, 0x30000), 9u);
  // Slot 0 holds its own word at the same offset, so a store that lost the slot part of 0x330000
  // would have turned this 42 into 9.
  EXPECT_EQ(mm->ReadGlobal(0, 0x30000), 42u);
}

// The result of W says whether the store counts as a change. Below 0x20000 it is true even for an
// equal value; above that, W compares with the old word.
TEST(MemoryMap, RawStoreCountsCPUSpaceWritesAsChanges) {
  auto mm = NewMemoryMap();
  struct Case {
    int offset;
    Word before, value;
    bool changed;
  };
  // 0x1FFFF is the last CPU-space word, so storing 5 over 5 there still reports true. At 761685, 0
  // over 0 reports false and 1 over 0 reports true.
  for (const Case& c : {Case{0x300, 0, 0, true}, Case{0x1FFFF, 5, 5, true},
                        Case{761685, 0, 0, false}, Case{761685, 0, 1, true}}) {
    // Sets the old word; only the second store's result is checked.
    mm->W(0, c.offset, c.before);
    EXPECT_EQ(mm->W(0, c.offset, c.value), c.changed) << c.offset;
  }
  // So a general write of an unchanged value there is not logged.
  std::vector<Logged> log;
  Record(*mm, 0, log);
  // The last case above left 1 in this word, so this store repeats the held value. Reordering the
  // cases would change what this checks.
  mm->WriteGlobal(0, 761685, 1);
  EXPECT_TRUE(log.empty());
  mm->WriteGlobal(0, 761685, 2);
  EXPECT_EQ(log.size(), 1u);
  mm->SetCallback(0, nullptr);
}

// Every CPU store reaches the loggers once, whether the block's storage
// logs it (a change) or the map does (an unchanged word), on the full path
// and on the plain-page path the processor takes.
TEST(MemoryMap, CPUWriteToRAMIsLoggedOnce) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  // Done before the callback is attached, so it sets the held value to 0x41 without appearing in
  // the log.
  mm->WriteInterpreterMemory(0, 0x300, 0x41);
  std::vector<Logged> log;
  Record(*mm, 0, log);
  mm->WriteInterpreterMemory(0, 0x300, 0x41);
  EXPECT_EQ(log.size(), 1u) << "unchanged: the map logs it";
  log.clear();
  mm->WriteInterpreterMemory(0, 0x300, 0x42);
  ASSERT_EQ(log.size(), 1u) << "changed: the block's storage logs it, the map not again";
  EXPECT_EQ(log[0].offset, 0x300);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0x300), 0x42u);

  // WritePlain is given the base of the slot's words and a reference to the target word, not an
  // offset. The 0x300 found in the log has to be worked out from those two.
  Word* d = mm->SlotWords(0);
  // 0x42 repeats the word stored last and 0x43 changes it, so both the unchanged and the changed
  // store are counted on the plain path.
  for (const Word v : {Word{0x42}, Word{0x43}}) {
    log.clear();
    mm->WritePlain(0, d, d[0x300], v);
    ASSERT_EQ(log.size(), 1u) << v;
    EXPECT_EQ(log[0].offset, 0x300);
  }
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0x300), 0x43u);
  mm->SetCallback(0, nullptr);
}

// The processor's store to a plain RAM page tests one word folded from the
// slot's hooks: each hook set or cleared must reach it at once, a mirror or
// listener sending the store the full way, a logger making it logged (capture
// in any slot logs every slot's stores), pushes included.
TEST(MemoryMap, PlainStoresFollowEveryHookAtOnce) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  // Slot 1 needs memory because one case below attaches its logger there while the stores go to
  // slot 0.
  mm->AllocateSlot(1);
  auto spy = std::make_shared<RemoteSpy>();
  // Covers 0x300 to 0x3FF. The push tested below goes to 0x1FF, outside that range, and still may
  // not take the plain logged route, since the hook is tested for the whole slot.
  auto mirror = std::make_shared<WriteMirror>(
      WriteMirror{0x300, 0x100, {0x30000}, [](MemoryMap&, int, int, Word) {}});
  struct Case {
    const char* name;
    std::function<void(MemoryMap&, bool)> set;
    // True for hooks that must see the store themselves, so the plain path has to refuse it; false
    // for loggers, where the plain path stores and also logs.
    bool mirrored;
  };
  const Case cases[] = {
      {"remote mirror", [&](MemoryMap& m, bool on) { m.SetMemorySync(0, on ? spy : nullptr); }, true},
      {"write mirror", [&](MemoryMap& m, bool on) { m.SetWriteMirror(0, 0, on ? mirror : nullptr); }, true},
      {"4K listener",
       [](MemoryMap& m, bool on) {
         m.SetWriteListener4K(0, 0, on ? WriteListener4KFunc([](int, Word*) {}) : nullptr);
       },
       true},
      {"callback",
       [](MemoryMap& m, bool on) {
         m.SetCallback(0, on ? MemoryMapCallback([](int, int, Word) {}) : nullptr);
       },
       false},
      {"capture in another slot",
       [](MemoryMap& m, bool on) {
         m.SetRecordLogger(1, on ? CustomLoggerFunc([](const MemoryChange&) {}) : nullptr, nullptr);
       },
       false},
  };
  Word* d = mm->SlotWords(0);
  Word v = 0;
  // Runs a store and returns how many logged writes it caused, as the difference of a counter
  // shared by all maps. Each call uses a fresh value, and `v` still holds that value afterwards,
  // so the caller can compare memory with it.
  auto logs = [&](auto store) {
    const std::uint64_t before = MemoryMap::LoggedWriteCount();
    store(++v);
    return MemoryMap::LoggedWriteCount() - before;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(*mm, true);
    EXPECT_EQ(mm->PlainWritesAllowed(0), !c.mirrored);
    // Each case makes four stores, so the held word differs from the next value tried: in the
    // second case 3 is held and 5 is attempted. A refused store that wrote anyway would therefore
    // show.
    const Word held = LoadWord(d[0x300]);
    bool done = false;
    // The refusal is reported by the result, and the caller is then expected to take the full
    // path. Nothing is written or logged in that case.
    const std::uint64_t n = logs([&](Word w) { done = mm->WritePlainIfAllowed(0, d, d[0x300], w); });
    EXPECT_EQ(done, !c.mirrored);
    EXPECT_EQ(LoadWord(d[0x300]), c.mirrored ? held : v) << "a refused store leaves the word";
    EXPECT_EQ(n, c.mirrored ? 0u : 1u);
    EXPECT_EQ(logs([&](Word w) { mm->WriteStackPlain(0, d, d[0x1FF], w); }), c.mirrored ? 0u : 1u);
    // Clearing the hook has to bring back the plain path at once, and with no logger left the same
    // two stores must log nothing. A stale flag would show here or in the next case.
    c.set(*mm, false);
    EXPECT_TRUE(mm->PlainWritesAllowed(0));
    EXPECT_EQ(logs([&](Word w) { EXPECT_TRUE(mm->WritePlainIfAllowed(0, d, d[0x300], w)); }), 0u);
    EXPECT_EQ(logs([&](Word w) { mm->WriteStackPlain(0, d, d[0x1FF], w); }), 0u);
  }
}

TEST(MemoryMap, WriteGlobalGoesThroughTheAddressedSlotsMMU) {
  auto mm = NewMemoryMap();
  mm->AllocateSlot(3);
  MapRAM(*mm, 0);
  // Slot 3 keeps its CPU $2000 at storage offset 0x12000 (like aux RAM).
  auto b = NewMemoryBlockRAM(*mm, 3, 0x10000, 0x2000, 0x2000, true, "aux.hgr", 0, false, 1);
  mm->BlockMapper(3).Register(b);
  // Pages are 256 bytes, so 0x20 to 0x3F covers 0x2000 to 0x3FFF, the block's whole 0x2000 range.
  // Reads and writes are mapped separately, so both have to be set.
  for (int p = 0x20; p < 0x40; ++p) {
    mm->BlockMapper(3).SetPageRead(p, b.get());
    mm->BlockMapper(3).SetPageWrite(p, b.get());
  }
  // The two slots get different old words, 9 and 5, so a store or an old-value lookup that used
  // the wrong slot is visible. Both are set before the logger is attached.
  mm->W(0, 0x2000, 9);
  mm->W(3, 0x12000, 5);
  std::vector<MemoryChange> changes;
  mm->SetRecordLogger(
      3, [&](const MemoryChange& c) { changes.push_back(c); }, nullptr);
  mm->WriteGlobal(3, 0x2000, 7);
  EXPECT_EQ(mm->SlotWords(3)[0x12000], 7u);
  EXPECT_EQ(mm->SlotWords(0)[0x2000], 9u);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Global, 0x12000) << "logged at the absolute offset";
  // A logged change lists the new word first and then the word it replaced.
  EXPECT_THAT(changes[0].Value, ElementsAre(7u, 5u)) << "old word from slot 3";
  mm->SetRecordLogger(3, nullptr, nullptr);
}

TEST(MemoryMap, UnmappedCPUWriteIsDropped) {
  auto mm = NewMemoryMap();
  // MapRAM was not called, so no block stands behind page 3. The store has nowhere to go and
  // leaves the slot's word at 0.
  mm->WriteInterpreterMemory(0, 0x300, 1);
  EXPECT_EQ(mm->SlotWords(0)[0x300], 0u);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0x300), 0u);
}

TEST(MemoryMap, AudioDoorbellsRingOnlyWithAValue) {
  auto mm = NewMemoryMap();
  struct Case {
    int channel, bell, count, samples;
  };
  for (const Case& c : {Case{0, OAudio0Doorbell, OAudio0Count, OAudio0Samples},
                        Case{1, OAudio1Doorbell, OAudio1Count, OAudio1Samples}}) {
    SCOPED_TRACE(c.channel);
    // A fresh promise for each channel, because a promise can be fulfilled only once.
    std::promise<std::pair<int, std::vector<Word>>> got;
    AudioView(*mm).SetWaveCallback(0, [&](int, int ch, const std::vector<Word>& s, int, bool) {
      got.set_value({ch, s});
    });
    // Samples and count have to be in place before the doorbell, since the nonzero store to the
    // doorbell is what hands the buffer over.
    mm->WriteGlobal(0, c.samples, 11);
    mm->WriteGlobal(0, c.samples + 1, 12);
    mm->WriteGlobal(0, c.count, 2);
    mm->WriteGlobal(0, c.bell, 0);
    EXPECT_EQ(mm->ReadGlobal(0, c.count), 2u) << "a zero doorbell starts nothing";
    mm->WriteGlobal(0, c.bell, 1);
    auto f = got.get_future();
    // The callback runs on another thread. The time limit makes a lost delivery fail the test
    // instead of hanging it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [ch, samples] = f.get();
    EXPECT_EQ(ch, c.channel);
    EXPECT_THAT(samples, ElementsAre(11u, 12u));
    // Handing the buffer over clears both the count and the doorbell.
    EXPECT_EQ(mm->ReadGlobal(0, c.count), 0u);
    EXPECT_EQ(mm->ReadGlobal(0, c.bell), 0u);
  }
}

// Each port has two words, the command at 2 * port and its operand at 2 * port + 1. Only a store
// to the command word calls the handler, which receives the operand along with it.
TEST(MemoryMap, MailboxCommandWordCallsTheOpcodeHandler) {
  auto mm = NewMemoryMap();
  std::vector<std::array<Word, 3>> calls;
  AudioView(*mm).SetRestOpCallback(0, [&](int, int port, Word v, Word next) {
    calls.push_back({Word(port), v, next});
    return Word{0};
  });
  for (int p : {0, 5, 63}) {
    // The operand has to be there when the command word is stored. For port 5, 105 goes to word 11
    // and then 7 to word 10, giving the call {5, 7, 105}.
    mm->WriteGlobal(0, OBrumelleMailbox + 2 * p + 1, 100 + p);  // operand first
    mm->WriteGlobal(0, OBrumelleMailbox + 2 * p, 7);
  }
  ASSERT_EQ(calls.size(), 3u) << "operand words call nothing";
  EXPECT_EQ(calls[1], (std::array<Word, 3>{5, 7, 105}));
  EXPECT_EQ(calls[2], (std::array<Word, 3>{63, 7, 163}));
}

TEST(MemoryMap, RemoteMirrorSkipsStateRegistersAndHiResPages) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  auto spy = std::make_shared<RemoteSpy>();
  mm->SetMemorySync(0, spy);
  EXPECT_EQ(spy->index, 0);
  // 0x2000 and 0x5FFF are the ends of the range that is not mirrored, and 0x6000 is the first word
  // after it. Of these three stores only the last reaches the spy.
  mm->WriteInterpreterMemory(0, 0x2000, 1);
  mm->WriteInterpreterMemory(0, 0x5FFF, 2);
  mm->WriteInterpreterMemory(0, 0x6000, 3);
  mm->WriteInterpreterMemory(0, OActiveState, 1);
  mm->WriteGlobal(0, OLayerState, 1);
  mm->WriteGlobal(0, OKeyBuffer, 65);
  mm->WriteGlobal(0, 0x3000, 4);  // below 0x20000: the CPU-side rule
  EXPECT_THAT(spy->writes,
              ElementsAre(std::pair<int, Word>{0x6000, 3}, std::pair<int, Word>{OKeyBuffer, 65}));
  mm->SetMemorySync(0, nullptr);
  // The test still holds the spy after detaching it, so an unchanged count of two shows that the
  // map has let go of it.
  mm->WriteInterpreterMemory(0, 0x6000, 5);
  EXPECT_EQ(spy->writes.size(), 2u);
}

TEST(MemoryMap, WriteMirrorsStopAtTheFirstEmptyEntry) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  std::vector<std::pair<int, Word>> hits;
  // Stores to 0x400 through 0x7FF are repeated to both destinations, one call for each.
  auto mirror = std::make_shared<WriteMirror>(
      WriteMirror{0x400, 0x400, {0x30000, 0x30001}, [&](MemoryMap&, int, int d, Word v) {
                    hits.push_back({d, v});
                  }});
  // Only entry 1 is filled. The search ends at the empty entry 0, so the mirror is not found and
  // entries have to be filled from 0 up without gaps.
  mm->SetWriteMirror(0, 1, mirror);
  mm->WriteInterpreterMemory(0, 0x400, 1);
  EXPECT_TRUE(hits.empty()) << "entry 0 is empty";
  // The same mirror now sits in entries 0 and 1, yet the store to 0x7FF gives one hit per
  // destination, not two. 0x800 is the first word outside the range and gives none.
  mm->SetWriteMirror(0, 0, mirror);
  mm->WriteInterpreterMemory(0, 0x7FF, 2);
  mm->WriteInterpreterMemory(0, 0x800, 3);
  EXPECT_THAT(hits,
              ElementsAre(std::pair<int, Word>{0x30000, 2}, std::pair<int, Word>{0x30001, 2}));
}

TEST(MemoryMap, WriteListener4KSeesAbsoluteOffsetsAndMayChangeTheValue) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  std::vector<int> seen;
  // Listeners are indexed by 4096-word page: 0x2000 is page 2 and 0x30000 is page 48. A listener
  // is told the offset in the slot, not the one within its page.
  mm->SetWriteListener4K(0, 0x2000 / 4096, [&](int off, Word*) { seen.push_back(off); });
  mm->SetWriteListener4K(0, 0x30000 / 4096, [&](int off, Word* v) {
    seen.push_back(off);
    *v = 99;
  });
  mm->WriteInterpreterMemory(0, 0x2001, 1);
  // Page 3 has no listener, so this offset is missing from the expected list.
  mm->WriteInterpreterMemory(0, 0x3001, 1);
  mm->WriteGlobal(0, 0x30005, 1);
  // A block write calls the listener once for each word, which gives 0x30006 and 0x30007.
  mm->BlockWrite(0, 0x30006, {1, 2});
  EXPECT_THAT(seen, ElementsAre(0x2001, 0x30005, 0x30006, 0x30007));
  mm->SetWriteListener4K(0, 0x2000 / 4096, nullptr);
  mm->WriteInterpreterMemory(0, 0x2002, 1);
  EXPECT_EQ(seen.size(), 4u);
}

TEST(MemoryMap, BlockWritesAreLoggedAsOneRun) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  std::vector<MemoryChange> changes;
  mm->SetRecordLogger(
      0, [&](const MemoryChange& c) { changes.push_back(c); }, nullptr);

  mm->W(0, 0x40000, 0xAB00);
  // Drops whatever setting the old word may have logged, so the checks see the block write alone.
  changes.clear();
  mm->BlockWrite(0, 0x40000, {1, 2});
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().Global, 0x40000);
  // A run is logged as all its new words followed by all its old ones: 1, 2 and then 0xAB00, 0.
  EXPECT_THAT(changes.back().Value, ElementsAre(1u, 2u, 0xAB00u, 0u));

  // The byte-only form keeps upper bits and bypasses the MMU entirely.
  mm->W(0, 0x6000, 0x1234);
  // Only the low byte is stored. 0x1FF over 0 leaves 0xFF, and 0x56 over 0x1234 leaves 0x1256.
  mm->BlockWritePr(0, 0xD000, {0x1FF});
  mm->BlockWritePr(0, 0x6000, {0x56});
  EXPECT_EQ(mm->SlotWords(0)[0x6000], 0x1256u);
  EXPECT_EQ(mm->SlotWords(0)[0xD000], 0xFFu);
  // The change carries the value that was passed in, 0x56, not the merged word 0x1256, followed by
  // the full old word.
  EXPECT_THAT(changes.back().Value, ElementsAre(0x56u, 0x1234u));

  // A run near the end of the slot stops there instead of overrunning it.
  mm->BlockWrite(0, 0xFFFFF, {5, 6, 7});
  mm->BlockWritePr(0, 0xFFFFF, {5, 6, 7});
  EXPECT_EQ(mm->SlotWords(0)[0xFFFFF], 5u);
  mm->SetRecordLogger(0, nullptr, nullptr);
}

// Given a store function, the record logger hands one-word stores to it
// (offset, new, old) and only longer changes to the change logger; with
// the logger gone neither hears anything.
TEST(MemoryMap, RecordStoresBypassTheChangeLogger) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  // Gives the word an old value other than 0, so the store function's third argument can be told
  // from a default.
  mm->W(0, 0x2000, 3);
  struct Store {
    int offset;
    Word value, old;
  };
  std::vector<Store> stores;
  std::vector<MemoryChange> changes;
  auto store = [&](int offset, Word value, Word old) { stores.push_back({offset, value, old}); };
  // No audio logger is given here; the store function comes last and takes the one-word changes.
  mm->SetRecordLogger(
      0, [&](const MemoryChange& c) { changes.push_back(c); }, nullptr, RecordStoreFunc::Of(store));
  mm->WriteGlobal(0, 0x2000, 7);
  mm->BlockWrite(0, 0x40000, {1, 2});
  // One store and one change in total: the single word went only to the store function, and the
  // two-word run only to the change logger.
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].offset, 0x2000);
  EXPECT_EQ(stores[0].value, 7u);
  EXPECT_EQ(stores[0].old, 3u);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Global, 0x40000);
  EXPECT_THAT(changes[0].Value, ElementsAre(1u, 2u, 0u, 0u));
  // The state words are never logged, and the audio words go to the audio
  // logger when there is one.
  mm->WriteGlobal(0, OActiveState, 1);
  mm->WriteGlobal(0, OLayerState, 1);
  EXPECT_EQ(stores.size(), 1u);
  // Installed again, now with an audio logger. The audio word stored next must then miss the store
  // function, which is why 0x2001 turns up as stores[1].
  mm->SetRecordLogger(
      0, [&](const MemoryChange& c) { changes.push_back(c); },
      [](int, int, bool, const std::vector<Word>&) {}, RecordStoreFunc::Of(store));
  mm->WriteGlobal(0, OAudio0Rate, 44100);
  mm->WriteGlobal(0, 0x2001, 9);
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[1].offset, 0x2001);
  // Taken as a snapshot, so the checks after detaching do not depend on how many changes the steps
  // above produced.
  const std::size_t changed = changes.size();
  mm->SetRecordLogger(0, nullptr, nullptr);
  mm->WriteGlobal(0, 0x2000, 8);
  mm->BlockWrite(0, 0x40000, {4, 5});
  EXPECT_EQ(stores.size(), 2u);
  EXPECT_EQ(changes.size(), changed);
}

// With a ring, the byte stores of its thread below its limit go into it on
// the write path (a new cycle's first, with no fast bound, to its checked
// function); a wider store, another thread's and one at the limit go to
// the store function as before.
TEST(MemoryMap, RecordStoreRingTakesItsThreadsByteStores) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  mm->W(0, 0x2000, 3);
  std::vector<int> slow;
  auto store = [&](int offset, Word, Word) { slow.push_back(offset); };
  // The ring is a local that the map reaches through a pointer, so it has to outlive the logger
  // that uses it. Its fields are filled in before it is attached.
  StoreRing ring;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> checked;
  // The limit is exclusive: a store to 0x2FFF would qualify for the ring, one to 0x3000 does not.
  ring.limit = 0x3000;
  ring.owner = &checked;
  // The function gets its context as the untyped owner pointer and casts it back to the vector's
  // type, so `owner` has to point to exactly that type.
  ring.checked = [](void* o, std::uint64_t tail, std::uint64_t key) {
    static_cast<decltype(checked)*>(o)->emplace_back(tail, key);
  };
  ring.thread = StoreRing::ThisThread();
  // While the tail is below this bound a store goes in without calling the checked function.
  ring.fastUntil = StoreRing::kCapacity;
  RecordStoreFunc f = RecordStoreFunc::Of(store);
  f.ring = &ring;
  mm->SetRecordLogger(0, [](const MemoryChange&) {}, nullptr, f);
  mm->WriteGlobal(0, 0x2000, 7);
  // The tail counts the stores put in, so the first one lies in word 0, packed from its offset,
  // new value and old value.
  ASSERT_EQ(ring.tail.load(), 1u);
  EXPECT_EQ(ring.words[0].packed, QueuedStore::Pack(0x2000, 7, 3));
  // 0x1FF does not fit in a byte, so this store goes to the store function even though its thread
  // and offset qualify.
  mm->WriteGlobal(0, 0x2001, 0x1FF);
  mm->WriteGlobal(0, 0x3000, 1);
  // Joining before `slow` is read keeps the vector free of concurrent access and fixes the order
  // of its entries.
  std::thread([&] { mm->WriteGlobal(0, 0x2002, 5); }).join();
  EXPECT_THAT(slow, ElementsAre(0x2001, 0x3000, 0x2002));
  EXPECT_EQ(ring.tail.load(), 1u);
  // With the bound at 0 and the tail at 1 the quick route is closed, so the next store calls the
  // checked function with that tail and the packed store. The one here only records the call, so
  // the tail stays at 1.
  ring.fastUntil = 0;
  mm->WriteGlobal(0, 0x2003, 4);
  EXPECT_THAT(checked, ElementsAre(std::make_pair(std::uint64_t{1}, QueuedStore::Pack(0x2003, 4, 0))));
  // Unhooked, the ring hears nothing.
  mm->SetRecordLogger(0, nullptr, nullptr);
  // Opens the quick route again, so a ring that was still attached would take the next store and
  // move its tail to 2.
  ring.fastUntil = StoreRing::kCapacity;
  mm->WriteGlobal(0, 0x2000, 9);
  EXPECT_EQ(ring.tail.load(), 1u);
}

TEST(MemoryMap, ZeroClearsTheLowByteOfBothBanks) {
  auto mm = NewMemoryMap();
  // Upper bits are set in all three words to show that only the low byte is cleared: 0x1FF becomes
  // 0x100. 0x1FFFF is the last word affected, and 0x20000 keeps even its low byte.
  mm->W(0, 0x300, 0x1FF);
  mm->W(0, 0x1FFFF, 0x2AA);
  mm->W(0, 0x20000, 0x3AA);
  mm->Zero(0);
  EXPECT_EQ(mm->SlotWords(0)[0x300], 0x100u);
  EXPECT_EQ(mm->SlotWords(0)[0x1FFFF], 0x200u);
  EXPECT_EQ(mm->SlotWords(0)[0x20000], 0x3AAu);
}

// The resident KiB of the mapping that holds `p`, from the kernel's list.
long ResidentKiB(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream in("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    std::uintptr_t from = 0, to = 0;
    // Picks out the lines that start a mapping. The detail lines below them do not begin with two
    // hexadecimal numbers joined by a dash, and the dash has to come before the first space.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') > line.find('-')) {
      // The end address is exclusive. Setting the flag again at each mapping also turns it off
      // when a different one begins.
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("Rss:")) {
      // Skips the four characters of the label; stol passes over the blanks and stops at the unit.
      return std::stol(line.substr(4));
    }
  }
  // Reached when the list cannot be read or no mapping holds the address. The caller checks for a
  // negative result before it compares sizes.
  return -1;
}

// A slot's words are taken from the system as they are first written:
// clearing a fresh slot (as every machine build does) or writing a run of
// zeros over words that hold nothing (a reset of the sprites) writes no
// page, so an unused area costs no memory.
TEST(MemoryMap, ClearingLeavesPagesThatHoldNothingUntouched) {
  struct Case {
    const char* name;
    std::function<void(MemoryMap&)> clear;
  };
  // 0x10000 words of 8 bytes are 512 KiB, enough for touched pages to stand out from the 64 KiB
  // allowed below.
  const std::vector<Word> zeros(0x10000, 0);
  const Case cases[] = {
      {"the reset's clearing of both banks", [](MemoryMap& mm) { mm.Zero(0); }},
      {"a block of zeros", [&](MemoryMap& mm) { mm.BlockWrite(0, 0x90000, zeros); }},
      {"a block of zero low bytes", [&](MemoryMap& mm) { mm.BlockWritePr(0, 0xA0000, zeros); }},
  };
#ifdef __GLIBC__
  // As the program sets it: large blocks (the slot's words, a run's old
  // words) have mappings of their own, so a freed one does not stay
  // resident beside the slot's words.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // One word in each run's first page, which is resident then.
  auto filled = [] {
    auto mm = NewMemoryMap();
    mm->W(0, 0x400, 0x41);
    mm->W(0, 0x90400, 0x41);
    // The bit above the low byte shows that the byte-only form keeps it: 0x141 becomes 0x100,
    // where a plain block of zeros would leave 0.
    mm->W(0, 0xA0400, 0x141);
    return mm;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new map for each case, since pages that one clearing made resident would hide the same
    // effect in the next.
    auto mm = filled();
    const long before = ResidentKiB(mm->SlotWords(0));
    ASSERT_GE(before, 0);
    c.clear(*mm);
    // Each run is at least 512 KiB of words; a store into each page would show.
    EXPECT_LT(ResidentKiB(mm->SlotWords(0)) - before, 64);
  }
  // What each clears is cleared all the same.
  auto mm = filled();
  for (const Case& c : cases) c.clear(*mm);
  EXPECT_EQ(mm->SlotWords(0)[0x400], 0u);
  EXPECT_EQ(mm->SlotWords(0)[0x90400], 0u);
  EXPECT_EQ(mm->SlotWords(0)[0xA0400], 0x100u);
}

TEST(MemoryMap, IncomingChangesLandBeforeTheNextRawStore) {
  auto mm = NewMemoryMap();
  MemoryChange good;
  good.Global = 0x50000;
  good.Value = {77};
  // Its Value is left empty, so applying it must not read a first word. It has to be skipped
  // without blocking the queue.
  MemoryChange empty;  // a faulty producer's record
  empty.Global = 0x50001;
  mm->AddIncoming(0, {good, empty});
  // Queuing a change does not touch memory; it waits for the next raw store to the slot.
  EXPECT_EQ(mm->SlotWords(0)[0x50000], 0u);
  // The offset has nothing to do with the queued one: any raw store through W first applies what
  // is waiting.
  mm->W(0, 0x60000, 1);
  EXPECT_EQ(mm->SlotWords(0)[0x50000], 77u);
  EXPECT_TRUE(mm->GetIncoming(0).empty());
}

class FakeDevice : public MappedRegion {
 public:
  int done = 0;
  void Done() override { ++done; }
};

TEST(MemoryMap, InterpreterDeviceMap) {
  auto mm = NewMemoryMap();
  auto dev = std::make_shared<FakeDevice>();
  // The device covers 0xC000 to 0xC0FF, so 0xC080 lies inside it.
  InitMappedRegion(*dev, *mm, 0, 0, 0xC000, 0x100, "Apple2IOChip");
  mm->MapInterpreterRegion(0, {0xC000, 0x100}, dev);

  auto [found, ok] = mm->InterpreterMappableByLabel(0, "Apple2IOChip");
  EXPECT_TRUE(ok);
  EXPECT_EQ(found, dev);
  EXPECT_FALSE(mm->InterpreterMappableByLabel(0, "other").second);

  EXPECT_EQ(mm->InterpreterMappableAtAddress(0, 0xC080).first, dev.get());
  // The address space ends at 0xFFFF, and 0x10001 is refused with no device. 0x10000 is looked up
  // as page 0, where nothing is mapped here, so it gives no device either.
  EXPECT_EQ(mm->InterpreterMappableAtAddress(0, 0x10001),
            (std::pair<Mappable*, bool>{nullptr, false}));
  EXPECT_EQ(mm->InterpreterMappableAtAddress(0, 0x10000).first, nullptr) << "page 0";
  // A disabled device stays in the map, but the lookup then reports that nothing answers at its
  // address.
  dev->SetEnabled(false);
  EXPECT_FALSE(mm->InterpreterMappableAtAddress(0, 0xC080).second);

  try {
    mm->MapInterpreterRegion(10, {0, 1}, dev);
    FAIL() << "a bad slot must be refused";
  } catch (const Failure& f) {
    // The text is compared as characters, because what() returns a pointer.
    EXPECT_STREQ(f.what(), "Invalid interpreter map access");
  }
}

TEST(MemoryMap, MemoryHints) {
  auto mm = NewMemoryMap();
  // Each pair is a start and a length, so the hint covers 0x2000 to 0x3FFF and 0x12000 to 0x1200F.
  // The addresses checked below are the last inside each range and the first past the first range.
  mm->CreateMemoryHint(0, "HGR1", {{0x2000, 0x2000}, {0x12000, 0x10}});
  EXPECT_TRUE(mm->IsMappedAddress(0, 0x3FFF));
  EXPECT_TRUE(mm->IsMappedAddress(0, 0x1200F));
  EXPECT_FALSE(mm->IsMappedAddress(0, 0x4000));
  auto mcb = mm->GetHintedMemorySlice(0, "HGR1");
  // The slice joins both ranges, 0x2000 + 0x10 words, while GStart still gives the second one's
  // own start. An unknown name gives an empty slice, not an error.
  EXPECT_EQ(mcb.Size(), 0x2010);
  EXPECT_EQ(mcb.GStart(1), 0x12000);
  EXPECT_EQ(mm->GetHintedMemorySlice(0, "TEXT").Size(), 0);
}

class ShareSpy : public ShareService {
 public:
  std::map<std::string, std::string> mapper;
  int starts = 0, port = 0, slot = -1;
  void Start(std::shared_ptr<ShareControl>, MemoryMap&, int s, int p) override {
    ++starts;
    slot = s;
    port = p;
  }
  void Stop() override {}
};

TEST(MemoryMap, ShareCreatesOneServicePerSlot) {
  auto mm = NewMemoryMap();
  // Until a factory is installed, Share returns a failure instead of starting anything.
  EXPECT_TRUE(mm->Share(1, nullptr, 8581).failed()) << "no sharing installed";
  std::shared_ptr<ShareSpy> spy;
  // Each call replaces `spy`, so a second service being created would show as a pointer different
  // from `first`.
  mm->SetShareServiceFactory([&](MemoryMap&, const std::map<std::string, std::string>& m) {
    spy = std::make_shared<ShareSpy>();
    spy->mapper = m;
    return spy;
  });
  EXPECT_FALSE(mm->Share(1, nullptr, 8581).failed());
  auto first = spy;
  // The slot already has its service, so this starts the same object again with the new port: two
  // starts, port 8582.
  EXPECT_FALSE(mm->Share(1, nullptr, 8582).failed());
  EXPECT_EQ(spy, first);
  EXPECT_EQ(spy->starts, 2);
  EXPECT_EQ(spy->port, 8582);
  EXPECT_EQ(spy->mapper,
            (std::map<std::string, std::string>{{"ovila", "PDL0"}, {"tesmir", "PDL1"}}));
  // Slot 10 is out of range and fails even though a factory is installed now.
  EXPECT_TRUE(mm->Share(10, nullptr, 1).failed());
}

// ---- change capture

TEST(ChangeCapture, StateRegistersAreNeverLogged) {
  auto mm = NewMemoryMap();
  std::vector<MemoryChange> changes;
  mm->SetRecordLogger(
      0, [&](const MemoryChange& c) { changes.push_back(c); }, nullptr);
  std::vector<Logged> log;
  Record(*mm, 0, log);
  mm->WriteGlobal(0, 0x40000, 1);
  // Taken after an ordinary logged write, so the state words below have a mark that they must not
  // move.
  const auto last = mm->LastLog();
  mm->WriteGlobal(0, OLayerState, 1);
  mm->WriteGlobal(0, OActiveState, 1);
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(mm->LastLog(), last);
  mm->SetCallback(0, nullptr);
  mm->SetRecordLogger(0, nullptr, nullptr);
}

// Mode 1 passes on the new and old word, hence 2 values; mode 4 passes on only the new one and
// drops the stores to certain pages. The audio ranges are held back from the change logger only
// when an audio logger is installed.
TEST(ChangeCapture, ModesChooseTheDestination) {
  struct Case {
    const char* name;
    int mode;
    bool audioLogger;
    int offset;
    bool reaches;
    size_t values;
  };
  const Case cases[] = {
      {"mode 1 word", 1, false, 0x40000, true, 2},
      {"mode 1 sample with audio logger", 1, true, OAudio0Samples + 5, false, 0},
      {"mode 1 sample without audio logger", 1, false, OAudio0Samples + 5, true, 2},
      {"mode 1 channel-1 doorbell with audio logger", 1, true, OAudio1Doorbell, false, 0},
      {"mode 3 acts as mode 1", 3, false, 0x40000, true, 2},
      {"mode 4 zero page dropped", 4, false, 0x00FF, false, 0},
      {"mode 4 I/O page dropped", 4, false, 0xC030, false, 0},
      {"mode 4 stack dropped", 4, false, 0x1FF, false, 0},
      {"mode 4 $9A00 dropped", 4, false, 0x9A10, false, 0},
      {"mode 4 text page", 4, false, 0x0400, true, 1},
      {"mode 2 has no destination", 2, false, 0x40000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mm = NewMemoryMap();
    MapRAM(*mm, 0);
    std::vector<MemoryChange> changes;
    mm->SetRecordLogger(
        0, [&](const MemoryChange& ch) { changes.push_back(ch); },
        c.audioLogger ? CustomAudioLoggerFunc([](int, int, bool, const std::vector<Word>&) {})
                      : nullptr);
    // Set after the logger, so the table's mode applies whatever mode installing the logger
    // selects.
    mm->SetMemCapMode(0, c.mode);
    // Reports a change from 8 to 9 directly, without storing anything, so only the routing is
    // tested.
    mm->LogMCBWrite(0, c.offset, 9, 8);
    // The test has to stop here on a mismatch, because the checks below index the first change.
    ASSERT_EQ(changes.size(), c.reaches ? 1u : 0u);
    if (c.reaches) {
      EXPECT_EQ(changes[0].Value.size(), c.values);
      EXPECT_EQ(changes[0].Value[0], 9u);
      EXPECT_EQ(changes[0].Index, 0);
      EXPECT_EQ(changes[0].Global, c.offset);
    }
  }
}

TEST(ChangeCapture, FilteredChangesStillTakeASequenceNumber) {
  auto mm = NewMemoryMap();
  std::vector<MemoryChange> changes;
  // Installing this logger selects mode 4 and turns tracking on; removing it sets the mode back to
  // 0 and turns tracking off.
  mm->SetCustomLogger(0, [&](const MemoryChange& c) { changes.push_back(c); });
  EXPECT_EQ(mm->MemCapMode(0), 4);
  EXPECT_TRUE(mm->Track(0));
  mm->LogMCBWrite(0, 0x400, 1, 0);
  mm->LogMCBWrite(0, 0x00FF, 1, 0);
  mm->LogMCBWrite(0, 0x401, 1, 0);
  ASSERT_EQ(changes.size(), 2u);
  // The dropped store to 0x00FF took the number in between, so the two delivered changes are 2
  // apart. A reader may not treat a gap as a lost change.
  EXPECT_EQ(changes[1].Sequence, changes[0].Sequence + 2);
  EXPECT_NE(changes[1].When, Clock::time_point{});
  mm->SetCustomLogger(0, nullptr);
  EXPECT_EQ(mm->MemCapMode(0), 0);
  EXPECT_FALSE(mm->Track(0));
}

// The change a logger is handed is reused for the thread's next logged
// write: a logger that writes memory itself must still see its own change
// whole afterwards, and every change starts clean (no words or time stamp
// left from the one before, in either mode).
TEST(ChangeCapture, ALoggerWritingMemoryKeepsItsChange) {
  auto mm = NewMemoryMap();
  std::vector<MemoryChange> seen;
  std::vector<Word> outerAfter;
  mm->SetRecordLogger(
      0,
      [&](const MemoryChange& c) {
        seen.push_back(c);
        // Ends the recursion: the nested write enters this logger again with 0x40001 and returns
        // here.
        if (c.Global != 0x40000) return;
        mm->LogMCBWrite(0, 0x40001, 7, 6);
        // Read after the nested write on purpose. If both writes shared one change, this would
        // hold {7, 6} instead of {9, 8}.
        outerAfter = c.Value;
      },
      nullptr);
  mm->LogMCBWrite(0, 0x40000, 9, 8);
  mm->LogMCBWriteBlock(0, 0x40010, {1, 2, 3}, {4, 5, 6});
  mm->LogMCBWrite(0, 0x40002, 3, 2);
  // The outer change was copied before the nested write began, so it comes first and the nested
  // one second.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].Value, (std::vector<Word>{9, 8}));
  EXPECT_EQ(seen[1].Global, 0x40001);
  EXPECT_EQ(seen[1].Value, (std::vector<Word>{7, 6}));
  EXPECT_EQ(outerAfter, (std::vector<Word>{9, 8})) << "the nested write took the outer change";
  EXPECT_EQ(seen[2].Value, (std::vector<Word>{1, 2, 3, 4, 5, 6}));
  // Follows a change of six words, so leftovers from it would make this longer than two.
  EXPECT_EQ(seen[3].Value, (std::vector<Word>{3, 2}));
  mm->SetRecordLogger(0, nullptr, nullptr);

  std::vector<MemoryChange> filtered;
  mm->SetCustomLogger(0, [&](const MemoryChange& c) { filtered.push_back(c); });
  mm->LogMCBWriteBlock(0, 0x400, {1, 2}, {0, 0});
  mm->LogMCBWrite(0, 0x402, 5, 0);
  ASSERT_EQ(filtered.size(), 2u);
  // This logger gets new words only, and the two-word block before it must leave nothing behind.
  EXPECT_EQ(filtered[1].Value, (std::vector<Word>{5}));
  EXPECT_EQ(filtered[1].Sequence, filtered[0].Sequence + 1);
  mm->SetCustomLogger(0, nullptr);
}

TEST(ChangeCapture, CallbackRunsWithCaptureOffAndBlocksSkipIt) {
  auto mm = NewMemoryMap();
  std::vector<Logged> log;
  Record(*mm, 0, log);
  mm->WriteGlobal(0, 0x40000, 3);
  mm->BlockWrite(0, 0x40001, {1, 2});
  // With no record logger installed the callback still runs for the single store, while the two
  // words of the block write do not reach it.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].offset, 0x40000);
  mm->SetCallback(0, nullptr);
}

TEST(ChangeCapture, DisableLogTrackingStopsCapture) {
  auto mm = NewMemoryMap();
  int n = 0;
  mm->SetRecordLogger(
      0, [&](const MemoryChange&) { ++n; }, nullptr);
  mm->WriteGlobal(0, 0x40000, 1);
  // The logger stays installed; tracking is what stops, so the second store is not counted.
  mm->DisableLogTracking(0);
  mm->WriteGlobal(0, 0x40000, 2);
  EXPECT_EQ(n, 1);
}

TEST(AudioHandOff, EmptyOrSilentBuffersStartNoTask) {
  auto mm = NewMemoryMap();
  std::atomic<int> calls{0};
  AudioView(*mm).SetWaveCallback(0,
                                 [&](int, int, const std::vector<Word>&, int, bool) { ++calls; });
  mm->HandleAudio(0, 0);  // count 0
  mm->HandleAudio(0, 2);  // no such channel
  // W only stores, so putting a value into the doorbell this way starts nothing. HandleAudio is
  // then called by hand with the words prepared.
  mm->W(0, OAudio0Count, 100);
  mm->W(0, OAudio0Rate, 44100 | kAudioRateSilent);
  mm->W(0, OAudio0Doorbell, 128);
  mm->HandleAudio(0, 0);
  // A silent buffer still counts as consumed: count and doorbell are cleared although no task was
  // started.
  EXPECT_EQ(mm->ReadGlobal(0, OAudio0Count), 0u);
  EXPECT_EQ(mm->ReadGlobal(0, OAudio0Doorbell), 0u);
  EXPECT_EQ(mm->spkdiff[0], -1);
  // There is no event to wait for when nothing should happen, so this gives a wrongly started task
  // time to raise the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, 0);
}

TEST(AudioHandOff, ASlotsBuffersArriveInTheOrderTheyWereSent) {
  constexpr int kBuffers = 20;
  // The speaker's buffers on their way to the sound output, and to the
  // recorder.
  for (const bool recorder : {false, true}) {
    SCOPED_TRACE(recorder ? "recorder" : "sound output");
    auto mm = NewMemoryMap();
    std::mutex mu;
    std::vector<Word> order;
    std::promise<void> all;
    auto arrive = [&](Word n) {
      // A slow first delivery: later buffers must still wait their turn.
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::mutex> l(mu);
      order.push_back(n);
      // Fulfilled exactly once, when the last of the 20 buffers arrives.
      if (order.size() == kBuffers) all.set_value();
    };
    if (recorder) {
      mm->SetRecordLogger(
          0, [](const MemoryChange&) {},
          [&](int, int, bool, const std::vector<Word>& s) { arrive(s[0]); });
    } else {
      AudioView(*mm).SetWaveCallback(
          0, [&](int, int, const std::vector<Word>& s, int, bool) { arrive(s[0]); });
    }
    for (int i = 0; i < kBuffers; ++i) {
      if (recorder) {
        mm->RecordSendAudioPacked(0, 0, 1, {static_cast<Word>(i)}, 44100, false);
        continue;
      }
      // Each round overwrites the same sample word, possibly while the first delivery is still
      // asleep. The buffer therefore has to be copied when the doorbell rings, or later values
      // would replace earlier ones.
      mm->WriteGlobal(0, OAudio0Samples, static_cast<Word>(i));
      mm->WriteGlobal(0, OAudio0Count, 1);
      mm->WriteGlobal(0, OAudio0Doorbell, 1);
    }
    auto f = all.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The delivering thread fulfils the promise while still holding the lock, so taking the lock
    // here waits until it has finished with `order`.
    std::lock_guard<std::mutex> l(mu);
    for (int i = 0; i < kBuffers; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], static_cast<Word>(i));
  }
}

TEST(OrderedTasks, AStalledConsumerKeepsOnlyTheNewestWaitingWork) {
  // At most three pieces may wait; posting another drops the oldest one waiting.
  OrderedTasks tasks(3);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::mutex mu;
  std::vector<int> ran;
  std::promise<void> done, started;
  for (int i = 0; i < 10; ++i) {
    tasks.Post([&, i] {
      if (i == 0) {
        started.set_value();
        gate.wait();
      }
      std::lock_guard<std::mutex> l(mu);
      ran.push_back(i);
      if (i == 9) done.set_value();
    });
    // The first piece runs (and blocks) before the rest are posted.
    if (i == 0) started.get_future().wait();
  }
  release.set_value();
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(ran, (std::vector<int>{0, 7, 8, 9}));
}

TEST(AudioHandOff, CompressedRateAndRecorderRules) {
  auto mm = NewMemoryMap();
  std::promise<std::pair<int, bool>> got;
  AudioView(*mm).SetWaveCallback(0, [&](int, int, const std::vector<Word>&, int rate, bool packed) {
    got.set_value({rate, packed});
  });
  mm->W(0, OAudio0Samples, 1);
  mm->W(0, OAudio0Count, 1);
  // The flag travels in the rate word and is split off on delivery: the callback gets 22050 and
  // true.
  mm->W(0, OAudio0Rate, 22050 | kAudioRateCompressed);
  mm->WriteGlobal(0, OAudio0Doorbell, 128);
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), (std::pair<int, bool>{22050, true}));

  std::promise<int> rec;
  std::atomic<int> recCalls{0};
  mm->SetRecordLogger(
      0, [](const MemoryChange&) {},
      [&](int count, int, bool, const std::vector<Word>&) {
        // A promise can be set only once, so later deliveries are counted but do not set it again.
        if (recCalls++ == 0) rec.set_value(count);
      });
  // The recorder takes channel 0 only. Had this buffer been passed on it would have arrived first,
  // and the count read below would be 5 instead of 2.
  mm->RecordSendAudioPacked(0, 1, 5, {1, 2, 3, 4, 5}, 44100, false);
  mm->RecordSendAudioPackedF(0, 0, 2, {0.5f, 1.0f}, 44100, false);
  auto r = rec.get_future();
  ASSERT_EQ(r.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(r.get(), 2) << "channel 1 was ignored";
}

TEST(AudioHandOff, DirectSends) {
  auto mm = NewMemoryMap();
  AudioView(*mm).DirectSendAudio(0, 0, {1}, 44100);  // nothing installed: nothing happens
  // No lock or wait is needed, because a direct send has called the callback by the time it
  // returns.
  std::vector<std::pair<int, bool>> got;
  AudioView(*mm).SetWaveCallback(0, [&](int, int, const std::vector<Word>&, int rate, bool packed) {
    got.push_back({rate, packed});
  });
  // The bit above the low 16 is taken off the rate, so 0x10000 | 8000 arrives as 8000.
  AudioView(*mm).DirectSendAudioPacked(0, {1}, 0x10000 | 8000);
  AudioView(*mm).DirectSendAudio(0, 1, {1}, 44100);
  EXPECT_THAT(got,
              ElementsAre(std::pair<int, bool>{8000, true}, std::pair<int, bool>{44100, false}));
  std::string text;
  AudioView(*mm).SetRestCallback(0, [&](int, const std::string& t) { text = t; });
  AudioView(*mm).DirectSendBrumelleCmd(0, "play");
  EXPECT_EQ(text, "play");
}

// ---- concurrency (also run under ThreadSanitizer)

TEST(MemoryMapConcurrency, WritersAndReadersShareWordsWithoutRaces) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  mm->AllocateSlot(1);
  InputView(*mm).IntEnableKeyRedirect(1, -1, false);
  std::atomic<bool> stop{false};
  constexpr int kWrites = 20000;
  std::thread writer([&] {
    // One thread stores rising values, so a reader of the same word may see repeats or jumps but
    // never a step back.
    for (int i = 1; i <= kWrites; ++i) {
      mm->WriteInterpreterMemory(0, 0x300, static_cast<Word>(i));
      mm->WriteGlobal(0, 0x40000, static_cast<Word>(i));
      // A full buffer drops keys as the keyboard does: wait for room.
      while (InputView(*mm).KeyBufferSize(1) >= kKeyBufferSize) std::this_thread::yield();
      InputView(*mm).KeyBufferAdd(1, 'A');
    }
    stop = true;
  });
  // Attaches and clears a callback and asks for slot 2 repeatedly, so that the stores and reads
  // run while the hooks and the slot table change.
  std::thread hooks([&] {
    while (!stop) {
      mm->SetCallback(0, [](int, int, Word) {});
      mm->SetCallback(0, nullptr);
      mm->AllocateSlot(2);
    }
  });
  Word last = 0;
  int taken = 0;
  // This loop also empties the key buffer. The writer waits for room in it, so the writer could
  // not finish if this loop ended early.
  while (!stop) {
    const Word v = mm->ReadGlobal(0, 0x300);
    EXPECT_GE(v, last) << "whole words, in order";
    last = v;
    if (InputView(*mm).KeyBufferGet(1) != 0) ++taken;
    (void)mm->ReadGlobal(2, 0x300);
  }
  // Keys can still be queued once `stop` is seen, so the rest are taken after the joins and then
  // the total is compared.
  writer.join();
  hooks.join();
  while (InputView(*mm).KeyBufferGet(1) != 0) ++taken;
  EXPECT_EQ(mm->ReadGlobal(0, 0x300), static_cast<Word>(kWrites));
  EXPECT_EQ(mm->ReadGlobal(0, 0x40000), static_cast<Word>(kWrites));
  EXPECT_EQ(taken, kWrites) << "a key added while another is taken is never lost";
}

// A slot's unit and page marks are made once, whoever asks first: a screen
// asking for the marks, a builder for the unit, the machine for its words.
TEST(MemoryMapConcurrency, ASlotsPartsAreMadeOnceWhoeverAsksFirst) {
  auto mm = NewMemoryMap();
  // No thread has asked for this slot before, so the first request has to create its parts while
  // the others arrive.
  constexpr int kSlot = 5;
  std::array<MemoryManagementUnit*, 3> units{};
  std::array<PageWrites*, 3> marks{};
  std::vector<std::thread> askers;
  for (int i = 0; i < 3; ++i) {
    askers.emplace_back([&, i] {
      // One thread asks for the words first and the other two for the marks, so creation can begin
      // from either side.
      if (i == 2) mm->AllocateSlot(kSlot);
      marks[i] = mm->PageWritesOf(kSlot);
      units[i] = &mm->BlockMapper(kSlot);
    });
  }
  // Each thread writes only its own array elements, and joining makes them visible here, so no
  // lock is needed.
  for (auto& t : askers) t.join();
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(units[i], units[0]);
    EXPECT_EQ(marks[i], marks[0]);
  }
  EXPECT_NE(marks[0], mm->PageWritesOf(0));
  // kSlots is one past the last slot number and gives null rather than another slot's marks.
  EXPECT_EQ(mm->PageWritesOf(kSlots), nullptr);
}

// The window and the control service's type-in add keys to one slot while
// the slot's machine takes them: every key arrives once, each writer's keys
// in the order it added them.
TEST(MemoryMapConcurrency, TwoKeyWritersOneReaderLoseNoKeyAndKeepOrder) {
  auto mm = NewMemoryMap();
  mm->AllocateSlot(1);
  InputView(*mm).IntEnableKeyRedirect(1, -1, false);
  constexpr int kKeys = 20000;
  // A key holds the writer's number in its upper 32 bits and a running count from 1 in the lower
  // ones: writer 2's first key is (2 << 32) | 1. No key is 0, which the reader takes to mean an
  // empty buffer.
  auto writer = [&](Word who) {
    return std::thread([&mm, who] {
      for (Word n = 1; n <= kKeys; ++n)
        while (!InputView(*mm).KeyBufferAdd(1, (who << 32) | n))
          std::this_thread::yield();  // full: retry
    });
  };
  std::thread a = writer(1), b = writer(2);
  // Indexed by the writer's number, so element 0 stays unused.
  std::array<Word, 3> last{};
  int taken = 0;
  bool inOrder = true;
  while (taken < 2 * kKeys) {
    (void)InputView(*mm).KeyBufferHasBreak(1);
    const Word peeked = InputView(*mm).KeyBufferPeek(1);
    const Word key = InputView(*mm).KeyBufferGet(1);
    if (key == 0) {
      std::this_thread::yield();
      continue;
    }
    // A peek of 0 is fine, since a key may be added between the two calls. A nonzero peek must
    // match the key taken next.
    if (peeked != 0 && peeked != key) inOrder = false;  // only the reader takes
    const Word who = key >> 32;
    // Counted before the key is checked, so a damaged key fails the test without leaving the loop
    // waiting for one more.
    ++taken;
    // Also guards the index into `last`, which has room for writers 1 and 2 only.
    if (who != 1 && who != 2) {
      inOrder = false;
      continue;
    }
    // Each writer's count has to rise by exactly 1, which catches a lost, repeated or swapped key.
    // The two writers may interleave freely.
    if ((key & 0xFFFFFFFF) != last[who] + 1) inOrder = false;
    last[who] = key & 0xFFFFFFFF;
  }
  a.join();
  b.join();
  EXPECT_TRUE(inOrder);
  // The final counts show that both writers' last keys arrived, which the order check alone would
  // not.
  EXPECT_EQ(last[1], Word{kKeys});
  EXPECT_EQ(last[2], Word{kKeys});
  EXPECT_EQ(InputView(*mm).KeyBufferSize(1), 0);
}

}  // namespace
}  // namespace ambrel::memory
