#include "brumelle/oscillator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// read from the sine table at trunc(h(k) x) for the scaled angle
// x = t x 16384 / 2pi. Term k goes to running sum (k - 1) % 4, and the last
// group of four is filled with terms of weight 0, so the loop has no
// division, no chain of dependent additions and no tail; while every
// h(k) x stays well inside an int the index needs no 64-bit conversion.
// Those sums run in single precision from a float copy of the table: up to
// 64 scattered reads a sample find half as much to keep in the cache, and
// the sum, heard as a float, moves by float rounding only. Far angles read
// the table as S does.
struct HarmonicWeights {
  // By term k - 1 (k = 1-64) of each kind: h(k) as a double and the signed
  // weight sign(k) / h(k)^p, so that four terms are four lanes of one vector;
  // the weights in double for far angles and in float for the others.
  alignas(32) std::array<double, 64> sawH{}, sawWeight{}, triH{}, triWeight{};
  alignas(16) std::array<float, 64> sawWeightF{}, triWeightF{};
  std::array<float, kTableSize> sine{};
  HarmonicWeights() {
    for (int i = 0; i < kTableSize; ++i) sine[i] = static_cast<float>(WaveTables::Get().sinTable[i]);
    for (int k = 1; k <= 64; ++k) {
      const double odd = 2 * k - 1;
      sawH[k - 1] = k;
      sawWeight[k - 1] = 1.0 / k;
      triH[k - 1] = odd;
      triWeight[k - 1] = k % 2 == 1 ? -1.0 / (odd * odd) : 1.0 / (odd * odd);
      sawWeightF[k - 1] = static_cast<float>(sawWeight[k - 1]);
      triWeightF[k - 1] = static_cast<float>(triWeight[k - 1]);
    }
  }
  static const HarmonicWeights& Get() {
    static const HarmonicWeights w;
    return w;
  }
};

constexpr double kIndexScale = kTableSize / kTwoPi;

// Whether the sum for angle t and n terms takes the 32-bit indexes: a term
// count a pitch gives and every term's scaled angle well inside an int.
template <bool Odd>
bool NearSum(double t, int n) {
  const int padded = (n + 3) & ~3;
  const int top = Odd ? 2 * padded - 1 : padded;
  return n >= 0 && n <= 64 && std::fabs(t * kIndexScale) * top < 2.0e9;
}

// NearSum for every sum of a block, at the widest term count: one pass
// without a branch.
template <bool Odd>
bool NearBlock(const double* t, const int* n, int count) {
  const double limit = 2.0e9 / (kIndexScale * (Odd ? 127 : 64));
  // Written as selects and an or, so both passes vectorise; a NaN angle
  // fails the comparison too.
  double far = 0;
  for (int i = 0; i < count; ++i) far = std::fabs(t[i]) < limit ? far : 1.0;
  unsigned counts = 0;
  for (int i = 0; i < count; ++i) counts |= static_cast<unsigned>(n[i]) > 64u;
  return far == 0 && counts == 0;
}

// Odd: the harmonics 1, 3, 5, ... (h = 2k - 1) with alternating signs, the
// first subtracted, weights 1 / h^2; otherwise every harmonic, weights 1 / h.
template <bool Odd>
double HarmonicSum(double t, int n) {
  const HarmonicWeights& hw = HarmonicWeights::Get();
  const double* h = Odd ? hw.triH.data() : hw.sawH.data();
  const double* weight = Odd ? hw.triWeight.data() : hw.sawWeight.data();
  if (!NearSum<Odd>(t, n)) {
    // Far or not finite angles: the table index of each term as S takes it.
    double sum = 0;
    for (int k = 0; k < std::min(n, 64); ++k) sum += S(h[k] * t) * weight[k];
    return sum;
  }
  const double x = t * kIndexScale;
  const float* sine = hw.sine.data();
  const float* weightF = Odd ? hw.triWeightF.data() : hw.sawWeightF.data();
  float acc[4] = {0, 0, 0, 0};
  for (int k = 0; k < n; k += 4)
    for (int j = 0; j < 4; ++j)
      acc[j] += sine[static_cast<int>(h[k + j] * x) & (kTableSize - 1)] *
                (k + j < n ? weightF[k + j] : 0.0f);
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define AMBREL_HARMONIC_AVX2 1
// The same sums for four samples at once (eight where their term counts
// agree), a sample to a lane: running sum j of every lane is a vector, term
// k goes to vector (k - 1) % 4, and the four are added as the scalar sum
// adds them, so each lane does the scalar loop's multiplications and
// additions in its order (no fused multiply-add) and a result is the same
// to the bit. A lane whose sum has fewer terms adds terms of weight 0,
// which leave it as it is. The reads are plain loads, which keep more reads
// in flight than a gather instruction (on the processors measured a gather
// was slower).
#define AMBREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct HarmonicTerms {
  const float* sine;
  const double* h;      // h(k) by k - 1
  const float* weight;  // signed weight by k - 1

  // The table's values at four scaled angles hx. The four indexes leave the
  // vector two to a register, so the reads are the table's and no index
  // goes through memory.
  AMBREL_AVX2 __m128 Values(__m256d hx) const {
    const __m128i index = _mm_and_si128(_mm256_cvttpd_epi32(hx), _mm_set1_epi32(kTableSize - 1));
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(index));
    const auto hi = static_cast<std::uint64_t>(_mm_extract_epi64(index, 1));
    return _mm_set_ps(sine[hi >> 32], sine[hi & 0xFFFFFFFF], sine[lo >> 32], sine[lo & 0xFFFFFFFF]);
  }
  // Term k of the four samples at scaled angles x, times the weights w,
  // added to acc.
  AMBREL_AVX2 __m128 Add(__m256d x, int k, __m128 w, __m128 acc) const {
    return _mm_add_ps(acc, _mm_mul_ps(Values(_mm256_mul_pd(_mm256_set1_pd(h[k]), x)), w));
  }
  // The same for eight samples (angles x0, then x1) that all have term k.
  AMBREL_AVX2 __m256 Add(__m256d x0, __m256d x1, int k, __m256 acc) const {
    const __m256d hk = _mm256_set1_pd(h[k]);
    const __m256 value = _mm256_insertf128_ps(_mm256_castps128_ps256(Values(_mm256_mul_pd(hk, x0))),
                                              Values(_mm256_mul_pd(hk, x1)), 1);
    return _mm256_add_ps(acc, _mm256_mul_ps(value, _mm256_set1_ps(weight[k])));
  }
  // Eight sums of top terms each.
  AMBREL_AVX2 void Eight(__m256d x0, __m256d x1, int top, double* out) const {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int k = 0;
    for (; k + 3 < top; k += 4) {
      a0 = Add(x0, x1, k, a0);
      a1 = Add(x0, x1, k + 1, a1);
      a2 = Add(x0, x1, k + 2, a2);
      a3 = Add(x0, x1, k + 3, a3);
    }
    if (k < top) a0 = Add(x0, x1, k, a0);
    if (k + 1 < top) a1 = Add(x0, x1, k + 1, a1);
    if (k + 2 < top) a2 = Add(x0, x1, k + 2, a2);
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
    _mm256_storeu_pd(out, _mm256_cvtps_pd(_mm256_castps256_ps128(sum)));
    _mm256_storeu_pd(out + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(sum, 1)));
  }
  // The weight of term k in every lane (Uniform: all four sums have it),
  // else 0 in the lanes whose sums stop before it.
  template <bool Uniform>
  AMBREL_AVX2 __m128 Weight(int k, __m128i n) const {
    const __m128 w = _mm_set1_ps(weight[k]);
    if constexpr (Uniform) return w;
    return _mm_and_ps(w, _mm_castsi128_ps(_mm_cmpgt_epi32(n, _mm_set1_epi32(k))));
  }
  // Four sums of up to top terms.
  template <bool Uniform>
  AMBREL_AVX2 void Four(__m256d x, __m128i n, int top, double* out) const {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int k = 0;
    for (; k + 3 < top; k += 4) {
      a0 = Add(x, k, Weight<Uniform>(k, n), a0);
      a1 = Add(x, k + 1, Weight<Uniform>(k + 1, n), a1);
      a2 = Add(x, k + 2, Weight<Uniform>(k + 2, n), a2);
      a3 = Add(x, k + 3, Weight<Uniform>(k + 3, n), a3);
    }
    if (k < top) a0 = Add(x, k, Weight<Uniform>(k, n), a0);
    if (k + 1 < top) a1 = Add(x, k + 1, Weight<Uniform>(k + 1, n), a1);
    if (k + 2 < top) a2 = Add(x, k + 2, Weight<Uniform>(k + 2, n), a2);
    _mm256_storeu_pd(out, _mm256_cvtps_pd(_mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3))));
  }
};

template <bool Odd>
__attribute__((target("avx2"))) void HarmonicSumsAVX2(const double* t, const int* n, double* out,
                                                      int count) {
  const HarmonicWeights& hw = HarmonicWeights::Get();
  const HarmonicTerms terms{hw.sine.data(), Odd ? hw.triH.data() : hw.sawH.data(),
                            Odd ? hw.triWeightF.data() : hw.sawWeightF.data()};
  // A block whose every angle and term count is near (as a pitch gives
  // them) is checked once, not sample by sample.
  const bool allNear = NearBlock<Odd>(t, n, count);
  const __m256d scale = _mm256_set1_pd(kIndexScale);
  int i = 0;
  while (i + 3 < count) {
    // Eight sums of one term count (a pitch moves it seldom) share each
    // weight.
    if (allNear && i + 7 < count && std::equal(n + i + 1, n + i + 8, n + i)) {
      terms.Eight(_mm256_mul_pd(_mm256_loadu_pd(t + i), scale),
                  _mm256_mul_pd(_mm256_loadu_pd(t + i + 4), scale), n[i], out + i);
      i += 8;
      continue;
    }
    // Far or not finite angles (and term counts no pitch gives) take the
    // scalar sum's own path.
    if (!allNear && !(NearSum<Odd>(t[i], n[i]) && NearSum<Odd>(t[i + 1], n[i + 1]) &&
                      NearSum<Odd>(t[i + 2], n[i + 2]) && NearSum<Odd>(t[i + 3], n[i + 3]))) {
      for (int j = i; j < i + 4; ++j) out[j] = HarmonicSum<Odd>(t[j], n[j]);
      i += 4;
      continue;
    }
    const __m256d x = _mm256_mul_pd(_mm256_loadu_pd(t + i), scale);
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
    // A pitch moves the term count seldom: four equal counts need no masks.
    const int top = std::max(std::max(n[i], n[i + 1]), std::max(n[i + 2], n[i + 3]));
    if (n[i] == top && n[i + 1] == top && n[i + 2] == top && n[i + 3] == top) {
      terms.Four<true>(x, counts, top, out + i);
    } else {
      terms.Four<false>(x, counts, top, out + i);
    }
    i += 4;
  }
  for (; i < count; ++i) out[i] = HarmonicSum<Odd>(t[i], n[i]);
}
#undef AMBREL_AVX2

#endif

// count sums at once: out[i] for angle t[i] and n[i] terms.
template <bool Odd>
void HarmonicSums(const double* t, const int* n, double* out, int count) {
#ifdef AMBREL_HARMONIC_AVX2
  if (HaveAVX2()) {
    HarmonicSumsAVX2<Odd>(t, n, out, count);
    return;
  }
#endif
  for (int i = 0; i < count; ++i) out[i] = HarmonicSum<Odd>(t[i], n[i]);
}

struct Sawtooth final : Bound {
  using Bound::Bound;
  double ValueForInputSignal(double t) override {
    return HarmonicSum<false>(t, osc.Terms(2 * std::trunc(osc.EffectiveFrequency())));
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
    return HarmonicSum<true>(t, osc.Terms(4 * std::trunc(osc.EffectiveFrequency())));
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

int Oscillator::TermsAt(int sampleRate, double d) {
  // Below 1 Hz there is no aliasing to avoid: take the full 64 terms.
  if (!(d >= 1)) return 64;
  const double n = std::floor(sampleRate / d);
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

namespace {
// The block's helpers inline into the AVX2 build of Render as well.
#define AMBREL_STEP __attribute__((always_inline)) inline
// Samples per cycle at a pitch; no pitch (0, negative or not a number)
// holds the phase still instead of dividing by it.
AMBREL_STEP double CycleSamples(int sampleRate, double frequency, double offset, double multiplier) {
  const double f = (offset + frequency) * multiplier;
  const double spc = sampleRate / f;
  // Written as a select, not a branch, so a block's loop over it vectorises.
  const bool finite = spc > 0 && spc <= std::numeric_limits<double>::max();
  return finite ? spc : 1e15;
}
// One sample on: the position sn in a cycle of spc samples. Nothing else
// rides on this chain from one sample to the next.
AMBREL_STEP void Step(double spc, double& sn) {
  sn += 1;
  if (sn >= spc) {
    sn -= spc;
    if (sn >= spc) sn = std::fmod(sn, spc);
  }
}
// The angle of a sample sn into a cycle of spc samples, offset by the
// phase and its modulation.
AMBREL_STEP double Angle(double phase, double shift, double sn, double spc) {
  const double theta = phase + shift + (sn / spc) * kTwoPi;
  // Both values made, then one chosen: a subtraction made only on one side
  // would be a branch, and a block's loop over angles would not vectorise.
  const double wrapped = theta - kTwoPi;
  return theta > kTwoPi ? wrapped : theta;
}
// The terms of a band-limited sum at pitch f (per: 2 for the sawtooth, 4
// for the triangle). They follow the whole part of the pitch, which a bend
// seldom moves, so they are looked up again only when it moved.
struct TermCount {
  double whole = std::numeric_limits<double>::quiet_NaN();
  int terms = 0;
  AMBREL_STEP int At(int rate, double f, int per) {
    if (!(f >= whole && f < whole + 1)) {
      whole = std::trunc(f);
      terms = Oscillator::TermsAt(rate, per * whole);
      // Below 0 the interval is another: look again every time.
      if (!(whole >= 0)) whole = std::numeric_limits<double>::quiet_NaN();
    }
    return terms;
  }
};
#undef AMBREL_STEP
}  // namespace

void Oscillator::Realign() {
  samplesPerCycle_ = CycleSamples(SampleRate, Frequency, dFrequency, FrequencyMultiplier);
}

float Oscillator::GetAmplitude() {
  const float env = envelope_.GetAmplitude(false);
  if (!Enabled) return 0;
  const double v = Volume + dVolume;
  if (v == 0 || env == 0) return 0;
  double sn = sampleNum_, spc = samplesPerCycle_;
  Step(spc, sn);
  if (RealignFrequency) {
    RealignFrequency = false;
    Realign();
    spc = samplesPerCycle_;
  }
  sampleNum_ = sn;
  const double theta = Angle(phase, dPhase, sn, spc);
  Waveformer* w = w_.load(std::memory_order_acquire);
  if (w == nullptr) throw std::runtime_error("Error initializing brumelle");
  const float value = static_cast<float>(w->ValueForInputSignal(theta));
  return env * value * static_cast<float>(v);
}

void Oscillator::Modulate(double m, LFOControlType control) {
  switch (control) {
    case LFOControlType::VOLUME: dVolume = Volume * m; break;
    case LFOControlType::FREQUENCY:
      dFrequency = Frequency * m;
      RealignFrequency = true;
      break;
    case LFOControlType::PHASESHIFT: dPhase = kTwoPi * m; break;
    case LFOControlType::PULSEWIDTH: dPulseWidth = PulseWidth * m; break;
    default: break;
  }
}

__attribute__((always_inline)) inline void Oscillator::RenderBody(float* out, int n, const double* mod,
                                                                  LFOControlType control) {
  float env[kRenderBlock];
  // A silent envelope or a disabled oscillator leaves the phase where it is.
  if (envelope_.Render(env, n) || !Enabled) {
    std::fill(out, out + n, 0.0f);
    if (mod != nullptr) Modulate(mod[n - 1], control);
    return;
  }
  Waveformer* w = w_.load(std::memory_order_acquire);
  if (w == nullptr) throw std::runtime_error("Error initializing brumelle");
  const bool saw = w == forms_[2].get(), tri = w == forms_[6].get();
  const bool sine = w == forms_[1].get(), pulse = w == forms_[4].get();
  const bool later = saw || tri || sine;
  if (mod == nullptr) control = LFOControlType::NONE;
  const int rate = SampleRate;
  const double frequency = Frequency, multiplier = FrequencyMultiplier, volume = Volume;
  const double width = PulseWidth, phase0 = phase;
  double dF = dFrequency, dV = dVolume, dPh = dPhase, dPW = dPulseWidth;
  bool realign = RealignFrequency;
  if (realign) RealignFrequency = false;  // a request made from here on stays
  double spc = samplesPerCycle_, sn = sampleNum_;
  // A pitch bent every sample gives every sample's cycle length up front.
  const bool bent = control == LFOControlType::FREQUENCY;
  double cycle[kRenderBlock];
  if (bent)
    for (int i = 0; i < n; ++i) cycle[i] = CycleSamples(rate, frequency, frequency * mod[i], multiplier);
  // Every sample of the block heard, a sine, sawtooth or triangle and the
  // pitch the only binding: the step from sample to sample keeps only the
  // phase, and the terms, angles, sums and gains run as whole-block loops,
  // with the values the general pass below gives.
  auto heard = [&]() __attribute__((always_inline)) {
    const float v = static_cast<float>(volume + dV);
    double pos[kRenderBlock], len[kRenderBlock], theta[kRenderBlock], sums[kRenderBlock];
    if (bent) {
      for (int i = 0; i < n; ++i) {
        Step(spc, sn);
        spc = cycle[i];
        pos[i] = sn;
        len[i] = spc;
      }
      dF = frequency * mod[n - 1];
      realign = false;
    } else {
      for (int i = 0; i < n; ++i) {
        Step(spc, sn);
        if (realign) {
          realign = false;
          spc = CycleSamples(rate, frequency, dF, multiplier);
        }
        pos[i] = sn;
        len[i] = spc;
      }
    }
    for (int i = 0; i < n; ++i) theta[i] = Angle(phase0, dPh, pos[i], len[i]);
    if (sine) {
      for (int i = 0; i < n; ++i) sums[i] = S(theta[i]);
    } else {
      int terms[kRenderBlock];
      TermCount count;
      for (int i = 0; i < n; ++i) {
        const double f = (frequency + (bent ? frequency * mod[i] : dF)) * multiplier;
        terms[i] = count.At(rate, f, saw ? 2 : 4);
      }
      if (saw) {
        HarmonicSums<false>(theta, terms, sums, n);
      } else {
        HarmonicSums<true>(theta, terms, sums, n);
      }
    }
    for (int i = 0; i < n; ++i) out[i] = env[i] * static_cast<float>(sums[i]) * v;
  };
  // Any other block: the step samples one by one, skipping silent ones.
  auto general = [&]() __attribute__((always_inline)) {
    // The sine's, sawtooth's and triangle's samples wait for one pass of
    // angles and one of values: their place, position in the cycle, cycle length, phase
    // offset, terms and the gains they are scaled by.
    double pos[kRenderBlock], len[kRenderBlock], shift[kRenderBlock];
    int terms[kRenderBlock], at[kRenderBlock];
    float gain[kRenderBlock], volumes[kRenderBlock];
    int waiting = 0;
    TermCount count;
    // One loop per binding, so that the sample's step has no switch.
    auto pass = [&]<LFOControlType C>() __attribute__((always_inline)) {
      for (int i = 0; i < n; ++i) {
        if constexpr (C == LFOControlType::VOLUME) dV = volume * mod[i];
        if constexpr (C == LFOControlType::FREQUENCY) {
          dF = frequency * mod[i];
          realign = true;
        }
        if constexpr (C == LFOControlType::PHASESHIFT) dPh = kTwoPi * mod[i];
        if constexpr (C == LFOControlType::PULSEWIDTH) dPW = width * mod[i];
        const double v = volume + dV;
        if (v == 0 || env[i] == 0) {
          out[i] = 0;
          continue;
        }
        Step(spc, sn);
        if (realign) {
          realign = false;
          spc = bent ? cycle[i] : CycleSamples(rate, frequency, dF, multiplier);
        }
        if (later) {
          pos[waiting] = sn;
          len[waiting] = spc;
          shift[waiting] = dPh;
          terms[waiting] = sine ? 0 : count.At(rate, (frequency + dF) * multiplier, saw ? 2 : 4);
          gain[waiting] = env[i];
          volumes[waiting] = static_cast<float>(v);
          at[waiting++] = i;
          continue;
        }
        if (pulse) {
          // The pulse reads its width and pitch from the fields.
          dPulseWidth = dPW;
          dFrequency = dF;
        }
        const double t = Angle(phase0, dPh, sn, spc);
        out[i] = env[i] * static_cast<float>(w->ValueForInputSignal(t)) * static_cast<float>(v);
      }
    };
    switch (control) {
      case LFOControlType::VOLUME: pass.template operator()<LFOControlType::VOLUME>(); break;
      case LFOControlType::FREQUENCY: pass.template operator()<LFOControlType::FREQUENCY>(); break;
      case LFOControlType::PHASESHIFT: pass.template operator()<LFOControlType::PHASESHIFT>(); break;
      case LFOControlType::PULSEWIDTH: pass.template operator()<LFOControlType::PULSEWIDTH>(); break;
      default: pass.template operator()<LFOControlType::NONE>(); break;
    }
    if (waiting > 0) {
      double theta[kRenderBlock], sums[kRenderBlock];
      for (int j = 0; j < waiting; ++j) theta[j] = Angle(phase0, shift[j], pos[j], len[j]);
      if (saw) {
        HarmonicSums<false>(theta, terms, sums, waiting);
      } else if (tri) {
        HarmonicSums<true>(theta, terms, sums, waiting);
      } else {
        for (int j = 0; j < waiting; ++j) sums[j] = S(theta[j]);
      }
      for (int j = 0; j < waiting; ++j)
        out[at[j]] = gain[j] * static_cast<float>(sums[j]) * volumes[j];
    }
  };
  if (later && (control == LFOControlType::NONE || bent) && volume + dV != 0 &&
      std::find(env, env + n, 0.0f) == env + n) {
    heard();
  } else {
    general();
  }
  switch (control) {
    case LFOControlType::VOLUME: dVolume = dV; break;
    case LFOControlType::FREQUENCY: dFrequency = dF; break;
    case LFOControlType::PHASESHIFT: dPhase = dPh; break;
    case LFOControlType::PULSEWIDTH: dPulseWidth = dPW; break;
    default: break;
  }
  if (realign) RealignFrequency = true;
  samplesPerCycle_ = spc;
  sampleNum_ = sn;
}

void Oscillator::Render(float* out, int n, const double* mod, LFOControlType control) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (HaveAVX2()) return RenderWide(out, n, mod, control);
#endif
  RenderBody(out, n, mod, control);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// No fused multiply-add: the same operations as the baseline build, so the
// same samples to the bit.
__attribute__((target("avx2"))) void Oscillator::RenderWide(float* out, int n, const double* mod,
                                                            LFOControlType control) {
  RenderBody(out, n, mod, control);
}
#endif

bool HaveAVX2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
#else
  return false;
#endif
}

}  // namespace ambrel::brumelle
