/*
 * Connects a slot to a shared slot on another instance and replays that slot's state and changes
 * into local memory. Connect steps the relay client until it is connected, then starts the task
 * that runs Receive, which pops messages and passes them to Handle for dispatch by their first
 * byte. Full images replace the slot's state through a freeze image, while batches go record by
 * record through ApplyRecord or block by block. The connection hook asks for the remote slot and
 * installs the mirror as the slot's memory sync, and End takes it out again. The stopping flag and
 * the two offset marks are atomics because other threads use them while the task runs.
 */
#include "recording/remote_link.h"

#include "core/interfaces/role_set.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/memory/video_view.h"
#include "core/sharing/share_batch.h"
#include "core/sharing/share_remote.h"
#include "core/types/entity_state.h"
#include "encoding/mempak/mempak.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "fmt/sparse_line.h"
#include "freeze/freezestate.h"
#include "relaymint/client/rmclient.h"
#include "utils/compress.h"

namespace ambrel::recording {
namespace {

using namespace std::chrono_literals;
using client::ClientState;

constexpr int kMailboxWords = 129;

// Words the peer may not set here: the requests that open the help viewer,
// the catalogue or the menu, restart the slot or run a meta command, and the
// cameras, backdrop and tint, which stay this window's own, and the key
// queue, whose one owner is the slot's own queue (keyqueue.h): the peer's
// queued keys are its own input, and none of them is typed here.
bool Dropped(int offset) {
  // The range starts at the count word and ends with the last key, so neither a new count nor a
  // key can slip in alone.
  if (offset >= memory::OKeyBufferCount && offset < memory::OKeyBuffer + memory::kKeyBufferSize) return true;
  switch (offset) {
    case memory::OVideoTint:
    case memory::OHelpInterrupt:
    case memory::OSlotInterrupt:
    case memory::OSlotRestart:
    case memory::OMetaKey:
    case memory::OSlotMenu:
      return true;
    default:
      return offset >= memory::OCameraHUD && offset <= memory::OCameraConfigure;
  }
}

// Reads a big-endian 24-bit number: 01 02 03 gives 0x010203. The caller must pass at least three
// bytes, as nothing is checked here.
std::uint32_t Be24(std::span<const std::uint8_t> b) {
  return (std::uint32_t(b[0]) << 16) | (std::uint32_t(b[1]) << 8) | b[2];
}

}  // namespace

void InstallRemote(RemoteOptions options) {
  // The lambda keeps its own copy of the options and hands a copy to each link. A clock passed by
  // pointer is shared, so it has to outlive the links made here.
  interpreter::RegisterSlotRemote([options](const interfaces::SnapshotWithText& owner) {
    return std::make_unique<RemoteLink>(owner, options);
  });
}

// The clock reference is taken from options_, not from the moved parameter, so options_ must stay
// declared before clock_ in the class. Without a clock the system clock is used.
RemoteLink::RemoteLink(const interfaces::SnapshotWithText& owner, RemoteOptions options)
    : owner_(owner),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : tethra::SystemClock()) {}

RemoteLink::~RemoteLink() { End(); }

int RemoteLink::Slot() const { return owner_.As<interfaces::ProcessorHost>().GetMemIndex(); }

bool RemoteLink::IsConnected() const {
  return client_ != nullptr && client_->State() == ClientState::Connected;
}

// A message is dropped without notice when there is no connection or the queue does not take it.
void RemoteLink::Send(std::vector<std::uint8_t> message) {
  if (IsConnected()) (void)client_->Outgoing.TryPush(std::move(message));
}

Error RemoteLink::Connect(const std::string& host, const std::string& service, int remoteIndex) {
  // An earlier link is closed first, so its task has stopped before client_ and mirror_ are
  // replaced.
  End();
  auto c = std::make_shared<client::RMClient>(clock_);
  c->Host = host;
  c->Service = service;
  c->Name = options_.userName ? options_.userName() : std::string();
  c->OnConnect = [this] { OnConnect(); };
  // The index, client and mirror are set before the first Do, because the OnConnect hook runs
  // while the client is being stepped and uses all three.
  index_ = remoteIndex;
  client_ = c;
  mirror_ = std::make_shared<sharing::RelaySyncClient>(c);
  while (c->State() != ClientState::Connected)
    if (!c->Do()) break;
  // On failure both pointers are cleared again, which makes a later End or Send do nothing. The
  // slot's run state has not been touched yet.
  if (c->State() != ClientState::Connected) {
    client_.reset();
    mirror_.reset();
    return Error(fmt::Sprintf("Could not connect to %s%s", host, service));
  }
  owner_.As<interfaces::TextOutput>().PutStr("Connected.\r\n");
  if (memory::MemoryMap* mm = owner_.As<interfaces::ProcessorHost>().GetMemoryMap()) {
    mm->WriteGlobal(Slot(), memory::OActiveState, 1);
    memory::VideoView(*mm).IntSetLayerState(Slot(), 1);
  }
  // This comes before the task starts, because ApplyFull puts back the state it finds and must
  // find kRemote.
  owner_.As<interfaces::ExecutionControl>().SetState(types::EntityState::kRemote);
  // End leaves the flag set, so it is cleared for the new task; otherwise the layer wait would
  // give up at once. The counters below are reset here too, while no task is using them.
  stopping_.store(false);
  messages_ = bytes_ = 0;
  pageWrites_.fill(0);
  started_ = clock_.Now();
  task_ = std::jthread([this](std::stop_token stop) { Receive(stop); });
  return Error();
}

void RemoteLink::OnConnect() {
  owner_.As<interfaces::TextOutput>().PutStr("OK.\r\n");
  // The request is '@' followed by the index added to '0', so index 2 sends "@2".
  if (client_->Connected())
    (void)client_->Outgoing.TryPush({'@', static_cast<std::uint8_t>('0' + index_)});
  mirror_->SetRemoteIndex(index_);
  if (memory::MemoryMap* mm = owner_.As<interfaces::ProcessorHost>().GetMemoryMap()) mm->SetMemorySync(Slot(), mirror_);
}

void RemoteLink::End() {
  if (!client_) return;
  // Set before the join, so a task waiting in ApplyRecord for a layer change leaves that wait
  // early instead of holding End up.
  stopping_.store(true);
  if (task_.joinable()) {
    task_.request_stop();
    // A thread cannot join itself, so a call from the receiving task detaches it instead.
    if (task_.get_id() == std::this_thread::get_id())
      task_.detach();
    else
      task_.join();
  }
  // A task that ended by itself leaves the client for us to close.
  if (client_->State() != ClientState::DisconnectedByRequest) {
    // The client acts on the request while it is stepped, so Do is called until it returns false.
    client_->SetState(ClientState::ShutdownRequested);
    while (client_->Do()) {
    }
  }
  if (memory::MemoryMap* mm = owner_.As<interfaces::ProcessorHost>().GetMemoryMap()) {
    mm->SetCallback(Slot(), nullptr);
    // The memory sync is removed only while it is still this link's mirror; one set by somebody
    // else since then stays.
    if (mm->GetMemorySync(Slot()) == mirror_) mm->SetMemorySync(Slot(), nullptr);
  }
}

void RemoteLink::Receive(std::stop_token stop) {
  while (client_->Do()) {
    if (stop.stop_requested()) {
      // The shutdown is carried out on this task, which steps the client until it is done. End
      // then normally finds it disconnected.
      client_->SetState(ClientState::ShutdownRequested);
      while (client_->Do()) {
      }
      return;
    }
    // The client can still be working without being connected, so the loop keeps stepping it at a
    // slower pace.
    if (client_->State() != ClientState::Connected) {
      clock_.Sleep(10ms);
      continue;
    }
    auto m = client_->Incoming.TryPop();
    if (!m) {
      clock_.Sleep(1ms);
      continue;
    }
    Handle(*m);
    Measure(m->size());
  }
}

void RemoteLink::Measure(std::size_t bytes) {
  ++messages_;
  bytes_ += bytes;
  if (!options_.measure) return;
  // Rates are printed at each hundredth message, and not before a full second has passed, which
  // also keeps the division below from dividing by zero.
  if (messages_ % 100 == 0) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.Now() - started_).count();
    if (seconds >= 1)
      fmt::Printf("** Average throughout = %d Bps, average packet size = %d bytes\n", bytes_ / seconds,
                  bytes_ / messages_);
  }
  // The 256 page counters are printed as 16 rows of 16; row 2, column 0 is entry 32, the page that
  // starts at 0x2000.
  if (messages_ % 10000 == 0) {
    for (int line = 0; line < 16; ++line) {
      std::string text = fmt::Sprintf("H %.2x: ", line);
      for (int k = 0; k < 16; ++k) text += fmt::Sprintf("%.6x ", pageWrites_[line * 16 + k]);
      fmt::Printf("%s\n", text);
    }
  }
}

void RemoteLink::Handle(std::span<const std::uint8_t> m) {
  if (m.empty()) return;
  const auto rest = m.subspan(1);
  switch (m[0]) {
    case 'A':
      ApplyFull(rest);
      break;
    case 'B':
      // The batch gets the whole message, kind byte included, because ApplyBatch skips the
      // four-byte header itself.
      ApplyBatch(m);
      break;
    case 'E':
      ApplyAudio(rest);
      break;
    case 'U':
      if (memory::MemoryMap* mm = owner_.As<interfaces::ProcessorHost>().GetMemoryMap())
        memory::AudioView(*mm).DirectSendBrumelleCmd(Slot(), std::string(rest.begin(), rest.end()));
      break;
    default:
      break;
  }
}

void RemoteLink::ApplyFull(std::span<const std::uint8_t> gz) {
  auto x = utils::UnGZIPBytesLimited(gz, freeze::kMaxSnapshotText);
  // A cut or oversized image is refused as a whole, before anything in the slot changes.
  if (!x.complete || x.truncated) {
    fmt::Printf("Remote: damaged full state\n");
    return;
  }
  freeze::FreezeState fs;
  if (Error e = fs.LoadFromBytes(x.bytes)) {
    fmt::Printf("Remote: %s\n", e.message());
    return;
  }
  fs.Created = std::chrono::system_clock::now();
  fs.Blobs.clear();
  // The run state is saved and put back around Apply, even when Apply fails, so the image cannot
  // take the slot out of kRemote.
  const types::EntityState keep = owner_.As<interfaces::ProcessorHost>().GetState();
  if (Error e = fs.Apply(owner_)) fmt::Printf("Remote: %s\n", e.message());
  owner_.As<interfaces::ExecutionControl>().SetState(keep);
}

void RemoteLink::ApplyBatch(std::span<const std::uint8_t> m) {
  static fmt::SparseLine gotLine;
  gotLine.Printf("Got BMU with payload size %d bytes\n", m.size());
  memory::MemoryMap* mm = owner_.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr || m.size() < 4) return;
  const int slot = Slot();
  // The count in the header is not read; the loop runs until the bytes are used up or a record
  // fails to decode. What was applied before a failure stays.
  std::size_t at = 4;  // after the kind and the record count
  while (at < m.size()) {
    if (m[at] == sharing::kBatchBlockMark) {
      if (at + 4 > m.size()) return;
      const std::size_t n = Be24(m.subspan(at + 1, 3));
      at += 4;
      // Comparing with the bytes left, rather than adding n to at, keeps a large length from
      // running past the end.
      if (n > m.size() - at) return;
      auto b = mempak::DecodeBlock(m.subspan(at, n));
      if (!b.ok()) return;
      at += n;
      const int start = static_cast<int>(b->address & 0xFFFFF);
      // Words the peer may not set keep their value here.
      for (std::size_t j = 0; j < b->words.size(); ++j) {
        const int a = (start + static_cast<int>(j)) & 0xFFFFF;
        // Putting the current value into the block lets the whole run go out in one BlockWrite
        // while these words stay as they are. Offsets wrap at 20 bits, so the word after 0xFFFFF
        // is 0.
        if (Dropped(a)) b->words[j] = mm->ReadInterpreterMemory(slot, a);
      }
      mm->BlockWrite(slot, start, b->words);
      continue;
    }
    // A record takes up to 13 bytes (a 4-byte address and an 8-byte word).
    auto r = mempak::Decode(m.subspan(at));
    if (!r.ok()) return;
    at += r->size;
    ApplyRecord(static_cast<int>(r->address & 0xFFFFF), r->value, r->isRead);
  }
}

// The memory map is used without a null check, so callers must have made sure it exists, as
// ApplyBatch does.
void RemoteLink::ApplyRecord(int a, Word value, bool read) {
  memory::MemoryMap& mm = *owner_.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = Slot();
  // The range is widened before the read and drop checks, so reads and dropped words count too.
  // Words of a packed block do not pass through here and leave it alone.
  if (lo_.load(std::memory_order_relaxed) < 0 || a < lo_.load(std::memory_order_relaxed))
    lo_.store(a, std::memory_order_relaxed);
  if (a > hi_.load(std::memory_order_relaxed)) hi_.store(a, std::memory_order_relaxed);
  if (a < memory::kCPUSpace) ++pageWrites_[static_cast<std::size_t>(a >> 8)];
  if (read) {
    (void)mm.ReadInterpreterMemory(slot, a);
    return;
  }
  static fmt::SparseLine writeLine;
  writeLine.Printf("Write to address %d\n", a);
  if (a >= memory::OBrumelleMailbox && a < memory::OBrumelleMailbox + kMailboxWords) {
    // Odd offsets are commands and even ones operands. A command is handed to the callback with
    // the word after it, so the operand must have been stored by an earlier record; the command
    // itself is not stored.
    if ((a & 1) != 0) {
      if (auto f = memory::AudioView(mm).GetRestOpCallback(slot))
        (*f)(slot, (a - memory::OBrumelleMailbox) / 2, value, mm.ReadInterpreterMemory(slot, a + 1));
    } else {
      mm.WriteGlobalSilent(slot, a, value);
    }
  } else if (a == memory::OAudio0Doorbell || (a >= 0x2000 && a <= 0x5FFF)) {
    mm.WriteInterpreterMemory(slot, a, value);
  } else if (Dropped(a)) {
    return;
  } else if (mm.HasMemory(slot)) {
    mm.W(slot, a, value);
  }
  // The wait holds back the rest of the batch, so later records meet the slot after the layer
  // change, or after the time limit.
  if (a == memory::OLayerState && value != 0) {
    // The slot's renderer takes the layer change and clears the word; a
    // slot that never does must not hold the link up for ever.
    const auto until = clock_.Now() + kLayerWait;
    while (mm.ReadInterpreterMemory(slot, a) != 0 && clock_.Now() < until && !stopping_.load())
      clock_.Sleep(1ms);
  }
}

void RemoteLink::ApplyAudio(std::span<const std::uint8_t> packed) {
  auto u = mempak::UnpackSliceUints(packed);
  if (u.error || u.words.empty()) return;
  memory::MemoryMap* mm = owner_.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return;
  // The rate word is taken off the front so that it is not played as a sample; it goes on with its
  // flag bit still in place.
  const Word rate = u.words.front();
  u.words.erase(u.words.begin());
  memory::AudioView(*mm).DirectSendAudioPacked(Slot(), u.words, rate);
}

}  // namespace ambrel::recording
