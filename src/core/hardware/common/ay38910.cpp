/*
 * Turns what a host does on the sound chip's bus into synthesiser commands. `SetControl` decodes
 * the bus function; a write goes to `setReg`, which masks and stores the value, and then to
 * `WriteReg`, which updates a channel, the noise or the envelope. Those updates send commands
 * through one shared engine to its voice ports. The engine must be built before the channels use
 * it, and a register must be stored before it is acted on, because periods are put together from
 * two stored halves.
 */
#include "core/hardware/common/ay38910.h"

#include "core/hardware/brumelle/brumelle.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/role_of.h"
#include "core/interfaces/slot_audio.h"
#include "core/settings/settings.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::common {

namespace b = voiceports;

// Built once, on the first call. Amplitude 15 is sent as entry 30, so the loudest fixed level is 1
// / 1.1885022, about 0.8414, and not 1.
const std::array<float, 32>& AYVolumeTable() {
  static const std::array<float, 32> table = [] {
    std::array<float, 32> t{};
    t[31] = 1.0f;
    // One single-precision division per step, as the levels were tuned.
    for (int k = 30; k >= 1; --k) t[static_cast<size_t>(k)] = t[static_cast<size_t>(k + 1)] / 1.1885022f;
    // Entry 0 stands outside the series, so amplitude 0 is silent and not merely very quiet.
    t[0] = 0.0f;
    return t;
  }();
  return table;
}

void AYTimedGenerator::Setup(std::int64_t clk, int rate) {
  // A rate of 0 becomes 48000, which also keeps the division below from dividing by zero; a clock
  // of 1020484 then gives about 21.26 cycles per sample.
  sampleRate = rate == 0 ? 48000 : rate;
  clock = clk;
  period = 1;
  clocksPerPeriod = 1;
  counter = 0;
  cyclesPerSample = static_cast<float>(clk) / static_cast<float>(sampleRate);
}

// ---- engine

AYBrumelleEngine::AYBrumelleEngine(interfaces::ProcessorHost& e, int idx, std::int64_t clk)
    : index(idx), memindex(e.GetMemIndex()), Int(&e), audio(interfaces::RoleOf<interfaces::SlotAudio>(e)), clock(clk) {
  Build();
}

void AYBrumelleEngine::Build() {
  for (int i = 0; i < 3; ++i) {
    const std::string name = fmt::Sprintf("psgtones%dc%dv%d", 0, index, i);
    toneport[static_cast<size_t>(i)] = audio ? audio->GetAudioPort(name) : 0;
    fmt::Printf("*** Tone port %s = 0x%.2x\n", name, toneport[static_cast<size_t>(i)]);
  }
  const std::string noise = fmt::Sprintf("psgnoise%dc%d", 0, index);
  noiseport = audio ? audio->GetAudioPort(noise) : 0;
  fmt::Printf("*** Noise port %s = 0x%.2x\n", noise, noiseport);

  b::CommandI(*Int, noiseport, b::kSetIsColour, 1);
  // Relies on the attack to release commands having consecutive numbers.
  for (int c = b::kSetEnvelopeAttack; c <= b::kSetEnvelopeRelease; ++c) b::CommandI(*Int, noiseport, c, 0);
  b::CommandF(*Int, noiseport, b::kSetFrequency, 1.0);
  b::CommandF(*Int, noiseport, b::kSetVolume, 1.0);
  for (int port : toneport) {
    // Each tone takes the noise voice as its colour, at ratio 0 so that no noise is mixed in until
    // the mixer register asks for it.
    b::CommandI(*Int, port, b::kSetColour, noiseport);
    b::CommandF(*Int, port, b::kSetColourRatio, 0.0);
    for (int c = b::kSetEnvelopeAttack; c <= b::kSetEnvelopeRelease; ++c) b::CommandI(*Int, port, c, 0);
    b::CommandF(*Int, port, b::kSetFrequency, 1.0);
    b::CommandF(*Int, port, b::kSetVolume, 1.0);
  }
  CheckPan();
}

void AYBrumelleEngine::CheckPan() {
  double pan = 0;
  if (index == 0) pan = settings::PSG0Balance.load();
  if (index == 1) pan = settings::PSG1Balance.load();
  // `lastPan` starts at 0, so a balance of 0 sends nothing at start-up; a chip index other than 0
  // or 1 stays at pan 0.
  if (pan == lastPan) return;
  for (int port : toneport) b::CommandF(*Int, port, b::kSetPan, pan);
  lastPan = pan;
}

void AYBrumelleEngine::SetToneFreq(int channel, int period) {
  // Period 0 counts as 1, which avoids a division by zero: with a clock of 1020484 both give
  // 63780.25 Hz.
  const double p = period == 0 ? 1 : period;
  b::CommandF(*Int, toneport[static_cast<size_t>(channel)], b::kSetFrequency,
              static_cast<double>(clock) / (16.0 * p));
}

void AYBrumelleEngine::SetToneEnvFreq(int channel, int period) {
  const double p = period == 0 ? 1 : period;
  b::CommandF(*Int, toneport[static_cast<size_t>(channel)], b::kSetEnvShapeFreq,
              static_cast<double>(clock) / (256.0 * p));
}

void AYBrumelleEngine::SetNoiseFreq(int period) {
  b::CommandF(*Int, noiseport, b::kSetVolume, 1.0);
  // Adding 2 to the period keeps the divisor above zero: period 0 gives clock / 32 and period 31
  // gives clock / 528.
  b::CommandF(*Int, noiseport, b::kSetFrequency,
              static_cast<double>(clock) / (16.0 * (period + 2)));
}

// ---- channels and envelope

void AYChannel::SetAmplitude(int v) {
  useEnvGen = (v & 0x10) != 0;
  const int port = r->toneport[static_cast<size_t>(index)];
  b::CommandI(*r->Int, port, b::kSetEnvShapeEnabled, useEnvGen ? 1 : 0);
  if (useEnvGen) return;  // the synthesiser's envelope drives the level
  amplitude = v & 15;
  b::CommandF(*r->Int, port, b::kSetVolume, AYVolumeTable()[static_cast<size_t>(2 * amplitude)]);
}

void AYChannel::SetPeriod(int p) {
  period = p == 0 ? 1 : p;
  clocksPerPeriod = period;
  r->SetToneFreq(index, p);
}

void AYChannel::Reset() {
  counter = 0;
  period = 1;
  amplitude = 0;
  useEnvGen = active = noiseActive = inverted = false;
  // With both enable flags cleared, this sends the disable only if the voice was last left on.
  checkInst();
  const int port = r->toneport[static_cast<size_t>(index)];
  b::CommandI(*r->Int, port, b::kSetEnvShapeEnabled, 0);
  b::CommandF(*r->Int, port, b::kSetVolume, AYVolumeTable()[0]);
  b::CommandF(*r->Int, port, b::kSetColourRatio, 0.0);
}

void AYChannel::checkInst() {
  // Ahead of the early return, so that a changed balance is sent even when the mixer bits are the
  // same as before.
  r->CheckPan();
  if (active == lastActive && noiseActive == lastNoiseActive) return;
  const int port = r->toneport[static_cast<size_t>(index)];
  if (active) {
    b::CommandI(*r->Int, port, b::kSetEnabled, 1);
    // Ratio 0 is tone alone and 0.5 is tone with noise; the branch below uses 1 for noise alone.
    b::CommandF(*r->Int, port, b::kSetColourRatio, noiseActive ? 0.5 : 0.0);
    r->SetToneFreq(index, period);
  } else if (noiseActive) {
    b::CommandI(*r->Int, port, b::kSetEnabled, 1);
    b::CommandF(*r->Int, port, b::kSetColourRatio, 1.0);
  } else {
    b::CommandI(*r->Int, port, b::kSetEnabled, 0);
    b::CommandF(*r->Int, port, b::kSetColourRatio, 0.0);
  }
  lastActive = active;
  lastNoiseActive = noiseActive;
}

void AYEnvelopeGenerator::SetShape(int s) {
  shape = s & 15;
  cont = (shape & 8) != 0;
  attk = (shape & 4) != 0;
  alt = (shape & 2) != 0;
  hold = (shape & 1) != 0;
  // The level restarts at 15 falling, or at 0 rising with the attack bit.
  direction = attk ? 1 : -1;
  amplitude = attk ? 0 : 15;
  effectiveAmplitude = amplitude;
  start1high = !attk;
  oneShot = !cont;
  start2high = cont && !hold && (attk != alt);
  oddEven = false;
  counter = 0;
}

// ---- the chip

AY38910::AY38910(int baseReg, std::int64_t clk, int sampleRate, int msk, int chipIndex,
                 interfaces::ProcessorHost& e)
    : r_(e, chipIndex, clk) {
  basereg = baseReg;
  clock = clk;
  rate = sampleRate;
  mask = msk;
  index = chipIndex;
  for (int i = 0; i < 3; ++i) {
    auto& ch = channels_[static_cast<size_t>(i)];
    ch.Setup(clk, sampleRate);
    // The channel points into this object, so the chip must stay at one address once built. The
    // pointer has to be set before the calls below, which send through it.
    ch.r = &r_;
    ch.index = i;
    ch.nmult = 1.0f;
    ch.SetPeriod(1);
    ch.checkInst();
  }
  noise_.Setup(clk, sampleRate);
  envelope_.Setup(clk, sampleRate);
  Reset();
}

void AY38910::SetControl(int lines) {
  // Cleared on every call, so only a read that finds a register sets it again.
  driving_ = false;
  switch (lines) {
    case 0: Reset(); break;
    case 5:
      // No register latched since the reset: the chip does not drive the bus.
      if (selectedReg < 0) break;
      if (!NoIOPorts || selectedReg < 14) {
        bus = regValues[static_cast<size_t>(selectedReg)] & 255;
        driving_ = true;
      }
      break;
    // After a reset `selectedReg` is -1, and `setReg` drops the write.
    case 6: setReg(selectedReg, bus); break;
    case 7: selectedReg = bus & 15; break;
    default: break;  // 4 inactive; 1-3 and others do nothing
  }
}

// The bits each register holds on the chip: 12-bit tone periods (a 4-bit
// coarse byte), a 5-bit noise period, 5-bit amplitudes (the envelope bit
// and a 4-bit level), a 4-bit envelope shape. The rest read back as 0.
constexpr std::array<int, 16> kRegisterBits = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                               0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

void AY38910::setReg(AYRegister r, int v) {
  if (r < 0 || r > 15) return;
  if (NoIOPorts && r >= 14) return;
  const int held = v & (NoIOPorts && r == 7 ? 0x3F : kRegisterBits[static_cast<size_t>(r)]);
  regValues[static_cast<size_t>(r)] = held;
  WriteReg(r, held);
}

void AY38910::WriteReg(AYRegister r, int v) {
  auto reg = [&](int n) { return regValues[static_cast<size_t>(n)] & 255; };
  switch (r) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
      const int c = r / 2;
      // Either half resends the whole period, so changing both sends an intermediate frequency
      // first. 0x0F in R1 and 0xFF in R0 make 15 * 256 + 255 = 4095.
      channels_[static_cast<size_t>(c)].SetPeriod(reg(2 * c + 1) * 256 + reg(2 * c));
      break;
    }
    case 6:
      r_.SetNoiseFreq(v);
      noise_.counter = 0;
      break;
    case 7:
      for (int c = 0; c < 3; ++c) {
        auto& ch = channels_[static_cast<size_t>(c)];
        // Enable bits are active low: 0 to 2 for tone, 3 to 5 for noise. Going from tone only to
        // noise only passes through both off, so the voice is disabled and then enabled again.
        ch.active = (v & (1 << c)) == 0;
        ch.checkInst();
        ch.noiseActive = (v & (8 << c)) == 0;
        ch.checkInst();
      }
      break;
    case 8: case 9: case 10:
      channels_[static_cast<size_t>(r - 8)].SetAmplitude(v);
      break;
    case 11: case 12: {
      const int e = reg(12) * 256 + reg(11);
      if (e > 0) {
        envelope_.period = e;
        envelope_.clocksPerPeriod = e;
      } else {
        // A zero period leaves `period` as it was, and `SetToneEnvFreq` counts it as 1.
        envelope_.clocksPerPeriod = 4;
      }
      // The chip has one envelope, but each tone voice runs its own, so all three get the rate.
      for (int c = 0; c < 3; ++c) r_.SetToneEnvFreq(c, e);
      break;
    }
    case 13:
      envelope_.SetShape(v);
      for (int port : r_.toneport) b::CommandI(*r_.Int, port, b::kSetEnvShape, v);
      break;
    default: break;  // R14, R15: the I/O ports are not modelled
  }
}

void AY38910::Reset() {
  // Register 7 leads, so the voices are off before their other settings change.
  static constexpr int kOrder[] = {7, 13, 12, 11, 6, 8, 9, 10, 0, 1, 2, 3, 4, 5};
  // The reset line clears every register and leaves no address latched.
  // The voices stay off until the mixer is written (the amplitudes are 0,
  // so the chip is silent either way).
  for (int r : kOrder) setReg(r, r == 7 ? 255 : 0);
  // Stored directly: passing 0 through `setReg` would clear the active-low bits and switch every
  // tone and noise on.
  regValues[7] = 0;
  selectedReg = -1;
  envelope_.counter = 0;
  // A zero period written to R11 and R12 leaves this field alone, so it is put back here.
  envelope_.period = 1;
  envelope_.SetShape(0);
  noise_.counter = 0;
  noise_.period = 1;
  for (auto& ch : channels_) ch.Reset();
}

}  // namespace ambrel::common
