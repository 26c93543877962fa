#include "brumelle/oscillator.h"

#include <array>
#include <cmath>

#include "utils/text.h"

namespace ambrel::brumelle {

const WaveTables& WaveTables::Get() {
  static const WaveTables t = [] {
    WaveTables w;
    for (int i = 0; i < kTableSize; ++i) {
      w.sinTable[i] = std::sin(kTwoPi * i / kTableSize);
      w.cosTable[i] = std::cos(kTwoPi * i / kTableSize);
      w.asinTable[i] = std::asin(2.0 * i / kTableSize - 1);
    }
    return w;
  }();
  return t;
}

std::int64_t SinceStartMS() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

WAVEFORM StringToWAVEFORM(const std::string& name) {
  const std::string n = utils::AsciiLower(name);
  if (n == "sine") return WAVEFORM::SINE;
  if (n == "sawtooth") return WAVEFORM::SAWTOOTH;
  if (n == "square") return WAVEFORM::SQUARE;
  if (n == "pulse") return WAVEFORM::PULSE;
  if (n == "noise") return WAVEFORM::NOISE;
  if (n == "custom" || n == "wave") return WAVEFORM::CUSTOM;
  if (n == "buzzer") return WAVEFORM::BUZZER;
  if (n == "fm") return WAVEFORM::FM;
  if (n == "additive") return WAVEFORM::ADDITIVE;
  return WAVEFORM::SINE;
}

// ---- PCM queue

void SampleQueue::Send(SampleBuffer b, std::chrono::milliseconds wait) {
  if (b.Rate != targetRate_ && b.Rate > 0 && !b.Data.empty()) {
    const float q = static_cast<float>(targetRate_) / static_cast<float>(b.Rate);
    const size_t n = static_cast<size_t>(static_cast<double>(b.Data.size()) * q);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
      size_t src = static_cast<size_t>(static_cast<float>(i) / q);
      if (src >= b.Data.size()) src = b.Data.size() - 1;
      out[i] = b.Data[src];
    }
    b.Data = std::move(out);
  }
  std::unique_lock<std::mutex> l(mu_);
  room_.wait_for(l, wait, [&] { return static_cast<int>(q_.size()) < kCapacity; });
  while (static_cast<int>(q_.size()) >= kCapacity) q_.pop_front();
  q_.push_back(std::move(b));
}

bool SampleQueue::TryTake(SampleBuffer& out) {
  std::lock_guard<std::mutex> l(mu_);
  if (q_.empty()) return false;
  out = std::move(q_.front());
  q_.pop_front();
  room_.notify_one();
  return true;
}

int SampleQueue::Size() const {
  std::lock_guard<std::mutex> l(mu_);
  return static_cast<int>(q_.size());
}

void SampleQueue::Clear() {
  std::lock_guard<std::mutex> l(mu_);
  q_.clear();
  room_.notify_all();
}

double WaveformCUSTOM::ValueForInputSignal(double) {
  if (!have_ || buffptr_ >= current_.Data.size()) {
    have_ = false;
    if (bufferqueue.TryTake(current_)) {
      have_ = true;
      buffptr_ = 0;
    }
  }
  if (have_ && buffptr_ < current_.Data.size()) {
    LateSamples = 0;
    const float v = current_.Data[buffptr_++];
    Playing = true;
    SamplesLeft = static_cast<int>(current_.Data.size() - buffptr_);
    lastval = v;
  } else {
    Playing = false;
    SamplesLeft = 0;
    if (!have_) LateSamples = LateSamples + 1;
  }
  return lastval;
}

// ---- the other waveforms

namespace {

struct Bound : Waveformer {
  explicit Bound(Oscillator& o) : osc(o) {}
  Oscillator& osc;
};

struct Sine final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override { return S(t); }
};

// The band-limited sums: sum over k = 1..n of sign(k) sin(h(k) t) / h(k)^p,
// read from the sine table as S does. The reciprocals come from a table
// and the terms fall into four running sums, so the loop has no division
// and no chain of dependent additions; while every h(k) t stays well
// inside an int the index needs no 64-bit conversion.
struct HarmonicWeights {
  std::array<double, 129> inverse{}, inverseSquare{};
  HarmonicWeights() {
    for (int h = 1; h <= 128; ++h) {
      inverse[h] = 1.0 / h;
      inverseSquare[h] = 1.0 / (static_cast<double>(h) * h);
    }
  }
  static const HarmonicWeights& Get() {
    static const HarmonicWeights w;
    return w;
  }
};

// Odd: the harmonics 1, 3, 5, ... (h = 2k - 1) with alternating signs, the
// first subtracted; otherwise every harmonic (h = k), all added. Square:
// weights 1 / h^2, otherwise 1 / h.
template <bool Odd, bool Square>
double HarmonicSum(double t, int n) {
  const double* sine = WaveTables::Get().sinTable.data();
  const HarmonicWeights& hw = HarmonicWeights::Get();
  const double* weight = Square ? hw.inverseSquare.data() : hw.inverse.data();
  constexpr double kScale = kTableSize / kTwoPi;
  constexpr int kMask = kTableSize - 1;
  const int top = Odd ? 2 * n - 1 : n;
  if (!(std::fabs(t) * top * kScale < 2.0e9)) {
    // Far or not finite angles: the table index of each term as S takes it.
    double sum = 0;
    for (int k = 1; k <= n; ++k) {
      const int h = Odd ? 2 * k - 1 : k;
      const double term = S(h * t) * weight[h];
      sum += (Odd && k % 2 == 1) ? -term : term;
    }
    return sum;
  }
  double acc[4] = {0, 0, 0, 0};
  int k = 1;
  for (; k + 3 <= n; k += 4) {
    for (int j = 0; j < 4; ++j) {
      const int h = Odd ? 2 * (k + j) - 1 : k + j;
      const double term = sine[static_cast<int>(h * t * kScale) & kMask] * weight[h];
      acc[j] += (Odd && (k + j) % 2 == 1) ? -term : term;
    }
  }
  for (; k <= n; ++k) {
    const int h = Odd ? 2 * k - 1 : k;
    const double term = sine[static_cast<int>(h * t * kScale) & kMask] * weight[h];
    acc[0] += (Odd && k % 2 == 1) ? -term : term;
  }
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

struct Sawtooth final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override {
    return HarmonicSum<false, false>(t, osc.Terms(2 * std::trunc(osc.EffectiveFrequency())));
  }
};

struct Square final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override { return t < M_PI ? 1 : -1; }
};

struct Pulse final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override {
    const double pw = osc.PulseWidth + osc.dPulseWidth;
    double tp;
    if (t < pw) {
      tp = M_PI * t / pw;
    } else {
      tp = (0.5 + (t - pw) / (2 * (kTwoPi - pw))) * kTwoPi;
    }
    double f = osc.EffectiveFrequency();
    if (f == 0) f = 1;
    const int n = osc.Terms(2 * std::trunc(f));
    double sum = 0;
    for (int k = 1; k <= n; ++k) sum += S((2 * k - 1) * tp) / (2 * k - 1);
    return sum;
  }
};

struct Noise final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override {
    if (t < lastZ || (lastZ < M_PI && t >= M_PI)) {
      // xorshift64*: a private generator per noise source, no shared state.
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      const std::uint64_t r = state * 2685821657736338717ULL;
      lastValue = 2 * (static_cast<double>(r >> 11) / 9007199254740992.0) - 1;
    }
    lastZ = t;
    return lastValue;
  }
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  double lastValue = 0;
  double lastZ = 0;
};

struct Triangle final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override {
    return HarmonicSum<true, true>(t, osc.Terms(4 * std::trunc(osc.EffectiveFrequency())));
  }
};

struct Buzzer final : Waveformer {
  double ValueForInputSignal(double) override { return 0; }
};

struct Trisaw final : Waveformer {
  double ValueForInputSignal(double t) override {
    const auto& tb = WaveTables::Get();
    const int i = TableIndex(t / 2);
    const double s = tb.sinTable[i], c = tb.cosTable[i];
    const double a = s == 0 ? M_PI / 2 : std::atan(1 / (s / c));
    const int j = TableIndex(t);
    const int k = static_cast<int>(std::trunc((1 + tb.sinTable[j]) * 0.5 * kTableSize)) % kTableSize;
    return (a * -0.6366197723675814 + 0.6366197723675814 * tb.asinTable[k]) * 0.5;
  }
};

struct FM final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override {
    const auto& ops = osc.RenderFM();
    if (ops.empty()) return 0;
    double m = 0, norm = 1;
    for (const auto& op : ops) {
      m = op.A * S(op.F * t + m);
      norm += op.A;
    }
    return norm == 0 ? 0 : m / norm;
  }
};

struct Additive final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override {
    double v = S(t), norm = 1;
    for (const auto& h : osc.RenderHarmonics()) {
      v += h.Amplitude * S(h.Harmonic * t);
      norm += h.Amplitude;
    }
    return norm == 0 ? 0 : v / norm;
  }
};

}  // namespace

// ---- oscillator

Oscillator::Oscillator(const std::string& label, WAVEFORM waveform, int frequency, int sampleRate,
                       bool enabled)
    : envelope_(sampleRate, 0, 0, 0, 0) {
  Frequency = frequency;
  SampleRate = sampleRate;
  Enabled = enabled;
  auto custom = std::make_unique<WaveformCUSTOM>(sampleRate);
  custom_ = custom.get();
  forms_[1] = std::make_unique<Sine>(*this);
  forms_[2] = std::make_unique<Sawtooth>(*this);
  forms_[3] = std::make_unique<Square>(*this);
  forms_[4] = std::make_unique<Pulse>(*this);
  forms_[5] = std::make_unique<Noise>(*this);
  forms_[6] = std::make_unique<Triangle>(*this);
  forms_[7] = std::move(custom);
  forms_[8] = std::make_unique<Buzzer>();
  forms_[9] = std::make_unique<Trisaw>();
  forms_[10] = std::make_unique<FM>(*this);
  forms_[11] = std::make_unique<Additive>(*this);
  fm_.Store(std::make_shared<const std::vector<FMOperator>>());
  additive_.Store(std::make_shared<const std::vector<AdditiveOperator>>());
  SetWaveform(waveform);
  Realign();

  InitInfo(label, "Oscillator");
  Attr("frequency", "float64", [this] { return RValue{Frequency.load()}; },
       [this](const RValue& v) { Frequency = AsDouble(v); });
  Attr("freqmult", "float64", [this] { return RValue{FrequencyMultiplier.load()}; },
       [this](const RValue& v) { FrequencyMultiplier = AsDouble(v); });
  Attr("waveform", "WAVEFORM", [this] { return RValue{Waveform()}; },
       [this](const RValue& v) { SetWaveform(static_cast<WAVEFORM>(AsInt(v))); });
  Attr("enabled", "bool", [this] { return RValue{Enabled.load()}; },
       [this](const RValue& v) { Enabled = AsBool(v); });
  Attr("pulsewidth", "float64", [this] { return RValue{PulseWidth.load()}; },
       [this](const RValue& v) { PulseWidth = AsDouble(v); });
  Attr("phase", "float64", [this] { return RValue{phase.load()}; },
       [this](const RValue& v) { phase = AsDouble(v); });
}

void Oscillator::SetWaveform(WAVEFORM w) {
  const int n = static_cast<int>(w);
  waveform_ = n;
  if (n >= 1 && n <= 11) w_.store(forms_[n].get(), std::memory_order_release);
}

int Oscillator::Terms(double d) const {
  // Below 1 Hz there is no aliasing to avoid: take the full 64 terms.
  if (!(d >= 1)) return 64;
  const double n = std::floor(SampleRate / d);
  return n >= 64 ? 64 : static_cast<int>(n);
}

void Oscillator::SetFMOperators(std::vector<FMOperator> ops) {
  fm_.Store(std::make_shared<const std::vector<FMOperator>>(std::move(ops)));
}
void Oscillator::SetHarmonics(std::vector<AdditiveOperator> ops) {
  additive_.Store(std::make_shared<const std::vector<AdditiveOperator>>(std::move(ops)));
}
const std::vector<FMOperator>& Oscillator::RenderFM() {
  if (const auto g = fm_.Generation(); g != fmSeen_) {
    fmSeen_ = g;
    fmNow_ = fm_.Load();
  }
  return *fmNow_;
}
const std::vector<AdditiveOperator>& Oscillator::RenderHarmonics() {
  if (const auto g = additive_.Generation(); g != addSeen_) {
    addSeen_ = g;
    addNow_ = additive_.Load();
  }
  return *addNow_;
}

void Oscillator::Realign() {
  const double f = (dFrequency + Frequency) * FrequencyMultiplier;
  const double spc = SampleRate / f;
  // No pitch (0, negative or not a number) holds the phase still instead of
  // dividing by it.
  samplesPerCycle_ = (spc > 0 && std::isfinite(spc)) ? spc : 1e15;
}

float Oscillator::GetAmplitude() {
  const float env = envelope_.GetAmplitude(false);
  if (!Enabled) return 0;
  const double v = Volume + dVolume;
  if (v == 0 || env == 0) return 0;
  double sc = sc_ + 1, cc = cc_;
  if (static_cast<std::int64_t>(sc) > SampleRate) {
    cc = 0;
    sc = 0;
  }
  double spc = samplesPerCycle_;
  double sn = sampleNum_ + 1;
  if (sn >= spc) {
    cc += 1;
    sn -= spc;
    if (sn >= spc) sn = std::fmod(sn, spc);
  }
  if (RealignFrequency) {
    RealignFrequency = false;
    Realign();
    spc = samplesPerCycle_;
  }
  sampleNum_ = sn;
  sc_ = sc;
  cc_ = cc;
  double theta = phase + dPhase + (sn / spc) * kTwoPi;
  if (theta > kTwoPi) theta -= kTwoPi;
  Waveformer* w = w_.load(std::memory_order_acquire);
  if (w == nullptr) throw std::runtime_error("Error initializing brumelle");
  const float value = static_cast<float>(w->ValueForInputSignal(theta));
  return env * value * static_cast<float>(v);
}

}  // namespace ambrel::brumelle
