// The tracker commands on a slot's command song.
#include <gtest/gtest.h>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/plus/plus.h"
#include "tracker/slotsongs.h"

namespace ambrel::plus {
namespace {

using applesoft::testing::FakeInterpreter;

struct MusicSlot : FakeInterpreter {
  std::string Run(const std::vector<std::string>& lines) {
    // Clearing the echo first makes each result hold only what these lines printed.
    echoed.clear();
    Type(lines);
    return echoed;
  }
  // The song table outlives a test, so slot 0 is emptied here and the next test starts without a
  // song.
  ~MusicSlot() override { tracker::SlotSongs().Set(0, nullptr); }
};

TEST(MusicCommands, SonglessSlotChangesNothing) {
  MusicSlot slot;
  tracker::SlotSongs().Set(0, nullptr);
  // The lone "0" comes from the PRINT: without a song the speed reads 0, and the other four
  // commands print nothing.
  EXPECT_EQ(slot.Run({"@music.pause{}", "@music.pattern{3}", "PRINT @music.speed{90}",
                      "@music.resume{}", "@music.stop{}"}),
            "0\r\n");
  EXPECT_EQ(tracker::SlotSongs().Get(0), nullptr);
}

TEST(MusicCommands, ChannelTempoPatternAndStop) {
  MusicSlot slot;
  slot.Run({"@music.chanselect{7}"});
  auto song = tracker::SlotSongs().Get(0);
  ASSERT_NE(song, nullptr) << "a channel selection makes the song";
  // Channel 7 still makes the song but the track stays 0. Channel 6, further down, gives track 5,
  // one less than its number.
  EXPECT_EQ(song->targetTrack, 0);
  EXPECT_EQ(song->Tempo, 120);
  slot.Run({"@music.chanselect{6}", "@music.speed{0}", "@music.speed{300}", "@music.pattern{1024}"});
  EXPECT_EQ(song->targetTrack, 5);
  EXPECT_EQ(song->Tempo, 120) << "tempos outside 1 to 255 change nothing";
  EXPECT_FALSE(song->TimeCircuitsActivated);
  // A pattern number is kept as given, 2 for 2, unlike a channel number.
  slot.Run({"@music.speed{140}", "@music.pattern{2}"});
  EXPECT_EQ(song->Tempo, 140);
  EXPECT_TRUE(song->TimeCircuitsActivated);
  EXPECT_EQ(song->DestinationPatternIndex, 2);
  // Pause toggles between stopped and the song list.
  slot.Run({"@music.pause{}"});
  EXPECT_EQ(song->PlayMode, 2);
  slot.Run({"@music.pause{}"});
  EXPECT_EQ(song->PlayMode, 0);
  // The last pause left the mode at 0, so this shows resume setting 2 by itself.
  slot.Run({"@music.resume{}"});
  EXPECT_EQ(song->PlayMode, 2);
  slot.Run({"@music.stop{}"});
  EXPECT_EQ(tracker::SlotSongs().Get(0), nullptr);
}

TEST(MusicCommands, NotesAndInstruments) {
  MusicSlot slot;
  EXPECT_EQ(slot.Run({"@music.instrument{\"/boot/templates/instruments/missing.snd\"}"}),
            "Failed to load instrument\r\n");
  auto song = tracker::SlotSongs().Get(0);
  ASSERT_NE(song, nullptr);
  {
    // The block ends the lock before the next command runs on the same song.
    std::lock_guard l(song->Mutex());
    EXPECT_EQ(song->Data().Instruments[0]->Name, "piano") << "a missing file leaves instrument 0";
  }
  slot.Run({"@music.instrument{\"/boot/templates/instruments/01_organ.snd\"}"});
  {
    std::lock_guard l(song->Mutex());
    EXPECT_EQ(song->Data().Instruments[0]->Name, "organ");
  }
  slot.Run({"@music.notes{\"P L3C4E4\"}"});
  // Locals go in reverse order: this lock is released first, then song, then slot, whose
  // destructor takes the song out of slot 0.
  std::lock_guard l(song->Mutex());
  const auto& row4 = song->Data().Patterns[0]->Tracks[0]->Notes[4];
  ASSERT_TRUE(row4);
  EXPECT_EQ(row4->StringNote(), "E-4");
  EXPECT_EQ(row4->Volume, 13) << "the organ's level";
  EXPECT_EQ(song->PlayMode, 0) << "P holds the song";
}

}  // namespace
}  // namespace ambrel::plus
