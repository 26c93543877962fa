/*
 * Drives the chip through its bus functions and checks the commands that come out. `Voices` stands
 * in for the slot and logs each command its audio callback gets; `Chip` wires a chip to it and
 * offers register writes and reads as bus sequences. Tests empty the log with `Take` between
 * steps, so that the counts and positions they check belong to one step. Those positions follow
 * the order in which the chip sends its commands.
 */
#include "core/hardware/common/ay38910.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "core/hardware/brumelle/brumelle.h"
#include "core/interfaces/slot_audio.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"

namespace ambrel::common {
namespace {

// A slot with the shipped profile's voice ports and a recording fake in
// place of the synthesiser.
struct Voices : testsupport::HostHandle, interfaces::SlotAudio {
  struct Cmd {
    int port, cmd;
    std::uint64_t value;
    // Float commands carry the bits of a double in the 64-bit value; integer commands are compared
    // through `value` itself.
    double F() const { return std::bit_cast<double>(value); }
  };
  Voices() {
    mm->AllocateSlot(0);
    memory::AudioView audio(*mm);
    // The callback holds `this`, so the object must not move while the slot can still call it.
    audio.SetRestOpCallback(0, [this](int, int port, std::uint64_t cmd, std::uint64_t v) {
      got.push_back({port, static_cast<int>(cmd), v});
      return std::uint64_t{0};
    });
  }
  memory::MemoryMap* GetMemoryMap() override { return mm.get(); }
  int GetAudioPort(const std::string& name) override {
    auto it = ports.find(name);
    // An undeclared name gives port 0, which the test with no declared ports relies on.
    return it == ports.end() ? 0 : it->second;
  }
  std::vector<Cmd> Take() { return std::exchange(got, {}); }

  std::unique_ptr<memory::MemoryMap> mm = memory::NewMemoryMap();
  std::map<std::string, int> ports{{"psgnoise0c0", 5},    {"psgtones0c0v0", 6},
                                   {"psgtones0c0v1", 7},  {"psgtones0c0v2", 8},
                                   {"psgnoise0c1", 9},    {"psgtones0c1v0", 10},
                                   {"psgtones0c1v1", 11}, {"psgtones0c1v2", 12}};
  std::vector<Cmd> got;
};

// Divides by 16 and by 32 without rounding in a double: 63780.25 and 31890.125.
constexpr std::int64_t kClock = 1020484;

struct Chip {
  Voices v;
  // Declared after `v`, since building the chip already asks for ports and sends commands.
  AY38910 ay{0, kClock, 48000, 255, 0, v};
  Chip() { v.Take(); }
  void Write(int reg, int value) {
    // Each function acts on what the bus holds at that moment, so the register number must be
    // latched before the data replaces it.
    ay.SetBus(reg);
    ay.SetControl(7);
    ay.SetBus(value);
    ay.SetControl(6);
    ay.SetControl(4);
  }
  int Read(int reg) {
    ay.SetBus(reg);
    ay.SetControl(7);
    ay.SetControl(5);
    // If the chip does not drive the bus, this is still the register number put there above.
    return ay.GetBus();
  }
};

TEST(AY38910, VolumeTableStepsByOneAndAHalfDecibels) {
  const auto& t = AYVolumeTable();
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[31], 1.0f);
  EXPECT_NEAR(t[30], 0.8414f, 1e-4);
  // Entry 2 is what amplitude 1 sends, 29 divisions below the top.
  EXPECT_NEAR(t[2], 0.00668f, 1e-5);
}

TEST(AY38910, ConstructionSetsUpTheVoicesAndResets) {
  Voices v;
  AY38910 ay(0, kClock, 48000, 255, 1, v);
  auto got = v.Take();
  ASSERT_GE(got.size(), 7u);
  // The noise voice of chip 1 first: colour only, envelope off, 1 Hz, full.
  EXPECT_EQ(got[0].port, 9);
  EXPECT_EQ(got[0].cmd, 146);
  EXPECT_EQ(got[0].value, 1u);
  // Each tone voice takes the noise voice as its colour.
  int colour = 0, pans = 0;
  for (const auto& c : got) {
    if (c.cmd == 144) {
      EXPECT_EQ(c.value, 9u);
      ++colour;
    }
    if (c.cmd == 147) {
      EXPECT_EQ(c.F(), 0.5);
      ++pans;
    }
    EXPECT_NE(c.cmd, 140) << "a chip that never had a channel on sends no enable";
  }
  EXPECT_EQ(colour, 3);
  // One for each tone voice: the pan is then remembered, so the later checks during construction
  // send none.
  EXPECT_EQ(pans, 3);
  EXPECT_EQ(ay.regValues[7], 0) << "the reset clears every register";
}

TEST(AY38910, TonePeriodsAreTwelveBitsAndReadBackMasked) {
  Chip c;
  c.Write(0, 0);
  auto got = c.v.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].port, 6);
  EXPECT_EQ(got[0].cmd, 130);
  EXPECT_DOUBLE_EQ(got[0].F(), 63780.25);
  c.Write(1, 0xFF);
  c.Write(0, 0xFF);
  got = c.v.Take();
  // R1 was masked to 0x0F, so the period is 15 * 256 + 255 = 4095. The last command is the one to
  // check, as the write to R1 sent a frequency too.
  EXPECT_DOUBLE_EQ(got.back().F(), kClock / (16.0 * 4095));
  EXPECT_EQ(c.Read(1), 0x0F);
  EXPECT_EQ(c.Read(0), 0xFF);
  // Channel C lives in R4/R5.
  c.Write(4, 2);
  EXPECT_EQ(c.v.Take().back().port, 8);
}

TEST(AY38910, NoiseAndEnvelopeFrequencies) {
  Chip c;
  c.Write(6, 0);
  auto got = c.v.Take();
  // Volume comes first and frequency second, hence index 1 in the noise checks below.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].cmd, 129);
  EXPECT_EQ(got[1].port, 5);
  EXPECT_DOUBLE_EQ(got[1].F(), 31890.125);
  c.Write(6, 31);
  // 528 is 16 * (31 + 2).
  EXPECT_DOUBLE_EQ(c.v.Take()[1].F(), kClock / 528.0);
  c.Write(6, 0xFF);  // five bits: as 31
  EXPECT_DOUBLE_EQ(c.v.Take()[1].F(), kClock / 528.0);
  EXPECT_EQ(c.Read(6), 31);

  c.Write(11, 0);
  got = c.v.Take();
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].port, 6 + i);
    EXPECT_EQ(got[i].cmd, 142);
    EXPECT_NEAR(got[i].F(), 3986.27, 0.01);
  }
  EXPECT_EQ(c.ay.Envelope().clocksPerPeriod, 4);
  c.Write(13, 0xFE);  // four bits: shape 14
  got = c.v.Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].cmd, 141);
  EXPECT_EQ(got[0].value, 14u);
  EXPECT_EQ(c.Read(13), 0x0E);
}

TEST(AY38910, MixerSendsOnlyChanges) {
  Chip c;
  c.Write(7, 0x38);
  auto got = c.v.Take();
  // 0x38 clears the three tone bits and sets the three noise bits, so each channel sends enable,
  // ratio and frequency: 3 * 3 = 9.
  ASSERT_EQ(got.size(), 9u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[3 * i].cmd, 140);
    EXPECT_EQ(got[3 * i].value, 1u);
    EXPECT_EQ(got[3 * i + 1].cmd, 145);
    EXPECT_EQ(got[3 * i + 1].F(), 0.0);
    EXPECT_EQ(got[3 * i + 2].cmd, 130);
    EXPECT_EQ(got[3 * i + 2].port, 6 + i);
  }
  c.Write(7, 0x38);
  EXPECT_TRUE(c.v.Take().empty());
  // Clearing bit 3 adds noise to channel A alone, so only its voice gets commands.
  c.Write(7, 0x30);
  got = c.v.Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].port, 6);
  EXPECT_EQ(got[1].F(), 0.5);
  c.Write(7, 0x37);  // A noise only, B and C off
  got = c.v.Take();
  // Two for each channel, since no frequency is sent with the tone off: A gets enable and ratio 1,
  // B and C get disable and ratio 0.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1].F(), 1.0);
  EXPECT_EQ(got[2].value, 0u);
}

TEST(AY38910, AmplitudeAndEnvelopeMode) {
  Chip c;
  c.Write(8, 0x1F);
  auto got = c.v.Take();
  // With the envelope bit set no volume follows, so the level bits have no effect on the voice.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cmd, 143);
  EXPECT_EQ(got[0].value, 1u);
  c.Write(8, 0x0F);
  got = c.v.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value, 0u);
  EXPECT_NEAR(got[1].F(), 0.8414, 1e-4);
  c.Write(8, 0);
  EXPECT_EQ(c.v.Take()[1].F(), 0.0);
  c.Write(8, 0xEF);  // five bits: level 15, no envelope
  got = c.v.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value, 0u);
  EXPECT_NEAR(got[1].F(), 0.8414, 1e-4);
  EXPECT_EQ(c.Read(8), 0x0F);
}

TEST(AY38910, BusControlLines) {
  Chip c;
  c.Write(8, 0x0F);
  // Only the low four bits are latched, so 0x1F selects register 15.
  c.ay.SetBus(0x1F);
  c.ay.SetControl(7);
  EXPECT_EQ(c.ay.selectedReg, 15);
  for (int lines : {1, 2, 3, 4}) {
    c.ay.SetBus(0x55);
    c.ay.SetControl(lines);
    EXPECT_EQ(c.ay.regValues[15], 0) << lines;
  }
  // Switches tone A on, so that the reset below has a disable to send; a voice already off would
  // get none.
  c.Write(7, 0x3E);
  c.v.Take();
  c.ay.SetControl(0);
  EXPECT_EQ(c.ay.regValues[8], 0);
  EXPECT_EQ(c.ay.regValues[7], 0);
  EXPECT_EQ(c.ay.selectedReg, -1) << "no register latched after the reset";
  bool disabled = false;
  for (const auto& g : c.v.Take())
    if (g.port == 6 && g.cmd == 140 && g.value == 0) disabled = true;
  EXPECT_TRUE(disabled);
}

TEST(AY38910, UndeclaredVoicesDriveVoiceZero) {
  Voices v;
  v.ports.clear();
  AY38910 ay(0, kClock, 48000, 255, 0, v);
  // Looks at the log without emptying it first, so the commands sent during construction are the
  // ones checked.
  for (const auto& g : v.got) EXPECT_EQ(g.port, 0);
}

}  // namespace
}  // namespace ambrel::common

namespace ambrel::common {
namespace {

// The AY-3-8913 has no I/O ports: the mixer keeps six bits, and a read of
// registers 14 and 15 leaves the bus holding the latched address.
TEST(AY38910, The8913HasNoPorts) {
  Chip c;
  c.ay.NoIOPorts = true;
  c.Write(7, 0xFF);
  EXPECT_EQ(c.Read(7), 0x3F);
  c.Write(14, 0x55);
  c.ay.SetBus(14);
  c.ay.SetControl(7);
  c.ay.SetControl(5);
  EXPECT_EQ(c.ay.GetBus(), 14);
  // After a reset no register is latched: a write lands nowhere.
  c.ay.SetControl(0);
  c.ay.SetBus(0x42);
  c.ay.SetControl(6);
  // Stops at 13, the last register that takes writes when there are no I/O ports.
  for (int r = 0; r < 14; ++r) EXPECT_EQ(c.ay.regValues[static_cast<size_t>(r)], 0) << r;
}

}  // namespace
}  // namespace ambrel::common
