/*
 * Turns an instrument text into voice settings in two passes. Process checks the syntax and keeps
 * each section's pairs as raw strings; Apply later converts those strings and writes them to the
 * oscillators, the filter chain and the LFO. ApplyInstrument runs both, so a refused text never
 * reaches the voice. Apply cannot report a problem, so the converters here return a fallback (0 or
 * a sine) instead of failing.
 */
#include "brumelle/instrument.h"

#include <charconv>
#include <cmath>

#include "brumelle/voice.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::brumelle {

namespace {

std::string TrimSpaces(const std::string& s) { return utils::Trim(s, " "); }

}  // namespace

// The whole trimmed text must be a number: "1.5x" gives 0 with ok false. from_chars refuses a
// leading plus, so one is stepped over first. It does accept "inf" and "nan", which is why callers
// that need a finite value test for it themselves.
double ParseNumber(const std::string& raw, bool* ok) {
  const std::string text = TrimSpaces(raw);
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (!text.empty() && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  const bool good = r.ec == std::errc() && r.ptr == e && b != e;
  if (ok) *ok = good;
  return good ? v : 0;
}

WAVEFORM AsWAVEFORM(const std::string& text) {
  const std::string n = utils::AsciiUpper(text);
  if (n == "SAWTOOTH") return WAVEFORM::SAWTOOTH;
  if (n == "SQUARE") return WAVEFORM::SQUARE;
  if (n == "PULSE") return WAVEFORM::PULSE;
  if (n == "NOISE") return WAVEFORM::NOISE;
  if (n == "TRIANGLE") return WAVEFORM::TRIANGLE;
  if (n == "CUSTOM") return WAVEFORM::CUSTOM;
  if (n == "BUZZER") return WAVEFORM::BUZZER;
  if (n == "TRISAW") return WAVEFORM::TRISAW;
  if (n == "FM") return WAVEFORM::FM;
  if (n == "ADD") return WAVEFORM::ADDITIVE;
  return WAVEFORM::SINE;
}

// Each comma-separated part yields one element, so positions hold even when a part is bad.
// from_chars stops at the first character that does not fit: "10.7,x,5" gives 10, 0, 5. A value
// too large for int also gives 0.
std::vector<int> AsIntArray(const std::string& text) {
  std::vector<int> out;
  for (const auto& part : utils::Split(text, ',')) {
    const std::string t = TrimSpaces(part);
    int v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    out.push_back(r.ec == std::errc() ? v : 0);
  }
  return out;
}

std::vector<double> AsFloatArray(const std::string& text) {
  std::vector<double> out;
  for (const auto& part : utils::Split(text, ',')) out.push_back(ParseNumber(part));
  return out;
}

Error Instrument::Process(const std::string& text) {
  fmt::Printf("Inst params: %s\n", text);
  // All changes go to this copy, which replaces the object only at the end; an error halfway
  // through the text leaves the object as it was.
  Instrument next = *this;
  const std::string whole = TrimSpaces(text);
  // A blank text succeeds and adds no section, so applying a fresh Instrument read from it
  // disables both oscillators.
  if (whole.empty()) return Error();
  const auto sections = utils::Split(whole, ';');
  // oNum counts sections from earlier Process calls too: after a one-section text, a two-section
  // text makes 3 and is refused. The test also keeps the params index below within its two
  // elements.
  if (next.oNum + static_cast<int>(sections.size()) > 2)
    return Error("Instrument has more than two sections: " + text);
  for (const auto& section : sections) {
    const std::string sec = TrimSpaces(section);
    if (sec.empty()) return Error("Instrument has an empty section: " + text);
    StringParams& p = next.params[next.oNum];
    for (const auto& pairText : utils::Split(sec, ':')) {
      const std::string pair = TrimSpaces(pairText);
      if (pair.empty()) return Error("Instrument has an empty setting: " + text);
      const auto kv = utils::Split(pair, '=');
      if (kv.size() < 2) return Error("Instrument setting \"" + pair + "\" has no \"=\"");
      // Keys are matched exactly, in capitals. An unknown key is stored without complaint and
      // Apply passes over it.
      const std::string key = TrimSpaces(kv[0]);
      const std::string value = TrimSpaces(kv[1]);
      // Sizes must be finite and not negative; the phase may be negative.
      auto checkNumber = [&](const std::string& v, bool allowNegative) -> Error {
        bool ok = false;
        const double d = ParseNumber(v, &ok);
        // Only text that parses is judged here; "abc" passes and is later read as 0.
        if (ok && (!std::isfinite(d) || (!allowNegative && d < 0)))
          return Error(fmt::Sprintf("Instrument value %s for %s must be a finite%s number", v, key,
                                    allowNegative ? "" : ", non-negative"));
        return Error();
      };
      if (key == "ADSR") {
        const auto parts = utils::Split(value, ',');
        if (parts.size() < 4) return Error("ADSR needs four numbers: " + value);
        for (const auto& n : parts)
          if (auto err = checkNumber(n, false)) return err;
      } else if (key == "VOLUME" || key == "FREQMULT" || key == "PULSEWIDTH" || key == "HIPASS" ||
                 key == "LOPASS") {
        if (auto err = checkNumber(value, false)) return err;
      } else if (key == "PHASESHIFT") {
        if (auto err = checkNumber(value, true)) return err;
      } else if (key == "AOPS" || key == "FMOPS") {
        for (const auto& n : utils::Split(value, ','))
          if (auto err = checkNumber(n, true)) return err;
      }
      // A key repeated within a section keeps its last value.
      p[key] = value;
    }
    next.oNum += 1;
  }
  *this = std::move(next);
  return Error();
}

Result<Instrument> NewInstrument(const std::string& text) {
  Instrument inst;
  if (auto err = inst.Process(text)) return err;
  return inst;
}

Error ApplyInstrument(Voice& voice, const std::string& text) {
  auto inst = NewInstrument(text);
  if (!inst) return inst.error();
  inst->Apply(voice);
  return Error();
}

void Instrument::Apply(Voice& voice) const {
  auto chain = std::make_shared<FilterChain>();
  std::shared_ptr<LFO> lfo;
  if (auto old = voice.GetLFO()) old->BoundVoice = nullptr;
  for (int i = 0; i < 2; ++i) {
    Oscillator& o = voice.Osc(i);
    // A bound LFO overwrites these offsets; without the reset, an instrument that has no LFO would
    // keep the last modulation of the one before.
    o.dFrequency = 0;
    o.dPhase = 0;
    o.dPulseWidth = 0;
    o.dVolume = 0;
    const StringParams& p = params[i];
    if (p.empty()) {
      o.Enabled = false;
      o.Envelope().Trigger();
      continue;
    }
    o.Enabled = true;
    o.Envelope().Trigger();
    // Defaults come first, so a key the new text leaves out does not inherit the previous
    // instrument's envelope, volume, waveform, multiplier, phase or pulse width.
    o.Envelope().SetEnvelope({0, 0, 0, 0});
    o.Volume = 1;
    o.SetWaveform(WAVEFORM::SINE);
    o.FrequencyMultiplier = 1;
    o.phase = 0;
    o.PulseWidth = M_PI;
    // The map yields keys in alphabetical order, whatever their order in the text, so a section's
    // HIPASS filter stands before its LOPASS filter in the chain. Both sections add to the same
    // chain, section 0 first.
    for (const auto& [key, value] : p) {
      if (key == "WAVE") {
        o.SetWaveform(AsWAVEFORM(value));
      } else if (key == "ADSR") {
        o.Envelope().SetEnvelope(AsIntArray(value));
      } else if (key == "VOLUME") {
        o.Volume = ParseNumber(value);
      } else if (key == "FREQMULT") {
        o.FrequencyMultiplier = ParseNumber(value);
      } else if (key == "PHASESHIFT") {
        o.phase = ParseNumber(value);
      } else if (key == "PULSEWIDTH") {
        o.PulseWidth = ParseNumber(value);
      } else if (key == "HIPASS") {
        chain->push_back(std::make_unique<HighPassFilter>(static_cast<float>(ParseNumber(value)),
                                                          static_cast<float>(voice.SampleRate())));
      } else if (key == "LOPASS") {
        chain->push_back(std::make_unique<LowPassFilter>(static_cast<float>(ParseNumber(value)),
                                                         static_cast<float>(voice.SampleRate())));
      } else if (key == "AOPS") {
        const auto v = AsFloatArray(value);
        std::vector<AdditiveOperator> ops;
        // The numbers are read as pairs, value before harmonic: "0.5,1,0.25,3" gives harmonic 1 at
        // 0.5 and harmonic 3 at 0.25. An unpaired last number is dropped.
        for (size_t k = 0; k + 1 < v.size(); k += 2) {
          const double h = std::trunc(v[k + 1]);
          // Converting an out-of-range double to int is undefined, so the size is tested first;
          // 2.9 becomes 2 and 5e9 becomes 0.
          ops.push_back({std::fabs(h) < 1e6 ? static_cast<int>(h) : 0, v[k]});
        }
        o.SetHarmonics(std::move(ops));
      } else if (key == "FMOPS") {
        const auto v = AsFloatArray(value);
        std::vector<FMOperator> ops;
        for (size_t k = 0; k + 1 < v.size(); k += 2) ops.push_back({v[k], v[k + 1]});
        o.SetFMOperators(std::move(ops));
      } else if (key == "LFO") {
        const auto parts = utils::Split(value, ',');
        if (parts.size() != 5) continue;
        const WAVEFORM wave = StringToWAVEFORM(utils::AsciiUpper(TrimSpaces(parts[0])));
        bool ok = false;
        double rate = ParseNumber(parts[1], &ok);
        if (!ok || !std::isfinite(rate)) rate = 80;
        double depth = ParseNumber(parts[2], &ok);
        if (!ok || depth < 0 || !std::isfinite(depth)) depth = 0.3;
        const std::string b = utils::AsciiUpper(TrimSpaces(parts[3]));
        LFOControlType binding = LFOControlType::NONE;
        if (b == "VOLUME") binding = LFOControlType::VOLUME;
        else if (b == "FREQUENCY") binding = LFOControlType::FREQUENCY;
        else if (b == "PHASESHIFT") binding = LFOControlType::PHASESHIFT;
        else if (b == "PULSEWIDTH") binding = LFOControlType::PULSEWIDTH;
        double pw = ParseNumber(parts[4], &ok);
        if (!ok || !std::isfinite(pw)) pw = M_PI;
        // A binding outside the four names above cancels an LFO that section 0 may have set up.
        if (binding == LFOControlType::NONE) {
          if (lfo) lfo->BoundVoice = nullptr;
          lfo.reset();
          continue;
        }
        // The voice has one LFO for both sections, so section 1's setting reconfigures the one
        // section 0 made. This path keeps a fractional rate, while the constructor takes an int:
        // 5.7 stays 5.7 here but starts as 5 below.
        if (lfo) {
          lfo->Osc().SetWaveform(wave);
          lfo->BoundControl = static_cast<int>(binding);
          lfo->BoundVoice = &voice;
          lfo->MaxDeviation = depth;
          lfo->Osc().Frequency = rate;
          lfo->Osc().RealignFrequency = true;
        } else {
          const double whole = std::trunc(rate);
          lfo = std::make_shared<LFO>(wave, std::fabs(whole) < 1e9 ? static_cast<int>(whole) : 0,
                                      &voice, binding, depth, voice.SampleRate());
        }
        lfo->Osc().PulseWidth = pw;
        lfo->Osc().Envelope().Trigger();
      }
    }
  }
  voice.SetFilters(std::move(chain));
  voice.SetLFO(std::move(lfo));
}

}  // namespace ambrel::brumelle
