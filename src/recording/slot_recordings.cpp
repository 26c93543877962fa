/*
 * Records a slot's run, to a folder or in memory, and plays, slices and analyses recordings. The
 * lock guards the recorder, the player and the last folder, while the processor's hooks and the
 * video controls read the current recorder and player through atomic pointers without it. Replaced
 * recorders and players are kept in retired lists, so a pointer loaded just before a change still
 * points to a live object. To go from recording to playback, a control leaves a request with
 * HandOver and RunPendingPlayback carries it out on the thread that calls it. When playback ends
 * with a resume, Play starts recording again from there.
 */
#include "recording/slot_recordings.h"

#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/role_set.h"
#include "core/types/entity_state.h"
#include "files/files.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::recording {
namespace {

std::vector<Bytes> ToBytes(const std::vector<std::string>& blocks) {
  std::vector<Bytes> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) out.emplace_back(b.begin(), b.end());
  return out;
}

bool RunningCode(interfaces::ProcessorHost& e) {
  const int s = e.GetState().value;
  return s == types::EntityState::kExec6502 || s == types::EntityState::kExec6502Interactive;
}

// Writes blocks into a new folder below `parent`, named by `pattern`.
Result<std::string> SaveBlocks(const std::string& parent, const char* pattern, const std::vector<std::string>& blocks) {
  // Checked before the folder is made, so a save with nothing in it leaves no empty folder behind.
  if (blocks.empty()) return Error("No live recording to save");
  auto folder = NewRecordingFolder(parent);
  if (!folder) return folder.error();
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    const Bytes data(blocks[j].begin(), blocks[j].end());
    // The pattern pads the number to five digits, so block 3 becomes block00003.s and names sort
    // in recording order. The first failed write ends the save; files already written stay in the
    // folder.
    if (Error e = files::Files().WriteBytesViaProvider(*folder + "/", fmt::Sprintf(pattern, j), data))
      return Error(fmt::Sprintf("Saving the recording to %s failed: %s", *folder, e.message()));
  }
  return folder;
}

}  // namespace

void Install() {
  interpreter::RegisterSlotRecordings(
      [](const interfaces::SnapshotWithText& root) { return std::make_unique<SlotRecorder>(root); });
}

SlotRecorder::~SlotRecorder() {
  // The recorder is stopped under the lock, so a control that already holds it finishes first.
  std::lock_guard l(mu_);
  StopLocked(true);
}

// Compares the caller with the thread noted when playback or slicing last began. Recorder start
// and stop take the answer as an argument, so the id must be set before they are called from that
// thread.
bool SlotRecorder::OnMachineThread() const { return machineThread_.load() == std::this_thread::get_id(); }

// Prints the message both on the console and on the slot's own screen.
void SlotRecorder::Report(const Error& e) {
  fmt::Printf("%s\n", e.message());
  root_.As<interfaces::TextOutput>().PutStr(e.message() + "\r\n");
}

// The caller must hold the lock. With nothing recording this does nothing, and a passed block list
// stays as it was.
void SlotRecorder::StopLocked(bool release, std::vector<Bytes>* blocks) {
  if (!recorder_) return;
  // Cleared before the stop, so hooks that run from now on no longer reach the recorder.
  live_ = nullptr;
  recorder_->Stop(OnMachineThread(), release);
  // The stopped recorder keeps nothing: its memory blocks go to the
  // playback that follows, or back for the next recording.
  if (blocks != nullptr) *blocks = recorder_->TakeBlocks();
  recorder_->ReleaseBlocks();
  // Kept rather than destroyed, because a hook may have loaded the pointer just before it was
  // cleared.
  retired_.push_back(std::move(recorder_));
}

// The caller must hold the lock. The old recording is stopped first, so if the new one fails there
// is none at all. An empty folder name means recording in memory, starting from the given blocks.
Error SlotRecorder::Start(const std::string& folder, std::vector<Bytes> blocks, bool allCPUStates) {
  StopLocked(true);
  auto r = Recorder::New(root_, folder, std::move(blocks), allCPUStates);
  if (!r) return r.error();
  if (Error e = (*r)->Start(OnMachineThread())) return e;
  recorder_ = std::move(*r);
  // Published after the recorder has started successfully, so the hooks do not see one that is
  // half set up.
  live_ = recorder_.get();
  if (!folder.empty()) lastFolder_ = folder;
  return Error();
}

void SlotRecorder::StartRecording(const std::string& folder, bool allCPUStates) {
  std::lock_guard l(mu_);
  if (Error e = Start(folder, {}, allCPUStates)) Report(e);
}

void SlotRecorder::StopRecording() {
  std::lock_guard l(mu_);
  StopLocked(true);
}

void SlotRecorder::RecordToggle(bool allCPUStates) {
  std::lock_guard l(mu_);
  if (recorder_) {
    StopLocked(true);
    return;
  }
  auto folder = NewRecordingFolder("/local/MyRecordings");
  // The folder is made only when recording is about to start; a toggle that stops one has returned
  // above.
  if (!folder) return Report(folder.error());
  if (Error e = Start(*folder, {}, allCPUStates)) Report(e);
}

Error SlotRecorder::WriteBlocks(const std::vector<std::string>& blocks) {
  // The files are written before the lock is taken, so slow storage does not block the other
  // controls.
  auto folder = SaveBlocks("/local", "block%.5d.s", blocks);
  if (!folder) return folder.error();
  fmt::Printf("Created live -> disk recording %s\n", *folder);
  std::lock_guard l(mu_);
  lastFolder_ = *folder;
  return Error();
}

Error SlotRecorder::StartRecordingWithBlocks(const std::vector<std::string>& blocks, bool allCPUStates) {
  auto folder = SaveBlocks("/local/MyRecordings", "ablock%.5d.s", blocks);
  if (!folder) return folder.error();
  std::lock_guard l(mu_);
  // The recorder lists the saved blocks and goes on after them, without a
  // full state of its own.
  if (Error e = Start(*folder, {}, allCPUStates)) return e;
  fmt::Printf("Continuing live recording in %s\n", *folder);
  return Error();
}

std::vector<std::string> SlotRecorder::LiveBlocks() {
  std::lock_guard l(mu_);
  std::vector<std::string> out;
  // A folder recording gives an empty list, the same as no recording, since its blocks are already
  // in files.
  if (!recorder_ || recorder_->ToFolder()) return out;
  // The open block too: a save keeps everything recorded so far.
  for (const auto& b : recorder_->Blocks(true)) out.emplace_back(b.begin(), b.end());
  return out;
}

bool SlotRecorder::IsRecording() {
  // The pointer is loaded once into a local, as a stop on another thread could clear it between
  // the null test and the call.
  auto* r = live_.load();
  return r != nullptr && r->Running();
}

bool SlotRecorder::IsRecordingToFolder() {
  auto* r = live_.load();
  return r != nullptr && r->Running() && r->ToFolder();
}

bool SlotRecorder::IsPlaying() {
  // The pointer stays set after playback ends, so Running, not the pointer alone, tells whether
  // something is playing.
  auto* p = playing_.load();
  return p != nullptr && p->Running();
}

interfaces::Playable* SlotRecorder::Player() { return playing_.load(); }

std::string SlotRecorder::LastFolder() {
  std::lock_guard l(mu_);
  return lastFolder_;
}

Error SlotRecorder::Play(std::unique_ptr<recording::Player> p) {
  recording::Player* raw = p.get();
  {
    std::lock_guard l(mu_);
    // The old player is retired instead of destroyed, as a control may still hold a pointer to it.
    if (player_) retiredPlayers_.push_back(std::move(player_));
    player_ = std::move(p);
    playing_ = raw;
  }
  // Runs on the calling thread until playback ends, outside the lock, so that other methods can
  // take it meanwhile.
  const interfaces::PlayerExitMode mode = raw->Playback();
  fmt::Printf("END PLAYBACK\n");
  // Live recording goes on from where playback handed the machine back.
  Resumable r = raw->TakeResumable();
  // Recording goes on only if the player was live again and left with the resume mode; any other
  // exit leaves the slot without a recorder.
  if (r.live && mode == interfaces::kPlayerExitResume) {
    std::lock_guard l(mu_);
    // No folder means the recording was in memory, and its blocks move on to the new recorder.
    if (r.folder.empty()) {
      if (Error e = Start("", std::move(r.blocks), false)) Report(e);
    } else if (r.atEnd) {
      // Live again where the recording ended: it goes on after its blocks.
      if (Error e = Start(r.folder, {}, handedOverAllCPU_)) Report(e);
    } else {
      // Live again inside it: what follows is a new story, in a new folder.
      auto folder = NewRecordingFolder("/local/MyRecordings");
      if (!folder) Report(folder.error());
      else if (Error e = Start(*folder, {}, handedOverAllCPU_)) Report(e);
    }
  }
  // A failure to go on recording is reported on the slot's screen, not returned: playback itself
  // has finished.
  return Error();
}

Error SlotRecorder::PlayRecording(const std::string& folder, bool backwards) {
  // Noted before the player is made, because Play may start a recorder at the end and that start
  // asks whether it is on this thread.
  machineThread_ = std::this_thread::get_id();
  auto p = recording::Player::New(root_, folder, {}, backwards, 0);
  if (!p) {
    // The caller shows the error on the slot's screen.
    fmt::Printf("%s\n", p.error().message());
    return p.error();
  }
  return Play(std::move(*p));
}

Error SlotRecorder::PlayBlocks(const std::vector<std::string>& blocks, bool backwards, int backstepMs) {
  machineThread_ = std::this_thread::get_id();
  // The empty folder name tells the player to use the blocks it is given.
  auto p = recording::Player::New(root_, "", ToBytes(blocks), backwards, backstepMs);
  if (!p) {
    Report(p.error());
    return p.error();
  }
  return Play(std::move(*p));
}

Error SlotRecorder::AnalyzeRecording(const std::string& folder,
                                     const std::map<std::string, interfaces::AnalyzerFunc>& analyzers) {
  auto blocks = LoadRecording(folder);
  if (!blocks) {
    fmt::Printf("%s\n", blocks.error().message());
    return blocks.error();
  }
  // The reader works on pointers into the loaded blocks, so that list must stay alive and
  // unchanged until the loop is done.
  std::vector<const Bytes*> view;
  for (const auto& b : *blocks) view.push_back(&b);
  BlockReader reader(std::move(view));
  for (auto r = reader.Next();; r = reader.Next()) {
    // The loop has two ways out: Next returns an error, or an analyser returns false. Both count
    // as a normal end, so the caller gets no error.
    if (!r) {
      fmt::Printf("%s\n", r.error().message());
      break;
    }
    auto it = analyzers.find(r->Bundle.ID);
    // Bundles whose ID has no analyser, or an empty one, are passed over.
    if (it != analyzers.end() && it->second && !it->second(r->Bundle)) break;
  }
  fmt::Printf("END ANALYSIS\n");
  return Error();
}

Error SlotRecorder::SliceRecording(const std::string& source, const std::string& target, std::int64_t startMs,
                                   std::int64_t endMs) {
  // Tested first because the code below looks at the first character of the name.
  if (target.empty()) return Error("No recording to slice into");
  // An empty range is refused as well: 5000 to 5000 ms is an error.
  if (endMs <= startMs) return Error(fmt::Sprintf("The slice ends (%d ms) before it starts (%d ms)", endMs, startMs));
  // A bare name is a recording of the user's own folder, where the block
  // files are kept.
  const std::string folder = target.front() == '/' ? target : "/local/MyRecordings/" + target;
  auto p = recording::Player::New(root_, source, {}, false, 0);
  if (!p) return p.error();
  auto r = Recorder::New(root_, folder, {}, false);
  if (!r) return r.error();
  // A target that already has blocks is refused, so a slice is not added to an existing recording.
  if ((*r)->BlocksInFolder() > 0) return Error(folder + " already holds a recording");
  machineThread_ = std::this_thread::get_id();
  Error e = (*p)->Copy(**r, startMs, endMs);
  std::lock_guard l(mu_);
  // The player is kept even when the copy failed, and the one before it is retired, not destroyed.
  // The last folder changes only after a successful copy.
  if (player_) retiredPlayers_.push_back(std::move(player_));
  player_ = std::move(*p);
  if (!e) {
    lastFolder_ = folder;
    fmt::Printf("Sliced %s (%d to %d ms) into %s\n", source, startMs, endMs, folder);
  }
  return e;
}

void SlotRecorder::HandOver(bool backwards, int backstepMs) {
  std::lock_guard l(mu_);
  // A second request is ignored while the first still waits, so the first one's direction and step
  // are the ones used.
  if (!recorder_ || pendingSet_.load()) return;
  pending_ = {backwards, backstepMs};
  // Set after the request is filled in, so whoever sees the flag finds a complete request.
  pendingSet_ = true;
}

// Returns true when the request was taken up, even if no player could be made, and false when
// there is nothing to do yet.
bool SlotRecorder::RunPendingPlayback() {
  if (!pendingSet_.load()) return false;
  machineThread_ = std::this_thread::get_id();
  Pending p;
  std::string folder;
  std::vector<Bytes> blocks;
  {
    // Never wait here: a control holding the lock may be waiting for this
    // thread's processor to acknowledge a suspension; the next pass tries
    // again.
    std::unique_lock l(mu_, std::try_to_lock);
    // The flag is still set at this point, so the request is not lost when the lock is busy.
    if (!l.owns_lock()) return false;
    p = pending_;
    pendingSet_ = false;
    if (!recorder_) return false;
    // Folder and CPU setting are read before StopLocked, which empties recorder_. Play needs the
    // setting later to go on recording in the same way.
    folder = recorder_->Folder();
    handedOverAllCPU_ = recorder_->AllCPUStates();
    // A memory recording hands its blocks over directly; a folder recording passes none, as the
    // player reads them from the folder.
    StopLocked(false, folder.empty() ? &blocks : nullptr);
  }
  auto player = recording::Player::New(root_, folder, std::move(blocks), p.backwards, p.backstepMs);
  if (!player) {
    Report(player.error());
    return true;
  }
  // Called after the lock is released, because Play takes it itself.
  Play(std::move(*player));
  return true;
}

void SlotRecorder::BackstepVideo(int ms) {
  if (auto* p = playing_.load(); p != nullptr && p->Running()) {
    // During playback a further backstep counts only while the player runs backwards with a
    // positive seek delta; otherwise it is ignored.
    if (p->SeekDelta() > 0 && p->IsBackwards()) {
      const int slot = root_.As<interfaces::ProcessorHost>().GetMemIndex();
      // The thread is detached, so it takes slot and time by value and does not touch this object,
      // which may be gone by then.
      std::thread([slot, ms] { servicebus::SendServiceBusMessage(slot, servicebus::PlayerSeek, ms); }).detach();
    }
    return;
  }
  // The innermost interpreter's run state.
  interfaces::ProcessorHost* inner = &root_.As<interfaces::ProcessorHost>();
  if (auto* deepest = interfaces::Deepest(root_.As<interfaces::SlotWiring>().GetChild()).Get<interfaces::ProcessorHost>())
    inner = deepest;
  // A backstep is handed over only while 6502 code runs.
  if (IsRecording() && RunningCode(*inner)) HandOver(true, ms);
}

void SlotRecorder::BackVideo() {
  if (auto* p = playing_.load(); p != nullptr && p->Running()) {
    // Running backwards it goes faster; running forwards it slows down until it is paused, and the
    // next call turns it round.
    if (p->IsBackwards()) p->Faster();
    else if (!p->IsPaused()) p->Slower();
    else {
      p->SetBackwards(true);
      p->Faster();
    }
    return;
  }
  // With no playback running, going back ends the recording and plays it backwards from its end,
  // with no extra step.
  if (IsRecording()) HandOver(true, 0);
}

void SlotRecorder::ForwardVideo() {
  auto* p = playing_.load();
  if (p == nullptr || !p->Running()) return;
  // Mirrors BackVideo, but a call without a running player does nothing, since a live recording
  // has nothing ahead of it.
  if (!p->IsBackwards()) p->Faster();
  else if (!p->IsPaused()) p->Slower();
  else {
    p->SetBackwards(false);
    p->Faster();
  }
}

void SlotRecorder::ForwardVideo1x() {
  auto* p = playing_.load();
  if (p == nullptr || !p->Running()) return;
  // Direction first, then speed; each is set only if it differs, so a player already at normal
  // speed is left alone.
  if (p->IsBackwards()) p->SetBackwards(false);
  if (p->GetTimeShift() != 1) p->SetTimeShift(1);
}

void SlotRecorder::ReplayVideo() {
  if (auto* p = playing_.load(); p != nullptr && p->Running()) {
    // A running player is sent back to its start by a request instead of being replaced.
    servicebus::ServiceBusRequest r;
    r.Type = servicebus::PlayerRestart;
    p->InjectServiceBusRequest(r);
    return;
  }
  // Replay from live works for folder recordings; one kept in memory is left running.
  if (IsRecordingToFolder()) HandOver(false, 0);
}

void SlotRecorder::BreakIntoVideo() {
  if (auto* p = playing_.load(); p != nullptr && p->Running()) p->BreakInto();
}

void SlotRecorder::Increment(std::int64_t cycles) {
  // Like the three hooks below, this costs one pointer load when nothing is recording. The loaded
  // recorder stays valid through the call because StopLocked retires it instead of destroying it.
  if (auto* r = live_.load(std::memory_order_relaxed)) r->Increment(cycles);
}

void SlotRecorder::SetMemMode(std::uint64_t mode) {
  if (auto* r = live_.load(std::memory_order_relaxed)) r->SetMemMode(mode);
}

void SlotRecorder::SetVidMode(std::uint64_t mode) {
  if (auto* r = live_.load(std::memory_order_relaxed)) r->SetVidMode(mode);
}

void SlotRecorder::RecordJump(std::int64_t from, std::int64_t to, bool isJump) {
  if (auto* r = live_.load(std::memory_order_relaxed)) r->RecordJump(from, to, isJump);
}

}  // namespace ambrel::recording
