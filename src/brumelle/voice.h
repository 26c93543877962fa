// One sound source of the synthesiser: two oscillators summed, an optional
// LFO modulating them, a filter chain, a volume or in its place the AY-style
// hardware envelope, a stereo position, an optional colour voice mixed in,
// and a note stream that plays a tune by itself, one step per sample.
//
// The audio thread renders a voice (`GetAmplitude`, `MixSamples2f`) while
// the opcode machine, the control shell and the host change it. Scalar
// fields are relaxed atomics. The LFO, the filter chain and the note stream
// are replaced whole: a writer publishes a new object through an atomic
// pointer and bumps `generation_`; the rendering thread keeps its own
// references and reloads them only when the generation moved, so a sample
// costs one relaxed load for all three. A colour voice is evaluated one
// level deep only, so a voice that names itself or a cycle cannot recurse.
//
// `MixSamples2f` renders blocks: the LFO, each oscillator and each filter
// produce a whole block in turn, with the same values as sample by sample;
// settings changed meanwhile are heard from the next block. A PCM voice, a
// voice playing a note stream (its notes start on their sample) and a voice
// with a colour are rendered sample by sample.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brumelle/envelope.h"
#include "brumelle/lfo.h"
#include "brumelle/oscillator.h"
#include "brumelle/published.h"
#include "brumelle/rinfo.h"

namespace ambrel::brumelle {

class Mixer;
class Instrument;

// The equal-tempered table of octaves 0-8.
struct NoteTable {
  // -1 for a name in neither list; the octave is clamped to 0-8.
  static double Frequency(const std::string& name, int octave);
};

// One cell of a text song.
struct Note {
  std::string Name;  // empty when none
  int Octave = 0;
  double Volume = -1;
  double Panning = 0;
  std::string Inst;
};
Note NewNote(const std::string& cell);

// A note-stream token, read once when the stream is queued so that the
// audio thread only steps through numbers.
struct NoteToken {
  enum Kind { kIgnore, kInstrument, kRest, kPlay, kTempo, kLength, kOctave, kVolume };
  Kind kind = kIgnore;
  std::string name;  // the note name for Play
  int number = -1;   // octave (-1: the previous one), tempo, length, volume
  std::shared_ptr<const class Instrument> instrument;
};
std::vector<NoteToken> ParseNoteStream(const std::string& text, bool* addition);

struct NoteStream {
  std::vector<std::string> texts;  // the raw tokens, for appending
  std::vector<NoteToken> tokens;
};

class Voice : public RInfo, public std::enable_shared_from_this<Voice> {
 public:
  Voice(const std::string& label, int sampleRate, WAVEFORM waveform, double volume);
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  void Play(const std::string& note, int octave);
  void Stop() {}
  void SetFrequency(double hz);
  float GetAmplitude() { return Amplitude(0); }
  std::pair<float, float> GetPannedAmplitudes();
  std::vector<float> GetSamples2f(int count);
  // Adds count interleaved values times gain into acc, without allocating.
  void MixSamples2f(float* acc, int count, float gain);
  bool IsAudible();
  std::string DumpState();
  void AddNoteStream(const std::string& text);
  void HandleNotes();

  Oscillator& Osc(int i) { return *osc_[i & 1]; }
  EnvelopeGeneratorSimple& ENV() { return env_; }
  std::shared_ptr<LFO> GetLFO() const { return lfo_.Load(); }
  void SetLFO(std::shared_ptr<LFO> lfo);
  // The LFO, made first (5 Hz sine, bound to nothing) when there is none.
  std::shared_ptr<LFO> EnsureLFO();
  void SetFilters(std::shared_ptr<FilterChain> chain);
  std::shared_ptr<FilterChain> Filters() const { return filters_.Load(); }
  bool NotesPending() const { return notes_.Load() != nullptr; }

  Voice* Colour() const { return colour_.load(std::memory_order_acquire); }
  void SetColour(Voice* v) { colour_.store(v, std::memory_order_release); }
  void SetHome(Mixer* parent, int context) {
    parent_.store(parent);
    context_ = context;
  }
  Mixer* Parent() const { return parent_.load(); }
  int Context() const { return context_; }
  int SampleRate() const { return sampleRate_; }
  double Volume() const { return volume; }
  void SetVolume(double v) { volume = v; }

  Atom<double> volume{0};
  Atom<double> Pan{0}, dPan{0};
  Atom<int> Tempo{120};
  Atom<int> NoteLength{7};
  Atom<int> PrevOctave{3};
  Atom<int> ticksPer32nd{0};
  Atom<int> TickCount{0};
  Atom<int> NoteIndex{0};
  Atom<float> ColourRatio{0};
  Atom<bool> IsColour{false};
  Atom<bool> Active{false};

 private:
  float Amplitude(int depth);
  // n <= kRenderBlock values of Amplitude(0) into out; false (nothing
  // rendered) when the voice must go sample by sample.
  bool RenderBlock(float* out, int n);
  // The left channel's share at the current pan.
  float LeftShare() const;
  void Refresh();
  int NoteSamples() const;
  void ComputeTicks();

  int sampleRate_;
  std::unique_ptr<Oscillator> osc_[2];
  EnvelopeGeneratorSimple env_;
  Published<LFO> lfo_;
  Published<FilterChain> filters_;
  Published<const NoteStream> notes_;
  std::atomic<Voice*> colour_{nullptr};
  std::atomic<Mixer*> parent_{nullptr};
  Atom<int> context_{0};
  // The rendering thread's own references and the generations they are of.
  std::uint32_t seen_[3] = {~0u, ~0u, ~0u};
  std::shared_ptr<LFO> curLfo_;
  std::shared_ptr<FilterChain> curFilters_;
  std::shared_ptr<const NoteStream> curNotes_;
  float panned_[2] = {0, 0};
};

}  // namespace ambrel::brumelle
