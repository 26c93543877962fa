/*
 * Keeps each machine's voice table and mixes the selected machine's voices into the output buffer.
 * Table changes are made under tableMu_, while lookups such as Find read the atomic pointers
 * without it. A replaced voice therefore goes to a retired list and is released only after a delay
 * and after FillStereo has finished further buffers. FillStereo can also write its output as
 * 16-bit samples to a recording, whose file has a mutex of its own.
 */
#include "brumelle/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brumelle/instrument.h"
#include "brumelle/recording.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::brumelle {

// ---- RMachine

RMachine::RMachine(Mixer* mixer, int slot, int sampleRate)
    : mixer_(mixer), slot_(slot), sampleRate_(sampleRate) {
  Initialize();
}

RMachine::~RMachine() {
  StopPlaying();
  StopRecording();
}

int RMachine::PortOf(const Voice* v) const {
  // Empty entries hold null as well, so a null argument would otherwise match the first of them.
  if (v == nullptr) return -1;
  for (int i = 0; i < kVoices; ++i)
    if (voices_[i].load(std::memory_order_acquire) == v) return i;
  return -1;
}

Voice* RMachine::Find(const std::string& label) const {
  for (int i = 0; i < kVoices; ++i) {
    Voice* v = voices_[i].load(std::memory_order_acquire);
    if (v != nullptr && v->GetLabel() == label) return v;
  }
  return nullptr;
}

// Ownership is kept apart from the table: owned_ holds the voice, the table only a raw pointer.
// The shared_ptr is what lets HeldVoice take a further reference.
Voice* RMachine::Adopt(std::unique_ptr<Voice> v) {
  std::lock_guard<std::mutex> l(tableMu_);
  owned_.push_back(std::shared_ptr<Voice>(std::move(v)));
  return owned_.back().get();
}


namespace {
// How long a replaced voice outlives its place in the table: far longer
// than one audio buffer or one command.
constexpr auto kRetiredGrace = std::chrono::seconds(2);
}  // namespace

// The caller holds tableMu_. Expired voices are swept out only when this runs, so one may outlive
// its grace period until the next store; a null old does the sweep alone.
void RMachine::RetireLocked(Voice* old) {
  const auto now = std::chrono::steady_clock::now();
  // Acquire: what the audio thread did with a voice before it finished
  // those buffers is ordered before the voice is released.
  const std::uint64_t fills = mixer_ != nullptr ? mixer_->FillsDone() : 0;
  // Both conditions must hold. A voice retired at count 100 waits for 102: the buffer being mixed
  // at that moment may end as 101, and one more follows it. While no buffers are filled, time
  // alone releases nothing.
  std::erase_if(retired_, [&](const Retired& r) {
    return now - r.since >= kRetiredGrace && fills >= r.fillsThen + 2;
  });
  if (old == nullptr) return;
  for (int i = 0; i < kVoices; ++i)
    if (voices_[i].load() == old) return;  // still in the table elsewhere
  auto it = std::find_if(owned_.begin(), owned_.end(),
                         [&](const std::shared_ptr<Voice>& o) { return o.get() == old; });
  // A pointer this machine does not own just leaves the table.
  if (it == owned_.end()) return;
  retired_.push_back({std::move(*it), now, fills});
  owned_.erase(it);
}

int RMachine::OwnedVoices() const {
  std::lock_guard<std::mutex> l(tableMu_);
  return static_cast<int>(owned_.size() + retired_.size());
}

Voice* RMachine::StorePointer(int index, Voice* v) {
  if (index < 0 || index >= kVoices) return nullptr;
  std::lock_guard<std::mutex> l(tableMu_);
  // A rebuilt machine's voice takes the place of the old machine's, which
  // leaves the mixer.
  Voice* old = voices_[index].exchange(v, std::memory_order_acq_rel);
  RetireLocked(old != v ? old : nullptr);
  // The count covers the highest index stored: a store at 5 in an empty table makes it 6 and
  // leaves entries 0 to 4 null, so code that walks the table must expect gaps. Storing null does
  // not lower it.
  if (count_.load() < index + 1) count_.store(index + 1, std::memory_order_release);
  return v;
}

Voice* RMachine::Store(int index, std::unique_ptr<Voice> v) {
  // Tested before Adopt, so that a bad index frees the voice on return instead of leaving it in
  // owned_ with no entry.
  if (index < 0 || index >= kVoices) return nullptr;
  return StorePointer(index, Adopt(std::move(v)));
}

Voice* RMachine::AddVoice(Voice* v) {
  {
    std::lock_guard<std::mutex> l(tableMu_);
    const int n = count_.load();
    for (int i = 0; i < n; ++i)
      if (voices_[i].load() == v) return v;
    if (n >= kVoices) return nullptr;
    // The pointer is stored before the count is raised, so a reader that sees the new count also
    // finds the voice.
    voices_[n].store(v, std::memory_order_release);
    count_.store(n + 1, std::memory_order_release);
  }
  DumpVoices();
  return v;
}

// Only unlinks: the voice stays in owned_, so the returned pointer, and one a reader has already
// fetched, still refers to a live object.
Voice* RMachine::Remove(const std::string& label) {
  std::lock_guard<std::mutex> l(tableMu_);
  const int n = count_.load();
  for (int i = 0; i < kVoices; ++i) {
    Voice* v = voices_[i].load();
    if (v == nullptr || v->GetLabel() != label) continue;
    if (i < n) {
      // Later entries move down one place: removing A from A, B, C leaves B, C, null and a count
      // of 2.
      for (int k = i; k + 1 < n; ++k) voices_[k].store(voices_[k + 1].load(), std::memory_order_release);
      voices_[n - 1].store(nullptr, std::memory_order_release);
      count_.store(n - 1, std::memory_order_release);
    } else {
      voices_[i].store(nullptr, std::memory_order_release);
    }
    return v;
  }
  return nullptr;
}

void RMachine::DumpVoices() const {
  if (!fmt::ConsoleVerbose()) return;
  std::string out = "Current voice table:-\n";
  const int n = CountVoices();
  for (int i = 0; i < n; ++i) {
    Voice* v = VoiceAt(i);
    out += fmt::Sprintf("0x%.2x    %s\n", i, v ? v->GetLabel() : std::string());
  }
  fmt::Printf("%s\n", out);
}

// ---- Mixer

namespace {
// A voice the machines own comes with a reference that keeps it alive
// while a walk of the tree holds it, even if it is replaced meanwhile.
RRef HeldVoice(Voice* v) {
  // The lock yields nothing for a voice that no shared_ptr owns; such a voice is passed on without
  // a reference.
  if (v != nullptr)
    if (auto held = v->weak_from_this().lock()) return held;
  return Unowned(v);
}
}  // namespace

Mixer::Mixer() {
  for (int i = 0; i < kMachines; ++i)
    Slots[i] = std::make_unique<RMachine>(this, i, settings::ProcessSampleRate);
  InitInfo("mixer", "Mixer");
  Attr("volume", "float32", [this] { return RValue{Volume.load()}; },
       [this](const RValue& v) { SetVolume(static_cast<float>(AsDouble(v))); });
  // This attribute and the next act as commands: they read as an empty string, and writing a label
  // creates or deletes that voice on the tree's machine.
  Attr("created", "string", [] { return RValue{std::string()}; },
       [this](const RValue& v) { CreateVoice(TreeMachine().SlotId(), AsString(v)); });
  Attr("deleted", "string", [] { return RValue{std::string()}; },
       [this](const RValue& v) { DeleteVoice(TreeMachine().SlotId(), AsString(v)); });
  Child("voices", "Voice", true,
        [this](int i) -> RRef { return HeldVoice(TreeMachine().VoiceAt(i)); },
        [this](int i, RQueryable* q) {
          // An object of another type is ignored.
          if (auto* v = dynamic_cast<Voice*>(q)) TreeMachine().StorePointer(i, v);
        },
        [this] { return TreeMachine().CountVoices(); });
}

Mixer::~Mixer() { StopRecording(); }

// The output gain follows the master-volume setting; the volume keys and the
// "volume" attribute move that setting, so they are heard and they last.
void Mixer::SetVolume(float v) {
  // Written as a negation so that NaN also becomes 0.
  if (!(v >= 0)) v = 0;
  if (v > 1) v = 1;
  Volume = v;
  // FillStereo reloads Volume from this setting for every buffer, so changing Volume alone would
  // not last.
  settings::MasterVolume = v;
}
void Mixer::VolumeUp() { SetVolume(std::min(1.0f, Volume + 0.1f)); }
void Mixer::VolumeDown() {
  const float v = Volume - 0.1f;
  // Repeated steps of 0.1 do not land exactly on 0 in float; the small remainder counts as
  // silence.
  SetVolume(v < 1e-6f ? 0.0f : v);
}

Error Mixer::StartRecording(const std::string& path) {
  // Comes before the lock because StopRecording takes recMu_ itself. The earlier recording ends
  // even if the new file cannot be created.
  StopRecording();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return Error("Could not create " + path);
  std::lock_guard<std::mutex> l(recMu_);
  fileBuffer_.assign(4096, 0);
  // The stream uses this buffer until it is closed, so it is a member, and it is refilled only
  // after the old file was closed above. setvbuf must precede the first write.
  std::setvbuf(f, fileBuffer_.data(), _IOFBF, fileBuffer_.size());
  file_ = f;
  return Error();
}

void Mixer::StopRecording() {
  std::lock_guard<std::mutex> l(recMu_);
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

bool Mixer::IsRecording() const {
  std::lock_guard<std::mutex> l(recMu_);
  return file_ != nullptr;
}

// n counts floats, two to a stereo pair.
void Mixer::FillStereo(float* out, int n) {
  Volume = static_cast<float>(settings::MasterVolume.load());
  if (n <= 0) return;
  RMachine& m = Selected();
  const int count = m.CountVoices();
  if (count == 0 || settings::ResetInProgress) {
    std::fill(out, out + n, 0.0f);
    // Silent buffers count too; otherwise voices replaced during a reset could not be released
    // until sound resumed.
    fills_.fetch_add(1, std::memory_order_release);
    return;
  }
  // The buffer only grows, so mixing stops allocating once the largest n has been seen.
  if (static_cast<int>(acc_.size()) < n) acc_.resize(static_cast<size_t>(n));
  float* acc = acc_.data();
  std::fill(acc, acc + n, 0.0f);
  const bool beepOnly = settings::MuteExceptBeep;
  for (int j = 0; j < count; ++j) {
    Voice* v = m.VoiceAt(j);
    if (v == nullptr) continue;
    if (beepOnly && v->GetLabel() != "beep") continue;
    if (v->IsAudible()) {
      v->MixSamples2f(acc, n, 1.0f);
    } else if (v->ENV().Enabled) {
      // A voice that is not audible may still have its envelope running; the level itself, times
      // 1.5, then becomes the sound on both channels. Each pair advances the envelope by one
      // sample.
      EnvelopeGeneratorSimple& e = v->ENV();
      for (int i = 0; i + 1 < n; i += 2) {
        const float a = e.GetAmplitude(false) * 1.5f;
        acc[i] += a;
        acc[i + 1] += a;
      }
    }
  }
  // Muting only zeroes the gain: the voices are still mixed, so they keep advancing and resume in
  // step.
  const float gain = Volume * (isMuted ? 0.0f : 1.0f);
  for (int k = 0; k < n; ++k) out[k] = acc[k] * 0.75f * gain;
  // Follows the last use of any voice in this call, as RetireLocked relies on the count. The
  // recording below touches only the finished samples.
  fills_.fetch_add(1, std::memory_order_release);

  // StopRecording closes the file under this mutex, which may wait for the disk; only trying the
  // lock keeps the sound from waiting with it.
  std::unique_lock<std::mutex> l(recMu_, std::try_to_lock);
  // A recording being started or stopped just misses this buffer.
  if (!l.owns_lock() || file_ == nullptr) return;
  if (static_cast<int>(pcm_.size()) < n) pcm_.resize(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    float s = out[k];
    if (!(s >= -1)) s = -1;  // NaN too
    if (s > 1) s = 1;
    // The clamp keeps the cast in range: 1 gives 32767, -1 gives -32767, and 0.5 truncates to
    // 16383.
    const std::int16_t v = static_cast<std::int16_t>(s * 32767);
    // Little-endian on file whatever the host.
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF),
                         static_cast<std::uint8_t>((v >> 8) & 0xFF)};
    std::memcpy(&pcm_[static_cast<size_t>(k)], b, 2);
  }
  // A full disk loses the recording's tail, never the sound.
  if (std::fwrite(pcm_.data(), 2, static_cast<size_t>(n), file_) != static_cast<size_t>(n))
    std::clearerr(file_);
}

Voice* Mixer::SetupVoice(int slot, int index, const std::string& label, const std::string& spec) {
  if (slot < 0 || slot >= kMachines || index < 0 || index >= kVoices) return nullptr;
  const int rate = settings::ProcessSampleRate;
  fmt::Printf("Create voice %s with rate %d\n", label, rate);
  auto v = std::make_unique<Voice>(label, rate, WAVEFORM::SQUARE, 0.0);
  v->SetHome(this, slot);
  // A bad spec is only printed; the voice is still stored, with the settings it was constructed
  // with. The instrument is applied before Store, so no reader meets a half-configured voice.
  if (auto err = ApplyInstrument(*v, spec)) fmt::Printf("%s\n", err.message());
  v->volume = 0;
  Voice* stored = Slots[slot]->Store(index, std::move(v));
  Slots[slot]->DumpVoices();
  return stored;
}

Voice* Mixer::CreateVoice(int slot, const std::string& label) {
  if (slot < 0 || slot >= kMachines) return nullptr;
  RMachine& m = *Slots[slot];
  // Creating a label that exists returns that voice untouched.
  if (Voice* v = m.Find(label)) return v;
  auto v = std::make_unique<Voice>(label, settings::ProcessSampleRate, WAVEFORM::SQUARE, 1.0);
  v->SetHome(this, slot);
  // Checked before Adopt, so a voice that finds no room is freed here rather than kept in owned_.
  if (m.CountVoices() >= kVoices) return nullptr;
  return m.AddVoice(m.Adopt(std::move(v)));
}

Voice* Mixer::DeleteVoice(int slot, const std::string& label) {
  if (slot < 0 || slot >= kMachines) return nullptr;
  return Slots[slot]->Remove(label);
}

// The host's remove-voice hook: unlinks the voice at that entry when it
// carries the label.
void Mixer::DestroyVoice(int slot, int index, const std::string& label) {
  if (slot < 0 || slot >= kMachines) return;
  Voice* v = Slots[slot]->VoiceAt(index);
  if (v != nullptr && v->GetLabel() == label) Slots[slot]->Remove(label);
}

Voice* Mixer::FindVoice(int slot, const std::string& label) const {
  if (slot < 0 || slot >= kMachines) return nullptr;
  return Slots[slot]->Find(label);
}

void Mixer::DumpState() const {
  // The unsigned conversion keeps the index within the table even for a negative selection.
  RMachine& m = *Slots[static_cast<unsigned>(SlotSelect.load()) % kMachines];
  const int n = m.CountVoices();
  for (int i = 0; i < n; ++i) {
    Voice* v = m.VoiceAt(i);
    if (v != nullptr && v->IsAudible()) fmt::Printf("ON: %s%s", v->GetLabel(), v->DumpState());
  }
}

}  // namespace ambrel::brumelle
