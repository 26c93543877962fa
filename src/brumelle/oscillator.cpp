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

// The band-limited sums: sum over k = 1..n of sign(k) sin(h(k) t) / h(k)^p.
// Each sample reads the sine and cosine of t once; the harmonics follow
// sin(h + d) = 2 cos(d) sin(h) - sin(h - d), and the weighted sum of them is
// taken by Clenshaw's backward recurrence b(k) = w(k) + 2 cos(d) b(k + 1) -
// b(k + 2), in double: three operations a term in place of a scattered
// table read, and exact sines where the table's truncated index was off by
// up to one entry. It starts afresh at every sample, so its rounding cannot
// build up from sample to sample, and over 64 terms it stays far below a
// float's. Far angles read the table term by term as S does.
struct HarmonicWeights {
  // By term k - 1 (k = 1-64) of each kind: h(k) and the signed weight
  // sign(k) / h(k)^p.
  alignas(32) std::array<double, 64> sawH{}, sawWeight{}, triH{}, triWeight{};
  // The sine and cosine at 256 steps of a cycle, where each sample's sums
  // start: small enough to stay in the nearest cache.
  static constexpr int kSeeds = 256;
  alignas(32) std::array<double, kSeeds> seedSin{}, seedCos{};
  HarmonicWeights() {
    for (int i = 0; i < kSeeds; ++i) {
      seedSin[i] = std::sin(kTwoPi * i / kSeeds);
      seedCos[i] = std::cos(kTwoPi * i / kSeeds);
    }
    for (int k = 1; k <= 64; ++k) {
      const double odd = 2 * k - 1;
      sawH[k - 1] = k;
      sawWeight[k - 1] = 1.0 / k;
      triH[k - 1] = odd;
      triWeight[k - 1] = k % 2 == 1 ? -1.0 / (odd * odd) : 1.0 / (odd * odd);
    }
  }
  static const HarmonicWeights& Get() {
    static const HarmonicWeights w;
    return w;
  }
};

constexpr double kIndexScale = kTableSize / kTwoPi;
constexpr double kSeedScale = HarmonicWeights::kSeeds / kTwoPi;
constexpr double kSeedAngle = kTwoPi / HarmonicWeights::kSeeds;

// Whether the sum for angle t and n terms is made by the recurrence: a term
// count a pitch gives and every term's scaled angle well inside an int (the
// far path's own bound, kept so that far angles sound as they did).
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

// The sine and cosine of a near angle: the seed nearest to it turned by
// the rest b (at most half a step, 0.0123), whose sine and cosine to b^5
// and b^6 are exact to double rounding. The wide sums make the same
// operations in the same order.
inline void SinCos(const HarmonicWeights& hw, double t, double& s, double& c) {
  const double x = t * kSeedScale;
  const double q = std::floor(x + 0.5);
  const int i = static_cast<int>(static_cast<std::int64_t>(q) & (HarmonicWeights::kSeeds - 1));
  const double b = (x - q) * kSeedAngle;
  const double bb = b * b;
  const double sb = b + (b * bb) * (bb * (1.0 / 120) - 1.0 / 6);
  const double cb = 1 + bb * (bb * (1.0 / 24 - bb * (1.0 / 720)) - 0.5);
  s = hw.seedSin[i] * cb + hw.seedCos[i] * sb;
  c = hw.seedCos[i] * cb - hw.seedSin[i] * sb;
}

// Odd: the harmonics 1, 3, 5, ... (h = 2k - 1) with alternating signs, the
// first subtracted, weights 1 / h^2, a step d of 2t; otherwise every
// harmonic, weights 1 / h, a step of t. The sum is b(1) sin(h(1) t) -
// b(2) sin(h(1) t - d): b(1) sin t for the sawtooth, (b(1) + b(2)) sin t for
// the triangle.
template <bool Odd>
double HarmonicSum(double t, int n) {
  const HarmonicWeights& hw = HarmonicWeights::Get();
  const double* weight = Odd ? hw.triWeight.data() : hw.sawWeight.data();
  if (!NearSum<Odd>(t, n)) {
    // Far or not finite angles: the table index of each term as S takes it.
    const double* h = Odd ? hw.triH.data() : hw.sawH.data();
    double sum = 0;
    for (int k = 0; k < std::min(n, 64); ++k) sum += S(h[k] * t) * weight[k];
    return sum;
  }
  double s, c;
  SinCos(hw, t, s, c);
  const double twice = Odd ? 2 * ((c - s) * (c + s)) : 2 * c;  // 2 cos(d)
  double b1 = 0, b2 = 0;
  for (int k = n - 1; k >= 0; --k) {
    const double b = (weight[k] - b2) + twice * b1;
    b2 = b1;
    b1 = b;
  }
  return Odd ? (b1 + b2) * s : b1 * s;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define AMBREL_HARMONIC_AVX2 1
// The same sums four samples to a vector, a sample to a lane, V vectors
// side by side so that their recurrences overlap. Each lane makes the
// scalar sum's operations in its order (no fused multiply-add), so a result
// is the same to the bit; a lane whose sum has fewer terms takes weight 0
// above them.
#define AMBREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

// A table's entries at four indexes, two to each of lo and hi.
AMBREL_AVX2 __m256d Entries(const double* table, std::uint64_t lo, std::uint64_t hi) {
  return _mm256_set_pd(table[hi >> 32], table[hi & 0xFFFFFFFF], table[lo >> 32],
                       table[lo & 0xFFFFFFFF]);
}

// b(k) = (w(k) - b(k + 2)) + 2 cos(d) b(k + 1) for a vector, written over
// b(k + 2); w is 0 in the lanes whose term counts are k or fewer, so their
// b stays 0 up to there, as their scalar sums start there.
template <bool Uniform>
AMBREL_AVX2 void Clenshaw(double weight, __m256d count, int k, __m256d twice, __m256d& b2,
                          __m256d b1) {
  __m256d w = _mm256_set1_pd(weight);
  if constexpr (!Uniform) w = _mm256_and_pd(w, _mm256_cmp_pd(count, _mm256_set1_pd(k), _CMP_GT_OQ));
  b2 = _mm256_add_pd(_mm256_sub_pd(w, b2), _mm256_mul_pd(twice, b1));
}

template <bool Odd, bool Uniform, int V>
AMBREL_AVX2 void SumGroup(const HarmonicWeights& hw, const double* weight, const double* t,
                          const int* n, int top, double* out) {
  __m256d sine[V], twice[V], b1[V], b2[V], count[V];
  for (int v = 0; v < V; ++v) {
    const __m256d x = _mm256_mul_pd(_mm256_loadu_pd(t + 4 * v), _mm256_set1_pd(kSeedScale));
    const __m256d q = _mm256_floor_pd(_mm256_add_pd(x, _mm256_set1_pd(0.5)));
    const __m128i i =
        _mm_and_si128(_mm256_cvttpd_epi32(q), _mm_set1_epi32(HarmonicWeights::kSeeds - 1));
    const __m256d b = _mm256_mul_pd(_mm256_sub_pd(x, q), _mm256_set1_pd(kSeedAngle));
    const __m256d bb = _mm256_mul_pd(b, b);
    const __m256d sb =
        _mm256_add_pd(b, _mm256_mul_pd(_mm256_mul_pd(b, bb),
                                       _mm256_sub_pd(_mm256_mul_pd(bb, _mm256_set1_pd(1.0 / 120)),
                                                     _mm256_set1_pd(1.0 / 6))));
    const __m256d cb = _mm256_add_pd(
        _mm256_set1_pd(1),
        _mm256_mul_pd(
            bb, _mm256_sub_pd(
                    _mm256_mul_pd(bb, _mm256_sub_pd(_mm256_set1_pd(1.0 / 24),
                                                    _mm256_mul_pd(bb, _mm256_set1_pd(1.0 / 720)))),
                    _mm256_set1_pd(0.5))));
    // Plain loads, the indexes two to a register: a gather instruction was
    // slower on the processors measured.
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(i));
    const auto hi = static_cast<std::uint64_t>(_mm_extract_epi64(i, 1));
    const __m256d st = Entries(hw.seedSin.data(), lo, hi), ct = Entries(hw.seedCos.data(), lo, hi);
    const __m256d s = _mm256_add_pd(_mm256_mul_pd(st, cb), _mm256_mul_pd(ct, sb));
    const __m256d c = _mm256_sub_pd(_mm256_mul_pd(ct, cb), _mm256_mul_pd(st, sb));
    const __m256d two = _mm256_set1_pd(2);
    twice[v] = Odd ? _mm256_mul_pd(two, _mm256_mul_pd(_mm256_sub_pd(c, s), _mm256_add_pd(c, s)))
                   : _mm256_mul_pd(two, c);
    sine[v] = s;
    b1[v] = b2[v] = _mm256_setzero_pd();
    count[v] =
        Uniform ? _mm256_setzero_pd()
                : _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n + 4 * v)));
  }
  int k = top - 1;
  if (k >= 0 && top % 2 == 1) {
    for (int v = 0; v < V; ++v) Clenshaw<Uniform>(weight[k], count[v], k, twice[v], b2[v], b1[v]);
    for (int v = 0; v < V; ++v) std::swap(b1[v], b2[v]);
    --k;
  }
  // Two terms a turn, b(k) written over b(k + 2): no register moves.
  for (; k >= 1; k -= 2) {
    for (int v = 0; v < V; ++v) Clenshaw<Uniform>(weight[k], count[v], k, twice[v], b2[v], b1[v]);
    for (int v = 0; v < V; ++v)
      Clenshaw<Uniform>(weight[k - 1], count[v], k - 1, twice[v], b1[v], b2[v]);
  }
  for (int v = 0; v < V; ++v) {
    const __m256d b = Odd ? _mm256_add_pd(b1[v], b2[v]) : b1[v];
    _mm256_storeu_pd(out + 4 * v, _mm256_mul_pd(b, sine[v]));
  }
}

// Samples summed side by side: enough recurrences in flight to hide their
// latency, few enough that they stay in registers.
constexpr int kGroup = 24;

// Samples i .. i + width - 1: the widest term count among them, and whether
// all have it.
inline int Widest(const int* n, int width, bool& uniform) {
  const int top = *std::max_element(n, n + width);
  uniform = std::all_of(n, n + width, [top](int x) { return x == top; });
  return top;
}

// Sums of V vectors of samples, uniform or not.
template <bool Odd, int V>
AMBREL_AVX2 void SumSamples(const HarmonicWeights& hw, const double* weight, const double* t,
                            const int* n, double* out) {
  bool uniform = false;
  const int top = Widest(n, 4 * V, uniform);
  if (uniform) {
    SumGroup<Odd, true, V>(hw, weight, t, n, top, out);
  } else {
    SumGroup<Odd, false, V>(hw, weight, t, n, top, out);
  }
}

// The last rest vectors (fewer than a group's) as one group.
template <bool Odd, int V>
AMBREL_AVX2 void SumRest(const HarmonicWeights& hw, const double* weight, const double* t,
                         const int* n, double* out, int rest) {
  if constexpr (V > 0) {
    if (rest == V) return SumSamples<Odd, V>(hw, weight, t, n, out);
    SumRest<Odd, V - 1>(hw, weight, t, n, out, rest);
  }
}

template <bool Odd>
__attribute__((target("avx2"))) void HarmonicSumsAVX2(const double* t, const int* n, double* out,
                                                      int count) {
  const HarmonicWeights& hw = HarmonicWeights::Get();
  const double* weight = Odd ? hw.triWeight.data() : hw.sawWeight.data();
  // A block whose every angle and term count is near (as a pitch gives
  // them) is checked once, not sample by sample.
  int i = 0;
  if (NearBlock<Odd>(t, n, count)) {
    for (; i + kGroup <= count; i += kGroup)
      SumSamples<Odd, kGroup / 4>(hw, weight, t + i, n + i, out + i);
    // The rest in one group as well: a lone vector's recurrence would wait
    // on itself.
    const int rest = (count - i) / 4;
    SumRest<Odd, kGroup / 4 - 1>(hw, weight, t + i, n + i, out + i, rest);
    i += 4 * rest;
  } else {
    // Far or not finite angles (and term counts no pitch gives) take the
    // scalar sum's own path.
    for (; i + 3 < count; i += 4) {
      if (NearSum<Odd>(t[i], n[i]) && NearSum<Odd>(t[i + 1], n[i + 1]) &&
          NearSum<Odd>(t[i + 2], n[i + 2]) && NearSum<Odd>(t[i + 3], n[i + 3])) {
        SumSamples<Odd, 1>(hw, weight, t + i, n + i, out + i);
      } else {
        for (int j = i; j < i + 4; ++j) out[j] = HarmonicSum<Odd>(t[j], n[j]);
      }
    }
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
// Whether any of n envelope values is 0: an or over the block, which
// vectorises where a search would stop at each value.
AMBREL_STEP bool AnySilent(const float* env, int n) {
  unsigned silent = 0;
  for (int i = 0; i < n; ++i) silent |= env[i] == 0.0f;
  return silent != 0;
}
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
      const int per = saw ? 2 : 4;
      if (!bent) {
        std::fill(terms, terms + n, count.At(rate, (frequency + dF) * multiplier, per));
      } else {
        double pitch[kRenderBlock];
        for (int i = 0; i < n; ++i) pitch[i] = (frequency + frequency * mod[i]) * multiplier;
        // The term count falls as the pitch rises (below 1 Hz it is the
        // full 64), so where the block's lowest and highest pitches have the
        // same count every sample has it: a bend seldom moves it.
        double low = pitch[0], high = pitch[0];
        bool unknown = false;
        for (int i = 0; i < n; ++i) {
          low = std::min(low, pitch[i]);
          high = std::max(high, pitch[i]);
          unknown |= pitch[i] != pitch[i];
        }
        const int fewest = count.At(rate, high, per);
        if (!unknown && count.At(rate, low, per) == fewest) {
          std::fill(terms, terms + n, fewest);
        } else {
          for (int i = 0; i < n; ++i) terms[i] = count.At(rate, pitch[i], per);
        }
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
      !AnySilent(env, n)) {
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
