/*
 * Turns track-level requests such as a voice, a volume or a slide into AY register writes on the
 * card. Composite operations end in WritePSGRegister, which sends each value through port A and
 * port B of the chip's 6522 and then records it in the shadow. Slides, mixer changes and level
 * changes start from that shadow, so a register written by another route would leave them working
 * from an old value. Operations call each other with the lock held, so it has to be recursive.
 * Notes become tone periods through a table built on first use.
 */
#include "tracker/mock/mockdriver.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/interfaces/processor_host.h"
#include "core/memory/memorymap.h"

namespace ambrel::mock {

int InterpreterAccess::GetMemIndex() { return e_->GetMemIndex(); }
memory::MemoryMap* InterpreterAccess::GetMemoryMap() { return e_->GetMemoryMap(); }

namespace {

const std::map<std::string, double>& NoteTable() {
  static const std::map<std::string, double> table = [] {
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F",
                                          "F#", "G", "G#", "A", "A#", "B"};
    std::map<std::string, double> t;
    // A0 is 48 semitones below A4; G#8 is 47 above.
    for (int n = -48; n <= 47; ++n) {
      // A4 has n = 0, which gives 57: 57 mod 12 is 9, "A", and 57 div 12 is octave 4. The lowest
      // n, -48, gives 9 and so "A0".
      const int fromC = n + 9 + 48;  // semitones from C0
      const std::string key = std::string(names[fromC % 12]) + std::to_string(fromC / 12);
      t[key] = std::round(440.0 * std::pow(2.0, n / 12.0) * 1000.0) / 1000.0;
    }
    return t;
  }();
  return table;
}

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

std::optional<double> NoteFrequency(const std::string& nameAndOctave) {
  const auto& t = NoteTable();
  auto it = t.find(nameAndOctave);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

int TonePeriod(double frequency) {
  // For A4, 1020484 / 440 / 16 is about 144.95, which rounds to 145.
  return static_cast<int>(std::floor(kCPUClock / frequency / 16.0 + 0.5));
}

MockDriver::MockDriver(MemoryAccess& access, int base) : Base(base), Int(&access) {
  Reset(0);
  Reset(1);
  DDRA1(0xFF);
  DDRA2(0xFF);
  DDRB1(0xFF);
  DDRB2(0xFF);
}

MockDriver::MockDriver(std::shared_ptr<MemoryAccess> access, int base)
    : MockDriver(*access, base) {
  // Int already points at the object, and moving the shared pointer leaves the object where it is,
  // so Int stays valid for as long as owned_ holds it.
  owned_ = std::move(access);
}

void MockDriver::Put(int offset, int v) {
  memory::MemoryMap* mm = Int->GetMemoryMap();
  // Without a memory map the store is dropped, though WritePSGRegister still updates the shadow.
  if (mm == nullptr) return;
  mm->WriteInterpreterMemory(Int->GetMemIndex(), Base + offset, static_cast<memory::Word>(v & 0xFF));
}

int MockDriver::Get(int offset) {
  memory::MemoryMap* mm = Int->GetMemoryMap();
  if (mm == nullptr) return 0;
  return static_cast<int>(mm->ReadInterpreterMemory(Int->GetMemIndex(), Base + offset) & 0xFF);
}

void MockDriver::Port(int chip, int offset, int v) {
  // The second 6522 sits 0x80 above the first, so port A of chip 1 is at base + 0x81.
  if (chip == 0 || chip == 1) Put(offset + 0x80 * chip, v);
}

void MockDriver::Reset(int chip) {
  if (chip != 0 && chip != 1) return;
  Lock l(m_);
  Port(chip, 0x00, 0);
  ResetRegs(chip);
}

void MockDriver::ResetRegs(int chip) {
  if (chip != 0 && chip != 1) return;
  Lock l(m_);
  // Mixer bits are active low, so 0xFF in register 7 turns tone and noise off on all three
  // channels.
  for (int r = 0; r < 16; ++r) WritePSGRegister(chip, r, r == 7 ? 0xFF : 0);
}

void MockDriver::WritePSGRegister(int chip, int reg, int value) {
  if (chip != 0 && chip != 1) return;
  Lock l(m_);
  SetA(chip, reg);
  SetRegNumber(chip);
  SetA(chip, value);
  WriteData(chip);
  // The shadow keeps all eight bits written, even where the chip stores fewer: the mixer shows
  // 0xFF here and 0x3F on the chip.
  regs_[static_cast<size_t>(chip)][static_cast<size_t>(reg & 15)] =
      static_cast<std::uint8_t>(value & 0xFF);
}

int MockDriver::ReadPSGRegister(int chip, int reg) {
  if (chip != 0 && chip != 1) return 0;
  Lock l(m_);
  SetA(chip, reg);
  SetRegNumber(chip);
  ReadData(chip);
  // Port A must become an input for the chip's value to be read, and an output again afterwards,
  // or later register writes could not drive the bus.
  Port(chip, 0x03, 0);
  const int v = Get(0x01 + 0x80 * chip);
  Port(chip, 0x03, 0xFF);
  return v;
}

int MockDriver::Shadow(int chip, int reg) const {
  if (chip != 0 && chip != 1) return 0;
  Lock l(m_);
  return regs_[static_cast<size_t>(chip)][static_cast<size_t>(reg & 15)];
}

void MockDriver::SetToneFreq(int chip, int channel, int period) {
  Lock l(m_);
  WritePSGRegister(chip, 2 * channel, period & 0xFF);
  // The period has 12 bits: 2319 is 0x90F, sent as fine 0x0F and coarse 0x09.
  WritePSGRegister(chip, 2 * channel + 1, (period >> 8) & 0x0F);
}

void MockDriver::SetEnvelopePeriod(int chip, int period) {
  Lock l(m_);
  WritePSGRegister(chip, 11, period & 0xFF);
  WritePSGRegister(chip, 12, (period >> 8) & 0xFF);
}

void MockDriver::SetVoiceEnable(int chip, int mask, bool enable) {
  Lock l(m_);
  const int v = Shadow(chip, 7);
  // Enabling clears bits: mask 0x02 turns 0xFF into 0xFD.
  WritePSGRegister(chip, 7, enable ? (v & ~mask) : (v | mask));
}

void MockDriver::SetVoiceEnableState(int track, int state) {
  const int chip = track / 3, c = track % 3;
  bool tone = false, noise = false;
  switch (state) {
    case 0: break;
    case 1: noise = true; break;
    case 16: tone = true; break;
    case 17: tone = noise = true; break;
    // Any other state leaves the mixer as it was.
    default: return;
  }
  Lock l(m_);
  SetVoiceEnable(chip, 1 << c, tone);
  SetVoiceEnable(chip, 8 << c, noise);
}

void MockDriver::Squelch(int track) {
  const int chip = track / 3, c = track % 3;
  Lock l(m_);
  SetVoiceEnable(chip, 1 << c, false);
  SetVoiceEnable(chip, 8 << c, false);
  ApplyVoiceVolume(track, 0);
}

void MockDriver::ApplyVoiceVolume(int track, int level) {
  const int chip = track / 3, reg = 8 + track % 3;
  Lock l(m_);
  // Bit 4 hands the channel's level to the envelope, so it is carried over and just the low four
  // bits change.
  WritePSGRegister(chip, reg, (Shadow(chip, reg) & 0x10) | (level & 0x0F));
}

void MockDriver::AppleVoiceEnvelope(int track, bool on) {
  const int chip = track / 3, reg = 8 + track % 3;
  Lock l(m_);
  const int v = Shadow(chip, reg);
  WritePSGRegister(chip, reg, on ? (v | 0x10) : (v & 0x0F));
}

void MockDriver::ResetEnv(int track) {
  const int chip = track / 3;
  Lock l(m_);
  // Writing register 13 restarts the envelope even when the shape is the same.
  WritePSGRegister(chip, 13, ReadPSGRegister(chip, 13));
}

void MockDriver::SetTrackTonePeriodFine(int track, int v) {
  WritePSGRegister(track / 3, 2 * (track % 3), v);
}

// Noise period, envelope period and envelope shape are shared by the three channels of a chip, so
// a voice that uses them also changes what the neighbouring tracks hear. The envelope bit is set
// last, once period and shape are in place.
void MockDriver::ApplyVoice(int track, bool useTone, int period, bool useNoise, int noisePeriod,
                            int level, bool useEnv, int envPeriod, int envShape) {
  const int chip = track / 3, c = track % 3, reg = 8 + c;
  Lock l(m_);
  if (useTone) {
    SetVoiceEnable(chip, 1 << c, true);
    SetToneFreq(chip, c, period);
  } else {
    SetVoiceEnable(chip, 1 << c, false);
  }
  if (useNoise) {
    SetVoiceEnable(chip, 8 << c, true);
    WritePSGRegister(chip, 6, noisePeriod & 0x1F);
  } else {
    SetVoiceEnable(chip, 8 << c, false);
  }
  WritePSGRegister(chip, reg, (Shadow(chip, reg) & 0x10) | (level & 0x0F));
  if (useEnv) {
    SetEnvelopePeriod(chip, envPeriod);
    WritePSGRegister(chip, 13, envShape & 0x0F);
    WritePSGRegister(chip, reg, Shadow(chip, reg) | 0x10);
  } else {
    WritePSGRegister(chip, reg, Shadow(chip, reg) & 0x0F);
  }
}

void MockDriver::Slide(int chip, int reg, int delta, int hi) {
  Lock l(m_);
  // Fine and coarse registers are clamped separately, with no carry between them: coarse tone 13
  // plus 5 stops at 15.
  WritePSGRegister(chip, reg, std::clamp(Shadow(chip, reg) + delta, 0, hi));
}

void MockDriver::AdjustTonePeriodCoarse(int track, int delta) {
  Slide(track / 3, 2 * (track % 3) + 1, delta, 15);
}
void MockDriver::AdjustTonePeriodFine(int track, int delta) {
  Slide(track / 3, 2 * (track % 3), delta, 255);
}
void MockDriver::AdjustEnvPeriodCoarse(int track, int delta) { Slide(track / 3, 12, delta, 255); }
void MockDriver::AdjustEnvPeriodFine(int track, int delta) { Slide(track / 3, 11, delta, 255); }

void MockDriver::AdjustVoiceVolume(int track, int delta) {
  const int chip = track / 3, reg = 8 + track % 3;
  Lock l(m_);
  const int v = Shadow(chip, reg);
  // The level is clamped apart from bit 4; otherwise 0x0F plus 1 would become 0x10 and switch the
  // envelope on.
  WritePSGRegister(chip, reg, (v & 0x10) | std::clamp((v & 0x0F) + delta, 0, 15));
}

}  // namespace ambrel::mock
