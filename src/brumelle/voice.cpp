/*
 * Turns note text into tokens, plays those tokens as the voice renders, and mixes the resulting
 * sound into interleaved stereo buffers. `AddNoteStream` parses text and publishes a stream; the
 * rendering side picks it up through `Refresh`, and `HandleNotes` then steps it once per sample.
 * Sound follows a fixed path: the LFO modulates the oscillators, their sum runs through the
 * filters, and the result is scaled by the volume or the hardware envelope. `Amplitude` does this
 * for one sample and `RenderBlock` for many, and the two must stay equivalent because
 * `MixSamples2f` switches between them.
 */
#include "brumelle/voice.h"

#include <algorithm>
#include <cmath>

#include "brumelle/instrument.h"
#include "brumelle/mixer.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::brumelle {

// ---- note table

namespace {

// The index is the number of semitones above C, so the two lists must stay aligned: "C#" and "Db"
// both sit at 1 and give the same pitch.
const char* const kSharps[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const kFlats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
// Note lengths in thirty-second notes, indexed by the digit of an L token: L5 gives 8, a quarter
// note, and the default 7 gives 16, a half note.
constexpr int kLengths[10] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};

// Built once, on first use. Index 57 is 12 * 4 + 9, the A of octave 4, which anchors the table at
// 440 Hz.
const std::array<double, 108>& FrequencyTable() {
  static const std::array<double, 108> t = [] {
    std::array<double, 108> a{};
    for (int i = 0; i < 108; ++i) {
      const double f = 440.0 * std::pow(2.0, (i - 57) / 12.0);
      // Four significant digits.
      const double scale = std::pow(10.0, 3 - std::floor(std::log10(f)));
      // For index 48, 261.6256 Hz has a scale of 10, so it becomes 2616 / 10 = 261.6.
      a[i] = std::round(f * scale) / scale;
    }
    return a;
  }();
  return t;
}

}  // namespace

double NoteTable::Frequency(const std::string& name, int octave) {
  int pos = -1;
  for (int i = 0; i < 12; ++i)
    if (name == kSharps[i] || name == kFlats[i]) pos = i;
  if (pos < 0) return -1;
  // Keeps the index inside the table: the highest one is 12 * 8 + 11 = 107.
  octave = std::clamp(octave, 0, 8);
  return FrequencyTable()[12 * octave + pos];
}

// Reads a cell as words split at spaces and tabs. The first word is taken as the note whatever it
// holds, so a volume, panning or instrument word counts only from the second place on. Fields
// without a usable word keep their defaults.
Note NewNote(const std::string& cell) {
  Note n;
  std::vector<std::string> words;
  std::string cur;
  for (char c : cell) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) words.push_back(utils::AsciiUpper(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(utils::AsciiUpper(cur));
  if (words.empty()) return n;
  const std::string& first = words[0];
  if (!first.empty() && first != "--" && first.size() >= 2) {
    const char last = first.back();
    if (last >= '0' && last <= '9') {
      const std::string name = first.substr(0, first.size() - 1);
      const int octave = last - '0';
      // An unknown name gives -1 and leaves the note empty. The octave is stored as written: 9
      // passes here because `Frequency` clamps it to 8.
      if (NoteTable::Frequency(name, octave) > 0) {
        n.Name = name;
        n.Octave = octave;
      }
    }
  }
  // Only capital digits are listed, which is enough because the words were put in upper case
  // above.
  auto hex = [](char c) {
    static const std::string digits = "0123456789ABCDEF";
    const auto p = digits.find(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
  };
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Two hex digits must follow V and P; a shorter word is not a value.
    if (w[0] == 'V' && w.size() >= 3) {
      // V80 gives 128 / 255, about 0.5, and VFF gives 1.
      n.Volume = (16.0 * hex(w[1]) + hex(w[2])) / 255.0;
    } else if (w[0] == 'P' && w.size() >= 3) {
      // P80 is the centre, 0; P00 gives -128 / 255 and PFF 127 / 255, so the range is about half a
      // unit to either side.
      n.Panning = (16.0 * hex(w[1]) + hex(w[2]) - 128) / 255.0;
    } else if (w[0] == 'I' && w.size() >= 2) {
      n.Inst = utils::AsciiLower(w.substr(1));
    }
  }
  return n;
}

// ---- note streams

namespace {

// Starts a new token at each of the listed capitals: "T120L5C4" becomes "T120", "L5" and "C4". A
// lower-case b is not among them, so "Db4" stays whole. A '+' anywhere in the text sets
// `addition`.
std::vector<std::string> TokeniseStream(const std::string& text, bool* addition) {
  std::vector<std::string> out;
  std::string cur;
  *addition = false;
  for (char c : text) {
    if (c == ' ' || c == '+' || c == ';') {
      if (c == '+') *addition = true;
      // Separators are dropped without ending the token, so "C 4" reads as "C4".
      continue;
    }
    if (std::string_view("ABCDEFGLORTV").find(c) != std::string_view::npos) {
      if (!cur.empty()) out.push_back(cur);
      cur.assign(1, c);
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!Digit(c)) return false;
  return true;
}
// [ABCDEFG][#b]?[0-8]?
bool IsNote(std::string_view t) {
  // Checks the shape only. "E#" passes although neither name list has it, while "C9" fails on its
  // octave.
  if (t.empty() || t[0] < 'A' || t[0] > 'G') return false;
  size_t i = 1;
  if (i < t.size() && (t[i] == '#' || t[i] == 'b')) ++i;
  if (i < t.size() && t[i] >= '0' && t[i] <= '8') ++i;
  return i == t.size();
}
// The letter followed by digits: one digit, or any number of them.
bool LetterDigits(std::string_view t, char letter, bool one) {
  return t.size() >= 2 && t[0] == letter && AllDigits(t.substr(1)) && (!one || t.size() == 2);
}

// Anything unrecognised stays `kIgnore`. Instruments are built here, at queueing time, so that
// `HandleNotes` only has to apply them; one that fails to build also stays `kIgnore`, so a
// `kInstrument` token always holds an instrument.
NoteToken ParseToken(const std::string& t) {
  NoteToken tok;
  auto number = [](const std::string& digits) {
    // Long digit runs saturate instead of overflowing.
    long long v = 0;
    // The cap is applied at each digit, so the next step is at most about ten thousand million,
    // which fits a long long, and the result fits an int.
    for (char c : digits) v = std::min<long long>(v * 10 + (c - '0'), 1000000000);
    return static_cast<int>(v);
  };
  if (t.size() >= 2 && t[0] == 'I') {
    auto inst = NewInstrument(t.substr(1));
    if (inst) {
      tok.kind = NoteToken::kInstrument;
      tok.instrument = std::make_shared<const Instrument>(std::move(*inst));
    }
  } else if (t == "R") {
    tok.kind = NoteToken::kRest;
  } else if (IsNote(t)) {
    tok.kind = NoteToken::kPlay;
    const char last = t.back();
    if (last >= '0' && last <= '9') {
      tok.name = t.substr(0, t.size() - 1);
      tok.number = last - '0';
    } else {
      // Without a digit `number` stays -1, which makes `HandleNotes` use the octave last played or
      // set.
      tok.name = t;
    }
  } else if (LetterDigits(t, 'T', false)) {
    tok.kind = NoteToken::kTempo;
    tok.number = number(t.substr(1));
  } else if (LetterDigits(t, 'L', true)) {
    tok.kind = NoteToken::kLength;
    tok.number = t[1] - '0';
  } else if (LetterDigits(t, 'O', true)) {
    tok.kind = NoteToken::kOctave;
    tok.number = t[1] - '0';
  } else if (LetterDigits(t, 'V', false)) {
    tok.kind = NoteToken::kVolume;
    tok.number = number(t.substr(1));
  }
  return tok;
}

}  // namespace

std::vector<NoteToken> ParseNoteStream(const std::string& text, bool* addition) {
  std::vector<NoteToken> out;
  for (const auto& t : TokeniseStream(text, addition)) out.push_back(ParseToken(t));
  return out;
}

// Must run after a change of `Tempo`, since note lengths are taken from `ticksPer32nd`. At 44100
// Hz and tempo 120, `quarter` is 30 and the result is 88200 / 32 = 2756 samples; L5 then lasts 8 *
// 2756 = 22048, about half a second. The integer division makes tempos 120 to 123 equal.
void Voice::ComputeTicks() {
  // A tempo below 4 counts as 4, and a thirty-second note lasts at least
  // one sample, so no length is ever 0.
  const long long quarter = std::max(1, Tempo.load() / 4);
  const long long t = (static_cast<long long>(sampleRate_) * 60 / quarter) / 32;
  ticksPer32nd = static_cast<int>(std::clamp<long long>(t, 1, 1 << 30));
}

// The double modulo brings any `NoteLength` into the table, negative ones too: -1 picks entry 9.
// The product is formed in 64 bits because 32 times the largest tick count would overflow an int.
int Voice::NoteSamples() const {
  const long long n = static_cast<long long>(ticksPer32nd.load()) *
                      kLengths[((NoteLength % 10) + 10) % 10];
  return static_cast<int>(std::clamp<long long>(n, 1, 1 << 30));
}

// Replaces the pending stream, or extends it when the text holds a '+'. Either way playing starts
// again from the first token, as both counters return to 0. Text without tokens still publishes a
// stream, which the renderer drops when it next handles notes.
void Voice::AddNoteStream(const std::string& text) {
  bool addition = false;
  const auto raw = TokeniseStream(text, &addition);
  auto next = std::make_shared<NoteStream>();
  if (addition) {
    // Extends a copy, because the rendering thread may be reading the published stream.
    if (auto cur = notes_.Load()) *next = *cur;
  }
  for (const auto& t : raw) {
    next->texts.push_back(t);
    next->tokens.push_back(ParseToken(t));
  }
  TickCount = 0;
  NoteIndex = 0;
  ComputeTicks();
  notes_.Store(std::move(next));
}

// Runs once per sample, after `Refresh` has set `curNotes_`. `TickCount` is 0 when the next token
// is due. For a length of 4 samples, the note's own sample sets it to 1, the next three take it to
// 2, 3 and back to 0, and the fifth sample reads the next token.
void Voice::HandleNotes() {
  if (!curNotes_) return;
  const auto& tokens = curNotes_->tokens;
  const int n = NoteSamples();
  // The last note's time runs out before the stream counts as played, so a
  // stream stays pending for as long as its notes last.
  if (TickCount != 0) {
    TickCount = (TickCount + 1) % n;
    return;
  }
  if (NoteIndex >= static_cast<int>(tokens.size())) {
    NoteIndex = 0;
    // Only the stream this thread finished is dropped; one queued meanwhile
    // stays.
    notes_.CompareExchange(curNotes_, nullptr);
    curNotes_.reset();
    return;
  }
  // A note or rest holds the stream for its whole length; every other
  // token takes one sample, so "T120L5C4" starts its note on the third
  // sample and notes follow each other exactly one length apart.
  const NoteToken& tok = tokens[NoteIndex];
  NoteIndex = NoteIndex + 1;
  switch (tok.kind) {
    case NoteToken::kInstrument:
      tok.instrument->Apply(*this);
      break;
    case NoteToken::kRest:
      // The modulo matters for a length of one sample: it leaves 0, so the next token is read on
      // the next sample.
      TickCount = 1 % NoteSamples();
      break;
    case NoteToken::kPlay: {
      const int octave = tok.number >= 0 ? tok.number : PrevOctave.load();
      PrevOctave = octave;
      // A name missing from the table leaves the pitch as it was, but the token still takes its
      // full time.
      Play(tok.name, octave);
      TickCount = 1 % NoteSamples();
      break;
    }
    case NoteToken::kTempo:
      Tempo = tok.number;
      ComputeTicks();
      TickCount = 0;
      break;
    case NoteToken::kLength:
      NoteLength = tok.number;
      TickCount = 0;
      break;
    case NoteToken::kOctave:
      PrevOctave = tok.number;
      break;
    case NoteToken::kVolume:
      // V50 gives 0.5, and numbers above 100 count as 100. The hardware envelope, when enabled,
      // hides this volume.
      volume = std::min(tok.number, 100) / 100.0;
      break;
    case NoteToken::kIgnore:
      break;
  }
}

// ---- voice

Voice::Voice(const std::string& label, int sampleRate, WAVEFORM waveform, double vol)
    : sampleRate_(sampleRate), env_(sampleRate) {
  for (int i = 0; i < 2; ++i)
    osc_[i] = std::make_unique<Oscillator>(fmt::Sprintf("osc%d", i), waveform, 440, sampleRate,
                                           true);
  volume = vol;
  ComputeTicks();
  filters_.Store(std::make_shared<FilterChain>());

  InitInfo(label, "Voice");
  // The handlers registered from here on capture `this`, which holds because a voice cannot be
  // copied. Writing "enabled" triggers the first oscillator's envelope whichever value is set.
  Attr("enabled", "bool", [this] { return RValue{osc_[0]->Enabled.load()}; },
       [this](const RValue& v) {
         osc_[0]->Enabled = AsBool(v);
         osc_[0]->Envelope().Trigger();
       });
  Attr("notes", "string", [] { return RValue{std::string()}; },
       [this](const RValue& v) { AddNoteStream(AsString(v)); });
  Attr("iscolour", "bool", [this] { return RValue{IsColour.load()}; },
       [this](const RValue& v) { IsColour = AsBool(v); });
  Attr("instrument", "string", [] { return RValue{std::string()}; },
       [this](const RValue& v) {
         if (auto err = ApplyInstrument(*this, AsString(v)))
           fmt::Printf("%s\n", err.message());
       });
  Attr("frequency", "float64", [this] { return RValue{osc_[0]->Frequency.load()}; },
       [this](const RValue& v) { SetFrequency(AsDouble(v)); });
  // Moves the pitch without triggering the envelopes, unlike "frequency", so a sounding note
  // glides instead of starting again.
  Attr("frequencyslide", "float64", [this] { return RValue{osc_[0]->Frequency.load()}; },
       [this](const RValue& v) {
         for (auto& o : osc_) {
           o->Frequency = AsDouble(v);
           o->RealignFrequency = true;
         }
       });
  Attr("volume", "float64", [this] { return RValue{volume.load()}; },
       [this](const RValue& v) { volume = AsDouble(v); });
  Attr("pan", "float64", [this] { return RValue{Pan.load()}; },
       [this](const RValue& v) { Pan = AsDouble(v); });
  Attr("colourratio", "float32", [this] { return RValue{ColourRatio.load()}; },
       [this](const RValue& v) { ColourRatio = static_cast<float>(AsDouble(v)); });
  Attr("colour", "string",
       [this] {
         Voice* c = Colour();
         return RValue{c ? c->GetLabel() : std::string()};
       },
       [this](const RValue& v) {
         Mixer* m = Parent();
         // The label is looked up among the mixer's voices in this voice's context. Without a
         // mixer the colour is cleared.
         SetColour(m ? m->FindVoice(Context(), AsString(v)) : nullptr);
       });
  Child("lfo", "LFO", false, [this](int) -> RRef { return EnsureLFO(); },
        [this](int, RQueryable*) { EnsureLFO(); }, [] { return 1; });
  Child("oscillators", "Oscillator", true,
        [this](int i) -> RRef {
          RQueryable* osc = i == 0 || i == 1 ? osc_[i].get() : nullptr;
          // A walk that holds an oscillator keeps its voice alive.
          if (auto self = weak_from_this().lock()) return RRef(self, osc);
          // Reached when no shared pointer owns the voice; the reference then does not keep it
          // alive.
          return Unowned(osc);
        },
        nullptr, [] { return 2; });
}

void Voice::SetLFO(std::shared_ptr<LFO> lfo) { lfo_.Store(std::move(lfo)); }

// Several threads may ask at once. The one whose exchange succeeds installs its LFO; another
// discards its own and loops to load the installed one, so callers end up sharing a single object.
std::shared_ptr<LFO> Voice::EnsureLFO() {
  for (;;) {
    auto cur = lfo_.Load();
    if (cur) return cur;
    auto made = std::make_shared<LFO>(WAVEFORM::SINE, 5, this, LFOControlType::NONE, 0.03,
                                      sampleRate_);
    if (lfo_.CompareExchange(nullptr, made)) return made;
  }
}

void Voice::SetFilters(std::shared_ptr<FilterChain> chain) { filters_.Store(std::move(chain)); }

void Voice::Play(const std::string& note, int octave) {
  const double f = NoteTable::Frequency(note, octave);
  if (f > 0) SetFrequency(f);
}

// Sets both oscillators to the same frequency and triggers their envelopes, which starts a new
// note.
void Voice::SetFrequency(double hz) {
  for (auto& o : osc_) {
    o->Frequency = hz;
    o->RealignFrequency = true;
    o->Envelope().Trigger();
  }
}

// For the rendering thread only. Each generation is read before its pointer: a change landing
// between the two costs one extra reload later, whereas the reverse order could record the new
// generation with the old object and miss the change.
void Voice::Refresh() {
  if (const auto g = lfo_.Generation(); g != seen_[0]) {
    seen_[0] = g;
    curLfo_ = lfo_.Load();
  }
  if (const auto g = filters_.Generation(); g != seen_[1]) {
    seen_[1] = g;
    curFilters_ = filters_.Load();
  }
  if (const auto g = notes_.Generation(); g != seen_[2]) {
    seen_[2] = g;
    curNotes_ = notes_.Load();
  }
}

// Computes one sample and advances the voice by one step. A CUSTOM waveform returns early with
// only the volume applied: notes, LFO, filters, envelope and colour play no part.
float Voice::Amplitude(int depth) {
  Oscillator& first = *osc_[0];
  if (first.Waveform() == WAVEFORM::CUSTOM)
    return first.GetAmplitude() * static_cast<float>(volume.load());
  Refresh();
  HandleNotes();
  Refresh();  // a note stream's instrument may have replaced the chain
  double m = 0;
  LFO* lfo = curLfo_.get();
  if (lfo) m = lfo->Next();
  const auto control = lfo ? static_cast<LFOControlType>(lfo->BoundControl.load())
                           : LFOControlType::NONE;
  float s = 0;
  for (auto& o : osc_) {
    // A disabled oscillator is modulated too, so it is up to date when it is enabled again.
    o->Modulate(m, control);
    if (o->Enabled) s += o->GetAmplitude();
  }
  if (curFilters_)
    for (auto& f : *curFilters_) s = f->Process(s);
  const float g = env_.Enabled ? env_.GetAmplitude(false) : static_cast<float>(volume.load());
  Voice* colour = Colour();
  const float r = ColourRatio;
  // One level only: a colour's own colour is not heard, which also ends a
  // voice that names itself or a ring of voices.
  if (colour != nullptr && r > 0 && depth == 0 && colour != this) {
    const float c = colour->Amplitude(1);
    // The colour's sample already carries its own gain and takes this voice's as well. With r =
    // 0.25 and g = 0.5 the mix is 0.125 of the colour and 0.375 of this voice.
    return r * g * c + (1 - r) * g * s;
  }
  return g * s;
}

// Needs n of at least 1, as the last LFO value is read at n - 1. The refusals all come before the
// LFO or an oscillator advances, so the caller can go on sample by sample without losing any
// sound.
bool Voice::RenderBlock(float* out, int n) {
  if (osc_[0]->Waveform() == WAVEFORM::CUSTOM) return false;
  Refresh();
  if (curNotes_) return false;
  Voice* colour = Colour();
  if (colour != nullptr && ColourRatio > 0 && colour != this) return false;
  LFO* lfo = curLfo_.get();
  const auto control = lfo ? static_cast<LFOControlType>(lfo->BoundControl.load())
                           : LFOControlType::NONE;
  double mod[kRenderBlock];
  float part[kRenderBlock];
  if (lfo) {
    lfo->Osc().Render(part, n);
    const double depth = lfo->MaxDeviation;
    // The LFO values must be copied out first, because `part` is used again for each oscillator.
    for (int i = 0; i < n; ++i) mod[i] = part[i] * depth;
  }
  std::fill(out, out + n, 0.0f);
  for (auto& o : osc_) {
    if (!o->Enabled) {
      // The block's last value leaves the oscillator modulated as n single steps would.
      if (lfo) o->Modulate(mod[n - 1], control);
      continue;
    }
    o->Render(part, n, lfo ? mod : nullptr, control);
    for (int i = 0; i < n; ++i) out[i] += part[i];
  }
  if (curFilters_)
    for (auto& f : *curFilters_) f->ProcessBlock(out, n);
  if (env_.Enabled) {
    for (int i = 0; i < n; ++i) out[i] = env_.GetAmplitude(false) * out[i];
  } else {
    const float g = static_cast<float>(volume.load());
    for (int i = 0; i < n; ++i) out[i] = g * out[i];
  }
  return true;
}

// Pan -1 gives 1, 0 gives 0.5 and 1 gives 0; the right channel takes the rest. A pan that is not a
// number ends up fully left.
float Voice::LeftShare() const {
  double p = Pan + dPan;
  if (!(p >= -1)) p = -1;  // also a pan that is not a number
  if (p > 1) p = 1;
  const float l = 1 - static_cast<float>((p + 1) * 0.5);
  return l > 1 ? 1 : l;
}

std::pair<float, float> Voice::GetPannedAmplitudes() {
  const float l = LeftShare();
  const float a = GetAmplitude();
  return {l * a, (1 - l) * a};
}

// `count` is in values, two to a frame, and `i` counts values as well, hence i / 2 for the frames
// done. A centred voice adds its full value to both channels, while a panned one divides it: pan
// 0.5 gives 0.25 left and 0.75 right.
void Voice::MixSamples2f(float* acc, int count, float gain) {
  const bool centre = Pan == 0;
  const int frames = count / 2;
  int i = 0;
  float mono[kRenderBlock];
  while (i < 2 * frames) {
    const int n = std::min(kRenderBlock, frames - i / 2);
    // Once a block is refused, the rest of the call goes sample by sample, continuing from `i`.
    if (!RenderBlock(mono, n)) break;
    float* a = acc + i;
    if (centre) {
      for (int k = 0; k < n; ++k) {
        const float v = mono[k] * gain;
        a[2 * k] += v;
        a[2 * k + 1] += v;
      }
    } else {
      const float l = LeftShare();
      for (int k = 0; k < n; ++k) {
        a[2 * k] += l * mono[k] * gain;
        a[2 * k + 1] += (1 - l) * mono[k] * gain;
      }
    }
    i += 2 * n;
  }
  for (; i + 1 < count; i += 2) {
    if (centre) {
      const float a = GetAmplitude() * gain;
      acc[i] += a;
      acc[i + 1] += a;
    } else {
      const auto [l, r] = GetPannedAmplitudes();
      acc[i] += l * gain;
      acc[i + 1] += r * gain;
    }
  }
  // An odd count leaves half a frame, which takes one more sample without panning. A negative
  // count adds nothing, since its remainder is never 1.
  if (count % 2 == 1) acc[count - 1] += GetAmplitude() * gain;
}

std::vector<float> Voice::GetSamples2f(int count) {
  std::vector<float> out(static_cast<size_t>(std::max(0, count)), 0.0f);
  MixSamples2f(out.data(), count, 1.0f);
  return out;
}

// The first oscillator decides for the whole voice: when it is disabled the answer is no, even if
// the second is on. A colour voice answers no because it is heard through the voice that names it.
bool Voice::IsAudible() {
  if (IsColour) return false;
  Oscillator& first = *osc_[0];
  if (!first.Enabled) return false;
  if (first.Waveform() == WAVEFORM::CUSTOM && !first.Custom().Playing) {
    // A block waiting in the queue is about to play.
    if (first.Custom().bufferqueue.Size() == 0) return false;
  }
  // At volume 0 only the hardware envelope can sound, as it takes the volume's place.
  if (volume == 0) return env_.Enabled;
  if (NotesPending()) return true;
  // A rising envelope counts even at 0, so a note is not taken for silence at the start of its
  // attack.
  return first.Envelope().GetAmplitude(true) != 0 || first.Envelope().Rising();
}

std::string Voice::DumpState() {
  return fmt::Sprintf(
      "Voice: %s, volume: %f, freq: %f, env enabled: %v, env shape: %d, env volume: %f, color "
      "ratio: %f\n",
      GetLabel(), volume.load(), osc_[0]->Frequency.load(), env_.Enabled.load(), env_.Shape.load(),
      env_.GetAmplitude(true), ColourRatio.load());
}

}  // namespace ambrel::brumelle
