/*
 * Shares one slot's memory with the clients of a relay server. Hooks in the memory map push
 * changes onto a bounded queue, and a batcher thread filters them, packs them and broadcasts a
 * batch about every five milliseconds; audio and rest commands are broadcast directly. Incoming
 * messages are dispatched on their first byte to handlers for input, snapshots, ownership, device
 * assignment and commands. Machine control and snapshots run on two worker threads, so handlers
 * and connection callbacks only queue them. Start and Stop exclude each other, and both close the
 * change queue and stop the server before joining its threads.
 */
#include "core/sharing/share_service.h"

#include <algorithm>
#include <cctype>

#include "core/memory/audio_view.h"
#include "core/sharing/share_batch.h"
#include "encoding/mempak/mempak.h"
#include "fmt/console.h"
#include "fmt/sparse_line.h"
#include "relaymint/server.h"
#include "tethra/line_io.h"
#include "tethra/queue.h"
#include "utils/compress.h"
#include "utils/text.h"

namespace ambrel::sharing {

using namespace std::chrono_literals;

namespace {

constexpr auto kTick = 5ms;
// A batch is sent early once it grows this large, well inside what a
// receiver accepts as one line.
constexpr std::size_t kMaxBatchBytes = 8u << 20;

constexpr int P0 = memory::OPaddles, P1 = memory::OPaddles + 1, P2 = memory::OPaddles + 2, P3 = memory::OPaddles + 3;

// Maps the paddle cell a client writes to the cell that receives it, 0 meaning the write is
// dropped. With JOY1, a client's paddle 1 lands on P3 and its paddles 2 and 3 go nowhere.
const std::map<std::string, std::map<int, int>>& DeviceMaps() {
  static const std::map<std::string, std::map<int, int>> maps = {
      {"PDL0", {{P0, P0}, {P1, 0}, {P2, 0}, {P3, 0}}},
      {"PDL1", {{P0, P1}, {P1, 0}, {P2, 0}, {P3, 0}}},
      {"PDL2", {{P0, P2}, {P1, 0}, {P2, 0}, {P3, 0}}},
      {"PDL3", {{P0, P3}, {P1, 0}, {P2, 0}, {P3, 0}}},
      {"JOY0", {{P0, P0}, {P1, P1}, {P2, 0}, {P3, 0}}},
      {"JOY1", {{P0, P2}, {P1, P3}, {P2, 0}, {P3, 0}}},
      {"NONE", {{P0, 0}, {P1, 0}, {P2, 0}, {P3, 0}}},
  };
  return maps;
}

// Areas never shared: the drive buffers and state, the perspective camera
// record and their neighbours.
bool Excluded(int offset) {
  // All bounds are inclusive, so 697758 is held back and 697759 is not; the 18 offsets from 700114
  // to 700131 also stay shared.
  return (offset >= 667503 && offset <= 697758) || (offset >= 699393 && offset <= 700113) ||
         (offset >= 700132 && offset <= 760131);
}

std::vector<std::uint8_t> One(std::uint8_t b) { return {b}; }

}  // namespace

// Null for an unknown name. The lookup is case-sensitive, so callers pass upper case; the result
// points into a static table and stays valid.
const std::map<int, int>* DeviceMap(const std::string& device) {
  auto& maps = DeviceMaps();
  auto it = maps.find(device);
  return it == maps.end() ? nullptr : &it->second;
}

RelayShareService::RelayShareService(MemoryMap& mm, std::map<std::string, std::string> mapper)
    : mm_(&mm), mapper_(std::move(mapper)) {
  world_ = std::thread([this] {
    // The timed Pop lets the loop look at Closed again at least every 100 ms when no call arrives.
    while (!worldCalls_.Closed()) {
      if (auto call = worldCalls_.Pop(std::chrono::milliseconds(100))) (*call)();
    }
  });
  snapshotter_ = std::thread([this] {
    while (!snapshots_.Closed()) {
      if (auto make = snapshots_.Pop(std::chrono::milliseconds(100))) (*make)();
    }
  });
}

RelayShareService::~RelayShareService() {
  // The memory map may already be tearing down its hooks: touch none of
  // them, only end our own threads.
  stopping_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard lock(queueMu_);
    // Closing the queue releases a memory hook that waits in Post as well as the batcher.
    if (inChannel_) inChannel_->Close();
  }
  // Run and the batcher's loop end only once the server stops, so this must come before the join.
  if (server_) server_->Stop();
  JoinThreads();
  // A snapshot on its way answers a client of the server: it ends (or is
  // dropped) before the server goes.
  snapshots_.Close();
  snapshotter_.join();
  // Snapshots left in the queue hold shared pointers to clients, which have to go before the
  // server does.
  snapshots_.Clear();
  server_.reset();
  // The server's connection callbacks queue onto this one, so it closes only after the server is
  // gone.
  worldCalls_.Close();
  world_.join();
}

// Queues a call for the world thread. The control and the slot are taken now, so a later Start
// with another slot does not redirect a waiting call, and the captured pointer keeps the control
// alive until it has run. Without a control the call is dropped.
void RelayShareService::Later(std::function<void(ShareControl&, int)> call) {
  auto sc = Control();
  if (!sc) return;
  const int slot = slot_.load(std::memory_order_relaxed);
  // Full only when a thousand calls wait for a slot that has no machine.
  (void)worldCalls_.TryPush([sc, slot, call = std::move(call)] { call(*sc, slot); });
}

void RelayShareService::JoinThreads() {
  if (runner_.joinable()) runner_.join();
  if (batcher_.joinable()) batcher_.join();
}

// 0 until the first Start has created the server.
int RelayShareService::Port() const { return server_ ? server_->Port() : 0; }

std::string RelayShareService::Device(const std::string& user) const {
  std::lock_guard lock(mapperMu_);
  auto it = mapper_.find(user);
  return it == mapper_.end() ? std::string() : it->second;
}

void RelayShareService::Start(std::shared_ptr<ShareControl> control, MemoryMap& mm, int slot,
                              int port) {
  std::lock_guard life(lifeMu_);
  // The kind byte stays at the front of the message, which is why the handlers read their payload
  // from the second byte on.
  relaymint::HandlerMap handlers;
  handlers['D'] = [this](relaymint::Client& c, relaymint::Server&, const Bytes& m) {
    return MemHandler(c, m);
  };
  handlers['@'] = [this](relaymint::Client& c, relaymint::Server&, const Bytes& m) {
    return FullHandler(c, m);
  };
  handlers['M'] = [this](relaymint::Client& c, relaymint::Server&, const Bytes& m) {
    return OwnershipHandler(c, m);
  };
  handlers['O'] = [this](relaymint::Client& c, relaymint::Server&, const Bytes& m) {
    return ControlHandler(c, m);
  };
  handlers['Q'] = [this](relaymint::Client& c, relaymint::Server&, const Bytes& m) {
    return CommandHandler(c, m, false);
  };
  handlers['S'] = [this](relaymint::Client& c, relaymint::Server&, const Bytes& m) {
    return CommandHandler(c, m, true);
  };

  port_ = port;
  slot_.store(slot, std::memory_order_relaxed);
  if (mm_ != &mm) mm_ = &mm;
  {
    std::lock_guard lock(scMu_);
    sc_ = std::move(control);
  }
  if (!server_)
    server_ = std::make_unique<relaymint::Server>(
        (listenHost_.empty() ? ShareAddress.Get() : listenHost_) + ":" + std::to_string(port),
                                                  std::move(handlers));
  server_->SetCallbacks([this](const std::string& name) { OnConnect(name); },
                        [this] { OnDisconnect(); });
  // A restart ends the previous accept loop and batcher first.
  {
    std::lock_guard lock(queueMu_);
    if (inChannel_) inChannel_->Close();
  }
  server_->Stop();
  JoinThreads();

  // Each start gets a new queue, as the old one was closed above. The batcher holds its own
  // reference and so keeps to the queue it was started with.
  auto queue = std::make_shared<ChangeQueue>(kShareQueue);
  {
    std::lock_guard lock(queueMu_);
    inChannel_ = queue;
  }
  // The hooks go in before the threads start: a port that cannot be
  // listened on makes the batcher remove them at once, and that must come
  // after they were installed, or sharing would stay hooked for ever.
  auto post = [this](const MemoryChange& c) { Post(c); };
  auto audio = [this](int count, int rate, bool compressed, const std::vector<Word>& s) {
    Audio(count, rate, compressed, s);
  };
  mm.SetCustomLogger(slot, post);
  mm.SetCustomAudioLogger(slot, audio);
  memory::AudioView(mm).SetRestCallback(
      slot, [this](int s, const std::string& text) { RestCommand(s, text); });

  // Reset before the threads start, or a failed listen of an earlier run would end the new batcher
  // at once.
  listenFailed_.store(false, std::memory_order_relaxed);
  runner_ = std::thread([this] {
    if (!server_->Run()) listenFailed_.store(true, std::memory_order_relaxed);
  });
  // Merely a head start for the runner: BusyBee polls until the server is running.
  std::this_thread::sleep_for(1ms);
  batcher_ = std::thread([this, queue] { BusyBee(queue); });
}

// Called from Stop, and from the batcher thread when the port cannot be listened on.
void RelayShareService::RemoveHooks() {
  int slot = slot_.load(std::memory_order_relaxed);
  mm_->SetCustomLogger(slot, nullptr);
  mm_->SetCustomAudioLogger(slot, nullptr);
}

void RelayShareService::Stop() {
  // Held through the joins, so a Start from another thread waits until both old threads have
  // ended.
  std::lock_guard life(lifeMu_);
  if (!server_) return;
  // The hooks go first so that new changes stop arriving; closing the queue then frees a writer
  // already waiting in Post. The server object is kept for a later Start.
  RemoveHooks();
  {
    std::lock_guard lock(queueMu_);
    if (inChannel_) inChannel_->Close();
  }
  server_->Stop();
  JoinThreads();
}

void RelayShareService::Post(const MemoryChange& change) {
  std::shared_ptr<ChangeQueue> q;
  {
    // Only the pointer is copied under the lock. Push may wait on a full queue, and waiting with
    // the lock held would keep Stop from closing that queue.
    std::lock_guard lock(queueMu_);
    q = inChannel_;
  }
  // Waits while the queue is full; a closed queue (sharing ended) drops.
  if (q) q->Push(change);
}

// Sends 'E' and a packed list with the rate as its first word and the samples after it. It
// bypasses the change queue, so its order relative to memory batches is not kept.
void RelayShareService::Audio(int, int rate, bool, const std::vector<Word>& samples) {
  if (!server_) return;
  std::vector<Word> words;
  words.reserve(samples.size() + 1);
  words.push_back(static_cast<Word>(static_cast<unsigned>(rate)));
  words.insert(words.end(), samples.begin(), samples.end());
  Bytes m{'E'};
  auto packed = mempak::PackSliceUints(words);
  m.insert(m.end(), packed.begin(), packed.end());
  server_->Broadcast(std::move(m));
}

void RelayShareService::RestCommand(int, const std::string& text) {
  if (!server_) return;
  Bytes m{'U'};
  m.insert(m.end(), text.begin(), text.end());
  server_->Broadcast(std::move(m));
}

void RelayShareService::OnConnect(const std::string& name) {
  int n = connections_.fetch_add(1, std::memory_order_relaxed) + 1;
  {
    std::lock_guard lock(mapperMu_);
    // Each connection resets the name to JOY0, replacing an assignment left from before or given
    // to the constructor.
    mapper_[name] = "JOY0";
  }
  int slot = slot_.load(std::memory_order_relaxed);
  fmt::Printf("Connection on slot #%d - now %d users\n", slot, n);
  // Asked for on each connection, not just the first.
  if (n > 0) Later([](ShareControl& sc, int slot) { sc.ResumeTheWorld(slot); });
}

void RelayShareService::OnDisconnect() {
  // fetch_sub returns the count before the change, hence the -1: when the last of the users
  // leaves, 1 becomes 0 and the machine is stopped.
  int n = connections_.fetch_sub(1, std::memory_order_relaxed) - 1;
  int slot = slot_.load(std::memory_order_relaxed);
  fmt::Printf("Disconnection from slot #%d - now %d users\n", slot, n);
  if (n == 0) Later([](ShareControl& sc, int slot) { sc.StopTheWorld(slot); });
}

bool RelayShareService::Shared(int offset) const {
  // Below kTwoBanks an offset is shared only if the memory map reports it as mapped; higher
  // offsets face the exclusion list alone.
  if (offset < memory::kTwoBanks && !mm_->IsMappedAddress(slot_.load(std::memory_order_relaxed), offset))
    return false;
  return !Excluded(offset);
}

// Batcher thread: waits for the server to run, then gathers changes until it stops.
void RelayShareService::BusyBee(std::shared_ptr<ChangeQueue> in) {
  while (!server_->Running()) {
    // Stopped before it ran (a quick Stop or restart), or it never could.
    if (listenFailed_.load(std::memory_order_relaxed) || in->Closed() ||
        stopping_.load(std::memory_order_relaxed)) {
      if (listenFailed_.load(std::memory_order_relaxed)) {
        tethra::LogLine(fmt::Sprintf("sharing of slot %d ends: cannot listen on port %d",
                                     slot_.load(std::memory_order_relaxed), port_));
        RemoveHooks();
      }
      // Once nobody drains the queue, a writer waiting on it would hang; closing makes Post drop
      // instead.
      in->Close();
      return;
    }
    std::this_thread::sleep_for(1ms);
  }
  BatchBuilder batch;
  // A batch goes out every few milliseconds while the slot changes: its
  // line shows at most once a second.
  static fmt::SparseLine sendingLine;
  auto send = [&] {
    if (batch.Empty()) return;
    auto bytes = batch.Take();
    sendingLine.Printf("Sending payload of %d bytes\n", bytes.size());
    server_->Broadcast(std::move(bytes));
  };
  auto next = std::chrono::steady_clock::now() + kTick;
  while (server_->Running()) {
    auto now = std::chrono::steady_clock::now();
    // The deadline is tested before each Pop, so a steady stream of changes cannot put off the
    // sending.
    if (now >= next) {
      send();
      next = now + kTick;
      continue;
    }
    auto change = in->Pop(next - now);
    if (!change) continue;
    if (change->Value.empty()) continue;
    // The low 20 bits are the offset within the slot: 0x300400 becomes 0x400.
    int offset = change->Global & 0xFFFFF;
    if (!Shared(offset)) continue;
    // Four words or more go as one block; a shorter run becomes single writes, so three words at
    // 1024 give records for 1024, 1025 and 1026.
    if (change->Value.size() > 3) {
      batch.AddBlock(offset, change->Value);
    } else {
      for (std::size_t j = 0; j < change->Value.size(); ++j)
        batch.AddWrite(offset + static_cast<int>(j), change->Value[j]);
    }
    // One change can add several records, so the limit sits 65536 below the largest count that the
    // batch's 24-bit field can hold.
    if (batch.Size() >= kMaxBatchBytes || batch.Count() >= kMaxBatchRecords - 0x10000) send();
  }
  send();
}

// Applies a client's write to the slot. Malformed records and read records are ignored without a
// reply, and the empty Error is returned on every path.
Error RelayShareService::MemHandler(relaymint::Client& c, const Bytes& m) {
  auto r = mempak::Decode(std::span(m).subspan(1));
  if (!r.ok() || r->isRead) return Error();
  int offset = static_cast<int>(r->address & 0xFFFFF);
  std::string device;
  {
    std::lock_guard lock(mapperMu_);
    auto it = mapper_.find(c.Name);
    device = it == mapper_.end() || it->second.empty() ? "NONE" : it->second;
  }
  // Offsets that are not in the device's map, meaning anything but the four paddle cells, pass
  // through unchanged.
  if (auto* map = DeviceMap(device)) {
    if (auto it = map->find(offset); it != map->end()) offset = it->second;
  }
  if (offset == 0) return Error();  // dropped by the device map
  int slot = slot_.load(std::memory_order_relaxed);
  // Clients can write only from kMinInputOffset up, and only while the slot has memory.
  if (offset >= kMinInputOffset && mm_->HasMemory(slot)) mm_->W(slot, offset, r->value);
  return Error();
}

// Answers with 'A' and the gzipped frozen state, made on the snapshot thread. A client has at most
// one request pending; repeats are ignored until it is done.
Error RelayShareService::FullHandler(relaymint::Client& c, const Bytes&) {
  auto sc = Control();
  if (!sc) return Error();
  {
    std::lock_guard lock(snapshotMu_);
    if (!snapshotting_.insert(&c).second) return Error();  // one is on its way
  }
  const int slot = slot_.load(std::memory_order_relaxed);
  // The shared pointer keeps the client alive until its entry is erased, so no new client can take
  // the same address while the set still holds it.
  auto make = [this, sc, slot, client = c.shared_from_this()] {
    if (client->Connected() && !stopping_.load(std::memory_order_relaxed)) {
      auto frozen = sc->Freeze(slot);
      Bytes reply{'A'};
      auto z = utils::GZIPBytes(frozen);
      reply.insert(reply.end(), z.begin(), z.end());
      (void)client->SendMessage(std::move(reply));
    }
    std::lock_guard lock(snapshotMu_);
    // Reached even when nothing was sent; an entry left behind would block this client's later
    // requests.
    snapshotting_.erase(client.get());
  };
  // With the queue full the task never runs, so its entry has to be removed here.
  if (!snapshots_.TryPush(make)) {
    std::lock_guard lock(snapshotMu_);
    snapshotting_.erase(&c);
  }
  return Error();
}

Error RelayShareService::OwnershipHandler(relaymint::Client& c, const Bytes& m) {
  std::string to(m.begin() + 1, m.end());
  // The owner test comes first, so a client that is not the owner never reaches the transfer. The
  // reply is 'N' on success and a zero byte otherwise.
  bool moved = server_->IsOwner(c) && server_->TransferOwnership(c, to);
  (void)c.SendMessage(One(moved ? 'N' : 0x00));
  return Error();
}

// Lets the owner assign a device to a user, split at the first colon: "Bob: joy1" gives user "bob"
// and device "JOY1". The reply is 'P', or a zero byte if anything is refused.
Error RelayShareService::ControlHandler(relaymint::Client& c, const Bytes& m) {
  if (!server_->IsOwner(c)) {
    (void)c.SendMessage(One(0x00));
    return Error();
  }
  std::string rest(m.begin() + 1, m.end());
  auto colon = rest.find(':');
  if (colon == std::string::npos) {
    (void)c.SendMessage(One(0x00));
    return Error();
  }
  // Only spaces are trimmed: any other byte is part of the name.
  std::string user = utils::Trim(rest.substr(0, colon), " ");
  std::string device = utils::Trim(rest.substr(colon + 1), " ");
  for (auto& ch : user) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (auto& ch : device) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Both must exist: a device in the table, NONE included, and a client connected under that name.
  if (DeviceMap(device) && server_->HasClient(user)) {
    {
      std::lock_guard lock(mapperMu_);
      mapper_[user] = device;
    }
    (void)c.SendMessage(One('P'));
  } else {
    (void)c.SendMessage(One(0x00));
  }
  return Error();
}

Error RelayShareService::CommandHandler(relaymint::Client& c, const Bytes& m, bool halt) {
  if (!server_->IsOwner(c)) {
    (void)c.SendMessage(One(0x00));
    return Error();
  }
  // Halt and injection travel in one queued call, so no other queued call can run between them.
  // The owner gets no reply.
  Later([halt, text = std::string(m.begin() + 1, m.end())](ShareControl& sc, int slot) {
    if (halt) sc.Halt(slot);
    sc.InjectCommands(slot, text);
  });
  return Error();
}

// Creating the service already starts its two worker threads; listening begins only with Start.
std::shared_ptr<ShareService> NewShareService(MemoryMap& mm,
                                              const std::map<std::string, std::string>& mapper) {
  return std::make_shared<RelayShareService>(mm, mapper);
}

void InstallSharing(MemoryMap& mm) { mm.SetShareServiceFactory(NewShareService); }

}  // namespace ambrel::sharing
