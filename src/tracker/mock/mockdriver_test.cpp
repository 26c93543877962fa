/*
 * Checks the driver from both ends: its shadow, and the registers of the emulated card that its
 * port stores reach. Each driver test builds its own machine, so no register state passes between
 * them. The note table is tested without a machine.
 */
#include "tracker/mock/mockdriver.h"

#include <gtest/gtest.h>

#include "tracker/mock/mock_rig_test.h"

namespace ambrel::mock {
namespace {

using testing::CardRig;

TEST(NoteTable, FrequenciesAndPeriods) {
  struct Case {
    const char* note;
    double f;
    int period;
  };
  // The cases include both ends of the table, A0 and G#8, where the period falls from 2319 to 10.
  for (const Case& c : {Case{"A0", 27.5, 2319}, {"A#0", 29.135, 2189}, {"C4", 261.626, 244},
                        {"A4", 440.0, 145}, {"G#8", 6644.875, 10}}) {
    auto f = NoteFrequency(c.note);
    ASSERT_TRUE(f) << c.note;
    EXPECT_DOUBLE_EQ(*f, c.f) << c.note;
    EXPECT_EQ(TonePeriod(*f), c.period) << c.note;
  }
  // C0 lies below the table's first note, C9 and G#9 above its last, and flats, B# and a name
  // without an octave are not keys.
  for (const char* none : {"Db4", "B#4", "C0", "C9", "G#9", "", "A"}) EXPECT_FALSE(NoteFrequency(none)) << none;
}

TEST(MockDriver, NewResetsShadowAndSetsDirections) {
  CardRig rig;
  MockDriver d(rig.access, kCardBase);
  for (int chip = 0; chip < 2; ++chip)
    for (int r = 0; r < 16; ++r) EXPECT_EQ(d.Shadow(chip, r), r == 7 ? 0xFF : 0) << chip << " " << r;
  // DDRB, DDRA of both VIAs read back as outputs.
  for (int a : {0xC402, 0xC403, 0xC482, 0xC483})
    EXPECT_EQ(rig.mm->ReadInterpreterMemory(0, a) & 0xFF, 0xFFu) << std::hex << a;
}

TEST(MockDriver, ApplyVoiceReachesTheChip) {
  CardRig rig;
  MockDriver d(rig.access, kCardBase);
  d.ResetRegs(1);
  // Track 4: chip 1, channel B. Piano: tone, envelope coarse 16.
  d.ApplyVoice(4, true, 145, false, 0, 15, true, 16 * 256, 0);
  // The card's AY-3-8913 keeps the six mixer bits of the 0xFD written.
  EXPECT_EQ(rig.Reg(1, 7), 0x3D);
  // 145 is 0x91, so the coarse register stays 0.
  EXPECT_EQ(rig.Reg(1, 2), 0x91);
  EXPECT_EQ(rig.Reg(1, 3), 0x00);
  // Level 15 with the envelope bit 0x10 gives 0x1F.
  EXPECT_EQ(rig.Reg(1, 9), 0x1F);
  EXPECT_EQ(rig.Reg(1, 11), 0x00);
  EXPECT_EQ(rig.Reg(1, 12), 0x10);
  EXPECT_EQ(d.Shadow(1, 9), 0x1F);
  EXPECT_EQ(d.ReadPSGRegister(1, 2), 0x91);
  // Without the envelope, bit 4 of the level goes.
  d.ApplyVoice(4, true, 145, false, 0, 9, false, 0, 0);
  EXPECT_EQ(rig.Reg(1, 9), 0x09);
}

TEST(MockDriver, SlidesClampAndEnableStates) {
  CardRig rig;
  MockDriver d(rig.access, kCardBase);
  d.ResetRegs(0);
  d.WritePSGRegister(0, 1, 13);
  d.AdjustTonePeriodCoarse(0, 5);
  EXPECT_EQ(rig.Reg(0, 1), 15);
  d.WritePSGRegister(0, 0, 10);
  d.AdjustTonePeriodFine(0, -20);
  EXPECT_EQ(rig.Reg(0, 0), 0);
  d.WritePSGRegister(0, 8, 0x1A);
  d.AdjustVoiceVolume(0, -1);
  EXPECT_EQ(d.Shadow(0, 8), 0x19);
  // Track 1 is on chip 0, whose envelope period serves all its channels; 0 + 300 stops at 255.
  d.AdjustEnvPeriodCoarse(1, 300);
  EXPECT_EQ(d.Shadow(0, 12), 255);

  // State 2 is not a known state, so the mixer must stay at 0xFF.
  d.SetVoiceEnableState(1, 2);
  EXPECT_EQ(d.Shadow(0, 7), 0xFF);
  d.SetVoiceEnableState(1, 16);
  EXPECT_EQ(d.Shadow(0, 7), 0xFD);
  d.SetVoiceEnableState(1, 17);
  // Channel B's tone bit 0x02 and noise bit 0x10 are both cleared from 0xFF.
  EXPECT_EQ(d.Shadow(0, 7), 0xED);
  // Squelch keeps the envelope bit and silences the channel.
  d.AppleVoiceEnvelope(1, true);
  d.ApplyVoiceVolume(1, 12);
  d.Squelch(1);
  EXPECT_EQ(d.Shadow(0, 9), 0x10);
  EXPECT_EQ(d.Shadow(0, 7), 0xFF);
  EXPECT_EQ(rig.Reg(0, 7), 0x3F) << "the chip keeps six bits";
}

}  // namespace
}  // namespace ambrel::mock
