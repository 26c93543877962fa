/*
 * Plays a recording into a slot's machine, forwards or backwards, and can hand the slot back to
 * live running. Playback is the loop: it reads a record through the BlockReader, waits until it is
 * due, applies it with Do and goes on to the next. Service bus requests change shared values such
 * as timeFactor_, seekDelta_ and rtNextSync_, which the loop reads as it goes. Going live passes
 * through Continue, which notes the reader's position; TakeResumable later turns that into what is
 * needed to record on. Copy drives the same Do without pacing, to cut a stretch out of a
 * recording.
 */
#include "recording/player.h"

#include "core/memory/audio_view.h"
#include "core/memory/control_view.h"
#include "recording/recorder.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/mockingboard.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "core/types/entity_state.h"
#include "debugger/debugtypes/debugtypes.h"
#include "files/files.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "freeze/freezestate.h"
#include "utils/compress.h"

namespace ambrel::recording {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kHiresFirst = 8192, kHiresLast = 24576;
// Registers through which a slot asks its host for something (restart,
// menu and the like): playback never writes them.
constexpr std::int64_t kRequestRegisters[] = {760648, 760650, 760651, 1024209, 1024266};

bool RequestRegister(std::int64_t offset) {
  return std::find(std::begin(kRequestRegisters), std::end(kRequestRegisters), offset) !=
         std::end(kRequestRegisters);
}

// A record's kind is three letters: tested by its size and bytes in line,
// as the player does for every record.
bool KindIs(std::string_view id, const char (&name)[4]) {
  return id.size() == 3 && std::memcmp(id.data(), name, 3) == 0;
}

// Highest byte first: 00 00 C6 00 gives 0xC600. The caller must have checked that four bytes are
// there.
std::uint32_t BE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The chip is found through whatever is mapped at 0xC000. The result is null without a memory map,
// when the lookup fails, or when another type of device sits there, so callers test it before use.
apple2::Apple2IOChip* ChipOf(interfaces::ProcessorHost& e) {
  memory::MemoryMap* mm = e.GetMemoryMap();
  if (mm == nullptr) return nullptr;
  auto [dev, ok] = mm->InterpreterMappableAtAddress(e.GetMemIndex(), 0xC000);
  return ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr;
}

// The PC a sync record names, or -1.
int SyncAddress(const Record& r) {
  const auto& b = r.Bundle;
  // A full CPU record opens with its PC in four bytes; a CPD record names one only if the PC is
  // among the registers it carries. Short or undecodable payloads count as no sync point.
  if (b.ID == "CPU") return b.Payload.size() >= 4 ? static_cast<int>(BE32(b.Payload.data())) : -1;
  if (b.ID == "CPD") {
    auto d = CPUDelta::FromBytes(b.Payload);
    if (d && d->PC) return *d->PC;
  }
  return -1;
}

}  // namespace

// Collects up to n sync addresses and puts the reader back where it was. The result has n entries
// in recording order, with 0 for those not found: going backwards with n = 3 and finding 100, then
// 90, gives 0, 90, 100. A negative n gives an empty list.
std::vector<int> NextSyncs(BlockReader& reader, int n, int from, bool forwards) {
  std::vector<int> out(static_cast<std::size_t>(std::max(n, 0)), 0);
  const auto saved = reader.Where();
  int last = from, found = 0;
  while (found < n) {
    auto r = forwards ? reader.Next() : reader.Prev();
    if (!r) break;
    const int a = SyncAddress(*r);
    // Runs of the same address count once, and `from` starts the first run, so the address the
    // caller is already at isn't listed again.
    if (a < 0 || a == last) continue;
    last = a;
    out[static_cast<std::size_t>(forwards ? found : n - 1 - found)] = a;
    ++found;
  }
  reader.Seek(saved);
  return out;
}

// Unlike NextSyncs this counts repeated addresses too. It stops reading as soon as n are found and
// then restores the reader's position.
bool SyncsAhead(BlockReader& reader, int n) {
  const auto saved = reader.Where();
  int found = 0;
  while (found < n) {
    auto r = reader.Next();
    if (!r) break;
    if (SyncAddress(*r) >= 0) ++found;
  }
  reader.Seek(saved);
  return found >= n;
}

Result<std::vector<Bytes>> LoadRecording(const std::string& folder) {
  auto listing = files::Files().ReadDirViaProvider(folder + "/", "*.s");
  if (listing.error) return listing.error;
  std::vector<std::string> names;
  for (const auto& f : listing.files) names.push_back(f.Extension.empty() ? f.Name : f.Name + "." + f.Extension);
  // Blocks are played in the string order of their names, where "10" comes before "2", so numbered
  // names need equal widths to stay in sequence.
  std::sort(names.begin(), names.end());
  std::vector<Bytes> blocks;
  for (const auto& n : names) {
    auto r = files::Files().ReadBytesViaProvider(folder + "/", n);
    // One unreadable block fails the whole load, so playback never runs over a gap.
    if (r.error) return r.error;
    blocks.emplace_back(r.record.Content.begin(), r.record.Content.end());
  }
  if (blocks.empty()) return Error("No recording in " + folder);
  return blocks;
}

// A factor that isn't in the list, such as 0 for paused, goes to the first step; the last step
// stays where it is. With steps 0.5, 1 and 2, a factor of 1 becomes 2.
double FasterThan(double factor) {
  const auto steps = settings::GetRewindSpeeds();
  auto it = std::find(steps.begin(), steps.end(), factor);
  if (it == steps.end()) return steps.front();
  return it + 1 == steps.end() ? steps.back() : *(it + 1);
}

// Below the first step comes 0, which is the pause. A factor that isn't in the list pauses as
// well.
double SlowerThan(double factor) {
  const auto steps = settings::GetRewindSpeeds();
  auto it = std::find(steps.begin(), steps.end(), factor);
  if (it == steps.end() || it == steps.begin()) return 0;
  return *(it - 1);
}

Player::Player(const interfaces::Snapshot& dest, std::string folder, std::vector<Bytes> blocks)
    : dest_(dest),
      slot_(dest.As<interfaces::ProcessorHost>().GetMemIndex()),
      folder_(std::move(folder)),
      blocks_(std::move(blocks)) {}

Player::~Player() { servicebus::Unsubscribe(slot_, this); }

Result<std::unique_ptr<Player>> Player::New(const interfaces::Snapshot& dest, const std::string& folder,
                                            std::vector<Bytes> blocks, bool backwards, int backstepMs) {
  std::unique_ptr<Player> p(new Player(dest, folder, std::move(blocks)));
  p->running_ = true;
  // Set before Reset, which uses the direction to choose the end to start from and, through
  // ShowState, the pending seek to keep the speed display quiet.
  p->backwards_ = backwards;
  p->timeFactor_ = settings::GetRewindSpeeds().front();
  p->seekDelta_ = std::int64_t{backstepMs} * 1000;
  if (Error e = p->Reset()) return e;
  return p;
}

// With a folder, the blocks are read from disk again and replace those held; otherwise the blocks
// in memory are replayed. No blocks at all is reported as "EOF".
Error Player::Reset() {
  if (!folder_.empty()) {
    auto loaded = LoadRecording(folder_);
    if (!loaded) return loaded.error();
    blocks_ = std::move(*loaded);
  }
  if (blocks_.empty()) return Error("EOF");
  std::vector<const Bytes*> view;
  for (const auto& b : blocks_) view.push_back(&b);
  // The reader is given pointers to the elements of blocks_, so blocks_ must not be changed while
  // this reader is still in use.
  reader_ = std::make_unique<BlockReader>(std::move(view));
  if (backwards_) reader_->AtEnd();
  else reader_->AtStart();
  lastLoggedBlock_ = -1;
  exitmode_ = interfaces::kPlayerExitResume;
  ShowState();
  return Error();
}

// Logs a line whenever the read moves into another block. Running out of records is an ordinary
// end, so "EOF" goes back to the caller without being printed.
Error Player::Next(Record& into) {
  Error e = reader_->Next(into);
  if (reader_->Where().block != lastLoggedBlock_) {
    lastLoggedBlock_ = reader_->Where().block;
    if (folder_.empty()) fmt::Printf("---> Buffering from memblock %d\n", lastLoggedBlock_);
    else fmt::Printf("---> Buffering from %s/block %d\n", folder_, lastLoggedBlock_);
  }
  if (e && e.message() != "EOF") fmt::Printf("%s\n", e.message());
  return e;
}

Error Player::Prev(Record& into) {
  Error e = reader_->Prev(into);
  if (reader_->Where().block != lastLoggedBlock_) {
    lastLoggedBlock_ = reader_->Where().block;
    if (folder_.empty()) fmt::Printf("---> Buffering from memblock %d\n", lastLoggedBlock_);
    else fmt::Printf("---> Buffering from %s/block %d\n", folder_, lastLoggedBlock_);
  }
  if (e && e.message() != "EOF BEGIN") fmt::Printf("%s\n", e.message());
  return e;
}

Result<Record> Player::Next() {
  Record r;
  if (Error e = Next(r)) return e;
  return r;
}

Result<Record> Player::Prev() {
  Record r;
  if (Error e = Prev(r)) return e;
  return r;
}

void Player::Report(bool enabled, bool canBack) {
  debugtypes::LiveRewindState s;
  s.Enabled = enabled;
  s.CanResume = true;
  s.CanBack = canBack;
  s.CanForward = true;
  s.Block = reader_ ? reader_->Where().block : 0;
  s.TotalBlocks = static_cast<int>(blocks_.size());
  s.TimeFactor = timeFactor_.load();
  s.Backwards = backwards_.load();
  servicebus::SendServiceBusMessage(slot_, servicebus::LiveRewindEvent, s);
}

void Player::ShowState() {
  // A pending seek runs unpaced, so a speed shown during it would mean nothing.
  if (seekDelta_.load() > 0) return;
  const double f = timeFactor_.load();
  if (f == 0) ShowOnSlot(dest_, "Speed: 0.00 (paused)");
  else ShowOnSlot(dest_, fmt::Sprintf(backwards_.load() ? "Speed: %.2f (rew)" : "Speed: %.2f (fwd)", f));
}

void Player::ShowProgress() { Report(true, true); }

void Player::Faster() {
  timeFactor_ = FasterThan(timeFactor_.load());
  Report(running_.load(), true);
  ShowState();
}

void Player::Slower() {
  timeFactor_ = SlowerThan(timeFactor_.load());
  Report(running_.load(), true);
  ShowState();
}

void Player::SetTimeShift(double v) {
  timeFactor_ = v;
  ShowState();
}

void Player::SetBackwards(bool b) {
  backwards_ = b;
  ShowState();
}

// A new jump is ignored until the earlier one is done. Jump(-3) sets a count of 3 and turns
// playback backwards; Do counts the sync points down and pauses at the last.
void Player::Jump(int sync) {
  if (cpuSyncCount_.load() != 0 || debugSeek_.load()) return;
  cpuSyncCount_ = sync < 0 ? -sync : sync;
  backwards_ = sync < 0;
  debugSeek_ = true;
}

std::vector<int> Player::GetNextNSyncs(int n, int from) {
  if (!reader_) return std::vector<int>(static_cast<std::size_t>(std::max(n, 0)), 0);
  return NextSyncs(*reader_, n, from, true);
}
std::vector<int> Player::GetLastNSyncs(int n, int from) {
  if (!reader_) return {0};
  return NextSyncs(*reader_, n, from, false);
}

// Ends playback in favour of live running. The reader's position is kept here because
// TakeResumable needs it to tell which part of the recording still holds.
void Player::Continue() {
  resumed_ = true;
  resumeAt_ = reader_->Where();
  resumedAtEnd_ = reader_->AtLastByte();
  running_ = false;
  // Only a slot still marked as playing is switched to running; a state set by someone else
  // meanwhile is left as it is.
  if (dest_.As<interfaces::ProcessorHost>().GetState() == types::EntityState::kPlaying)
    dest_.As<interfaces::ExecutionControl>().SetState(types::EntityState::kExec6502);
  // One write, so a reader of the log never sees the heading without the state.
  std::string state;
  if (mos6502::Core6502* c = apple2helpers::GetCPU(dest_))
    state = fmt::Sprintf("  PC: %d A: %d X: %d Y: %d SP: %d P: %d\n", c->PC, c->A, c->X, c->Y, c->SP, c->P);
  fmt::Printf("CPU State at resume: {\n%s}\n", state.c_str());
  // Live again: the debugger's page shows playback over (the recording
  // resumed after it tells its own state).
  debugtypes::LiveRewindState s;
  s.CanBack = true;
  servicebus::SendServiceBusMessage(slot_, servicebus::LiveRewindEvent, s);
}

// Gives the caller what it needs to record on from the resume point. For a recording in memory
// this hands over the blocks themselves, so the player can't play again afterwards without new
// ones.
Resumable Player::TakeResumable() {
  Resumable r;
  if (!resumed_ || noResume_) return r;
  if (!folder_.empty()) {
    // A recording on disk records on only under the debugger of its slot.
    if (settings::DebuggerAttachedSlot.load() != slot_ + 1) return r;
    r.live = true;
    r.folder = folder_;
    r.atEnd = resumedAtEnd_;
    return r;
  }
  r.live = true;
  const auto at = resumeAt_;
  // For a resume at block 2, offset 500, blocks 0 to 2 are moved out and the last of them is cut
  // to 500 bytes.
  for (int i = 0; i <= at.block && i < static_cast<int>(blocks_.size()); ++i) r.blocks.push_back(std::move(blocks_[static_cast<std::size_t>(i)]));
  if (!r.blocks.empty() && at.offset < r.blocks.back().size()) r.blocks.back().resize(at.offset);
  // The blocks after the resume point are recorded over.
  for (auto& b : blocks_) GiveBlock(std::move(b));
  blocks_.clear();
  // The reader's pointers lead into the blocks just cleared, so it goes with them. The sync
  // lookups test for a null reader.
  reader_.reset();
  return r;
}

// Applies one record to the machine. Where a record holds both values, playing backwards takes the
// old one and playing forwards the new one. False means that the slot has just gone live and the
// loop must stop; a damaged or unusable record returns true, so playback goes on without it.
bool Player::Do(const Record& rec) {
  const auto& b = rec.Bundle;
  const auto& p = b.Payload;
  const std::string_view id = b.ID;
  const bool back = backwards_.load();
  // If the record just read is the last one and is a full CPU record, the slot goes live on it
  // below. For another kind, Playback finds the end on its next read.
  if (!back && !debugSeek_.load() && !copying_ && reader_->AtLastByte()) rtNextSync_ = true;
  memory::MemoryMap* mm = dest_.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (KindIs(id, "BMU")) {
    // The most common record first: it needs only the memory.
    if (mm == nullptr || DecodeMemoryChangeTo(p, back, writes_)) return true;
    for (const auto& w : writes_) {
      // Reads change nothing, and request registers would make the host act on a request from the
      // past.
      if (w.IsRead || ExcludedOffset(w.Offset) || RequestRegister(w.Offset)) continue;
      const int off = static_cast<int>(w.Offset);
      if (off >= kHiresFirst && off <= kHiresLast) mm->WriteGlobal(slot_, off, w.Value);
      else mm->WriteGlobalSilent(slot_, off, w.Value);
    }
    return true;
  }
  apple2::Apple2IOChip* chip = ChipOf(dest_.As<interfaces::ProcessorHost>());
  mos6502::Core6502* c = apple2helpers::GetCPU(dest_);
  auto step = [&](int pc) {
    // Sync points that repeat the last PC don't count. After a PC of 100, a count of 2 passes over
    // another 100, drops to 1 at 104 and to 0 at 108.
    if (cpuSyncCount_.load() > 0 && pc != lastSeekAddr_) {
      // fetch_sub returns the count before the subtraction, so 1 means this was the last step.
      // Only a jump pauses here; the single steps that Playback sets up leave debugSeek_ alone.
      if (cpuSyncCount_.fetch_sub(1) == 1 && debugSeek_.load()) {
        debugSeek_ = false;
        timeFactor_ = 0;
        Report(running_.load(), true);
      }
    }
    lastSeekAddr_ = pc;
  };
  if (KindIs(id, "CPU")) {
    const SyncPoint s = SyncPoint::FromBytes(p);
    step(static_cast<int>(s.PC));
    if (c != nullptr) {
      c->A = s.A & 0xFF;
      c->X = s.X & 0xFF;
      c->Y = s.Y & 0xFF;
      c->PC = s.PC & 0xFFFF;
      c->P = s.P & 0xFF;
      // The 6502 stack lies in page 1, so a stored 0xFD becomes 0x1FD.
      c->SP = 0x100 | (s.SP & 0xFF);
    }
    settings::FastWarp = false;
    // A payload under 32 bytes restores the registers but leaves both modes alone. The setup calls
    // run only when a mode really differs.
    if (chip != nullptr && p.size() >= 32) {
      if (chip->vidmode != s.VidMode) {
        chip->vidmode = s.VidMode;
        chip->ConfigureVideo();
      }
      if (chip->memmode != s.MemMode) {
        chip->memmode = s.MemMode;
        chip->ConfigurePaging(false);
      }
    }
    // A resume waits for this kind of record because it sets all six registers, while a CPD record
    // may carry only some. The exchange also clears the request, so it is acted on once.
    if (rtNextSync_.exchange(false)) {
      Continue();
      return false;
    }
  } else if (KindIs(id, "CPD")) {
    auto d = CPUDelta::FromBytes(p);
    if (!d) return true;
    if (d->PC) step(*d->PC);
    if (c != nullptr) {
      if (d->PC) c->PC = *d->PC;
      if (d->A) c->A = *d->A;
      if (d->X) c->X = *d->X;
      if (d->Y) c->Y = *d->Y;
      if (d->SP) c->SP = 0x100 | *d->SP;
      if (d->P) c->P = *d->P;
    }
  } else if (KindIs(id, "MMD") || KindIs(id, "VMD")) {
    if (chip == nullptr || p.size() < (back ? 4u : 8u)) return true;
    // Bytes 0 to 3 hold the mode before the change and bytes 4 to 7 the mode after it. That is why
    // four bytes are enough when going backwards but eight are needed forwards.
    const std::uint32_t mode = BE32(p.data() + (back ? 0 : 4));
    if (KindIs(id, "MMD")) {
      chip->SetMemMode(mode);
      chip->ConfigurePaging(false);
    } else if (chip->vidmode != mode) {
      chip->vidmode = mode;
      chip->ConfigureVideo();
    }
  } else if (KindIs(id, "DII")) {
    if (chip != nullptr)
      if (auto* d = dynamic_cast<apple2::IOCardDiskII*>(chip->cards[6].get())) d->FromBytes(p);
  } else if (KindIs(id, "MCK")) {
    if (chip != nullptr && p.size() >= 30)
      if (auto* m = dynamic_cast<apple2::IOCardMockingBoard*>(chip->cards[4].get())) m->SetYAML(p);
  } else if (KindIs(id, "SND")) {
    // Seeking and copying apply records without pacing, so their sound would come out of time; it
    // is dropped.
    if (seekDelta_.load() > 0 || copying_ || mm == nullptr) return true;
    auto a = DecodeAudio(p);
    if (!a) return true;
    fmt::Printf("SND %d bytes, %d rate, bytepacked = %s\n", a->Samples.size(), a->Rate,
                a->BytePacked ? "true" : "false");
    memory::AudioView(*mm).DirectSendAudio(slot_, 0, a->Samples, a->Rate);
  } else if (KindIs(id, "USD")) {
    if (chip == nullptr || p.size() < 8 || p[0] >= apple2::ScreenScanData::kRows ||
        p[1] >= apple2::ScreenScanData::kCols)
      return true;
    auto& scan = chip->Renderer().ScanData;
    // After row and column come three pairs of old and new bytes, for Main, Aux and mode. Going
    // forwards pick is 1, so bytes 3, 5 and 7 are used; going backwards it is bytes 2, 4 and 6.
    const std::size_t row = p[0], col = p[1], pick = back ? 0 : 1;
    scan.Main[row][col] = p[2 + pick];
    scan.Aux[row][col] = p[4 + pick];
    scan.ModeState[row][col] = p[6 + pick] & 0x7F;
    // The top bit of the mode byte is kept apart as Alt: 0x85 gives ModeState 5 with Alt set.
    scan.Alt[row][col] = (p[6 + pick] & 0x80) != 0;
  } else if (KindIs(id, "USS")) {
    if (!back && chip != nullptr) chip->Renderer().RestoreState(p);
  } else if (KindIs(id, "UVB")) {
    if (seekDelta_.load() <= 0 && chip != nullptr) chip->Renderer().RealSync();
  } else if (KindIs(id, "FUL") || KindIs(id, "FLR")) {
    Bytes image;
    if (KindIs(id, "FUL")) {
      // Unpacking is capped, and an image that is cut short or over the cap is dropped whole
      // rather than applied in part.
      auto x = utils::UnGZIPBytesLimited(p, freeze::kMaxSnapshotText);
      if (!x.complete || x.truncated) {
        fmt::Printf("Player: damaged full state\n");
        return true;
      }
      image = std::move(x.bytes);
    } else {
      image.assign(p.begin(), p.end());
    }
    freeze::FreezeState fs;
    if (Error e = fs.LoadFromBytes(image)) {
      fmt::Printf("Player: %s\n", e.message());
      return true;
    }
    // The slot's own state is put back after Apply, whatever the snapshot sets, so a snapshot
    // can't take the slot out of playing. The CPU is looked up again as well, in place of the
    // pointer fetched before Apply.
    const types::EntityState keep = dest_.As<interfaces::ProcessorHost>().GetState();
    if (Error e = fs.Apply(dest_)) fmt::Printf("Player: %s\n", e.message());
    dest_.As<interfaces::ExecutionControl>().SetState(keep);
    if (c = apple2helpers::GetCPU(dest_); c != nullptr) c->SetHalted(false);
  }
  return true;
}

// Copies the records from startMs up to but not including endMs. It plays from the very start,
// because the machine must have reached its state at startMs before that state can be written.
// Reader position, direction and machine state are changed by this and not put back.
Error Player::Copy(Recorder& into, std::int64_t startMs, std::int64_t endMs) {
  copying_ = true;
  backwards_ = false;
  reader_->AtStart();
  const std::int64_t from = startMs * 1000, to = endMs * 1000;
  std::int64_t at = 0;
  bool started = false;
  Error failure;
  for (;;) {
    auto r = reader_->Next();
    if (!r) {
      if (r.error().message() != "EOF") failure = r.error();
      break;
    }
    at += r->Delta;
    if (at >= to) break;
    std::uint32_t delta = r->Delta;
    if (at >= from && !started) {
      // The state the stretch starts from, before its first record.
      if (Error e = into.WriteInitial()) {
        failure = e;
        break;
      }
      started = true;
      // The first record's delta is cut to the part inside the stretch. With from at 2000000 and a
      // record of delta 500 landing at 2000300, it becomes 300. Later records keep their own.
      delta = static_cast<std::uint32_t>(std::min<std::int64_t>(at - from, kMax24));
    }
    if (started && r->Bundle.ID.size() == 3)
      if (Error e = into.Append(delta, r->Bundle.ID, r->Bundle.Payload)) {
        failure = e;
        break;
      }
    // Applied after the checks above, so that WriteInitial sees the machine as it was before this
    // record.
    Do(*r);
  }
  copying_ = false;
  // Nothing has been written at this point, so there is nothing to finish. Once started, Finish
  // runs even after a failure, and the first failure is the one returned.
  if (!started) return failure ? failure : Error(fmt::Sprintf("The recording ends before %d ms", startMs));
  if (Error e = into.Finish(); e && !failure) failure = e;
  return failure;
}

std::pair<servicebus::ServiceBusResponse, bool> Player::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& request) {
  switch (request.Type) {
    case servicebus::PlayerPause:
      timeFactor_ = 0;
      break;
    case servicebus::PlayerFaster: Faster(); break;
    case servicebus::PlayerSlower: Slower(); break;
    case servicebus::PlayerPlay: {
      // Near the end, it plays on to the end. A loop's sync points may all
      // fall on the few addresses of its body, so the end is near when
      // few sync points are left, whatever their addresses.
      if (reader_ && !SyncsAhead(*reader_, 3)) {
        // Runs forwards at factor 4 until the data ends, where the slot goes live.
        timeFactor_ = 4;
        backwards_ = false;
      } else {
        rtNextSync_ = true;
        // With the factor left at 0, running out of records would turn playback round instead of
        // going live.
        if (timeFactor_.load() == 0) timeFactor_ = 1;
      }
      break;
    }
    case servicebus::PlayerJump:
      if (const auto* j = std::any_cast<servicebus::PlayerJumpCommand>(&request.Payload)) Jump(j->SyncCount);
      break;
    case servicebus::PlayerSeek: {
      std::int64_t ms = 5000;
      if (const auto* v = std::any_cast<int>(&request.Payload)) ms = *v;
      else if (const auto* v64 = std::any_cast<std::int64_t>(&request.Payload)) ms = *v64;
      // Requests add up: two of 5000 ms while a seek is pending make 10000000 microseconds. Zero
      // and negative values are ignored.
      if (ms > 0) seekDelta_.fetch_add(ms * 1000);
      break;
    }
    default: break;
  }
  return {servicebus::ServiceBusResponse{request.Type, std::string()}, true};
}

void Player::Release() {
  if (mos6502::Core6502* c = apple2helpers::GetCPU(dest_)) {
    c->RequestResume();
    c->SetHalted(false);
    c->RestartPacing();
  }
}

// Runs on the calling thread until playback ends. A second call during that time changes nothing
// and returns the current exit mode.
interfaces::PlayerExitMode Player::Playback() {
  if (active_.exchange(true)) return exitmode_;
  running_ = true;
  for (int kind : {servicebus::PlayerPause, servicebus::PlayerPlay, servicebus::PlayerFaster,
                   servicebus::PlayerSlower, servicebus::PlayerSeek})
    servicebus::Subscribe(slot_, kind, this);
  memory::MemoryMap* mm = dest_.As<interfaces::ProcessorHost>().GetMemoryMap();
  const auto start = Clock::now();
  auto lastProgress = start;
  std::int64_t schedule = 0;  // microseconds
  auto drain = [this] {
    // The flag spares a look at the queue on passes where nothing came. It is cleared before the
    // drain, so a request arriving during the drain can raise it again for the next pass.
    if (injectedAny_.exchange(false))
      injected_.Drain([this](const servicebus::ServiceBusRequest& r) { return HandleServiceBusRequest(r); });
  };
  bool live = false;
  Record rec;  // read into again and again
  Error failure;
  while (running_.load()) {
    drain();
    if (mm != nullptr && memory::ControlView(*mm).IntGetSlotRestart(slot_)) {
      exitmode_ = interfaces::kPlayerExitRestart;
      break;
    }
    // A stopped world (a snapshot taken meanwhile) holds the playback
    // between two records; the time held is no time played.
    if (dest_.As<interfaces::Pacing>().IsWaitingForWorld()) {
      const auto w0 = Clock::now();
      (void)dest_.As<interfaces::ProcessorHost>().WaitForWorld();
      // Pacing compares schedule with the time since start, so time spent held is added to
      // schedule; otherwise playback would rush to catch up afterwards.
      schedule += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - w0).count();
    }
    Error err;
    if (backwards_.load()) {
      err = Prev(rec);
      if (err) {
        // The start: play on forwards (or step, when paused).
        backwards_ = false;
        // One step lets the record through the pause below and brings the slot to a sync point.
        if (timeFactor_.load() == 0) cpuSyncCount_ = 1;
        if (seekDelta_.load() > 0) {
          fmt::Printf("Seeking hit start of stream\n");
          seekDelta_ = 0;
          rtNextSync_ = true;
        }
        ShowState();
        err = Next(rec);
      }
    } else {
      err = Next(rec);
      if (err) {
        // At the end a moving playback goes live. A paused one was being stepped, so it turns
        // round and steps back to the sync point before.
        if (timeFactor_.load() != 0) {
          Continue();
          live = true;
          break;
        }
        backwards_ = true;
        cpuSyncCount_ = 1;
        ShowState();
        err = Prev(rec);
      }
    }
    // Stepping takes no playing time: while sync points are being counted, a record is due at
    // once.
    const std::int64_t delta = !err ? (cpuSyncCount_.load() > 0 ? 0 : rec.Delta) : 0;
    if (seekDelta_.load() <= 0) {
      const double f = timeFactor_.load();
      if (f != 0) {
        // A delta of 4000 microseconds adds 2000 at factor 2 and 8000 at factor 0.5.
        schedule += static_cast<std::int64_t>(static_cast<double>(delta) / f);
      } else if (cpuSyncCount_.load() == 0) {
        const auto w0 = Clock::now();
        // Paused with a record read but not yet applied. A new speed, a step, a resume, a stop or
        // a restart ends the wait; drain runs here because queued requests can bring these about.
        while (timeFactor_.load() == 0 && cpuSyncCount_.load() == 0 && !rtNextSync_.load() && running_.load() &&
               !(mm != nullptr && memory::ControlView(*mm).IntGetSlotRestart(slot_))) {
          drain();
          std::this_thread::sleep_for(1ms);
        }
        schedule += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - w0).count();
      }
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      // Leads of up to a millisecond are let build up rather than slept off one by one. A pending
      // resume skips the sleep, to reach its CPU record quickly.
      if (schedule - elapsed > 1000 && !rtNextSync_.load()) std::this_thread::sleep_for(std::chrono::microseconds(schedule - elapsed));
    }
    if (err) {
      failure = err;
      break;
    }
    // Requests that came in during the sleep take effect before this record is applied.
    drain();
    if (!Do(rec)) {
      live = true;
      break;
    }
    if (const auto now = Clock::now(); now - lastProgress > 500ms) {
      lastProgress = now;
      ShowProgress();
    }
    if (seekDelta_.load() > 0 && backwards_.load()) {
      // fetch_sub returns the old value, so subtracting the delta again gives what is left: 1000
      // minus a record of 1500 is -500, and the seek is over.
      if (seekDelta_.fetch_sub(rec.Delta) - rec.Delta <= 0) {
        seekDelta_ = 0;
        // Do has already set every register from this record, so the slot can go live on the spot.
        // Any other kind has to wait for the next CPU record.
        if (rec.Bundle.ID == "CPU") {
          Continue();
          live = true;
          break;
        }
        rtNextSync_ = true;
      }
    }
  }
  // A failure to hide the panel must not skip the cleanup below, or the slot would stay subscribed
  // and its CPU unreleased.
  try {
    apple2helpers::OSDPanel(dest_, false);
  } catch (const Failure&) {
  }
  if (failure) fmt::Printf("Playback ended: %s\n", failure.message());
  (void)live;
  running_ = false;
  servicebus::Unsubscribe(slot_, this);
  // Cleared after Unsubscribe, so that a new Playback can't have its subscriptions removed by this
  // one.
  active_ = false;
  Release();
  return exitmode_;
}

}  // namespace ambrel::recording
