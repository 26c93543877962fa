#include "cadenzio/cadenzio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/editor/editor_test.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/types/textbuffer.h"
#include "testsupport/eventually.h"

namespace ambrel::cadenzio {
namespace {

struct TrackerSlot : apple2helpers::testing::TestSlot {
  TrackerSlot() {
    apple2helpers::MonitorPanel(*this, true);
    apple2helpers::TEXTMAX(*this);
  }
  std::string Row(int y) {
    auto rows = apple2helpers::TEXT(*this).GetStrings();
    return y < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(y)] : std::string();
  }
};

TEST(Cadenzio, StatusPaneAndPianoKeys) {
  TrackerSlot slot;
  Cadenzio c(slot);
  c.DrawPass();
  EXPECT_EQ(slot.Row(6).substr(0, 28), " Pattern    : 00" + std::string(12, ' '));
  EXPECT_EQ(slot.Row(11).substr(0, 18), " Tempo      : 78  ");
  EXPECT_EQ(slot.Row(7).substr(0, 18), " Pattern Pos: 00  ");
  // z at the top of the cell enters C of the base octave with the current
  // instrument at its level, and the stopped song steps a row.
  c.HandleKey('z');
  {
    std::lock_guard l(c.Song->Mutex());
    const auto& cell = c.Song->Data().Patterns[0]->Tracks[0]->Notes[0];
    ASSERT_TRUE(cell);
    EXPECT_EQ(*cell, (tracker::TNote{"C", 4, 0, 15, std::nullopt, std::nullopt}));
  }
  EXPECT_EQ(c.Song->PatternPos, 1);
  c.DrawPass();
  EXPECT_EQ(slot.Row(7).substr(0, 18), " Pattern Pos: 01  ");
  // The effect letter and its digits.
  for (int k : {keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kRight,
                keys::kRight, int{'f'}, int{'7'}, int{'8'}})
    c.HandleKey(k);
  {
    std::lock_guard l(c.Song->Mutex());
    const auto& cell = c.Song->Data().Patterns[0]->Tracks[0]->Notes[1];
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->StringCommand(), "F78");
  }
  EXPECT_EQ(c.cTrack, 1) << "the cursor went on to the next track";
  EXPECT_EQ(c.cTrackSub, 0);
  // Song order: Tab, then digits.
  c.HandleKey(keys::kTab);
  c.HandleKey('1');
  c.HandleKey('f');
  EXPECT_EQ(c.Song->Data().PatternList[0], 0x1f);
  EXPECT_EQ(c.viewPLIndex, 1);
  c.Song->Stop();
}

TEST(Cadenzio, DroppedSongLoadsThroughTheBus) {
  TrackerSlot slot;
  Cadenzio c(slot);
  c.Song->SetName("Demo");
  const std::string path = ::testing::TempDir() + "/demo.sng";
  {
    const auto bytes = tracker::EncodeSong(c.Song->Snapshot());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  c.Song->SetName("other");
  servicebus::ServiceBusRequest r;
  r.Type = servicebus::DroppedSong;
  r.Payload = path;
  c.InjectServiceBusRequest(r);
  c.HandleServiceBusInjection([&](const servicebus::ServiceBusRequest& q) { return c.HandleServiceBusRequest(q); });
  EXPECT_EQ(c.Song->Name(), "Demo");
  EXPECT_EQ(c.CurrentFile, "/local/demo.sng");
  c.Song->Stop();
}

TEST(Cadenzio, TheMachinesTeardownEndsTheTracker) {
  // Closing the window tears the machine down while the tracker owns the
  // slot's task: its loop must end, or the machine's thread is never joined.
  editor::testing::DyingSlot slot;
  std::atomic<bool> done{false};
  std::thread t([&] {
    Cadenzio c(slot);
    c.Run();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  slot.vm.dying = true;
  EXPECT_TRUE(testsupport::Eventually([&] { return done.load(); }));
  t.join();
}

}  // namespace
}  // namespace ambrel::cadenzio
