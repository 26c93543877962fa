// The AY-3-8910 programmable sound generator as its host bus sees it:
// sixteen registers behind a latch-address / read / write protocol on an
// 8-bit data bus. The model renders no samples; every register write is
// turned at once into commands for four voices of the slot's synthesiser
// (tone A, B, C and a noise voice the tones mix in as their colour), which
// renders the waves, the noise, the envelope and the pan.
//
// A register keeps only the bits the chip has (12-bit tone periods, 5-bit
// noise period and amplitudes, 4-bit envelope shape); reads return those.
//
// Used by the Mockingboard (two chips behind two 6522s) and the Spectrum
// 128K. Runs on the machine's task; nothing here is done per CPU cycle,
// only per register write, and mix and pan commands only when they change.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ambrel::interfaces {
class ProcessorHost;
class SlotAudio;
}

namespace ambrel::common {

using AYRegister = int;

// 32 levels in 1.5 dB steps; a chip amplitude a is sent as entry 2a.
const std::array<float, 32>& AYVolumeTable();

// The timing each channel and generator keeps current; the synthesiser
// does the stepping.
struct AYTimedGenerator {
  int sampleRate = 48000;
  std::int64_t clock = 0;
  int period = 1;
  float counter = 0;
  float cyclesPerSample = 0;
  int clocksPerPeriod = 1;
  void Setup(std::int64_t clk, int rate);
};

// Binds one chip to its four voice ports.
class AYBrumelleEngine {
 public:
  AYBrumelleEngine(interfaces::ProcessorHost& e, int index, std::int64_t clock);
  void Build();
  void CheckPan();
  void SetToneFreq(int channel, int period);
  void SetToneEnvFreq(int channel, int period);
  void SetNoiseFreq(int period);

  int index;
  int memindex;
  interfaces::ProcessorHost* Int;
  // The slot's audio ports, null when the slot has no sound.
  interfaces::SlotAudio* audio;
  std::int64_t clock;
  std::array<int, 3> toneport{};
  int noiseport = 0;
  double lastPan = 0;
};

struct AYChannel : AYTimedGenerator {
  bool noiseActive = false, inverted = false;
  int amplitude = 0;
  bool useEnvGen = false, active = false;
  AYBrumelleEngine* r = nullptr;
  int index = 0;
  float nmult = 1.0f;
  bool lastActive = false, lastNoiseActive = false;

  void SetAmplitude(int v);
  void SetPeriod(int p);
  void Reset();
  void checkInst();
};

struct AYEnvelopeGenerator : AYTimedGenerator {
  int shape = 0;
  bool hold = false, attk = false, alt = false, cont = false;
  int direction = 0, amplitude = 0;
  bool start1high = false, start2high = false, oneShot = false, oddEven = false;
  int effectiveAmplitude = 0;
  void SetShape(int s);
};

struct AYNoiseGenerator : AYTimedGenerator {
  int rng = 13107;
  bool state = false;
};

struct AY38910State {
  int basereg = 0;
  int bus = 0;
  int control = 0;
  std::int64_t clock = 0;
  int rate = 0;
  int mask = 255;
  int index = 0;
  AYRegister selectedReg = 0;
  std::array<int, 16> regValues{};
  int cycles = 0;
};

class AY38910 : public AY38910State {
 public:
  AY38910(int baseReg, std::int64_t clock, int sampleRate, int mask, int chipIndex,
          interfaces::ProcessorHost& e);

  // The AY-3-8913 (the Mockingboard's) has no I/O ports: register 7 keeps
  // its six enable bits and registers 14 and 15 do not exist, so a read
  // of them does not drive the bus.
  bool NoIOPorts = false;

  void SetBus(int value) { bus = value; }
  int GetBus() const { return bus; }
  // Whether the chip drives the bus: only while the read function is
  // selected with a register it has latched. Otherwise the lines are left
  // to whoever else drives them.
  bool Drives() const { return driving_; }
  // Lines = BDIR*2 + BC1, plus 4 while the reset line is inactive.
  void SetControl(int lines);
  void Reset();

  const AYChannel& Channel(int i) const { return channels_[static_cast<size_t>(i)]; }
  const AYEnvelopeGenerator& Envelope() const { return envelope_; }

 private:
  void setReg(AYRegister r, int v);
  void WriteReg(AYRegister r, int v);

  AYBrumelleEngine r_;
  bool driving_ = false;
  std::array<AYChannel, 3> channels_;
  AYNoiseGenerator noise_;
  AYEnvelopeGenerator envelope_;
};

}  // namespace ambrel::common
