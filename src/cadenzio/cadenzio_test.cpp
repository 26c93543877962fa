#include "cadenzio/cadenzio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/editor/editor_test.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/interpreter/tool_on_task_test.h"
#include "core/settings/render_switches.h"
#include "core/types/textbuffer.h"
#include "testsupport/eventually.h"
#include "utils/compress.h"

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

// Piano keys, fields, clipboards, mutes and the song order edit the song
// while its player loops the pattern and the panes are drawn.
TEST(Cadenzio, KeysEditWhilePlaying) {
  TrackerSlot slot;
  Cadenzio c(slot);
  c.Song->Tempo = 255;
  c.Song->Start(1);
  const int pattern[] = {'z', 'x', keys::kRight, keys::kRight, keys::kRight, '3', keys::kRight, 'c',
                         keys::kLeft, keys::kDown, 'q', 3, 22, 0xE031, 0xE031, keys::kReturn,
                         keys::CtrlShift('C'), keys::CtrlShift('V'), keys::CtrlShift('Z'), 4, '`',
                         keys::kBackspace, keys::kShiftRight};
  const int order[] = {keys::kTab, keys::kUp, keys::kDown, '0', '0', keys::kLeft, keys::kLeft, 'A', 'n',
                       keys::kPageUp, 'x', keys::kPageDown, keys::kTab, keys::kRight, keys::kLeft, keys::kTab};
  for (int round = 0; round < 20; ++round) {
    for (int k : pattern) {
      c.HandleKey(k);
      c.DrawPass();
    }
    for (int k : order) {
      c.HandleKey(k);
      c.DrawPass();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(c.ctx, 0);
  EXPECT_TRUE(c.Song->IsPlaying());
  c.Song->Stop();
}

// The high-contrast setting, read on every pass, changes the colour set
// and redraws the whole screen.
TEST(Cadenzio, HighContrastFollowsTheSetting) {
  TrackerSlot slot;
  Cadenzio c(slot);
  auto& t = apple2helpers::TEXT(slot);
  c.CheckPalette();
  c.DrawPass();
  EXPECT_EQ(c.colours.BG, 5);
  settings::HighContrast = true;
  c.CheckPalette();
  settings::HighContrast = false;
  EXPECT_EQ(c.colours.BG, 15);
  EXPECT_EQ(c.colours.TrackBGAlt, 15);
  EXPECT_EQ(c.colours.InvalidFG, 15);
  // The banner was drawn again on the light background.
  EXPECT_EQ(types::decodePackedCharLegacy(t.GetValueXY(1, 47)).BG, 15u);
  c.CheckPalette();
  EXPECT_EQ(c.colours.BG, 5);
  c.Song->Stop();
}

// The logo is drawn in the font's half and full block glyphs.
TEST(Cadenzio, LogoInBlockGlyphs) {
  TrackerSlot slot;
  Cadenzio c(slot);
  c.FullRefresh();
  int blocks = 0;
  for (int y = 1; y <= 4; ++y)
    for (int x = 1; x < 40; ++x) {
      const std::uint64_t ch = types::decodePackedCharLegacy(apple2helpers::TEXT(slot).GetValueXY(x, y)).Char;
      if (ch >= 0x410 && ch <= 0x47B) ++blocks;
      else EXPECT_EQ(ch, ' ') << x << "," << y;
    }
  EXPECT_GT(blocks, 60);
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
  c.DrawPass();
  EXPECT_EQ(slot.Row(17).substr(1, 10), "Song: Demo");
  // A valid gzip of nothing is refused by name; the song stays.
  const std::string empty = ::testing::TempDir() + "/empty.sng";
  {
    const auto bytes = utils::GZIPBytes(utils::Bytes{});
    FILE* f = std::fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  r.Payload = empty;
  c.InjectServiceBusRequest(r);
  c.HandleServiceBusInjection([&](const servicebus::ServiceBusRequest& q) { return c.HandleServiceBusRequest(q); });
  EXPECT_EQ(c.Song->Name(), "Demo");
  EXPECT_EQ(c.CurrentFile, "/local/demo.sng");
  bool named = false;
  for (int y = 0; y < 48; ++y) named = named || slot.Row(y).find("empty.sng: Not a song file") != std::string::npos;
  EXPECT_TRUE(named) << "the popup names the file and the reason";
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

// Open on a running slot's own task, the tracker's prompt parks for a stop
// from another thread, takes no key while stopped and reads those typed
// meanwhile after the resume.
TEST(Cadenzio, AStopWhileAPromptWaitsParksAndTheKeysWaitForTheResume) {
  std::string line;  // outlives the prompt, which the slot's end waits for
  interpreter::testing::ToolOnTask s;
  // Made and ended on the slot's task, as the tracker is.
  ASSERT_TRUE(s.Open([&](const interfaces::SlotRoles& on) {
    Cadenzio c(on);
    line = c.InputPopup("Save", "File", "s");
    c.Song->Stop();
  }));
  s.StopTypeAndResume("ong\r", [&] { return s.Screen(); });
  EXPECT_EQ(line, "song");
}

}  // namespace
}  // namespace ambrel::cadenzio
