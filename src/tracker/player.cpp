// The player task, the play modes and the effects.
#include <chrono>

#include "tracker/song.h"

namespace ambrel::tracker {

using Clock = std::chrono::steady_clock;

// A row lasts four of these ticks: at tempo 120 a tick is 31.25 ms and a row 125 ms. A tempo below
// 1 falls back to the default, which also keeps the divisor from being zero.
std::int64_t TSong::TickNanos() const {
  int t = Tempo.load();
  if (t < 1) t = kFallbackTempo;
  return 60'000'000'000LL / (static_cast<std::int64_t>(t) * 16);
}

// Collects finished or stopping tasks. A task cannot join itself, so when the player calls this
// its handle moves to retired_ and waits for a later call from another thread. Either way player_
// is left empty, ready for Start to assign a new thread.
void TSong::JoinPlayer() {
  std::vector<std::thread> done;
  {
    std::lock_guard l(taskLock_);
    if (player_.joinable()) {
      if (player_.get_id() == std::this_thread::get_id()) retired_.push_back(std::move(player_));
      else done.push_back(std::move(player_));
    }
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (it->get_id() != std::this_thread::get_id()) {
        done.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joining happens outside taskLock_, because a task that is ending through ResetSong needs that
  // lock before it can finish.
  for (auto& t : done) t.join();
}

void TSong::Start(TPatternMode mode) {
  for (int t = 0; t < kTracks; ++t) {
    drv_->Squelch(t);
    drv_->ApplyVoiceVolume(t, 0);
  }
  Stop();
  // The mode is set before the thread exists, so the first tick already sees it.
  SetPlayMode(mode);
  std::lock_guard l(taskLock_);
  playing_ = true;
  player_ = std::thread([this] { Run(); });
}

// A caller on another thread must not hold m_ while a player runs: this waits for the task, which
// may itself be waiting for m_.
void TSong::Stop() {
  {
    std::lock_guard l(wakeLock_);
    // Changed under wakeLock_ so that the player cannot check the flag, miss the notification and
    // then sleep out its tick.
    playing_ = false;
  }
  wake_.notify_all();
  JoinPlayer();
  // Silenced after the join, since a row still being played could turn a channel on again.
  for (int t = 0; t < kTracks; ++t) drv_->Squelch(t);
}

// Changes the mode without ending the task: in mode 0 the thread keeps ticking but plays no rows.
// Entering any other mode clears both chips first.
void TSong::SetPlayMode(TPatternMode mode) {
  PlayMode = mode;
  if (mode != 0) {
    ResetChannels();
  } else {
    for (int t = 0; t < kTracks; ++t) drv_->Squelch(t);
  }
}

void TSong::ResetChannels() {
  drv_->ResetRegs(0);
  drv_->ResetRegs(1);
}

void TSong::TogglePause() {
  switch (PlayMode.load()) {
    case 0: SetPlayMode(2); break;
    case 1:
    case 2: SetPlayMode(0); break;
    // Play-through, mode 3, is not affected by the toggle.
    default: break;
  }
}

// Sets `pattern` only when it returns true. It takes no lock itself, so callers hold m_.
bool TSong::CurrentPattern(int& pattern) const {
  const int i = PatternListIndex.load();
  if (i < 0 || i >= kListLength) return false;
  const int p = data_.PatternList[static_cast<size_t>(i)];
  if (p < 0 || p >= kPatterns || !data_.Patterns[static_cast<size_t>(p)]) return false;
  pattern = p;
  return true;
}

void TSong::TrackStep(int delta) {
  std::lock_guard l(m_);
  int p = 0;
  if (!CurrentPattern(p)) return;
  int row = PatternPos + delta;
  // Overshoot goes to the opposite end and is not carried over: with 64 rows, 62 + 4 gives 0, not
  // 2.
  if (row >= kRows) row = 0;
  if (row < 0) row = kRows - 1;
  PatternPos = row;
}

void TSong::PatternAdvance() {
  std::unique_lock l(m_);
  int p = 0;
  if (!CurrentPattern(p)) return;
  const int row = PatternPos + 1;
  if (row < kRows) {
    PatternPos = row;
    return;
  }
  auto names = [&](int i) {
    if (i < 0 || i >= kListLength) return false;
    const int e = data_.PatternList[static_cast<size_t>(i)];
    return e >= 0 && e < kPatterns;
  };
  // Past the last row, mode 0 stays there, mode 1 repeats the pattern and mode 2 follows the list,
  // going back to its start at an entry that names no pattern. Mode 3 does not wrap.
  switch (PlayMode.load()) {
    case 0: PatternPos = kRows - 1; break;
    case 1: PatternPos = 0; break;
    case 2:
      PatternListIndex = PatternListIndex + 1;
      PatternPos = 0;
      if (!names(PatternListIndex)) {
        PatternListIndex = 0;
        if (!names(0)) {
          l.unlock();
          // The task ends; Stop cannot join the task it runs on.
          playing_ = false;
          for (int t = 0; t < kTracks; ++t) drv_->Squelch(t);
          // From -1, the next advance lands on row 0.
          PatternPos = -1;
        }
      }
      break;
    default:
      PatternListIndex = PatternListIndex + 1;
      PatternPos = 0;
      // Run looks at this flag on the next row tick, so the last row still sounds for its full
      // four ticks.
      if (!names(PatternListIndex)) endPending_ = true;
      break;
  }
}

// Copies the row under the lock so that PlayLine can drive the chips without holding it. Disabled
// tracks and rows out of range come back empty, still with a true result.
bool TSong::GetNotes(std::array<std::optional<TNote>, kTracks>& row) {
  std::lock_guard l(m_);
  row = {};
  int p = 0;
  if (!CurrentPattern(p)) return false;
  const int r = PatternPos;
  const TPattern& pat = *data_.Patterns[static_cast<size_t>(p)];
  for (int t = 0; t < kTracks; ++t) {
    if (TrackDisabled[static_cast<size_t>(t)] || r < 0 || r >= kRows) continue;
    const auto& track = pat.Tracks[static_cast<size_t>(t)];
    if (track) row[static_cast<size_t>(t)] = track->Notes[static_cast<size_t>(r)];
  }
  return true;
}

// Returns true only when a jump has set the position, which tells Run not to advance as well. A
// track of -1 plays the whole row.
bool TSong::PlayLine(int track) {
  std::array<std::optional<TNote>, kTracks> row;
  if (!GetNotes(row)) return false;
  for (int t = 0; t < kTracks; ++t) {
    if (track != -1 && t != track) continue;
    const auto& c = row[static_cast<size_t>(t)];
    if (!c) continue;
    if (c->Note && c->Octave && c->Instrument) {
      std::optional<TInstrument> inst;
      {
        std::lock_guard l(m_);
        inst = data_.Instruments[*c->Instrument];
      }
      if (inst) SendNote(t, *inst, *c->Note, *c->Octave, c->Volume.value_or(15));
    } else if (c->Note && *c->Note == "X") {
      drv_->Squelch(t);
    } else if (c->Volume && !c->Note) {
      // With the envelope bit still set, the chip would ignore the new level.
      drv_->AppleVoiceEnvelope(t, false);
      drv_->ApplyVoiceVolume(t, *c->Volume);
    }
    // The effect runs after the cell's note, so a slide starts from the period or level just
    // written.
    if (c->Command) ExecCommand(t, *c->Command, c->CommandValue.value_or(0));
  }
  // Jumps wait until the whole row has been played; if several tracks ask for one, the last
  // track's target wins. A target outside the list, or an entry of -1, goes to entry 0 with the
  // row kept.
  if (TimeCircuitsActivated.exchange(false)) {
    int i = DestinationPatternIndex;
    PatternPos = DestinationPatternRow.load();
    std::lock_guard l(m_);
    if (i < 0 || i >= kListLength || data_.PatternList[static_cast<size_t>(i)] == -1) i = 0;
    PatternListIndex = i;
    return true;
  }
  return false;
}

void TSong::SendNote(int track, const TInstrument& inst, const std::string& name, int octave,
                     int level) {
  if (name == "X") {
    drv_->Squelch(track);
    return;
  }
  const auto f = mock::NoteFrequency(name + std::to_string(octave));
  // A name outside the note table, such as C0, leaves the channel sounding as before.
  if (!f) return;
  const TVoiceConfig& v = inst.Voice;
  drv_->ApplyVoice(track, v.UseTone, mock::TonePeriod(*f), v.UseNoise, v.NoisePeriod, level, v.UseEnv,
                   v.EnvCoarse * 256 + v.EnvFine, v.EnvShape);
}

void TSong::SetTrackNoisePeriod(int track, int value) {
  drv_->WritePSGRegister(track / 3, 6, value & 0x1F);
}

bool TSong::ExecCommand(int track, int letter, int value) {
  // The high digit slides up and the low digit down: 0x30 gives 3, 0x02 gives -2 and 0x31 gives 2.
  const int s = (value >> 4) - (value & 0x0F);
  const int chip = track / 3;
  const TPatternMode mode = PlayMode.load();
  auto jump = [&](int index, int row) {
    DestinationPatternIndex = index;
    DestinationPatternRow = row;
    TimeCircuitsActivated = true;
  };
  switch (letter) {
    case 'b':
      // Looping one pattern, a jump stays inside it and the value is ignored.
      if (mode == 1) jump(PatternListIndex, 0);
      else if (mode == 2 || mode == 3) jump(value, 0);
      break;
    case 'c': drv_->AdjustVoiceVolume(track, s); break;
    case 'e': drv_->AppleVoiceEnvelope(track, (value & 1) != 0); break;
    case 'f':
      if (value != 0) Tempo = value;
      else SetPlayMode(0);
      break;
    case 'j':
      if (value < kRows) {
        if (mode == 1) jump(PatternListIndex, value);
        else if (mode == 2 || mode == 3) jump(PatternListIndex + 1, value);
      }
      break;
    case 'n': SetTrackNoisePeriod(track, value); break;
    case 'p':
      // In play-through the stop takes hold when its row has sounded.
      if (mode == 3) endPending_ = true;
      else SetPlayMode(0);
      break;
    case 'q':
      drv_->AdjustEnvPeriodCoarse(track, s);
      // The fine half is set to the end that matches the direction: from coarse 5, a value of 0x01
      // gives 0x4FF and 0x10 gives 0x600.
      drv_->WritePSGRegister(chip, 11, s < 0 ? 0xFF : 0);
      break;
    case 'r':
      drv_->AdjustTonePeriodCoarse(track, s);
      drv_->SetTrackTonePeriodFine(track, s < 0 ? 0xFF : 0);
      break;
    case 's': drv_->SetVoiceEnableState(track, value); break;
    case 't': drv_->AdjustTonePeriodCoarse(track, s); break;
    case 'u': drv_->AdjustTonePeriodFine(track, s); break;
    case 'v': drv_->WritePSGRegister(chip, 13, value & 0x0F); break;
    case 'w':
      drv_->WritePSGRegister(chip, 12, value);
      drv_->ResetEnv(track);
      break;
    case 'x':
      drv_->WritePSGRegister(chip, 11, value);
      drv_->ResetEnv(track);
      break;
    case 'y': drv_->AdjustEnvPeriodCoarse(track, s); break;
    case 'z': drv_->AdjustEnvPeriodFine(track, s); break;
    default: break;
  }
  return false;
}

// Empties the song but keeps instrument 0, then starts an idle player. The lock is released before
// Stop, which may wait for a player that needs it. Called from Run, it leaves a new task in place
// of the calling one.
void TSong::ResetSong() {
  std::optional<TInstrument> keep;
  {
    std::lock_guard l(m_);
    keep = data_.Instruments[0];
  }
  Stop();
  NewContents(kFallbackTempo);
  {
    std::lock_guard l(m_);
    data_.Instruments[0] = keep;
  }
  Start(0);
}

void TSong::Run() {
  running_ = true;
  endPending_ = false;
  int k = 0;
  // Ticks are paced by deadlines from the start, so the work of a row does
  // not add to its length.
  Clock::time_point next = Clock::now();
  while (playing_.load()) {
    // Rows fall on every fourth tick, so the first one plays on the fourth tick after the start.
    k = (k + 1) % 4;
    bool advance = false;
    const TPatternMode mode = PlayMode.load();
    if (k == 0 && endPending_.exchange(false)) {
      if (mode == 3) {
        // Cleared before ResetSong because the new task sets it to true; clearing it afterwards
        // could hide that task.
        running_ = false;
        ResetSong();
        // ResetSong has set playing_ again for the new task, so going on here would leave two
        // tasks playing.
        return;
      }
      SetPlayMode(0);
    }
    if (mode >= 1 && mode <= 3 && k == 0) advance = !PlayLine(-1);
    // The tempo is read after the row is played, so an "f" effect already sets the length of its
    // own row.
    next += std::chrono::nanoseconds(TickNanos());
    const Clock::time_point now = Clock::now();
    // After a long stall (a suspended host) the song goes on from now
    // rather than rushing to catch up.
    if (next < now - std::chrono::milliseconds(250)) next = now;
    {
      std::unique_lock l(wakeLock_);
      wake_.wait_until(l, next, [this] { return !playing_.load(); });
    }
    // Checked before advancing, so a stop during the wait leaves the position on the row just
    // played.
    if (!playing_.load()) break;
    if (advance) PatternAdvance();
  }
  running_ = false;
}

}  // namespace ambrel::tracker
