#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <span>
#include <thread>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/mockingboard.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/hardware/testrig_test.h"
#include "core/interpreter/interpreter_test.h"
#include "core/interfaces/playable.h"
#include "core/memory/audio_view.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/machine.h"
#include "core/settings/settings.h"
#include "encoding/mempak/mempak.h"
#include "files/files.h"
#include "fmt/format.h"
#include "recording/player.h"
#include "recording/recorder.h"
#include "recording/stream.h"
#include "testsupport/eventually.h"
#include "testsupport/memory.h"
#include "testsupport/scratch.h"
#include "testsupport/slot_handle.h"

namespace ambrel::recording {
namespace {

Bytes Framed(std::uint32_t delta, const std::string& kind, const Bytes& payload) {
  Bytes b;
  EXPECT_FALSE(AppendRecord(b, delta, kind, payload));
  return b;
}

TEST(StreamTest, FramingEscapesAndCountsTheEscapedBody) {
  struct Case {
    Bytes payload;
    Bytes body;  // after "XYZ#"
  };
  const Case cases[] = {
      {{}, {}},
      {{0x0A}, {0xFF, 0x8A}},
      {{0xFF}, {0xFF, 0x7F}},
      {{0x41, 0x00, 0x20}, {0x41, 0xFF, 0x80, 0x20}},
  };
  for (const auto& c : cases) {
    const Bytes b = Framed(0x123456, "MCK", c.payload);
    const std::size_t n = 4 + c.body.size();
    ASSERT_EQ(b.size(), 6 + n + 3);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6),
              (Bytes{0x12, 0x34, 0x56, 0, 0, static_cast<std::uint8_t>(n)}));
    EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 10), (Bytes{'M', 'C', 'K', '#'}));
    EXPECT_EQ(Bytes(b.begin() + 10, b.end() - 3), c.body);
    EXPECT_EQ(Bytes(b.end() - 3, b.end()), (Bytes{0, 0, static_cast<std::uint8_t>(n)}));
    BlockReader r({&b});
    auto rec = r.Next();
    ASSERT_TRUE(rec) << rec.error().message();
    EXPECT_EQ(rec->Delta, 0x123456u);
    EXPECT_EQ(rec->Bundle.ID, "MCK");
    EXPECT_EQ(rec->Bundle.Payload, c.payload);
  }
  Bytes b;
  EXPECT_TRUE(AppendRecord(b, 0, "TOOLONG", {}));
  EXPECT_TRUE(b.empty());

  // Payloads short and long (framed on the stack or in the block), every
  // other byte escaped, appended to one block: each reads back whole.
  std::vector<Bytes> payloads;
  for (std::size_t size : {1, 60, 118, 119, 120, 121, 122, 123, 400}) {
    Bytes p(size);
    for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(i % 2 == 0 ? i : 0xFF);
    ASSERT_FALSE(AppendRecord(b, static_cast<std::uint32_t>(size), "BMU", p));
    payloads.push_back(std::move(p));
  }
  BlockReader r({&b});
  for (const Bytes& p : payloads) {
    auto rec = r.Next();
    ASSERT_TRUE(rec) << rec.error().message();
    EXPECT_EQ(rec->Delta, p.size());
    EXPECT_EQ(rec->Bundle.Payload, p) << p.size() << " bytes";
  }
  EXPECT_TRUE(r.AtLastByte());
}

TEST(StreamTest, ReadsBothWaysAcrossBlocks) {
  Bytes a = Framed(1, "CPU", Bytes(40, 1));
  auto more = Framed(2, "BMU", {0, 0, 2});
  a.insert(a.end(), more.begin(), more.end());
  const Bytes b = Framed(3, "CPU", Bytes(40, 2));
  BlockReader r({&a, &b});
  std::vector<std::uint32_t> seen;
  for (auto rec = r.Next(); rec; rec = r.Next()) seen.push_back(rec->Delta);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(r.Next().error().message(), "EOF");
  EXPECT_TRUE(r.AtLastByte());
  seen.clear();
  for (auto rec = r.Prev(); rec; rec = r.Prev()) seen.push_back(rec->Delta);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{3, 2, 1}));
  EXPECT_EQ(r.Prev().error().message(), "EOF BEGIN");
}

TEST(StreamTest, DamagedRecordsFailBothWays) {
  const Bytes good = Framed(5, "CPU", Bytes(40, 0));
  Bytes trailer = good;
  trailer.back() ^= 1;
  Bytes cut(good.begin(), good.end() - 5);
  Bytes zeroTrailer = good;
  zeroTrailer[zeroTrailer.size() - 1] = 0;
  zeroTrailer[zeroTrailer.size() - 2] = 0;
  zeroTrailer[zeroTrailer.size() - 3] = 0;
  struct Case {
    const Bytes* block;
    bool forwards;
    std::string error;
  };
  const Case cases[] = {
      {&trailer, true, "Trailing size"},
      {&cut, true, "Player: incorrect chunk size"},
      {&trailer, false, "Player: incorrect chunk size"},
      {&zeroTrailer, false, "Player: incorrect chunk size"},
  };
  for (const auto& c : cases) {
    BlockReader r({c.block});
    if (!c.forwards) r.AtEnd();
    auto rec = c.forwards ? r.Next() : r.Prev();
    ASSERT_FALSE(rec);
    EXPECT_NE(rec.error().message().find(c.error), std::string::npos) << rec.error().message();
  }
}

TEST(StreamTest, CPUDeltaBothWays) {
  auto d = CPUDelta::FromBytes(Bytes{0x00, 0x34, 0x12, 0x03, 0x41});
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->PC, 0x1234);
  EXPECT_EQ(*d->A, 0x41);
  EXPECT_FALSE(d->X || d->Y || d->SP || d->P);
  EXPECT_EQ(CPUDelta::FromBytes(Bytes{0x07, 0x00}).error().message(), "bad id 7");
  EXPECT_EQ(CPUDelta::FromBytes(Bytes{0x00, 0x34}).error().message(), "bad id 0");

  Registers last{1, 2, 3, 0x1FF, 0x30, 0x300};
  Registers now{1, 9, 3, 0x1FD, 0x31, 0x1302};
  const Bytes b = GetDelta(last, now).ToBytes();
  EXPECT_EQ(b, (Bytes{0, 0x02, 0x13, 4, 9, 2, 0xFD, 1, 0x31}));
  EXPECT_TRUE(GetDelta(last, last).Empty());
}

TEST(StreamTest, MemoryChangesCarryNewThenOld) {
  auto p = EncodeMemoryChange(8192, std::vector<std::uint64_t>{0x42, 0x41});
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Bytes{0, 0, 2, 0x08, 0x00, 0x20, 0x42, 0x08, 0x00, 0x20, 0x41}));
  // A run: the new words at consecutive addresses, then the old ones again
  // from the first address.
  const std::vector<std::uint64_t> run{1, 2, 0x1FF, 7, 8, 9};
  Bytes want{0, 0, 6};
  for (std::size_t j = 0; j < run.size(); ++j) {
    const Bytes r = mempak::Encode(0x300 + static_cast<std::int64_t>(j % 3), run[j], false);
    want.insert(want.end(), r.begin(), r.end());
  }
  EXPECT_EQ(*EncodeMemoryChange(0x300, run), want);
  auto fwd = DecodeMemoryChange(*p, false);
  auto back = DecodeMemoryChange(*p, true);
  ASSERT_TRUE(fwd && back);
  ASSERT_EQ(fwd->size(), 1u);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*fwd)[0].Offset, 8192);
  EXPECT_EQ((*fwd)[0].Value, 0x42u);
  EXPECT_EQ((*back)[0].Value, 0x41u);
  // A 64-bit word takes a 13-byte record and still decodes whole.
  auto wide = EncodeMemoryChange(0x1234, std::vector<std::uint64_t>{~0ull, 1});
  ASSERT_TRUE(wide);
  EXPECT_EQ((*DecodeMemoryChange(*wide, false))[0].Value, ~0ull);

  EXPECT_FALSE(EncodeMemoryChange(0x41000 + 5, std::vector<std::uint64_t>{1, 0}));
  EXPECT_FALSE(EncodeMemoryChange(762475 + 255, std::vector<std::uint64_t>{1, 0}));
  EXPECT_FALSE(EncodeMemoryChange(8192, std::vector<std::uint64_t>{}));
  EXPECT_TRUE(DecodeMemoryChange(Bytes{0xFF, 0xFF, 0xFF, 0x08, 0x00}, false).error());
}

// A store framed in one go is byte for byte the generic framing of its
// payload: addresses and words of every width, bytes that need escaping.
TEST(StreamTest, StoreRecordsFrameAsTheGenericEncoder) {
  const std::int64_t addresses[] = {0,      0x1F,   0x20,    0xFF,     0x100,    0x2000,     0x1FFF,    0x1F00,
                                    0xFF20, 0xFFFF, 0x10000, 0x40FFF, 0xFFFFFF, 0x1000000, 0x7FFFFFFF, -1};
  const std::uint64_t words[] = {0, 0x1F, 0x20, 0x7F, 0xFE, 0xFF, 0x100, 0x1FF, 0xFFFF, 0x1FF20, ~0ull,
                                 0xFF00000000000000ull};
  for (const std::int64_t a : addresses)
    for (const std::uint64_t v : words)
      for (const std::uint64_t old : words) {
        const auto payload = EncodeMemoryChange(a, std::vector<std::uint64_t>{v, old});
        ASSERT_TRUE(payload) << a;
        const Bytes want = Framed(0x0A1BFF, "BMU", *payload);
        Bytes got(kStoreRecordRoom);
        got.resize(FrameStoreRecord(got.data(), 0x0A1BFF, a, v, old));
        ASSERT_EQ(got, want) << a << " " << v << " " << old;
      }
  std::uint8_t room[kStoreRecordRoom];
  EXPECT_EQ(FrameStoreRecord(room, 1, 0x41000 + 5, 1, 0), 0u) << "an excluded offset is not recorded";
  EXPECT_EQ(FrameStoreRecord(room, 1, 762475, 1, 0), 0u);
}

// The machine's byte stores below $10000, framed from tables: every address
// with bytes that need escaping and bytes that do not, and every pair of
// bytes at addresses of one and two bytes, some of them escaped.
TEST(StreamTest, ByteStoresFrameAsTheGenericEncoderEverywhere) {
  const auto check = [](std::uint32_t a, std::uint64_t v, std::uint64_t old) {
    const Bytes want = Framed(0x000102, "BMU", *EncodeMemoryChange(a, std::vector<std::uint64_t>{v, old}));
    Bytes got(kStoreRecordRoom);
    got.resize(FrameStoreRecord(got.data(), 0x000102, a, v, old));
    return got == want;
  };
  for (std::uint32_t a = 0; a <= 0xFFFF; ++a)
    for (const auto& [v, old] : {std::pair<std::uint64_t, std::uint64_t>{0x41, 0x42}, {0x00, 0xFF}, {0x1F, 0x20}})
      ASSERT_TRUE(check(a, v, old)) << a << " " << v << " " << old;
  for (const std::uint32_t a : {0x00u, 0x7Fu, 0xFFu, 0x1000u, 0x2020u, 0xFF1Fu})
    for (std::uint64_t v = 0; v < 256; ++v)
      for (std::uint64_t old = 0; old < 256; ++old) ASSERT_TRUE(check(a, v, old)) << a << " " << v << " " << old;
}

TEST(StreamTest, AudioCountIsCheckedBeforeAllocating) {
  const Bytes b = EncodeAudio(22050, true, std::vector<std::uint64_t>{1, 0x1'0000'0002ull});
  auto a = DecodeAudio(b);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Rate, 22050);
  EXPECT_TRUE(a->BytePacked);
  EXPECT_EQ(a->Samples, (std::vector<std::uint64_t>{1, 2}));
  Bytes lying = b;
  lying[0] = 0xFF;
  EXPECT_TRUE(DecodeAudio(lying).error());
  EXPECT_TRUE(DecodeAudio(Bytes{0, 0}).error());
}

TEST(PlayerTest, SpeedSteps) {
  struct Case {
    bool noFractions;
    double from, faster, slower;
  };
  const Case cases[] = {
      {false, 0, 0.25, 0}, {false, 4, 4, 2}, {false, 0.25, 0.5, 0}, {false, 3, 0.25, 0},
      {true, 0, 1, 0},     {true, 1, 2, 0},
  };
  for (const auto& c : cases) {
    settings::DisableFractionalRewind = c.noFractions;
    EXPECT_EQ(FasterThan(c.from), c.faster) << c.from;
    EXPECT_EQ(SlowerThan(c.from), c.slower) << c.from;
  }
  settings::DisableFractionalRewind = false;
}

Bytes Sync(std::uint32_t delta, std::uint32_t pc) {
  SyncPoint s;
  s.PC = pc;
  return Framed(delta, "CPU", s.ToBytes());
}

TEST(PlayerTest, NextSyncsSkipRepeatsAndLeaveTheReader) {
  Bytes b;
  for (std::uint32_t pc : {0x300, 0x300, 0x302, 0x304, 0x306}) {
    const Bytes r = Sync(10, pc);
    b.insert(b.end(), r.begin(), r.end());
  }
  BlockReader r({&b});
  EXPECT_EQ(NextSyncs(r, 3, 0x300, true), (std::vector<int>{0x302, 0x304, 0x306}));
  EXPECT_EQ(r.Where(), (BlockReader::Position{0, 0}));
  r.AtEnd();
  EXPECT_EQ(NextSyncs(r, 2, 0x306, false), (std::vector<int>{0x302, 0x304}));
}

// Playback into a slot with plain memory and no processor (slot 0: a fresh
// map gives only it memory).
class PlaybackTest : public ::testing::Test {
 protected:
  memory::MemoryMap mm;
  testsupport::SlotHandle slot{&mm, 0};
  bool reset = (memory::ControlView(mm).SlotReset(0), true);
  memory::MemoryBlockPtr ram = testsupport::MapRAM(mm, 0);

  static Bytes Store(std::uint32_t delta, int address, std::uint64_t now, std::uint64_t old) {
    return Framed(delta, "BMU", *EncodeMemoryChange(address, std::vector<std::uint64_t>{now, old}));
  }
  static void Add(Bytes& b, const Bytes& r) { b.insert(b.end(), r.begin(), r.end()); }
};

TEST_F(PlaybackTest, ForwardsToTheEndResumesLiveBackwardsRestoresMemory) {
  Bytes b;
  Add(b, Sync(0, 0x300));
  for (int v = 1; v <= 5; ++v) Add(b, Store(9, 0x2000, static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v - 1)));
  Add(b, Sync(9, 0x306));
  mm.WriteGlobalSilent(0, 0x2000, 0);

  auto fwd = Player::New(slot, "", {b}, false, 0);
  ASSERT_TRUE(fwd) << fwd.error().message();
  (*fwd)->SetTimeShift(4);
  EXPECT_EQ((*fwd)->Playback(), interfaces::kPlayerExitResume);
  EXPECT_EQ(mm.ReadGlobal(0, 0x2000), 5u);
  EXPECT_FALSE((*fwd)->Running());
  // Live recording goes on from the end: the whole block.
  EXPECT_EQ((*fwd)->TakeResumable().blocks, std::vector<Bytes>{b});

  auto back = Player::New(slot, "", {b}, true, 0);
  ASSERT_TRUE(back);
  (*back)->SetTimeShift(4);
  (*back)->BreakInto();  // hand back at the next sync point read
  (*back)->Playback();
  EXPECT_EQ(mm.ReadGlobal(0, 0x2000), 5u) << "the last sync point comes before any store backwards";

  auto seek = Player::New(slot, "", {b}, true, 1);  // 1 ms: back past the stores
  ASSERT_TRUE(seek);
  (*seek)->SetTimeShift(4);
  (*seek)->Playback();
  EXPECT_EQ(mm.ReadGlobal(0, 0x2000), 0u);
}

TEST_F(PlaybackTest, PlayGoesLiveAtTheNextSyncPointUnlessNearTheEnd) {
  // A tight loop's sync points may all hold one address: ten of them are
  // far from the end, two are near it.
  for (const int syncs : {10, 2}) {
    Bytes b;
    for (int i = 0; i < syncs; ++i) Add(b, Sync(100, 0x300));
    auto p = Player::New(slot, "", {b}, false, 0);
    ASSERT_TRUE(p);
    (*p)->SetTimeShift(0);
    servicebus::ServiceBusRequest play;
    play.Type = servicebus::PlayerPlay;
    (*p)->HandleServiceBusRequest(play);
    if (syncs == 2) {
      EXPECT_EQ((*p)->GetTimeShift(), 4) << "near the end it plays on to the end";
      continue;
    }
    EXPECT_EQ((*p)->GetTimeShift(), 1);
    EXPECT_EQ((*p)->Playback(), interfaces::kPlayerExitResume);
    const auto kept = (*p)->TakeResumable().blocks;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].size(), Sync(100, 0x300).size()) << "live again at the first sync point read";
  }
}

TEST_F(PlaybackTest, BackstepResumesAtTheRecordThatUsesItUp) {
  // Five seconds back over records a second apart: a sync point fifth
  // resumes there; a store fifth resumes at the next sync point.
  for (bool syncFifth : {true, false}) {
    Bytes b;
    Add(b, Sync(0, 0x300));
    Add(b, Store(1'000'000, 0x2000, 1, 0));
    Add(b, syncFifth ? Sync(1'000'000, 0x302) : Store(1'000'000, 0x2000, 2, 1));
    Add(b, Sync(1'000'000, 0x304));
    for (int i = 0; i < 3; ++i) Add(b, Store(1'000'000, 0x2001, 9, 9));
    mm.WriteGlobalSilent(0, 0x2000, syncFifth ? 1 : 2);
    auto p = Player::New(slot, "", {b}, true, 5000);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)->Playback(), interfaces::kPlayerExitResume);
    auto kept = (*p)->TakeResumable().blocks;
    ASSERT_EQ(kept.size(), 1u);
    BlockReader r({&kept[0]});
    int records = 0;
    for (auto rec = r.Next(); rec; rec = r.Next()) ++records;
    // Read backwards, the resume point is the start of the sync point.
    EXPECT_EQ(records, syncFifth ? 2 : 0) << "kept up to the resume point";
    EXPECT_EQ(mm.ReadGlobal(0, 0x2000), syncFifth ? 1u : 0u);
  }
}

TEST_F(PlaybackTest, DamagedStreamEndsPlaybackAsTheEnd) {
  Bytes b = Sync(0, 0x300);
  Add(b, Store(9, 0x2000, 7, 0));
  b.back() ^= 1;  // the last trailer
  mm.WriteGlobalSilent(0, 0x2000, 0);
  auto p = Player::New(slot, "", {b}, false, 0);
  ASSERT_TRUE(p);
  (*p)->SetTimeShift(4);
  EXPECT_EQ((*p)->Playback(), interfaces::kPlayerExitResume);
  EXPECT_EQ(mm.ReadGlobal(0, 0x2000), 0u) << "the damaged record is not applied";
}

TEST_F(PlaybackTest, RequestRegistersAndExcludedOffsetsAreNeverWritten) {
  Bytes b = Sync(0, 0x300);
  for (int offset : {760648, 760650, 760651, 1024209, 1024266, 0x41010}) {
    // Built by hand (the encoder itself leaves the excluded ranges out):
    // count 2, then two records of a 3-byte address and a 1-byte value.
    Bytes body{0, 0, 2};
    for (std::uint8_t value : {1, 0}) {
      body.insert(body.end(), {0x10, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                               static_cast<std::uint8_t>(offset >> 16), value});
    }
    Add(b, Framed(1, "BMU", body));
  }
  Add(b, Sync(1, 0x300));
  auto p = Player::New(slot, "", {b}, false, 0);
  ASSERT_TRUE(p);
  (*p)->SetTimeShift(4);
  (*p)->Playback();
  for (int offset : {760648, 760650, 760651, 1024209, 1024266, 0x41010})
    EXPECT_EQ(mm.ReadGlobal(0, offset), 0u) << offset;
}

// A machine built from the shipped profile: device records reach its
// Mockingboard, scan renderer and sound hook.
class MachinePlaybackTest : public ::testing::Test {
 protected:
  hardware::testing::Rig rig;
  void SetUp() override {
    ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
    rig.PowerOn();
  }
  apple2::IOCardMockingBoard& Card() {
    auto* m = dynamic_cast<apple2::IOCardMockingBoard*>(rig.Chip().cards[4].get());
    if (m == nullptr) throw std::runtime_error("no Mockingboard in slot 4");
    return *m;
  }
  // Backwards playback hands back at the sync point the stream begins with.
  void Play(const Bytes& b, bool backwards) {
    auto p = Player::New(rig.slot, "", {b}, backwards, 0);
    ASSERT_TRUE(p) << p.error().message();
    (*p)->SetTimeShift(4);
    if (backwards) (*p)->BreakInto();
    (*p)->Playback();
  }
};

TEST_F(MachinePlaybackTest, DeviceRecordsApplyByDirection) {
  Card().VIA(0).oraReg = 0x5A;
  Card().VIA(1).orbReg = 0xA5;
  const Bytes viaState = Card().GetYAML();
  ASSERT_EQ(viaState.size(), 30u);
  Card().VIA(0).oraReg = 0;
  Card().VIA(1).orbReg = 0;

  apple2::ScreenScanData screen;
  screen.Main[0][0] = 0x77;
  // Row 5, column 7: main 0x11 -> 0x22, aux 0x33 -> 0x44, mode 1 -> 3 with
  // the alternate characters; then the renderer's clock.
  const Bytes cell{5, 7, 0x11, 0x22, 0x33, 0x44, 0x01, 0x83, 0x10, 0x00};
  std::vector<std::uint64_t> samples{7, 8, 9};

  Bytes b = Sync(0, 0x300);
  auto add = [&](const Bytes& r) { b.insert(b.end(), r.begin(), r.end()); };
  add(Framed(0, "USS", screen.Pack()));
  add(Framed(10, "USD", cell));
  add(Framed(10, "USD", Bytes{200, 7, 1, 2, 3, 4, 5, 6, 0, 0}));  // no such row: skipped
  add(Framed(10, "MCK", viaState));
  add(Framed(10, "MCK", Bytes(29, 0xEE)));  // too short: skipped
  add(Framed(10, "SND", EncodeAudio(22050, true, samples)));
  add(Framed(10, "UVB", Bytes{0x01, 0x00}));

  struct Heard {
    int channel, rate;
    bool packed;
    std::vector<std::uint64_t> words;
  };
  std::vector<Heard> heard;
  memory::AudioView audio(*rig.mm);
  audio.SetWaveCallback(0, [&](int, int channel, const std::vector<std::uint64_t>& w, int rate, bool packed) {
    heard.push_back({channel, rate, packed, w});
  });

  Play(b, false);
  auto& scan = rig.Chip().Renderer().ScanData;
  EXPECT_EQ(scan.Main[0][0], 0x77) << "the captured screen is restored";
  EXPECT_EQ(scan.Main[5][7], 0x22);
  EXPECT_EQ(scan.Aux[5][7], 0x44);
  EXPECT_EQ(scan.ModeState[5][7], 3);
  EXPECT_TRUE(scan.Alt[5][7]);
  EXPECT_EQ(Card().GetYAML(), viaState) << "both 6522s restored";
  EXPECT_EQ(Card().VIA(0).oraReg, 0x5A);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].channel, 0);
  EXPECT_EQ(heard[0].rate, 22050);
  EXPECT_FALSE(heard[0].packed);
  EXPECT_EQ(heard[0].words, samples);

  scan.Main[0][0] = 0;
  Play(b, true);
  EXPECT_EQ(scan.Main[0][0], 0) << "backwards the captured screen is left alone";
  EXPECT_EQ(scan.Main[5][7], 0x11);
  EXPECT_EQ(scan.Aux[5][7], 0x33);
  EXPECT_EQ(scan.ModeState[5][7], 1);
  EXPECT_FALSE(scan.Alt[5][7]);
  EXPECT_EQ(heard.size(), 2u) << "sound plays both ways";
}

// The test program's own HOME, set before the file system is first used.
void OwnHome() {
  static const bool set = [] {
    char tmpl[] = "/tmp/ambrel_recording_XXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) ::setenv("HOME", testsupport::RemovedAtExit(made).c_str(), 1);
    return true;
  }();
  (void)set;
}

std::vector<Record> ReadAll(const Bytes& b) {
  std::vector<Record> out;
  BlockReader r({&b});
  for (auto rec = r.Next(); rec; rec = r.Next()) out.push_back(*rec);
  return out;
}

TEST_F(MachinePlaybackTest, SliceCopiesAStretchAfterTheStateAtItsStart) {
  OwnHome();
  // Stores to $0300 of 1 to 9, a second apart.
  Bytes src;
  for (std::uint64_t v = 1; v <= 9; ++v) {
    const Bytes r = Framed(1'000'000, "BMU", *EncodeMemoryChange(0x300, std::vector<std::uint64_t>{v, v - 1}));
    src.insert(src.end(), r.begin(), r.end());
  }
  ASSERT_FALSE(files::Files().MkdirViaProvider("/local/MyRecordings/src.rec"));
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("/local/MyRecordings/src.rec/", "block000001.s", src));

  auto slice = [&](const std::string& target, std::int64_t from, std::int64_t to) -> Error {
    auto p = Player::New(rig.slot, "/local/MyRecordings/src.rec", {}, false, 0);
    if (!p) return p.error();
    auto r = Recorder::New(rig.slot, target, {}, false);
    if (!r) return r.error();
    return (*p)->Copy(**r, from, to);
  };
  ASSERT_FALSE(slice("/local/MyRecordings/cut.rec", 2500, 6500));
  EXPECT_EQ(rig.mm->ReadGlobal(0, 0x300), 6u) << "the slot played up to the end of the stretch";

  const auto file = std::filesystem::path(files::UserDataFolder()) / "MyRecordings" / "cut.rec" / "block000001.s";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  const Bytes cut{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto records = ReadAll(cut);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].Bundle.ID, "FUL");
  std::vector<std::uint64_t> values;
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Bundle.ID, "BMU");
    auto w = DecodeMemoryChange(records[i].Bundle.Payload, false);
    ASSERT_TRUE(w);
    values.push_back((*w)[0].Value);
  }
  EXPECT_EQ(values, (std::vector<std::uint64_t>{3, 4, 5, 6}));
  EXPECT_EQ(records[1].Delta, 500'000u) << "the first copied record counts from the start of the stretch";
  EXPECT_EQ(records[2].Delta, 1'000'000u);

  EXPECT_TRUE(slice("/local/MyRecordings/late.rec", 20'000, 30'000)) << "the recording ends first";
}

// A machine whose chip hands its cycles to a recorder, as a slot's
// interpreter does. The tests of the recorder's clock, start and folder
// count the chip's calls into the interpreter's recording role and hand
// them to a recorder they hold (the program's interpreter hands them to
// the slot's own recorder, which they cannot reach), so they build their
// machine on this stand-in; the others compose their slot as the program
// does.
class CountingSlot : public testsupport::ProgramSlot {
 public:
  using testsupport::ProgramSlot::ProgramSlot;
  void IncrementRecording(std::int64_t cycles) override {
    ++calls;
    cycles_ += cycles;
    if (recorder != nullptr) recorder->Increment(cycles);
  }
  void PostJumpEvent(std::int64_t from, std::int64_t to, std::string_view kind) override {
    if (recorder != nullptr) recorder->RecordJump(from, to, kind == "JMP");
  }
  bool IsWaitingForWorld() override { return worldStopped.load(); }
  Recorder* recorder = nullptr;
  std::int64_t calls = 0, cycles_ = 0;
  std::atomic<bool> worldStopped{false};
};

// The slot's machine with its processor at $0300, where `loop` is. No
// processor when it cannot be built.
hardware::Machine LoopMachine(memory::MemoryMap& mm, CountingSlot& slot, std::span<const std::uint8_t> loop) {
  auto m = hardware::BuildMachine(slot, "apple2e-en.yaml");
  if (!m) {
    ADD_FAILURE() << m.error().message();
    return {};
  }
  m->CPU->MachineMode = true;
  m->CPU->Init();
  for (std::size_t i = 0; i < loop.size(); ++i)
    mm.WriteInterpreterMemory(0, 0x300 + static_cast<int>(i), loop[i]);
  m->CPU->PC = 0x300;
  return std::move(*m);
}

// A loop of stores: INC $2000 / JMP $0300.
hardware::Machine StoreLoopMachine(memory::MemoryMap& mm, CountingSlot& slot) {
  const std::uint8_t loop[] = {0xEE, 0x00, 0x20, 0x4C, 0x00, 0x03};
  return LoopMachine(mm, slot, loop);
}

// A loop that moves every register on, in 12 cycles: INX / INY / ADC #$03
// / PHA / JMP $0300 (2 + 2 + 2 + 3 + 3).
constexpr std::uint8_t kRegisterLoop[] = {0xE8, 0xC8, 0x69, 0x03, 0x48, 0x4C, 0x00, 0x03};

// A recording of the store loop's machine, started, fed the chip's cycles.
class RecorderClock : public ::testing::Test {
 protected:
  void SetUp() override {
    m = StoreLoopMachine(mm, slot);
    ASSERT_NE(m.CPU, nullptr);
    auto made = Recorder::New(slot, "", {}, false);
    ASSERT_TRUE(made) << made.error().message();
    r = std::move(*made);
    ASSERT_FALSE(r->Start());
    slot.recorder = r.get();
  }
  memory::MemoryMap mm;
  CountingSlot slot{&mm, 0};
  hardware::Machine m;
  std::unique_ptr<Recorder> r;
};

TEST_F(RecorderClock, SyncPointsFallOnTimeWhileTheChipCountsQuietCycles) {
  const std::int64_t start = m.CPU->GlobalCycles, run = kFirstSyncCycles + 3 * (kSyncBase / 10) + 500;
  while (m.CPU->GlobalCycles - start < run) m.CPU->FetchExecute();
  const std::int64_t ran = m.CPU->GlobalCycles - start;
  // The recorder's clock, which the chip moves on by itself between the
  // calls it needs (the watch before each sync point).
  ASSERT_NE(mm.RecordRing(0), nullptr);
  const std::int64_t counted = mm.RecordRing(0)->cycles.load();
  slot.recorder = nullptr;
  r->Stop(true, true);

  // All but the quiet stretch the stop came in.
  EXPECT_LE(counted, ran);
  EXPECT_GT(counted, ran - 1000) << "every cycle is counted";
  // The full state's stretch and three sync intervals: the chip calls at
  // the watch's start before each sync point and a few times within it.
  EXPECT_LT(slot.calls, 4 * 10) << "the chip counts most cycles without a call";
  EXPECT_LT(slot.cycles_, counted / 4);
  std::vector<std::int64_t> syncs;
  std::int64_t at = 0;
  const auto blocks = r->Blocks(true);
  std::vector<const Bytes*> view;
  for (const auto& b : blocks) view.push_back(&b);
  BlockReader reader(view);
  std::vector<Record> records;
  for (auto rec = reader.Next(); rec; rec = reader.Next()) {
    at += rec->Delta;
    if (rec->Bundle.ID == "CPU") syncs.push_back(at);
    records.push_back(*rec);
  }
  // Every sync point after the full state is framed by the cards' states
  // (the Disk II's outside, the Mockingboard's inside), which take no time;
  // the last holds the cards as the stop left them.
  auto* disk = dynamic_cast<apple2::IOCardDiskII*>(m.Chip->cards[6].get());
  auto* mock = dynamic_cast<apple2::IOCardMockingBoard*>(m.Chip->cards[4].get());
  ASSERT_TRUE(disk != nullptr && mock != nullptr);
  const auto diskNow = disk->ToBytes();
  const Bytes diskState(diskNow.begin(), diskNow.end()), mockState = mock->GetYAML();
  int groups = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].Bundle.ID != "CPU" || i < 2) continue;
    ASSERT_LT(i + 2, records.size()) << "a sync point cut short";
    const std::pair<const char*, std::size_t> around[] = {{"DII", 15}, {"MCK", 30}, {"MCK", 30}, {"DII", 15}};
    const std::size_t place[] = {i - 2, i - 1, i + 1, i + 2};
    for (int k = 0; k < 4; ++k) {
      const Record& d = records[place[k]];
      EXPECT_EQ(d.Bundle.ID, around[k].first) << "sync " << groups << " place " << k;
      EXPECT_EQ(d.Bundle.Payload.size(), around[k].second) << "sync " << groups << " place " << k;
      if (k > 0) {
        EXPECT_EQ(d.Delta, 0u) << "sync " << groups << " place " << k;
      }
    }
    EXPECT_EQ(records[i].Delta, 0u);
    ++groups;
    if (i + 2 == records.size() - 1) {
      EXPECT_EQ(records[i - 2].Bundle.Payload, diskState);
      EXPECT_EQ(records[i - 1].Bundle.Payload, mockState);
      EXPECT_EQ(records[i + 1].Bundle.Payload, mockState);
      EXPECT_EQ(records[i + 2].Bundle.Payload, diskState);
    }
  }
  EXPECT_GE(groups, 4);
  EXPECT_EQ(records.back().Bundle.ID, "DII") << "the stop's group ends the recording";
  // The start, then the first sync point and one every tenth of a second;
  // the stop adds the last.
  ASSERT_GE(syncs.size(), 5u);
  EXPECT_EQ(syncs[0], 0);
  for (int k = 1; k <= 3; ++k)
    EXPECT_NEAR(static_cast<double>(syncs[static_cast<std::size_t>(k)]),
                static_cast<double>(kFirstSyncCycles + (k - 1) * (kSyncBase / 10)), 7)
        << k;
}

// RUN replaces the slot's core while a recording goes on (the registry
// frees the old one): the recording holds the core it follows until then,
// and the sync points after the change hold the new core's registers.
TEST_F(RecorderClock, ACoreReplacedDuringARecordingIsFollowed) {
  for (const std::int64_t start = m.CPU->GlobalCycles; m.CPU->GlobalCycles - start < kFirstSyncCycles + 500;)
    m.CPU->FetchExecute();
  apple2helpers::TrashCPU(slot);
  mos6502::Core6502* next = apple2helpers::GetCPU(slot);
  ASSERT_NE(next, nullptr);
  mm.BlockMapper(0).ResetFunc(true);  // the chip wires a fresh core, as at a reset
  next->MachineMode = true;
  next->Init();
  next->PC = 0x300;
  for (const std::int64_t start = next->GlobalCycles; next->GlobalCycles - start < 3 * (kSyncBase / 10) + 500;)
    next->FetchExecute();
  slot.recorder = nullptr;
  r->Stop(true, true);
  std::vector<SyncPoint> syncs;
  for (const Bytes& b : r->Blocks(true))
    for (const Record& rec : ReadAll(b))
      if (rec.Bundle.ID == "CPU") syncs.push_back(SyncPoint::FromBytes(rec.Bundle.Payload));
  // The start, the first sync point (the old core), three on the new one
  // and the stop's.
  ASSERT_GE(syncs.size(), 5u);
  for (std::size_t i = syncs.size() - 3; i < syncs.size(); ++i) {
    EXPECT_GE(syncs[i].PC, 0x300u) << "sync " << i;
    EXPECT_LE(syncs[i].PC, 0x305u) << "sync " << i;
  }
  EXPECT_EQ(syncs.back().PC, static_cast<std::uint32_t>(next->PC));
}

// A recording's first sync point holds the registers as they stand when it
// starts, and its last those the stop finds: part-way through a run, after
// an earlier recording on the core stopped and the core ran on, and after
// the registers were set between instructions (as the debugger does).
TEST(RecorderStart, SyncPointsHoldTheRegistersOfTheStartAndTheStop) {
  memory::MemoryMap mm;
  CountingSlot slot(&mm, 0);
  hardware::Machine m = LoopMachine(mm, slot, kRegisterLoop);
  ASSERT_NE(m.CPU, nullptr);
  mos6502::Core6502& cpu = *m.CPU;
  auto now = [&cpu] {
    auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    return std::array<std::uint32_t, 6>{u(cpu.PC), u(cpu.P), u(cpu.SP), u(cpu.A), u(cpu.X), u(cpu.Y)};
  };
  auto held = [](const SyncPoint& s) { return std::array<std::uint32_t, 6>{s.PC, s.P, s.SP, s.A, s.X, s.Y}; };
  struct Case {
    const char* name;
    int before, during;
    bool set;
  } const cases[] = {
      {"part-way through a run", 1234, 3001, false},
      {"after an earlier recording, the core run on", 777, 50, false},
      {"registers set between instructions", 0, 999, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (int i = 0; i < k.before; ++i) cpu.FetchExecute();
    if (k.set) {
      cpu.A = 0x5A;
      cpu.X = 0x11;
      cpu.Y = 0xEE;
      cpu.P = 0xE5;
      cpu.SP = 0x1C3;
      cpu.PC = 0x303;
    }
    const auto atStart = now();
    auto r = Recorder::New(slot, "", {}, false);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE((*r)->Start());
    slot.recorder = r->get();
    for (int i = 0; i < k.during; ++i) cpu.FetchExecute();
    slot.recorder = nullptr;
    (*r)->Stop(true, true);
    const auto atStop = now();
    std::vector<SyncPoint> syncs;
    for (const Bytes& b : (*r)->Blocks(true))
      for (const Record& rec : ReadAll(b))
        if (rec.Bundle.ID == "CPU") syncs.push_back(SyncPoint::FromBytes(rec.Bundle.Payload));
    ASSERT_GE(syncs.size(), 2u);
    EXPECT_EQ(held(syncs.front()), atStart);
    EXPECT_EQ(held(syncs.back()), atStop);
    EXPECT_NE(atStart, atStop);
  }
}

// The core copies its registers only shortly before each sync point (the
// chip hands over no cycles between): every sync point still holds the
// registers of its own cycle. In a loop of 12 cycles that moves X and Y on
// by one, X and Y at a sync point tell its cycle to within an iteration.
TEST(RecorderStart, EverySyncPointHoldsTheRegistersOfItsCycle) {
  memory::MemoryMap mm;
  CountingSlot slot(&mm, 0);
  hardware::Machine m = LoopMachine(mm, slot, kRegisterLoop);
  ASSERT_NE(m.CPU, nullptr);
  mos6502::Core6502& cpu = *m.CPU;
  cpu.X = cpu.Y = 0;
  auto r = Recorder::New(slot, "", {}, false);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_FALSE((*r)->Start());
  slot.recorder = r->get();
  const std::int64_t start = cpu.GlobalCycles;
  while (cpu.GlobalCycles - start < kFirstSyncCycles + 4 * (kSyncBase / 10)) cpu.FetchExecute();
  slot.recorder = nullptr;
  (*r)->Stop(true, true);
  std::int64_t at = 0;
  int checked = 0;
  for (const Bytes& b : (*r)->Blocks(true))
    for (const Record& rec : ReadAll(b)) {
      at += rec.Delta;
      if (rec.Bundle.ID != "CPU" || at == 0) continue;
      const SyncPoint s = SyncPoint::FromBytes(rec.Bundle.Payload);
      const auto loops = static_cast<std::uint32_t>(at / 12);
      const auto off = [&](std::uint32_t v) { return static_cast<int>(static_cast<std::int8_t>(v - loops)); };
      EXPECT_LE(std::abs(off(s.X)), 2) << "sync point at " << at << " holds X " << s.X;
      EXPECT_LE(std::abs(off(s.Y)), 2) << "sync point at " << at << " holds Y " << s.Y;
      ++checked;
    }
  EXPECT_GE(checked, 4);
}

// A slot whose core runs machine code on a thread of its own, as the
// slot's task runs it: a slice of instructions at a time.
class RunningSlot : public CountingSlot {
 public:
  using CountingSlot::CountingSlot;
  types::EntityState GetState() override { return {types::EntityState::kExec6502}; }
};

// The core's cycle count, read while it is held; its thread runs on after.
std::int64_t CyclesHeld(mos6502::Core6502& cpu) {
  cpu.RequestSuspend();
  const std::int64_t g = cpu.GlobalCycles;
  cpu.RequestResume();
  return g;
}

// A recording started off the machine's thread takes the full state and
// its first sync point with the core between two instructions (the core
// is asked to stop there and answers), then lets it run on; a core held
// by another stays held. The core's counters are read while it is held.
TEST(RecorderStart, TakesTheStateWithTheCoreBetweenInstructions) {
  for (const bool heldBefore : {false, true}) {
    SCOPED_TRACE(heldBefore ? "held before" : "running");
    memory::MemoryMap mm;
    RunningSlot slot(&mm, 0);
    hardware::Machine m = StoreLoopMachine(mm, slot);
    ASSERT_NE(m.CPU, nullptr);
    mos6502::Core6502& cpu = *m.CPU;
    std::atomic<bool> quit{false};
    std::thread machine([&] {
      while (!quit.load()) cpu.ExecuteSliced();
    });
    const std::int64_t before = CyclesHeld(cpu);
    ASSERT_TRUE(testsupport::Eventually([&] { return CyclesHeld(cpu) > before; })) << "the core runs";
    if (heldBefore) cpu.RequestSuspend();

    auto r = Recorder::New(slot, "", {}, false);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE((*r)->Start());
    EXPECT_EQ(cpu.Suspended.load(), heldBefore) << "a core the recorder held is let go";
    if (heldBefore) cpu.RequestResume();
    const std::int64_t started = CyclesHeld(cpu);
    EXPECT_TRUE(testsupport::Eventually([&] { return CyclesHeld(cpu) > started; })) << "the core runs on";
    (*r)->Stop(false, true);
    quit = true;
    machine.join();

    std::vector<SyncPoint> syncs;
    for (const Bytes& b : (*r)->Blocks(true))
      for (const Record& rec : ReadAll(b))
        if (rec.Bundle.ID == "CPU") syncs.push_back(SyncPoint::FromBytes(rec.Bundle.Payload));
    ASSERT_FALSE(syncs.empty());
    EXPECT_TRUE(syncs.front().PC == 0x300 || syncs.front().PC == 0x303) << std::hex << syncs.front().PC;
  }
}

// A stop off the machine's thread while the world is stopped (a user
// pause) finds the core parked between instructions by the world: it waits
// for no answer the core can give only once the world resumes. Then a
// playback that follows finds the core held; without one it runs on.
TEST(RecorderStart, AStopWhileTheWorldIsStoppedWaitsForNoAnswer) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "no playback follows" : "a playback follows");
    memory::MemoryMap mm;
    RunningSlot slot(&mm, 0);
    hardware::Machine m = StoreLoopMachine(mm, slot);
    ASSERT_NE(m.CPU, nullptr);
    mos6502::Core6502& cpu = *m.CPU;
    // The slot's loop: a slice at a time, parked while the world is stopped.
    std::atomic<bool> quit{false}, parked{false};
    std::thread machine([&] {
      while (!quit.load()) {
        parked = slot.worldStopped.load();
        if (parked.load()) {
          std::this_thread::yield();
          continue;
        }
        cpu.ExecuteSliced();
      }
    });
    auto r = Recorder::New(slot, "", {}, false);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE((*r)->Start());
    const std::int64_t started = CyclesHeld(cpu);
    ASSERT_TRUE(testsupport::Eventually([&] { return CyclesHeld(cpu) > started; })) << "the core runs";
    slot.worldStopped = true;
    ASSERT_TRUE(testsupport::Eventually([&] { return parked.load(); }));
    const std::int64_t stopped = cpu.GlobalCycles;

    const auto before = std::chrono::steady_clock::now();
    (*r)->Stop(false, release);
    // An awaited answer would hold the stop for its full second.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_FALSE((*r)->Running());
    EXPECT_EQ(cpu.Suspended.load(), !release);

    slot.worldStopped = false;
    if (release) {
      EXPECT_TRUE(testsupport::Eventually([&] { return CyclesHeld(cpu) > stopped; })) << "the core runs on";
    } else {
      EXPECT_TRUE(testsupport::Eventually([&] { return cpu.SuspendAcknowledged.load(); }))
          << "the core answers once the world resumes";
      EXPECT_EQ(cpu.GlobalCycles, stopped) << "and stays held for the playback";
      cpu.RequestResume();
    }
    quit = true;
    machine.join();
  }
}

// A block file that cannot be written ends a recording to a folder: the
// recorder stops running and keeps no more; the machine's stores after it
// neither wait for the writer that is gone nor fail, and the stop after
// them finishes.
TEST(RecorderFolder, ABlockThatCannotBeWrittenEndsTheRecording) {
  OwnHome();
  memory::MemoryMap mm;
  CountingSlot slot(&mm, 0);
  hardware::Machine m = StoreLoopMachine(mm, slot);
  ASSERT_NE(m.CPU, nullptr);
  mos6502::Core6502& cpu = *m.CPU;
  (void)files::Files().MkdirViaProvider("/local/MyRecordings");
  auto folder = NewRecordingFolder("/local/MyRecordings");
  ASSERT_TRUE(folder) << folder.error().message();
  auto r = Recorder::New(slot, *folder, {}, false);
  ASSERT_TRUE(r) << r.error().message();
  // A folder where the first block file should go.
  const auto block = std::filesystem::path(files::UserDataFolder()) / "MyRecordings" /
                     std::filesystem::path(*folder).filename() /
                     fmt::Sprintf("block%.6d.s", (*r)->BlocksInFolder() + 1);
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::create_directories(block, ec)) << ec.message();
  ASSERT_FALSE((*r)->Start());
  slot.recorder = r->get();
  // Past the first sync point that closes a full block, and on: the ring of
  // stores fills again and again after the writer has gone.
  ASSERT_TRUE(testsupport::Eventually([&] {
    for (int i = 0; i < 200000; ++i) cpu.FetchExecute();
    return !(*r)->Running();
  })) << "the failed write ends the recording";
  for (std::size_t i = 0; i < 4 * kStoreQueueCapacity; ++i) cpu.FetchExecute();
  slot.recorder = nullptr;
  (*r)->Stop(true, true);
  EXPECT_FALSE((*r)->Running());
  EXPECT_TRUE(std::filesystem::is_directory(block)) << "nothing was written in its place";
}

// A recording goes into the folder it is given, wherever that is in the
// user's files, and the player finds it there.
TEST(RecorderFolder, RecordsWhereItIsTold) {
  OwnHome();
  memory::MemoryMap mm;
  CountingSlot slot(&mm, 0);
  hardware::Machine m = StoreLoopMachine(mm, slot);
  ASSERT_NE(m.CPU, nullptr);
  mos6502::Core6502& cpu = *m.CPU;
  auto r = Recorder::New(slot, "/local/rec2", {}, false);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_FALSE((*r)->Start());
  slot.recorder = r->get();
  for (int i = 0; i < 400000; ++i) cpu.FetchExecute();
  slot.recorder = nullptr;
  (*r)->Stop(true, true);
  auto blocks = LoadRecording("/local/rec2");
  ASSERT_TRUE(blocks) << blocks.error().message();
  EXPECT_FALSE(blocks->empty());
  // The loop's JMP back to $0300 is kept once a pass, for the jump analysis.
  std::vector<const Bytes*> view;
  for (const auto& b : *blocks) view.push_back(&b);
  BlockReader reader(std::move(view));
  std::int64_t jumps = 0;
  for (auto rec = reader.Next(); rec; rec = reader.Next()) {
    if (rec->Bundle.ID != "JMP") continue;
    const auto& p = rec->Bundle.Payload;
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ((p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]), 0x0303);
    EXPECT_EQ((p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]), 0x0300);
    EXPECT_EQ(p[8], 1);
    ++jumps;
  }
  EXPECT_GT(jumps, 1000);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(files::UserDataFolder()) / "MyRecordings" / "rec2"));
}

// A full ring writes each new block over its oldest: the ring keeps the
// last kMaxMemoryBlocks, oldest first, and the open block comes after them.
TEST(RecorderRing, AFullRingKeepsTheNewestBlocksInOrder) {
  memory::MemoryMap mm;
  CountingSlot slot(&mm, 0);
  auto r = Recorder::New(slot, "", {}, false);
  ASSERT_TRUE(r) << r.error().message();
  // Each block: short numbered records past the block limit, closed by the
  // next sync point.
  constexpr int kBlocks = static_cast<int>(kMaxMemoryBlocks) + 5;
  constexpr std::size_t kRecord = 200, kPerBlock = kBlockLimit / kRecord + 1;
  Bytes payload(kRecord, 'A');
  const SyncPoint sync{};
  for (int i = 0; i < kBlocks; ++i) {
    const std::string n = fmt::Sprintf("%06d", i);
    std::copy(n.begin(), n.end(), payload.begin());
    for (std::size_t j = 0; j < kPerBlock; ++j) ASSERT_FALSE((*r)->Append(0, "BIG", payload));
    ASSERT_FALSE((*r)->Append(0, "CPU", sync.Packed()));
  }
  const std::vector<Bytes> blocks = (*r)->TakeBlocks();
  ASSERT_EQ(blocks.size(), kMaxMemoryBlocks + 1);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const std::vector<Record> records = ReadAll(blocks[k]);
    ASSERT_FALSE(records.empty()) << k;
    EXPECT_EQ(records.front().Bundle.ID, "CPU") << k;
    if (k + 1 == blocks.size()) {
      EXPECT_EQ(records.size(), 1u) << "the open block holds the last sync point";
      continue;
    }
    ASSERT_EQ(records.size(), kPerBlock + 1) << k;
    const std::string want = fmt::Sprintf("%06d", static_cast<int>(k) + 5);
    for (std::size_t j = 1; j < records.size(); ++j) {
      const Bytes& p = records[j].Bundle.Payload;
      ASSERT_EQ(std::string(p.begin(), p.begin() + 6), want) << k << " " << j;
    }
  }
}

// The next recording takes the memory blocks a recording gave back: each
// of its blocks, the open one too, holds its own records byte for byte and
// nothing after them, whether the memory held more or less than that.
TEST(RecorderRing, BlocksInMemoryGivenBackHoldOnlyTheirRecords) {
  memory::MemoryMap mm;
  CountingSlot slot(&mm, 0);
  const auto packed = SyncPoint{}.Packed();
  const Bytes sync(packed.begin(), packed.end());
  // Records of `size` bytes past the block limit, then a sync point, which
  // begins the next block (the last one stays open): the blocks' bytes.
  auto fill = [&](Recorder& r, const std::vector<std::size_t>& sizes) {
    std::vector<Bytes> want;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      Bytes block = k == 0 ? Bytes() : Framed(0, "CPU", sync);
      for (std::size_t j = 0; block.size() <= kBlockLimit; ++j) {
        const Bytes payload(sizes[k], static_cast<std::uint8_t>('a' + (k + j) % 26));
        EXPECT_FALSE(r.Append(0, "BIG", payload));
        const Bytes f = Framed(0, "BIG", payload);
        block.insert(block.end(), f.begin(), f.end());
      }
      want.push_back(std::move(block));
      EXPECT_FALSE(r.Append(0, "CPU", sync));
    }
    want.push_back(Framed(0, "CPU", sync));
    return want;
  };
  // Long blocks given back first; then blocks shorter, as long and longer
  // than the memory they take from the pool.
  {
    auto r = Recorder::New(slot, "", {}, false);
    ASSERT_TRUE(r) << r.error().message();
    fill(**r, {9000, 9000, 9000, 9000});
  }
  auto r = Recorder::New(slot, "", {}, false);
  ASSERT_TRUE(r) << r.error().message();
  const std::vector<Bytes> want = fill(**r, {10, 300, 9000, 20000, 7});
  EXPECT_EQ((*r)->Blocks(true), want);
  EXPECT_EQ((*r)->Blocks(false), std::vector<Bytes>(want.begin(), want.end() - 1));
  EXPECT_EQ((*r)->TakeBlocks(), want);
}

// A slot rendering cycle by cycle records the scan cells sent on its bus,
// each as it came; a cell of the wrong size is not one.
TEST(RecorderScan, CellsAreRecordedAsSent) {
  interpreter::testing::Slot slot(0);
  auto m = core::ComposeSlot(*slot.vm, "apple2e-en.yaml");
  ASSERT_TRUE(m) << m.error().message();
  settings::UnifiedRender[0] = true;
  auto r = Recorder::New(slot.E(), "", {}, false);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_FALSE((*r)->Start());
  std::vector<Bytes> sent;
  for (std::uint8_t i = 0; i < 3; ++i) {
    sent.push_back(Bytes{i, 7, 0x11, 0x22, 0x33, 0x44, 0x01, 0x83, 0x10, i});
    servicebus::SendServiceBusMessage(0, servicebus::ScanData, sent.back());
  }
  servicebus::SendServiceBusMessage(0, servicebus::ScanData, Bytes(9, 1));
  (*r)->Stop(true, true);
  settings::UnifiedRender[0] = false;
  std::vector<Bytes> recorded;
  for (const auto& b : (*r)->Blocks(true))
    for (const Record& rec : ReadAll(b))
      if (rec.Bundle.ID == "USD") recorded.push_back(rec.Bundle.Payload);
  EXPECT_EQ(recorded, sent);
}

// A started memory recorder on a slot composed as the program does.
class RecorderQueue : public ::testing::Test {
 protected:
  interpreter::testing::Slot slot{0};
  memory::MemoryMap& mm = slot.mm;
  hardware::Machine machine;
  std::unique_ptr<Recorder> r;
  void SetUp() override {
    auto m = core::ComposeSlot(*slot.vm, "apple2e-en.yaml");
    ASSERT_TRUE(m) << m.error().message();
    machine = std::move(*m);
    auto made = Recorder::New(slot.E(), "", {}, false);
    ASSERT_TRUE(made) << made.error().message();
    r = std::move(*made);
    ASSERT_FALSE(r->Start());
  }
  // The one-word stores of the blocks, each with its position (the sum of
  // the deltas so far).
  struct Timed {
    std::int64_t at;
    MemoryWrite write;
  };
  static std::vector<Timed> Stores(const std::vector<Bytes>& blocks) {
    std::vector<const Bytes*> view;
    for (const auto& b : blocks) view.push_back(&b);
    BlockReader reader(view);
    std::vector<Timed> out;
    std::int64_t at = 0;
    for (auto rec = reader.Next(); rec; rec = reader.Next()) {
      at += rec->Delta;
      if (rec->Bundle.ID != "BMU") continue;
      auto w = DecodeMemoryChange(rec->Bundle.Payload, false);
      EXPECT_TRUE(w && w->size() == 1u) << "a one-word store at " << at;
      if (w && !w->empty()) out.push_back({at, (*w)[0]});
    }
    return out;
  }
};

// The queue takes more events than its ring holds while the writer drains
// it: every store arrives once, in order, with its cycles.
TEST_F(RecorderQueue, EveryStoreArrivesOnceInOrderPastTheRingsEnd) {
  constexpr int kStores = 3 * static_cast<int>(kStoreQueueCapacity) + 17;
  for (int i = 0; i < kStores; ++i) {
    r->Increment(3);
    mm.LogMCBWrite(0, 0x2000 + (i & 0xFF), static_cast<memory::Word>(i & 0xFF),
                   static_cast<memory::Word>((i + 1) & 0xFF));
  }
  r->Stop(true, true);

  int seen = 0;
  std::int64_t last = -1;
  bool inOrder = true;
  for (const auto& [at, w] : Stores(r->Blocks(true))) {
    inOrder = inOrder && w.Offset == 0x2000 + (seen & 0xFF) && w.Value == static_cast<std::uint64_t>(seen & 0xFF) &&
              at > last;
    last = at;
    ++seen;
  }
  EXPECT_EQ(seen, kStores);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(last, 3 * static_cast<std::int64_t>(kStores));
}

// The store records of a long run, byte for byte: each framed as the
// generic encoder frames its change, in order, with its time, and nothing
// between them. The run mixes byte stores (escaped bytes among them),
// stores above $FFFF, wide ones and stores the recording never carries,
// and holds far more than the open block's room, so that the framing grows
// the block, reallocates it and takes the stores in many rows.
TEST_F(RecorderQueue, StoreRecordsAreTheGenericEncodersBytes) {
  constexpr int kStores = 60000;
  Bytes want;
  std::int64_t now = 0, recordedAt = 0;
  for (int i = 0; i < kStores; ++i) {
    if (i % 8 == 0) {
      r->Increment(1);
      ++now;
    }
    int offset = 0x2000 + ((i * 7) & 0x3FFF);
    auto value = static_cast<memory::Word>(i & 0xFF), old = static_cast<memory::Word>((i * 3 + 1) & 0xFF);
    if (i % 53 == 0) offset = 0x1F000 + (i & 0xFF);
    if (i % 97 == 0) value = 0x1234 + static_cast<memory::Word>(i);
    if (i % 211 == 0) offset = static_cast<int>(kFirstExcludedOffset) + (i & 0xFFF);
    mm.LogMCBWrite(0, offset, value, old);
    if (auto payload = EncodeMemoryChange(offset, std::vector<std::uint64_t>{value, old})) {
      ASSERT_FALSE(AppendRecord(want, static_cast<std::uint32_t>(now - recordedAt), "BMU", *payload));
      recordedAt = now;
    }
  }
  r->Stop(true, true);

  // The raw store records of the blocks, walked by their frames.
  Bytes got;
  for (const Bytes& b : r->Blocks(true)) {
    for (std::size_t at = 0; at + kHeaderSize <= b.size();) {
      const std::size_t n = std::size_t{b[at + 3]} << 16 | std::size_t{b[at + 4]} << 8 | b[at + 5];
      const std::size_t size = kHeaderSize + n + kTrailerSize;
      ASSERT_LE(at + size, b.size()) << "a record cut short at " << at;
      if (n >= 3 && b[at + 6] == 'B' && b[at + 7] == 'M' && b[at + 8] == 'U')
        got.insert(got.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(at + size));
      at += size;
    }
  }
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (diff.first != got.end()) ADD_FAILURE() << "first difference at byte " << (diff.first - got.begin());
}

// One write delivered twice in the same cycle is recorded once; the same
// write a cycle later, or after another change in between, is recorded
// again. Stores and longer changes of the machine's thread, mixed.
TEST_F(RecorderQueue, AWriteRepeatedInItsCycleIsRecordedOnce) {
  struct Step {
    int cycles;  // counted before the write
    bool longer;  // a two-word change instead of a store
    int offset;
    memory::Word value;
    bool recorded;
  };
  const Step steps[] = {
      {3, false, 0x2000, 1, true}, {0, false, 0x2000, 1, false},  // repeated
      {0, false, 0x2000, 2, true},                                 // another value
      {0, false, 0x2001, 2, true},                                 // another address
      {1, false, 0x2001, 2, true},                                 // the next cycle
      {0, true, 0x2100, 5, true},  {0, true, 0x2100, 5, false},   // a longer one repeated
      {0, false, 0x2001, 2, true},                                 // after another change
      {0, true, 0x2100, 5, true},                                  // a store in between
      {2, true, 0x2100, 5, true},  {0, false, 0x2001, 2, true},
  };
  for (const Step& s : steps) {
    if (s.cycles > 0) r->Increment(s.cycles);
    if (s.longer)
      mm.LogMCBWriteBlock(0, s.offset, {s.value, s.value + 1}, {0, 0});
    else
      mm.LogMCBWrite(0, s.offset, s.value, 0);
  }
  r->Stop(true, true);

  std::vector<std::pair<std::int64_t, std::uint64_t>> want, got;
  for (const Step& s : steps)
    if (s.recorded) want.emplace_back(s.offset, s.value);
  std::vector<Bytes> blocks = r->Blocks(true);
  std::vector<const Bytes*> view;
  for (const auto& b : blocks) view.push_back(&b);
  BlockReader reader(view);
  for (auto rec = reader.Next(); rec; rec = reader.Next()) {
    if (rec->Bundle.ID != "BMU") continue;
    auto w = DecodeMemoryChange(rec->Bundle.Payload, false);
    ASSERT_TRUE(w && !w->empty());
    got.emplace_back((*w)[0].Offset, (*w)[0].Value);
  }
  EXPECT_EQ(got, want);
}

// A store of a word wider than a byte goes its own way (as a change of two
// words) and still keeps its place, its time and the repeat rule among the
// byte stores; a byte store repeated across the ring's wrap is recorded
// once.
TEST_F(RecorderQueue, WideStoresAndTheRingsWrapKeepOrderTimeAndRepeats) {
  struct Step {
    int cycles;  // counted before the store
    int offset;
    memory::Word value, old;
    std::int64_t at;  // where it is recorded (-1: a repeat, not at all)
  };
  const Step steps[] = {
      {2, 0x2000, 1, 0, 2},          {0, 0x2000, 0x1234, 1, 2},       // a wide store in the cycle of a byte one
      {0, 0x2000, 0x1234, 1, -1},    {0, 0x2000, 1, 0, 2},            // repeated; a byte store after it is new
      {3, 0x2001, 7, 0x100, 5},      {0, 0x2001, 7, 0x100, -1},       // wide by its old word, repeated
      {1, 0x2002, 9, 8, 6},          {0, 0x2002, 9, 8, -1},           // a byte store repeated
      {4, 0x1FFFF, 1ull << 40, 0, 10}, {0, 0x2003, 2, 1, 10},
  };
  for (const Step& s : steps) {
    if (s.cycles > 0) r->Increment(s.cycles);
    mm.LogMCBWrite(0, s.offset, s.value, s.old);
  }
  // Distinct stores a cycle apart up to the ring's last place, then one
  // store twice in a cycle: in the last place and in the first again.
  constexpr std::int64_t kStart = 10;
  int inRing = 0;  // the byte stores queued so far
  for (const Step& s : steps) inRing += s.at >= 0 && (s.value | s.old) <= 0xFF ? 1 : 0;
  const int fill = static_cast<int>(kStoreQueueCapacity) - 1 - inRing;
  for (int i = 0; i < fill; ++i) {
    r->Increment(1);
    mm.LogMCBWrite(0, 0x3000 + (i & 0xFF), static_cast<memory::Word>(i & 0xFF), 0);
  }
  r->Increment(1);
  mm.LogMCBWrite(0, 0x4000, 5, 4);
  mm.LogMCBWrite(0, 0x4000, 5, 4);
  r->Stop(true, true);

  std::vector<std::tuple<int, std::uint64_t, std::int64_t>> want, got;
  for (const Step& s : steps)
    if (s.at >= 0) want.emplace_back(s.offset, s.value, s.at);
  for (int i = 0; i < fill; ++i) want.emplace_back(0x3000 + (i & 0xFF), i & 0xFF, kStart + i + 1);
  want.emplace_back(0x4000, 5, kStart + fill + 1);
  for (const auto& [at, w] : Stores(r->Blocks(true))) got.emplace_back(static_cast<int>(w.Offset), w.Value, at);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] == want[i]) continue;
    ADD_FAILURE() << "first difference at " << i << ": offset " << std::get<0>(got[i]) << " value "
                  << std::get<1>(got[i]) << " at " << std::get<2>(got[i]);
    break;
  }
}

// A store made while the world is stopped takes no time: the cycles
// counted before it go to the next store made with the world running.
// Stores in the cycle of one that took its time take none either way; one
// after a store the recording never carries asks the world again.
TEST_F(RecorderQueue, StoresWhileTheWorldIsStoppedTakeNoTime) {
  struct Step {
    int cycles;  // counted before the store
    bool stopped;
    int offset;
    std::int64_t at;  // where it is recorded (-1: not at all)
  };
  const Step steps[] = {
      {5, false, 0x2000, 5}, {3, true, 0x2001, 5},          {0, true, 0x2002, 5},
      {0, false, 0x2003, 8}, {0, true, 0x2004, 8},          {2, true, 0x2005, 8},
      {0, false, 0x2006, 10}, {4, false, 0x41000 + 5, -1}, {0, true, 0x2007, 10},
      {0, false, 0x2008, 14},
  };
  for (const Step& s : steps) {
    if (s.cycles > 0) r->Increment(s.cycles);
    if (s.stopped) {
      slot.E().StopTheWorld();
    } else {
      slot.E().ResumeTheWorld();
    }
    mm.LogMCBWrite(0, s.offset, 1, 0);
  }
  slot.E().ResumeTheWorld();
  r->Stop(true, true);

  std::vector<std::pair<int, std::int64_t>> want, got;
  for (const Step& s : steps)
    if (s.at >= 0) want.emplace_back(s.offset, s.at);
  for (const auto& [at, w] : Stores(r->Blocks(true))) got.emplace_back(static_cast<int>(w.Offset), at);
  EXPECT_EQ(got, want);
}

// Stores of another thread go through the events' queue: each arrives
// once, and one logged while the machine's thread waits after its k-th
// store lands between that store and the next. The blocks move out of the
// stopped recorder whole.
TEST_F(RecorderQueue, AnotherThreadsStoresKeepTheirPlaceAmongTheMachines) {
  constexpr int kStores = 5000, kEvery = 100;
  std::atomic<int> asked{-1}, answered{-1};
  std::atomic<bool> done{false};
  std::thread other([&] {
    // Free-running stores to $3000, and on each request one to $4000; all
    // of its stores are made before the recorder stops.
    int n = 0;
    while (!done.load() || n < kStores) {
      if (const int k = asked.load(); k != answered.load()) {
        mm.LogMCBWrite(0, 0x4000, static_cast<memory::Word>(k / kEvery), 0);
        answered = k;
      } else if (n < kStores) {
        mm.LogMCBWrite(0, 0x3000, static_cast<memory::Word>(n & 0xFF), static_cast<memory::Word>((n + 1) & 0xFF));
        ++n;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int i = 0; i < kStores; ++i) {
    r->Increment(3);
    mm.LogMCBWrite(0, 0x2000, static_cast<memory::Word>(i & 0xFF), static_cast<memory::Word>((i + 1) & 0xFF));
    if (i % kEvery == kEvery - 1) {
      asked = i;
      while (answered.load() != i) std::this_thread::yield();
    }
  }
  done = true;
  other.join();
  r->Stop(true, true);

  const auto stores = Stores(r->TakeBlocks());
  EXPECT_TRUE(r->Blocks(true).empty()) << "the blocks moved out";
  int machine = 0, others = 0, marks = 0;
  bool inOrder = true;
  for (const auto& t : stores) {
    const MemoryWrite& s = t.write;
    if (s.Offset == 0x2000) {
      inOrder = inOrder && s.Value == static_cast<std::uint64_t>(machine & 0xFF);
      ++machine;
    } else if (s.Offset == 0x3000) {
      inOrder = inOrder && s.Value == static_cast<std::uint64_t>(others & 0xFF);
      ++others;
    } else if (s.Offset == 0x4000) {
      EXPECT_EQ(machine, (marks + 1) * kEvery) << "mark " << marks << " follows the store it was asked after";
      EXPECT_EQ(s.Value, static_cast<std::uint64_t>(marks));
      ++marks;
    }
  }
  EXPECT_EQ(machine, kStores);
  EXPECT_EQ(others, kStores);
  EXPECT_EQ(marks, kStores / kEvery);
  EXPECT_TRUE(inOrder);
  ASSERT_FALSE(stores.empty());
  EXPECT_EQ(stores.back().at, 3 * static_cast<std::int64_t>(kStores)) << "the deltas add up to the cycles counted";
}

}  // namespace
}  // namespace ambrel::recording
