/*
 * Checks the mailbox protocol with a recording callback in place of the synthesiser, and voice
 * creation with a temporary hook.
 */
#include "core/hardware/brumelle/brumelle.h"

#include <gtest/gtest.h>

#include <bit>
#include <tuple>
#include <vector>

#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "testsupport/slot_handle.h"

namespace ambrel::voiceports {
namespace {

// Always slot 2, so a command sent to slot 0 by mistake would not match the records.
struct Slot : testsupport::HostHandle {
  explicit Slot(memory::MemoryMap& m) : testsupport::HostHandle(&m, 2) {}
};

// Stands in for the synthesiser: records what arrives through the mailbox
// and, like it, leaves the value word as sent.
struct Recorder {
  std::vector<std::tuple<int, int, std::uint64_t, std::uint64_t>> got;
};

TEST(Brumelle, CommandsTravelThroughTheMailbox) {
  auto mm = memory::NewMemoryMap();
  mm->AllocateSlot(2);
  Recorder rec;
  memory::AudioView audio(*mm);
  // The callback returns 0, yet the calls below return 933 and 100: their result is the value word
  // read back from memory.
  audio.SetRestOpCallback(2, [&](int slot, int port, std::uint64_t cmd, std::uint64_t value) {
    rec.got.emplace_back(slot, port, cmd, value);
    return std::uint64_t{0};
  });
  Slot s(*mm);
  EXPECT_EQ(CommandF(s, 5, kSetFrequency, 933.0), 933.0);
  // 63 is the highest port accepted.
  EXPECT_EQ(CommandI(s, 63, kSetEnvelopeSustain, 100), 100);
  ASSERT_EQ(rec.got.size(), 2u);
  EXPECT_EQ(rec.got[0], std::make_tuple(2, 5, std::uint64_t{130}, std::bit_cast<std::uint64_t>(933.0)));
  EXPECT_EQ(rec.got[1], std::make_tuple(2, 63, std::uint64_t{133}, std::uint64_t{100}));
  // Port 5 has its command word at offset 10, and it still holds the command after running.
  EXPECT_EQ(mm->ReadGlobal(2, memory::OBrumelleMailbox + 10), 130u);

  // Port 64 is refused and writes nothing.
  EXPECT_EQ(CommandI(s, 64, kSetVolume, 1), -1);
  EXPECT_EQ(CommandF(s, 70, kSetVolume, 1.0), -1.0);
  EXPECT_EQ(rec.got.size(), 2u);
  // Offset 128 is where port 64's command would go, 2 * 64, just past the last port's words.
  EXPECT_EQ(mm->ReadGlobal(2, memory::OBrumelleMailbox + 128), 0u);
}

TEST(Brumelle, VoicesAreCreatedThroughTheHook) {
  auto mm = memory::NewMemoryMap();
  Slot s(*mm);
  CreateVoice(s, 1, "beep", "WAVE=SQUARE");  // no hook: nothing
  std::vector<std::tuple<int, int, std::string, std::string>> made;
  // The hook refers to the local list and is kept process-wide, so it has to be removed before
  // this test ends.
  SetVoiceCreator([&](int slot, int port, const std::string& n, const std::string& i) {
    made.emplace_back(slot, port, n, i);
  });
  CreateVoice(s, 1, "beep", "WAVE=SQUARE:VOLUME=1.0");
  SetVoiceCreator(nullptr);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], std::make_tuple(2, 1, std::string("beep"), std::string("WAVE=SQUARE:VOLUME=1.0")));
}

}  // namespace
}  // namespace ambrel::voiceports
