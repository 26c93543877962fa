/*
 * Builds the LFO with its named attributes and runs the two one-pole filters. A sample reaches a
 * filter's recurrence by one of two routes: Process pushes it into the ring and loops over the
 * last ten inputs, while ProcessBlock lays the nine previous inputs before the block and computes
 * all outputs in one run, with AVX2 where the processor has it. Both routes must agree, so a
 * change to a recurrence belongs in its Process and in its Loops function.
 */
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

// Searches the names LFOControlName gives for 1 to 8, so the two directions cannot disagree. A
// ninth type would need a name there and a higher bound here.
LFOControlType getLFOType(const std::string& name) {
  const std::string n = utils::AsciiUpper(name);
  for (int i = 1; i <= 8; ++i)
    if (n == LFOControlName(static_cast<LFOControlType>(i))) return static_cast<LFOControlType>(i);
  return LFOControlType::NONE;
}

// The attribute callbacks hold this, so they are valid only while the LFO lives at the address
// where it was built.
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
  // Switching on sets the volume to 1 rather than restoring an earlier one, and restarts the
  // envelope even if the LFO was already on.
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

namespace {

// The recurrences over a block's windows, sample j's over run[j..j+9]. On a
// processor with AVX2 they take eight samples to an instruction; neither
// uses a fused multiply-add, so each sample's result is the one of alone.
// Each sample's nine steps run in a register (the inner loop unrolls and
// the outer one vectorises), so no pass writes the block back to memory.
__attribute__((always_inline)) inline void LowPassLoops(const float* run, float* y, int n, float alpha) {
  for (int j = 0; j < n; ++j) {
    float v = run[j];
    // Starting from the oldest input, a constant window comes out unchanged. With alpha 0.5, a 0
    // followed by nine 1s gives 0.5, 0.75 and so on up to about 0.998.
    for (int i = 1; i < 10; ++i) v = v + alpha * (run[j + i] - v);
    y[j] = v;
  }
}

__attribute__((always_inline)) inline void HighPassLoops(const float* run, float* y, int n, float beta) {
  for (int j = 0; j < n; ++j) {
    float v = run[j];
    // Only differences feed the result, so a constant input fades by beta at each step: with beta
    // 0.5, ten 1s end at 1/512.
    for (int i = 1; i < 10; ++i) v = v * beta + (run[j + i] - run[j + i - 1]) * beta;
    y[j] = v;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define AMBREL_WIDE_LOOPS 1
// The attribute allows AVX2 instructions in this function alone, and the always-inline body is
// compiled again inside it. It may run only after HaveAVX2 has said yes, as other processors
// cannot execute it.
__attribute__((target("avx2"))) void LowPassWide(const float* run, float* y, int n, float alpha) {
  LowPassLoops(run, y, n, alpha);
}
__attribute__((target("avx2"))) void HighPassWide(const float* run, float* y, int n, float beta) {
  HighPassLoops(run, y, n, beta);
}
#endif

void LowPassRun(const float* run, float* y, int n, float alpha) {
#ifdef AMBREL_WIDE_LOOPS
  if (HaveAVX2()) return LowPassWide(run, y, n, alpha);
#endif
  LowPassLoops(run, y, n, alpha);
}

void HighPassRun(const float* run, float* y, int n, float beta) {
#ifdef AMBREL_WIDE_LOOPS
  if (HaveAVX2()) return HighPassWide(run, y, n, beta);
#endif
  HighPassLoops(run, y, n, beta);
}
#undef AMBREL_WIDE_LOOPS

}  // namespace

// With next_ at 3, x goes to slots 3 and 13 and next_ becomes 4; Window() then spans slots 4 to 13
// and ends in x.
bool WindowFilter::Push(float x) {
  memory_[next_] = x;
  memory_[next_ + 10] = x;
  next_ = next_ == 9 ? 0 : next_ + 1;
  if (held_ < 10) ++held_;
  return held_ == 10;
}

void WindowFilter::Block(float* x, int n, Recurrence run, float k) {
  // These sizes are why n may not exceed kRenderBlock.
  float window[9 + kRenderBlock], y[kRenderBlock];
  // Window() is oldest first, so the last nine inputs follow its first.
  std::copy(Window() + 1, Window() + 10, window);
  std::copy(x, x + n, window + 9);
  // Counts the outputs that come before the tenth input, and must be read before Push changes
  // held_. With 4 inputs held, samples 0 to 4 pass unchanged and sample 5 is the first one
  // filtered.
  const int first = std::min(n, std::max(0, 9 - held_));
  // Only the last ten inputs can matter to a later call, so older ones are not pushed. x still
  // holds inputs here; the outputs replace them last.
  for (int i = std::max(0, n - 10); i < n; ++i) Push(x[i]);
  run(window, y, n, k);
  for (int j = first; j < n; ++j) x[j] = Bounded(y[j]);
}

float WindowFilter::Bounded(float y) {
  // The test must precede the clamp, which would hand a NaN back.
  if (!(y == y)) return 0;
  return std::clamp(y, -1.0f, 1.0f);
}

// The base class sets rc_ and dt_ first. A cut-off of 1000 at 44100 samples per second gives an
// alpha of about 0.125; the high-pass beta for the same values is about 0.875.
LowPassFilter::LowPassFilter(float cutoff, float sampleRate)
    : WindowFilter(cutoff, sampleRate), alpha_(dt_ / (rc_ + dt_)) {}

float LowPassFilter::Process(float x) {
  if (!Push(x)) return x;
  const float* m = Window();
  const float alpha = alpha_;
  float y = m[0];
  for (int i = 1; i < 10; ++i) y = y + alpha * (m[i] - y);
  return Bounded(y);
}

void LowPassFilter::ProcessBlock(float* x, int n) { Block(x, n, LowPassRun, alpha_); }

HighPassFilter::HighPassFilter(float cutoff, float sampleRate)
    : WindowFilter(cutoff, sampleRate), beta_(rc_ / (dt_ + rc_)) {}

float HighPassFilter::Process(float x) {
  if (!Push(x)) return x;
  const float* m = Window();
  const float beta = beta_;
  float y = m[0];
  for (int i = 1; i < 10; ++i) y = y * beta + (m[i] - m[i - 1]) * beta;
  // A cut-off of 0 makes the recurrence undefined; it passes nothing.
  return Bounded(y);
}

void HighPassFilter::ProcessBlock(float* x, int n) { Block(x, n, HighPassRun, beta_); }

}  // namespace ambrel::brumelle
