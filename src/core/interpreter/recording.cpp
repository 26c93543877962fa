// The interpreter's recording operations: each reaches the slot's
// `SlotRecordings`, which the root interpreter keeps.
#include "core/interfaces/playable.h"
#include "core/interpreter/interpreter.h"
#include "core/interpreter/runtime_cells.h"

namespace ambrel::interpreter {
namespace {

// The function-local static is built on the first call, so a registration that runs during another
// file's static initialisation still finds the cell constructed.
Guarded<SlotRecordingsMaker>& Maker() {
  static Guarded<SlotRecordingsMaker> m;
  return m;
}

}  // namespace

void RegisterSlotRecordings(SlotRecordingsMaker maker) { Maker().Set(std::move(maker)); }

// The maker is called through a local copy. An empty std::function tests false, so with no maker
// registered the result is null instead of a std::bad_function_call.
std::unique_ptr<SlotRecordings> MakeSlotRecordings(const interfaces::SnapshotWithText& root) {
  auto m = Maker().Get();
  return m ? m(root) : nullptr;
}

// A child passes the request up, so a whole chain of interpreters shares the root's one object.
// The root makes it on first use; callers must expect null when no maker is registered.
SlotRecordings* Interpreter::Recordings() {
  if (auto* p = ParentImpl()) return p->Recordings();
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished object, and needs no lock.
  if (auto* r = recordingsPtr_.load(std::memory_order_acquire)) return r;
  std::lock_guard l(recordingsMu_);
  // Tested again under the lock, since two threads can both have read a null pointer; the second
  // then finds the object made by the first. A null from the maker is not remembered, so a maker
  // registered later is picked up by the next call.
  if (!recordings_) {
    recordings_ = MakeSlotRecordings(*this);
    recordingsPtr_.store(recordings_.get(), std::memory_order_release);
  }
  return recordings_.get();
}

void Interpreter::StartRecording(const std::string& path, bool debug) {
  if (auto* r = Recordings()) r->StartRecording(path, debug);
}
// There is no result to return, so an error is printed on the slot's own text output.
void Interpreter::StartRecordingWithBlocks(const std::vector<std::string>& blocks, bool debug) {
  if (auto* r = Recordings())
    if (Error e = r->StartRecordingWithBlocks(blocks, debug)) PutStr(e.message() + "\r\n");
}
// Reads the pointer directly instead of calling Recordings(), so that a stop never creates the
// object it would stop. Recordings() fills only a root's pointer, so a child finds its own null
// and asks its parent.
void Interpreter::StopRecording() {
  if (auto* r = recordingsPtr_.load(std::memory_order_acquire)) r->StopRecording();
  else if (auto* p = ParentImpl()) p->StopRecording();
}
void Interpreter::StopRecordingHard() { StopRecording(); }
// The blocks decide the form: with none, recording starts at the path; otherwise it continues from
// the blocks and the path is not used.
void Interpreter::ResumeRecording(const std::string& path, const std::vector<std::string>& blocks, bool debug) {
  if (auto* r = Recordings()) {
    if (blocks.empty()) r->StartRecording(path, debug);
    else if (Error e = r->StartRecordingWithBlocks(blocks, debug)) PutStr(e.message() + "\r\n");
  }
}
void Interpreter::RecordToggle(bool debug) {
  if (auto* r = Recordings()) r->RecordToggle(debug);
}
// Only the exact text "JMP" is recorded as a jump; any other kind, such as "JSR", is passed on as
// false.
void Interpreter::PostJumpEvent(std::int64_t from, std::int64_t to, std::string_view kind) {
  if (auto* r = Recordings()) r->RecordJump(from, to, kind == "JMP");
}
void Interpreter::IncrementRecording(std::int64_t cycles) {
  if (auto* r = Recordings()) r->Increment(cycles);
}
// Asking goes through Recordings(), so at a root even this query makes the object if there is none
// yet.
bool Interpreter::IsRecordingVideo() {
  auto* r = Recordings();
  return r != nullptr && r->IsRecording();
}
bool Interpreter::IsRecordingDiscVideo() {
  auto* r = Recordings();
  return r != nullptr && r->IsRecordingToFolder();
}
bool Interpreter::IsPlayingVideo() {
  auto* r = Recordings();
  return r != nullptr && r->IsPlaying();
}
Error Interpreter::PlayRecording(const std::string& path) { return PlayRecordingCustom(path, false); }
Error Interpreter::PlayRecordingCustom(const std::string& path, bool backwards) {
  auto* r = Recordings();
  return r != nullptr ? r->PlayRecording(path, backwards) : Error("Recordings are not available");
}
Error Interpreter::PlayBlocks(const std::vector<std::string>& blocks, bool backwards, int startBlock) {
  auto* r = Recordings();
  return r != nullptr ? r->PlayBlocks(blocks, backwards, startBlock) : Error("Recordings are not available");
}
Error Interpreter::AnalyzeRecording(const std::string& path,
                                    const std::map<std::string, interfaces::AnalyzerFunc>& analyzers) {
  auto* r = Recordings();
  return r != nullptr ? r->AnalyzeRecording(path, analyzers) : Error("Recordings are not available");
}
Error Interpreter::SliceRecording(const std::string& path, const std::string& out, std::int64_t start,
                                  std::int64_t end) {
  auto* r = Recordings();
  return r != nullptr ? r->SliceRecording(path, out, start, end) : Error("Recordings are not available");
}
std::vector<std::string> Interpreter::GetLiveBlocks() {
  auto* r = Recordings();
  return r != nullptr ? r->LiveBlocks() : std::vector<std::string>{};
}
// What is written is the list LiveBlocks gives at the moment of the call.
Error Interpreter::WriteBlocks(const std::string&) {
  auto* r = Recordings();
  return r != nullptr ? r->WriteBlocks(r->LiveBlocks()) : Error("Recordings are not available");
}
void Interpreter::BackVideo() {
  if (auto* r = Recordings()) r->BackVideo();
}
void Interpreter::BackstepVideo(int ms) {
  if (auto* r = Recordings()) r->BackstepVideo(ms);
}
void Interpreter::ForwardVideo() {
  if (auto* r = Recordings()) r->ForwardVideo();
}
void Interpreter::ForwardVideo1x() {
  if (auto* r = Recordings()) r->ForwardVideo1x();
}
void Interpreter::BreakIntoVideo() {
  if (auto* r = Recordings()) r->BreakIntoVideo();
}
void Interpreter::ReplayVideo() {
  if (auto* r = Recordings()) r->ReplayVideo();
}
interfaces::Playable* Interpreter::GetPlayer() {
  auto* r = Recordings();
  return r != nullptr ? r->Player() : nullptr;
}
// Like StopRecording, this takes only an existing object: a mode change with nothing made yet is
// dropped at the root.
void Interpreter::SetMemMode(std::uint64_t flags) {
  if (auto* r = recordingsPtr_.load(std::memory_order_acquire)) r->SetMemMode(flags);
  else if (auto* p = ParentImpl()) p->SetMemMode(flags);
}
void Interpreter::SetVidMode(std::uint64_t flags) {
  if (auto* r = recordingsPtr_.load(std::memory_order_acquire)) r->SetVidMode(flags);
  else if (auto* p = ParentImpl()) p->SetVidMode(flags);
}
bool Interpreter::RunPendingPlayback() {
  auto* r = recordingsPtr_.load(std::memory_order_acquire);
  if (r == nullptr)
    if (auto* p = ParentImpl()) return p->RunPendingPlayback();
  // A null here means a root whose object was never made, so no playback can be pending and the
  // answer is false.
  return r != nullptr && r->RunPendingPlayback();
}

}  // namespace ambrel::interpreter
