// The opcode table of a slot machine: reads 1-19, writes 129-147 (the read
// number plus 128), 0 resets a voice. Values are integers or float64 bit
// patterns by opcode.
#include <bit>
#include <climits>
#include <cmath>

#include "brumelle/mixer.h"
#include "brumelle/recording.h"

namespace ambrel::brumelle {

namespace {

using Cell = std::uint64_t;

// Reinterprets the bits, with no numeric conversion: 0.5 travels as 0x3FE0000000000000, and the
// integer 1 would read as a tiny denormal, not 1.0.
double F(Cell c) { return std::bit_cast<double>(c); }
Cell FromF(double d) { return std::bit_cast<Cell>(d); }
// Reads the cell as signed and clamps it, so all ones gives -1 and 2^40 gives INT_MAX; a bare cast
// would keep the low 32 bits and turn 2^40 into 0.
int I(Cell c) {
  const auto s = static_cast<std::int64_t>(c);
  return s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : static_cast<int>(s);
}

// The passed value is ignored and 1 comes back, which tells the caller that a voice was there.
void initFunc(RMachine&, Voice& v, Cell& c) {
  v.volume = 0;
  v.SetFrequency(440);
  c = 1;
}

void getVolume(RMachine&, Voice& v, Cell& c) { c = FromF(v.volume); }
void setVolume(RMachine&, Voice& v, Cell& c) { v.volume = F(c); }
void getFrequency(RMachine&, Voice& v, Cell& c) { c = FromF(v.Osc(0).Frequency); }
void setFrequency(RMachine&, Voice& v, Cell& c) { v.SetFrequency(F(c)); }

// The ADSR rows change one time, recompute the gradients and retrigger.
template <int Which>
void getEnv(RMachine&, Voice& v, Cell& c) {
  EnvelopeGenerator& e = v.Osc(0).Envelope();
  // Widening through int64 keeps the sign, so a stored -1 becomes all ones and I() turns it back
  // into -1.
  const int t = Which == 0 ? e.Attack : Which == 1 ? e.Decay : Which == 2 ? e.Sustain : e.Release;
  c = static_cast<Cell>(static_cast<std::int64_t>(t));
}
template <int Which>
void setEnv(RMachine&, Voice& v, Cell& c) {
  EnvelopeGenerator& e = v.Osc(0).Envelope();
  const int ms = I(c);
  if (Which == 0) e.Attack = ms;
  if (Which == 1) e.Decay = ms;
  if (Which == 2) e.Sustain = ms;
  if (Which == 3) e.Release = ms;
  // Must follow the store, since the gradients come from the times. Every write restarts the
  // envelope, even one that repeats the current time.
  e.Recalculate();
  e.Trigger();
}

void getWaveform(RMachine&, Voice& v, Cell& c) {
  c = static_cast<Cell>(static_cast<int>(v.Osc(0).Waveform()));
}
void setWaveform(RMachine&, Voice& v, Cell& c) { v.Osc(0).SetWaveform(static_cast<WAVEFORM>(I(c))); }

void getLFOControl(RMachine&, Voice& v, Cell& c) {
  // Without an LFO the cell stays untouched, so a read returns its own argument: opcode 9 with 42
  // gives 42. The other LFO reads do the same.
  if (auto l = v.GetLFO()) c = static_cast<Cell>(l->BoundControl.load());
}
void setLFOControl(RMachine&, Voice& v, Cell& c) {
  if (auto l = v.GetLFO()) l->BoundControl = I(c);
}
void getLFOFreq(RMachine&, Voice& v, Cell& c) {
  if (auto l = v.GetLFO()) c = FromF(l->Osc().Frequency);
}
void setLFOFreq(RMachine&, Voice& v, Cell& c) {
  if (auto l = v.GetLFO()) {
    l->Osc().Frequency = F(c);
    l->Osc().RealignFrequency = true;
  }
}
void getLFORatio(RMachine&, Voice& v, Cell& c) {
  if (auto l = v.GetLFO()) c = FromF(l->MaxDeviation);
}
void setLFORatio(RMachine&, Voice& v, Cell& c) {
  if (auto l = v.GetLFO()) l->MaxDeviation = F(c);
}
void getLFOWaveform(RMachine&, Voice& v, Cell& c) {
  if (auto l = v.GetLFO()) c = static_cast<Cell>(static_cast<int>(l->Osc().Waveform()));
}
void setLFOWaveform(RMachine&, Voice& v, Cell& c) {
  if (auto l = v.GetLFO()) l->Osc().SetWaveform(static_cast<WAVEFORM>(I(c)));
}

void getEnabled(RMachine&, Voice& v, Cell& c) { c = v.Osc(0).Enabled ? 1 : 0; }
// Any nonzero value switches on, but a read gives only 1 or 0: write 7, read 1.
void setEnabled(RMachine&, Voice& v, Cell& c) { v.Osc(0).Enabled = c != 0; }

void getEnvShape(RMachine&, Voice& v, Cell& c) { c = static_cast<Cell>(v.ENV().Shape.load()); }
void setEnvShape(RMachine&, Voice& v, Cell& c) { v.ENV().SetShape(I(c)); }
void getEnvShapeFreq(RMachine&, Voice& v, Cell& c) {
  c = FromF(static_cast<double>(v.ENV().Frequency()));
}
void setEnvShapeFreq(RMachine&, Voice& v, Cell& c) {
  v.ENV().SetFrequency(static_cast<float>(F(c)));
}
void getEnvShapeEnabled(RMachine&, Voice& v, Cell& c) { c = v.ENV().Enabled ? 1 : 0; }
void setEnvShapeEnabled(RMachine&, Voice& v, Cell& c) { v.ENV().Enabled = c != 0; }

// With no colour voice the argument comes back unchanged. A colour voice that has left the table
// reads as 999, which cannot be mistaken for a port because those end at 63.
void getColour(RMachine& m, Voice& v, Cell& c) {
  Voice* col = v.Colour();
  if (col == nullptr) return;
  const int port = m.PortOf(col);
  c = port < 0 ? 999 : static_cast<Cell>(port);
}
void setColour(RMachine& m, Voice& v, Cell& c) {
  // The whole unsigned cell is compared before it is narrowed, so 64, 999 and -1 (a huge value
  // here) all clear the colour, as does an empty port.
  v.SetColour(c < static_cast<Cell>(kVoices) ? m.VoiceAt(static_cast<int>(c)) : nullptr);
}
void getColourRatio(RMachine&, Voice& v, Cell& c) { c = FromF(v.ColourRatio.load()); }
void setColourRatio(RMachine&, Voice& v, Cell& c) { v.ColourRatio = static_cast<float>(F(c)); }
void getIsColour(RMachine&, Voice& v, Cell& c) { c = v.IsColour ? 1 : 0; }
void setIsColour(RMachine&, Voice& v, Cell& c) { v.IsColour = c != 0; }
void getPan(RMachine&, Voice& v, Cell& c) { c = FromF(v.Pan); }
void setPan(RMachine&, Voice& v, Cell& c) { v.Pan = F(c); }

struct Row {
  rOpFunc get, set;
};
// The position is the read opcode, and recordings store opcode numbers, so inserting or moving a
// row changes what existing recordings do. Row 0 is empty because opcode 0 has no write twin.
constexpr Row kRows[20] = {
    {nullptr, nullptr},
    {getVolume, setVolume},
    {getFrequency, setFrequency},
    {getEnv<0>, setEnv<0>},
    {getEnv<1>, setEnv<1>},
    {getEnv<2>, setEnv<2>},
    {getEnv<3>, setEnv<3>},
    {getWaveform, setWaveform},
    {getLFOControl, setLFOControl},
    {getLFOFreq, setLFOFreq},
    {getLFORatio, setLFORatio},
    {getLFOWaveform, setLFOWaveform},
    {getEnabled, setEnabled},
    {getEnvShape, setEnvShape},
    {getEnvShapeFreq, setEnvShapeFreq},
    {getEnvShapeEnabled, setEnvShapeEnabled},
    {getColour, setColour},
    {getColourRatio, setColourRatio},
    {getIsColour, setIsColour},
    {getPan, setPan},
};

}  // namespace

void RMachine::Initialize() {
  // Entries left null, such as 20 to 128 and 148 to 255, make ExecuteOpcode hand the value back.
  ops_.fill(nullptr);
  ops_[0] = initFunc;
  for (int n = 1; n <= 19; ++n) {
    ops_[n] = kRows[n].get;
    ops_[n + 128] = kRows[n].set;
  }
}

std::uint64_t RMachine::ExecuteOpcode(int port, int opcode, std::uint64_t value) {
  Cell cell = value;
  if (port < 0 || port >= kVoices) return value;
  // Loaded once, so the whole operation acts on one voice even if the table entry is replaced
  // meanwhile; the grace period for retired voices covers this use.
  Voice* v = voices_[port].load(std::memory_order_acquire);
  const rOpFunc f = ops_[static_cast<unsigned>(opcode) & 0xFF];
  if (v == nullptr || f == nullptr) return value;
  f(*this, *v, cell);
  // Only writes that reached a voice get here, so those to empty ports or unassigned opcodes are
  // not recorded. The setters leave the cell alone, so the logged value is the one passed in.
  if (opcode >= 128) {
    // Null while nothing is recording; the atomic pointer spares each write the recorder lock.
    if (RMachineRecorder* r = recorderFast_.load(std::memory_order_acquire))
      r->LogEvent(port, opcode, cell);
  }
  return cell;
}

}  // namespace ambrel::brumelle
