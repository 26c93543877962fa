/*
 * Turns sound requests from the slots into work for the mixer's voices, which the audio output
 * pulls from. Requests arrive either through callbacks on the memory map or through words that a
 * poll thread reads and then zeroes. A second thread silences tones when their time is up.
 * InstallHooks ties the object to one memory map, and RemoveHooks must undo that before the map or
 * this object goes away. Until StartAudio has made the mixer, requests that need a voice are
 * dropped. The song, the tone timers and the command shell each have their own mutex.
 */
#include "clientperipherals/soundpod.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "brumelle/control/control.h"
#include "brumelle/driver/driver.h"
#include "brumelle/instrument.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/settings.h"
#include "files/stdlog.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::clientperipherals {

using brumelle::Voice;
using memory::Word;

// Unpacks one-bit samples, 32 to a word with the highest bit first. The word 0x80000001 becomes
// 1.0, thirty times 0.0, then 1.0; bits above 31 are ignored.
std::vector<float> ExpandPacked(const std::vector<Word>& words) {
  std::vector<float> out;
  out.reserve(words.size() * 32);
  for (Word w : words)
    for (int b = 31; b >= 0; --b) out.push_back(((w >> b) & 1) ? 1.0f : 0.0f);
  return out;
}

SoundPod::SoundPod() {
  // Started in the body, when the members the loop uses have been constructed.
  timer_ = std::jthread([this](std::stop_token st) { TimerLoop(st); });
}

SoundPod::~SoundPod() {
  // Hooks go first, so that no callback or poll pass posts new work while the rest is taken down.
  RemoveHooks();
  timer_.request_stop();
  timerCv_.notify_all();
  if (timer_.joinable()) timer_.join();
  if (output_) {
    // The output holds a plain pointer to the mixer, so it is detached before the mixer is
    // destroyed with the members.
    output_->SetPullSource(nullptr);
    output_->Stop();
  }
}

// Uses the given output, or asks the driver for a 44100 Hz stereo one when it is null. If the
// driver fails, output_ and mixer_ stay as they were.
Error SoundPod::StartAudio(driver::Output* output) {
  if (output == nullptr) {
    auto got = driver::Get(44100, 2);
    if (!got) return got.error();
    output = *got;
  } else {
    settings::ProcessSampleRate = 44100;
  }
  output_ = output;
  mixer_ = std::make_unique<brumelle::Mixer>();
  // The source is in place before the output starts to pull.
  output_->SetPullSource(mixer_.get());
  output_->Start();
  files::LogLine(fmt::Sprintf("BRUMELLE has started at %dHz", settings::ProcessSampleRate.load()));
  return Error();
}

// Looks up a voice by label; kShownSlot stands for whichever slot is selected at the moment of the
// call. The result is null before StartAudio, so callers check it.
Voice* SoundPod::SlotVoice(int slot, const std::string& label) {
  if (!mixer_) return nullptr;
  return mixer_->FindVoice(slot == kShownSlot ? settings::SelectedSlot.load() : slot, label);
}

// Sets the slot's beep voice sounding and queues a timer to silence it; the call does not wait for
// the tone to end. A negative length counts as 0.
void SoundPod::MakeTone(double frequency, int durationMS, int slot) {
  Voice* v = SlotVoice(slot, "beep");
  if (v == nullptr) {
    files::LogLine("Could not find voice 'beep' needed for tone.");
    return;
  }
  const int ms = std::max(0, durationMS);
  if (auto err = brumelle::ApplyInstrument(
          *v, "WAVE=SQUARE:VOLUME=1.0:ADSR=0,0," + std::to_string(ms) + ",1"))
    return;
  v->SetFrequency(frequency);
  v->volume = 0.5;
  std::lock_guard<std::mutex> l(timerMu_);
  // The serial tells overlapping tones apart. If a 100 ms tone is followed after 50 ms by one of
  // 200 ms, the first timer fires at 100 ms with serial 1, finds 2 and leaves the voice alone; the
  // second silences it at 250 ms.
  const std::uint64_t serial = ++toneSerial_[v];
  timers_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                  std::make_pair(v, serial));
  timerCv_.notify_all();
}

// Sleeps until the earliest due time. The mutex is released during the waits, so MakeTone can add
// timers meanwhile, and a stop request ends either wait.
void SoundPod::TimerLoop(std::stop_token st) {
  std::unique_lock<std::mutex> l(timerMu_);
  while (!st.stop_requested()) {
    if (timers_.empty()) {
      timerCv_.wait(l, st, [&] { return !timers_.empty(); });
      continue;
    }
    const auto due = timers_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      // The predicate ends the wait early when a new tone is due sooner than the one waited for;
      // the loop then starts over with the new front entry.
      timerCv_.wait_until(l, st, due, [&] { return timers_.begin()->first < due; });
      continue;
    }
    auto [voice, serial] = timers_.begin()->second;
    timers_.erase(timers_.begin());
    // Only the latest tone of the voice is silenced by its own timer.
    if (toneSerial_[voice] == serial) voice->volume = 0;
  }
}

void SoundPod::MakeCustomTone(double frequency, double durationMS, int slot) {
  // A tone of its poster's length, silenced by a timer of its own like any
  // other tone; a length beyond ten minutes (or not a number) is held there.
  const double ms = std::isfinite(durationMS) ? std::clamp(durationMS, 0.0, 600000.0) : 0.0;
  MakeTone(frequency, static_cast<int>(ms), slot);
}

// Pauses the song before the notes start, even if the voice is then not found. The song stays
// loaded, so command 6 can resume it.
void SoundPod::PlayNotes(const std::string& notes, int slot) {
  {
    std::lock_guard<std::mutex> l(songMu_);
    if (song_) song_->Playing = false;
  }
  Voice* v = SlotVoice(slot, "tone");
  if (v == nullptr) return;
  v->AddNoteStream(notes);
  v->volume = 0.5;
}

Error SoundPod::LoadSong(const std::string& text) {
  // Parsed into a fresh object outside the lock, so songMu_ is held just for the swap.
  auto s = std::make_unique<brumelle::Song>();
  if (auto err = s->LoadString(text)) return err;
  std::lock_guard<std::mutex> l(songMu_);
  song_ = std::move(s);
  return Error();
}

bool SoundPod::HasSong() const {
  std::lock_guard<std::mutex> l(songMu_);
  return song_ != nullptr;
}

SoundPod::SongState SoundPod::GetSongState() const {
  // One lock covers the test and the reads, so the song cannot be replaced or dropped between
  // them. Without a song the default state is returned.
  std::lock_guard<std::mutex> l(songMu_);
  if (!song_) return {};
  return {true, song_->Playing, song_->PatternIndex, song_->NoteIndex};
}

// Queues one block for the speaker (channel 0) or the cassette (channel 1); other channels and
// slots out of range are ignored.
void SoundPod::PassWaveBuffer(int slot, int channel, const std::vector<float>& samples, int rate) {
  if (!mixer_ || slot < 0 || slot >= brumelle::kMachines || (channel != 0 && channel != 1)) return;
  Voice* v = mixer_->FindVoice(slot, channel == 0 ? "speaker" : "cassette");
  if (v == nullptr) return;
  auto& custom = v->Osc(0).Custom();
  // The speaker may have one block waiting and the cassette two. With two speaker blocks queued,
  // both are dropped and the new one is sent alone.
  const int keep = channel == 0 ? 1 : 2;
  // A backlog means the host fell behind: drop it so the delay stays short.
  if (custom.bufferqueue.Size() > keep) custom.bufferqueue.Clear();
  custom.bufferqueue.Send(brumelle::SampleBuffer{samples, rate}, std::chrono::milliseconds(0));
  custom.loop = false;
  custom.Playing = true;
  v->volume = settings::SpeakerVolume[slot].load();
  v->Osc(0).Envelope().Trigger();
}

// Queues one block of music on the left and right voices, and may hold up the calling thread while
// it does. Both voices must exist, so that one side is not fed without the other.
void SoundPod::PassMusicBuffer(int slot, const std::vector<float>& samples, int rate,
                               int channels) {
  if (!mixer_ || slot < 0 || slot >= brumelle::kMachines) return;
  Voice* l = mixer_->FindVoice(slot, "musicl");
  Voice* r = mixer_->FindVoice(slot, "musicr");
  if (l == nullptr || r == nullptr) return;
  if (channels != 1 && channels != 2) return;
  auto& lq = l->Osc(0).Custom().bufferqueue;
  auto& rq = r->Osc(0).Custom().bufferqueue;
  // Paced by the audio thread while this slot is heard (bounded, so a
  // stalled device cannot hold the producer forever); otherwise the oldest
  // blocks make room.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Watching the left queue is enough, since each call sends one block to both sides. The slot is
  // tested again on every turn, so switching to another slot ends the wait.
  while (lq.Size() > 2 && mixer_->SlotSelect == slot && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<float> left, right;
  if (channels == 1) {
    left = samples;
    right = samples;
  } else {
    left.reserve(samples.size() / 2);
    right.reserve(samples.size() / 2);
    // Stereo samples are interleaved: L0 R0 L1 R1 splits into L0 L1 and R0 R1. A last sample
    // without a partner is dropped.
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
      left.push_back(samples[i]);
      right.push_back(samples[i + 1]);
    }
  }
  std::pair<Voice*, std::vector<float>*> both[2] = {{l, &left}, {r, &right}};
  for (auto& [v, data] : both) {
    auto& c = v->Osc(0).Custom();
    c.bufferqueue.Send(brumelle::SampleBuffer{std::move(*data), rate}, std::chrono::milliseconds(0));
    c.loop = false;
    c.Playing = true;
    v->volume = 0.5;
    v->Osc(0).Envelope().Trigger();
  }
  (void)rq;
}

// Runs text as shell commands, one per line. The mutex keeps two callers from mixing their
// commands, because TreeSlot is a single setting on the shared mixer.
void SoundPod::SendCommands(const std::string& text, int slot) {
  if (!mixer_) return;
  std::lock_guard<std::mutex> shell(shellMu_);
  mixer_->TreeSlot = slot == kShownSlot ? -1 : slot;
  // The destructor puts TreeSlot back to -1 however the function is left, and does so before
  // shellMu_ is released.
  struct Shown {
    brumelle::Mixer& m;
    ~Shown() { m.TreeSlot = -1; }
  } shown{*mixer_};
  std::string line;
  auto run = [&] {
    const std::string t = utils::Trim(line, " ");
    if (!t.empty()) brumelleshell::ShellProcess(*mixer_, t);
    line.clear();
  };
  for (char c : text) {
    // Either character ends a line, so a CR LF pair gives an extra empty line, which run skips.
    if (c == '\r' || c == '\n') run();
    else line += c;
  }
  // Runs a last line that has no line end.
  run();
}

// Carries out one command block: word 0 is the code, word 1 the number of data words, and the data
// follows. Codes 1 and 2 take text, 3 loads and starts a song, 4 drops it, 5 pauses, 6 resumes,
// and 7 plays a tone.
void SoundPod::Command(std::span<Word> block, int slot) {
  if (block.empty()) return;
  const Word code = memory::LoadWord(block[0]);
  const std::size_t present = block.size() > 2 ? block.size() - 2 : 0;
  // The count comes from the slot's memory, so it is cut to the words really there: a block of 5
  // words that claims 10 is read as 3.
  const std::size_t count =
      block.size() > 1 ? std::min<std::size_t>(memory::LoadWord(block[1]), present) : 0;
  auto data = [&](std::size_t i) { return memory::LoadWord(block[2 + i]); };
  auto chars = [&] {
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
      utils::AppendUtf8(s, static_cast<char32_t>(data(i) & 0xFFFFFFFF));
    return s;
  };
  switch (code) {
    case 1:
      if (Voice* v = SlotVoice(slot, "tone")) {
        if (auto err = brumelle::ApplyInstrument(*v, chars())) files::LogLine(err.message());
      }
      break;
    case 2: PlayNotes(chars(), slot); break;
    case 3: {
      std::string bytes;
      // Song data is taken as raw bytes, the low eight bits of each word, not as code points like
      // the text of codes 1 and 2.
      for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(data(i) & 0xFF);
      // A song that does not load leaves the current one as it was.
      if (auto err = LoadSong(bytes)) {
        files::LogLine(err.message());
        break;
      }
      std::lock_guard<std::mutex> l(songMu_);
      song_->Rewind();
      song_->Playing = true;
      break;
    }
    case 4: {
      std::lock_guard<std::mutex> l(songMu_);
      if (song_) {
        song_->Rewind();
        song_->Playing = false;
        song_.reset();
      }
      break;
    }
    case 5:
    case 6: {
      std::lock_guard<std::mutex> l(songMu_);
      if (song_) song_->Playing = code == 6;
      break;
    }
    case 7:
      // The data is a frequency and a length in milliseconds; a missing word counts as 0.
      MakeCustomTone(count > 0 ? static_cast<double>(data(0)) : 0,
                     count > 1 ? static_cast<double>(data(1)) : 0, slot);
      break;
    default: break;
  }
  // Zeroed after unknown codes and failed loads too, since PollSlot would otherwise run the same
  // block again on its next pass.
  memory::StoreWord(block[0], 0);
}

// ---- memory-map hooks and the mailbox poll

void SoundPod::InstallOpcodeHooks(memory::MemoryMap& mm) {
  memory::AudioView audio(mm);
  for (int slot = 0; slot < memory::kSlots; ++slot) {
    audio.SetRestOpCallback(slot, [this](int s, int port, Word opcode, Word value) -> Word {
      fmt::Printf("Client recv callback: i=%d, v=%d, oc=%d, v=%d\n", s, port, opcode, value);
      // Without a mixer the value goes back unchanged.
      if (!mixer_) return value;
      return mixer_->Slot(s).ExecuteOpcode(port, static_cast<int>(opcode), value);
    });
  }
}

void SoundPod::InstallHooks(memory::MemoryMap& mm) {
  // Calling this again first ends the old poll thread and clears the callbacks on the previous
  // map.
  RemoveHooks();
  mm_ = &mm;
  InstallOpcodeHooks(mm);
  memory::AudioView audio(mm);
  for (int slot = 0; slot < memory::kSlots; ++slot) {
    audio.SetRestCallback(slot, [this](int s, const std::string& text) { SendCommands(text, s); });
    audio.SetWaveCallback(slot, [this](int s, int channel, const std::vector<Word>& words, int rate,
                                       bool compressed) {
      // Wave blocks from a slot that is not selected, or whose volume is 0, are dropped before any
      // conversion.
      if (s != settings::SelectedSlot || settings::SpeakerVolume[s].load() == 0) return;
      std::vector<float> samples;
      if (compressed) {
        samples = ExpandPacked(words);
      } else {
        samples.reserve(words.size());
        // The low 32 bits hold a float's bit pattern: 0x3F800000 is 1.0.
        for (Word w : words) samples.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(w)));
      }
      PassWaveBuffer(s, channel, samples, rate);
    });
    audio.SetMusicCallback(slot, [this](int s, const std::vector<Word>& words, int rate, int channels,
                                        bool) {
      std::vector<float> samples;
      samples.reserve(words.size());
      for (Word w : words) samples.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(w)));
      PassMusicBuffer(s, samples, rate, channels);
    });
  }
  // Started last, because the loop uses mm_ without testing it.
  poll_ = std::jthread([this](std::stop_token st) { PollLoop(st); });
}

void SoundPod::RemoveHooks() {
  // The poll thread is joined before mm_ is cleared, as its passes read through that pointer.
  if (poll_.joinable()) {
    poll_.request_stop();
    poll_.join();
  }
  // With nothing installed there is nothing to clear, so a repeated call does no harm.
  if (mm_ == nullptr) return;
  for (int slot = 0; slot < memory::kSlots; ++slot) {
    memory::AudioView(*mm_).SetRestOpCallback(slot, nullptr);
    memory::AudioView(*mm_).SetRestCallback(slot, nullptr);
    memory::AudioView(*mm_).SetWaveCallback(slot, nullptr);
    memory::AudioView(*mm_).SetMusicCallback(slot, nullptr);
  }
  mm_ = nullptr;
}

// Handles at most one request per slot and pass. A beeper tone goes first; a command block pending
// beside it waits for the next pass.
void SoundPod::PollSlot(int slot) {
  memory::MemoryMap& mm = *mm_;
  Word* d = mm.SlotWords(slot);
  if (d == nullptr) return;
  const Word tone = mm.ReadGlobal(slot, memory::OBeeperTone);
  if (tone != 0) {
    // The value 999999 makes no tone, but the word is still cleared below.
    if (tone != 999999)
      MakeTone(static_cast<double>(tone),
               static_cast<int>(std::min<Word>(mm.ReadGlobal(slot, memory::OBeeperLength), 600000)), slot);
    mm.WriteGlobal(slot, memory::OBeeperTone, 0);
  } else if (mm.ReadGlobal(slot, memory::OCustomTonePending) != 0) {
    // The block is a view of the slot's own words, up to the slot's end.
    Command(std::span<Word>(d + memory::OCustomTonePending,
                            static_cast<std::size_t>(memory::kSlotWords - memory::OCustomTonePending)),
            slot);
  }
}

void SoundPod::PollLoop(std::stop_token st) {
  std::mutex m;
  std::condition_variable_any cv;
  int tick = 0;
  while (!st.stop_requested()) {
    for (int slot = 0; slot < memory::kSlots; ++slot) PollSlot(slot);
    // With a wait of 10 ms per pass, the playback request is looked at about every 250 ms,
    // starting with the first pass.
    if (tick++ % 25 == 0 && mixer_) {
      const int sel = std::clamp(settings::SelectedSlot.load(), 0, 9);
      auto req = memory::AudioView(*mm_).IntGetBrumellePath(sel);
      // Acts on a change alone, so an unchanged request does not restart playback each time. The
      // request is stored before it is tried, so one that fails is logged once and not tried again
      // until it changes.
      if (req != lastRequest_[sel]) {
        lastRequest_[sel] = req;
        brumelle::RMachine& machine = mixer_->Selected();
        if (req.first && !req.second.empty()) {
          if (auto err = machine.StartPlayback(req.second)) files::LogLine(err.message());
        } else {
          machine.StopPlaying();
        }
      }
    }
    std::unique_lock<std::mutex> l(m);
    // The predicate is never true, so this is a 10 ms pause that a stop request cuts short.
    cv.wait_for(l, st, std::chrono::milliseconds(10), [] { return false; });
  }
}

}  // namespace ambrel::clientperipherals
