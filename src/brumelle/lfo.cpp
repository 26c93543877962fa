#include "brumelle/lfo.h"

#include <algorithm>

#include "utils/text.h"

namespace ambrel::brumelle {

std::string LFOControlName(LFOControlType t) {
  switch (t) {
    case LFOControlType::VOLUME: return "VOLUME";
    case LFOControlType::FREQUENCY: return "FREQUENCY";
    case LFOControlType::PHASESHIFT: return "PHASESHIFT";
    case LFOControlType::FREQMULT: return "FREQMULT";
    case LFOControlType::PULSEWIDTH: return "PULSEWIDTH";
    case LFOControlType::HIPASS: return "HIPASS";
    case LFOControlType::LOPASS: return "LOPASS";
    case LFOControlType::PAN: return "PAN";
    default: return "NONE";
  }
}

LFOControlType getLFOType(const std::string& name) {
  const std::string n = utils::AsciiUpper(name);
  for (int i = 1; i <= 8; ++i)
    if (n == LFOControlName(static_cast<LFOControlType>(i))) return static_cast<LFOControlType>(i);
  return LFOControlType::NONE;
}

LFO::LFO(WAVEFORM waveform, int frequency, Voice* voice, LFOControlType control, double depth,
         int sampleRate)
    : osc_("lfo", waveform, frequency, sampleRate, true) {
  BoundVoice = voice;
  BoundControl = static_cast<int>(control);
  MaxDeviation = depth;
  osc_.Volume = 1;
  InitInfo("lfo", "LFO");
  Attr("frequency", "float64", [this] { return RValue{osc_.Frequency.load()}; },
       [this](const RValue& v) {
         osc_.Frequency = AsDouble(v);
         osc_.RealignFrequency = true;
       });
  Attr("freqmult", "float64", [this] { return RValue{osc_.FrequencyMultiplier.load()}; },
       [this](const RValue& v) { osc_.FrequencyMultiplier = AsDouble(v); });
  Attr("waveform", "WAVEFORM", [this] { return RValue{osc_.Waveform()}; },
       [this](const RValue& v) { osc_.SetWaveform(static_cast<WAVEFORM>(AsInt(v))); });
  Attr("enabled", "bool", [this] { return RValue{osc_.Enabled.load()}; },
       [this](const RValue& v) {
         const bool on = AsBool(v);
         osc_.Enabled = on;
         if (on) {
           osc_.Volume = 1;
           osc_.Envelope().Trigger();
         } else {
           osc_.Volume = 0;
         }
       });
  Attr("pulsewidth", "float64", [this] { return RValue{osc_.PulseWidth.load()}; },
       [this](const RValue& v) { osc_.PulseWidth = AsDouble(v); });
  Attr("phase", "float64", [this] { return RValue{osc_.phase.load()}; },
       [this](const RValue& v) { osc_.phase = AsDouble(v); });
  Attr("binding", "string",
       [this] { return RValue{LFOControlName(static_cast<LFOControlType>(BoundControl.load()))}; },
       [this](const RValue& v) { BoundControl = static_cast<int>(getLFOType(AsString(v))); });
  Attr("ratio", "float64", [this] { return RValue{MaxDeviation.load()}; },
       [this](const RValue& v) { MaxDeviation = AsDouble(v); });
}

bool WindowFilter::Push(float x) {
  if (held_ < 10) {
    memory_[held_++] = x;
  } else {
    std::copy(memory_.begin() + 1, memory_.end(), memory_.begin());
    memory_[9] = x;
  }
  return held_ == 10;
}

float LowPassFilter::Process(float x) {
  if (!Push(x)) return x;
  const float rc = 1.0f / (CutOff * 2 * 3.1415927f);
  const float dt = 1.0f / SampleRate;
  const float alpha = dt / (rc + dt);
  float y = memory_[0];
  for (int i = 1; i < 10; ++i) y = y + alpha * (memory_[i] - y);
  if (!(y == y)) return 0;
  return std::clamp(y, -1.0f, 1.0f);
}

float HighPassFilter::Process(float x) {
  if (!Push(x)) return x;
  const float rc = 1.0f / (CutOff * 2 * 3.1415927f);
  const float dt = 1.0f / SampleRate;
  const float beta = rc / (dt + rc);
  float y = memory_[0];
  for (int i = 1; i < 10; ++i) y = y * beta + (memory_[i] - memory_[i - 1]) * beta;
  // A cut-off of 0 makes the recurrence undefined; it passes nothing.
  if (!(y == y)) return 0;
  return std::clamp(y, -1.0f, 1.0f);
}

}  // namespace ambrel::brumelle
