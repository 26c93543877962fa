/*
 * Computes the volume curves applied to sound, one sample at a time or in blocks.
 * EnvelopeGenerator follows a stepped shape when State is 0 or more, and otherwise an attack,
 * decay, sustain and release curve timed in milliseconds. GetAmplitude and Render continue from
 * the same stored time and last output, using slopes worked out beforehand by Recalculate. Trigger
 * restarts the time and bumps a counter by which a running Render notices it.
 * EnvelopeGeneratorSimple counts samples instead, looks its level up in a 32-entry table and holds
 * a new frequency back until a cycle ends.
 */
#include "brumelle/envelope.h"

#include <algorithm>
#include <cmath>

namespace ambrel::brumelle {

namespace {

// Step codes of the shape mode: 1 rise, 2 fall, 3 hold 1, 4 hold 0, 5-8 jump
// to list position 0-3.
const std::vector<int>& StateSteps(int state) {
  // Shape 10 is {2, 1, 5}: fall, rise, then back to position 0, a repeating triangle. Shape 13 is
  // {1, 3, 6}: rise once, then hold 1 for good, because 6 jumps back to position 1.
  static const std::vector<int> kSteps[16] = {
      {2, 4, 6}, {2, 4, 6}, {2, 4, 6}, {2, 4, 6}, {1, 4, 6}, {1, 4, 6}, {1, 4, 6}, {1, 4, 6},
      {2, 5},    {2, 4, 6}, {2, 1, 5}, {2, 3, 6}, {1, 5},    {1, 3, 6}, {1, 2, 5}, {1, 4, 6},
  };
  // The mask keeps the index within the table for any value; 16 reads entry 0.
  return kSteps[state & 15];
}

// Whole samples of rate / hz, at least 1; 1 for a frequency that gives no
// finite length.
int PeriodSamples(double rate, double hz) {
  // At 44100 Hz, 100 Hz gives 441 samples. A frequency of 0 gives infinity and a negative one
  // fails p >= 1, so both end as 1; the upper cap keeps the cast within int.
  const double p = rate / hz;
  if (!(p >= 1) || !std::isfinite(p)) return 1;
  return p > 1e9 ? 1000000000 : static_cast<int>(p);
}

}  // namespace

// The attribute functions capture this, so they are valid only while the object stays at its
// address.
EnvelopeGenerator::EnvelopeGenerator(int sampleRate, int attack, int decay, int sustain,
                                     int release) {
  InitInfo("envelopegenerator", "EnvelopeGenerator");
  Attack = attack;
  Decay = decay;
  Sustain = sustain;
  Release = release;
  SampleRate = sampleRate;
  Recalculate();
  Attr("enabled", "bool", [this] { return RValue{Enabled.load()}; },
       [this](const RValue& v) { Enabled = AsBool(v); });
  Attr("attack", "int", [this] { return RValue{std::int64_t{Attack}}; },
       [this](const RValue& v) { Attack = static_cast<int>(AsInt(v)); });
  Attr("decay", "int", [this] { return RValue{std::int64_t{Decay}}; },
       [this](const RValue& v) { Decay = static_cast<int>(AsInt(v)); });
  Attr("sustain", "int", [this] { return RValue{std::int64_t{Sustain}}; },
       [this](const RValue& v) { Sustain = static_cast<int>(AsInt(v)); });
  Attr("release", "int", [this] { return RValue{std::int64_t{Release}}; },
       [this](const RValue& v) { Release = static_cast<int>(AsInt(v)); });
  Attr("state", "int", [this] { return RValue{std::int64_t{State}}; },
       [this](const RValue& v) {
         State = static_cast<int>(AsInt(v));
         // A State of -1 selects the timed curve, which has no step position to restart.
         if (State != -1) RestartState();
       });
  Attr("statefrequency", "float64", [this] { return RValue{StateFrequency.load()}; },
       [this](const RValue& v) {
         StateFrequency = AsDouble(v);
         RestartState();
       });
}

// Slopes are per millisecond. An attack of 10 gives 0.1; a decay of 100 gives 1/300, so the level
// drops by a third to the sustain of 2/3; a release of 200 then takes that to 0 in 200 ms. A time
// below 1 gives slope 0, and without a decay the sustain stays at 1.
void EnvelopeGenerator::Recalculate() {
  msPerSample_ = SampleRate > 0 ? 1000.0 / SampleRate : 0.0;
  const int a = Attack, d = Decay, r = Release;
  attackGradient_ = a < 1 ? 0.0 : 1.0 / a;
  decayGradient_ = d < 1 ? 0.0 : 1.0 / (3.0 * d);
  const double sv = d >= 1 ? 2.0 / 3.0 : 1.0;
  sustainVolume_ = sv;
  releaseGradient_ = r < 1 ? 0.0 : sv / r;
}

// A short list changes only the leading times and a long one has its extra values ignored: {5, 20}
// sets attack and decay and keeps the rest.
void EnvelopeGenerator::SetEnvelope(const std::vector<int>& values) {
  if (values.size() > 0) Attack = values[0];
  if (values.size() > 1) Decay = values[1];
  if (values.size() > 2) Sustain = values[2];
  if (values.size() > 3) Release = values[3];
  Recalculate();
}

// The frequency is doubled because one step is half a cycle: 50 Hz at 44100 gives 441 samples per
// step, so a rise and a fall together take 882.
void EnvelopeGenerator::RestartState() {
  // A state frequency of 0 has no step length; one sample per step keeps the
  // shape mode defined.
  stateSamplePeriod_ = PeriodSamples(SampleRate, StateFrequency * 2);
  stateSampleCount_ = 0;
  StateIndex = 0;
}

// The last output is kept, so with the slope limit on, a new note glides from the present level
// instead of jumping. The counter is raised last, after the time has been reset.
void EnvelopeGenerator::Trigger() {
  Enabled = true;
  Recalculate();
  offsetMS_ = 0;
  RestartState();
  triggers_.fetch_add(1, std::memory_order_release);
}

float EnvelopeGenerator::GetStateAmplitude(bool peek) {
  const auto& steps = StateSteps(State);
  const int c = std::max(1, stateSamplePeriod_.load());
  int n = stateSampleCount_;
  int idx = StateIndex;
  // The index may be left from a longer shape, so one outside the present list starts over.
  if (idx < 0 || idx >= static_cast<int>(steps.size())) idx = 0;
  float v = 0;
  switch (steps[idx]) {
    case 1: v = static_cast<float>(n) / c; break;
    case 2: v = 1 - static_cast<float>(n) / c; break;
    case 3: v = 1; break;
    default: v = 0;
  }
  if (!peek) {
    n += 1;
    // With c = 4 a rise gives 0, 0.25, 0.5 and 0.75 before the next step begins.
    if (n >= c) {
      n = 0;
      idx += 1;
      if (idx >= static_cast<int>(steps.size())) idx = 0;
      // Jumps are resolved at once, so no sample is spent on a jump code.
      if (steps[idx] >= 5 && steps[idx] <= 8) idx = steps[idx] - 5;
    }
    stateSampleCount_ = n;
    StateIndex = idx;
  }
  return v;
}

namespace {

// Holds one copy of the times and slopes, so a block is computed from a single set of values.
struct AdsrTimes {
  double a, d, s, sustain, attackGradient, decayGradient, releaseGradient;
  // The level t ms after the trigger, before the slope limit.
  double Level(double t) const {
    double level;
    // Phases are tested from the last to the first, so one of zero length is skipped; with no
    // attack the level is already 1 at t = 0.
    if (t >= a + d + s) {
      level = sustain - (t - a - d - s) * releaseGradient;
    } else if (t >= a + d) {
      level = sustain;
    } else if (t >= a) {
      level = 1 - (t - a) * decayGradient;
    } else {
      level = t * attackGradient;
    }
    // The release line keeps falling below 0 after its end, and the clamp holds it there.
    return std::clamp(level, 0.0, 1.0);
  }
};

// At most 0.01 away from the last output unless sharp changes are allowed.
float LimitSlope(float out, float last, bool sharp) {
  // A sudden step would be heard as a click. At 0.01 per sample, going from 0 to 1 takes about 100
  // samples.
  if (sharp) return out;
  if (out - last > 0.01f) return last + 0.01f;
  if (last - out > 0.01f) return last - 0.01f;
  return out;
}

}  // namespace

float EnvelopeGenerator::GetAmplitude(bool peek) {
  if (!Enabled) return 0;
  // The stepped shapes skip the slope limit, so their jumps stay sharp.
  if (State >= 0) return GetStateAmplitude(peek);
  const double t = offsetMS_;
  const AdsrTimes times{static_cast<double>(Attack), static_cast<double>(Decay),
                        static_cast<double>(Sustain), sustainVolume_, attackGradient_,
                        decayGradient_, releaseGradient_};
  const double level = times.Level(t);
  if (!peek) offsetMS_ = t + msPerSample_;
  const float out = LimitSlope(static_cast<float>(level), lastOut_, AllowSharpChange);
  lastOut_ = out;
  return out;
}

bool EnvelopeGenerator::Rising() const {
  if (!Enabled) return false;
  if (State >= 0) {
    const auto& steps = StateSteps(State);
    const int idx = StateIndex;
    return idx >= 0 && idx < static_cast<int>(steps.size()) && steps[idx] == 1;
  }
  return offsetMS_ < static_cast<double>(Attack);
}

// Returns true only when the whole block is known to be 0: the generator is off, or the curve has
// ended at 0 and the output was there already. The stepped shapes report false even while holding
// 0.
bool EnvelopeGenerator::Render(float* out, int n) {
  if (!Enabled) {
    std::fill(out, out + n, 0.0f);
    return true;
  }
  if (State >= 0) {
    for (int i = 0; i < n; ++i) out[i] = GetStateAmplitude(false);
    return false;
  }
  const std::uint32_t triggers = triggers_.load(std::memory_order_acquire);
  const AdsrTimes times{static_cast<double>(Attack), static_cast<double>(Decay),
                        static_cast<double>(Sustain), sustainVolume_, attackGradient_,
                        decayGradient_, releaseGradient_};
  const double step = msPerSample_;
  const bool sharp = AllowSharpChange;
  double t = offsetMS_;
  float last = lastOut_;
  bool silent = false;
  int i = 0;
  // Past the sustain a level that cannot fall (no release) or has fallen
  // to 0 stays: once the output has reached it, only the time moves on.
  if (t >= times.a + times.d + times.s && (times.releaseGradient == 0 || times.Level(t) == 0)) {
    const float level = static_cast<float>(times.Level(t));
    // The last output counts too, since a block still gliding down to 0 is not silent.
    silent = level == 0 && last == 0;
    // The loop ends because LimitSlope returns the level itself once it is within 0.01.
    for (; i < n && last != level; ++i) {
      last = LimitSlope(level, last, sharp);
      t += step;
      out[i] = last;
    }
    std::fill(out + i, out + n, level);
    // One product rather than a chain of additions: the time moves on by
    // the same amount, up to its rounding.
    t += step * (n - i);
    i = n;
  }
  for (; i < n; ++i) {
    last = LimitSlope(static_cast<float>(times.Level(t)), last, sharp);
    t += step;
    out[i] = last;
  }
  lastOut_ = last;
  // If Trigger ran during the block, its reset time is kept rather than overwritten with the old
  // note's.
  if (triggers_.load(std::memory_order_acquire) == triggers) offsetMS_ = t;
  return silent;
}

// ---- hardware envelope

const std::array<float, 32>& EnvelopeGeneratorSimple::Levels() {
  static const std::array<float, 32> table = [] {
    std::array<float, 32> vt{};
    vt[31] = 1.0f;
    // Dividing down from 1 leaves about 0.0056 at entry 1. Division alone would never reach 0, so
    // entry 0 is set by hand.
    for (int i = 30; i >= 1; --i) vt[i] = vt[i + 1] / 1.1885022f;
    vt[0] = 0;
    return vt;
  }();
  return table;
}

EnvelopeGeneratorSimple::EnvelopeGeneratorSimple(int sampleRate) { SampleRate = sampleRate; }

void EnvelopeGeneratorSimple::Recompute() {
  const int p = PeriodSamples(SampleRate, frequency_);
  TicksPerPhase = p;
  // A step is 1/32 of a phase, rounded down: 441 ticks give 13. Very short phases still get 1.
  TicksPerStep = std::max(1, static_cast<int>(p * 0.03125));
  RequestRecalculate = false;
}

void EnvelopeGeneratorSimple::SetShape(int shape) {
  Shape = shape;
  TicksSinceTrigger = 0;
  Recompute();
}

// Zero, negative and not-a-number values are ignored. The new frequency is only noted here;
// GetAmplitude applies it at the end of a double ramp, or SetShape at once.
void EnvelopeGeneratorSimple::SetFrequency(float hz) {
  if (hz > 0 && hz != frequency_) {
    frequency_ = hz;
    RequestRecalculate = true;
  }
}

float EnvelopeGeneratorSimple::GetAmplitude(bool peek) {
  const bool sharp = AllowSharpChange;
  auto limit = [&](float target) {
    if (sharp) return target;
    const float last = lastOut_;
    if (target - last > 0.004f) return last + 0.004f;
    if (last - target > 0.004f) return last - 0.004f;
    return target;
  };
  // When switched off, the output still glides to 0 over further calls, and the tick count stands
  // still.
  if (!Enabled) {
    const float out = limit(0);
    lastOut_ = out;
    return out;
  }
  int p = TicksPerPhase;
  if (p < 1) {
    p = 1;
    TicksPerPhase = 1;
  }
  const int t = TicksSinceTrigger;
  const float inv = 1.0f / static_cast<float>(p);
  float a = 0;
  switch (Shape.load()) {
    case 0: case 1: case 2: case 3: case 9:
      a = t < p ? 1 - inv * t : 0;
      break;
    case 4: case 5: case 6: case 7: case 15:
      a = t < p ? inv * t : 0;
      break;
    case 8: a = 1 - inv * (t % p); break;
    case 10: {
      // With p = 441 the level falls from 1 to 0 over ticks 0 to 441 and climbs back until 881.
      // The 1e9 cap in PeriodSamples keeps 2 * p within int.
      const int m = t % (2 * p);
      a = m < p ? 1 - inv * m : inv * (m - p);
      break;
    }
    case 11: a = t < p ? 1 - inv * t : 1; break;
    case 12: a = inv * (t % p); break;
    case 13: a = t < p ? inv * t : 1; break;
    case 14: {
      const int m = t % (2 * p);
      a = m < p ? inv * m : 1 - inv * (m - p);
      break;
    }
    default: a = 0;
  }
  // The table turns the straight ramp into a curved one: a = 0.5 picks entry 15, about 0.063.
  const int idx = std::clamp(static_cast<int>(31 * a), 0, 31);
  const float out = limit(Levels()[idx]);
  lastOut_ = out;
  if (peek) return out;
  // Wrap well before overflow, on a multiple of the double ramp so that the
  // shapes stay in phase.
  int next = t + 1;
  if (next >= 2000000000) next %= 2 * p;
  TicksSinceTrigger = next;
  // Changing the period only here avoids cutting a ramp short. The count restarts because it was
  // measured in the old period.
  if (next % (2 * p) == 0 && RequestRecalculate) {
    TicksSinceTrigger = 0;
    Recompute();
  }
  return out;
}

// The envelope advances once per left and right pair, so both channels get the same level. An odd
// count ends with a single sample: for 5, two pairs and one more.
void EnvelopeGeneratorSimple::GetAmplitude2f(float* out, int count, float gain) {
  for (int i = 0; i + 1 < count; i += 2) {
    out[i] = GetAmplitude(false) * gain;
    out[i + 1] = out[i];
  }
  if (count % 2 == 1) out[count - 1] = GetAmplitude(false) * gain;
}

}  // namespace ambrel::brumelle
