// The tracker's Mockingboard driver: programs the card's two 6522s, each
// wired to one AY-3-8910, by storing into the slot's I/O page exactly as a
// 6502 program would. Track t (0 to 5) is channel t mod 3 of chip t div 3.
// A shadow of every register written spares read-backs for slides and
// mixer changes.
//
// One lock per driver covers the four port stores of a register write and
// the six accesses of a read, so the player task and the application or a
// command never interleave on one chip.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::interfaces {
class ProcessorHost;
}

namespace ambrel::mock {

// The slot the driver reaches memory through.
class MemoryAccess {
 public:
  virtual ~MemoryAccess() = default;
  virtual int GetMemIndex() = 0;
  virtual memory::MemoryMap* GetMemoryMap() = 0;
};

// The slot's interpreter as the driver's memory access.
class InterpreterAccess final : public MemoryAccess {
 public:
  explicit InterpreterAccess(interfaces::ProcessorHost& e) : e_(&e) {}
  int GetMemIndex() override;
  memory::MemoryMap* GetMemoryMap() override;

 private:
  interfaces::ProcessorHost* e_;
};

inline constexpr double kCPUClock = 1020484.0;
inline constexpr int kCardBase = 0xC400;  // the Mockingboard in slot 4

// The equal-tempered frequency (A4 = 440 Hz, three decimals) of "A0" to
// "G#8", sharps only; none for any other name.
std::optional<double> NoteFrequency(const std::string& nameAndOctave);
// floor(1020484 / 16f + 0.5): the AY tone period of a frequency.
int TonePeriod(double frequency);

class MockDriver {
 public:
  // Resets both chips and sets every data direction to output. `access`
  // must outlive the driver.
  MockDriver(MemoryAccess& access, int base);
  // The same, keeping the access alive with the driver.
  MockDriver(std::shared_ptr<MemoryAccess> access, int base);

  int Base;
  MemoryAccess* Int;

  // Port access.
  void ORB1(int v) { Put(0x00, v); }
  void ORB2(int v) { Put(0x80, v); }
  void ORA1(int v) { Put(0x01, v); }
  void ORA2(int v) { Put(0x81, v); }
  int GetORA1() { return Get(0x01); }
  int GetORA2() { return Get(0x81); }
  void DDRB1(int v) { Put(0x02, v); }
  void DDRB2(int v) { Put(0x82, v); }
  void DDRA1(int v) { Put(0x03, v); }
  void DDRA2(int v) { Put(0x83, v); }

  void Reset(int chip);
  void ResetRegs(int chip);
  void WritePSGRegister(int chip, int reg, int value);
  int ReadPSGRegister(int chip, int reg);
  int Shadow(int chip, int reg) const;

  void SetToneAFreq(int chip, int period) { SetToneFreq(chip, 0, period); }
  void SetToneBFreq(int chip, int period) { SetToneFreq(chip, 1, period); }
  void SetToneCFreq(int chip, int period) { SetToneFreq(chip, 2, period); }
  void SetEnvelopePeriod(int chip, int period);
  void SetVoiceEnable(int chip, int mask, bool enable);
  void SetVoiceEnableState(int track, int state);
  void Squelch(int track);
  void ApplyVoiceVolume(int track, int level);
  void AppleVoiceEnvelope(int track, bool on);
  void ResetEnv(int track);
  void SetTrackTonePeriodFine(int track, int v);
  void ApplyVoice(int track, bool useTone, int period, bool useNoise, int noisePeriod, int level,
                  bool useEnv, int envPeriod, int envShape);

  void AdjustTonePeriodCoarse(int track, int delta);
  void AdjustTonePeriodFine(int track, int delta);
  void AdjustEnvPeriodCoarse(int track, int delta);
  void AdjustEnvPeriodFine(int track, int delta);
  void AdjustVoiceVolume(int track, int delta);

 private:
  void Put(int offset, int v);
  int Get(int offset);
  void SetRegNumber(int chip) { Port(chip, 0x00, 7); }
  void WriteData(int chip) { Port(chip, 0x00, 6); }
  void ReadData(int chip) { Port(chip, 0x00, 5); }
  void SetA(int chip, int v) { Port(chip, 0x01, v); }
  void Port(int chip, int offset, int v);
  void SetToneFreq(int chip, int channel, int period);
  void Slide(int chip, int reg, int delta, int hi);

  mutable std::recursive_mutex m_;  // composite operations hold it around their writes
  std::array<std::array<std::uint8_t, 16>, 2> regs_{};
  std::shared_ptr<MemoryAccess> owned_;
};

}  // namespace ambrel::mock
