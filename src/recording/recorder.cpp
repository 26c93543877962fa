#include "recording/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/mockingboard.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/host_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "core/types/entity_state.h"
#include "core/interpreter/runtime_cells.h"
#include "debugger/debugtypes/debugtypes.h"
#include "files/files.h"
#include "files/hostpaths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "freeze/freezestate.h"
#include "utils/await.h"
#include "utils/compress.h"
#include "utils/text.h"

namespace ambrel::recording {

static_assert(kDiskStateSize == apple2::IOCardDiskII::kStateSize);
static_assert(kMockStateSize == apple2::IOCardMockingBoard::kStateSize);

namespace {

using namespace std::chrono_literals;

// An open block is closed at the first sync point past kBlockLimit bytes:
// room for that and the records before the sync point, so that appending
// records does not reallocate (a tenth of a second of a store loop takes
// some 350 KB; the room not written to takes no memory).
constexpr std::size_t kOpenReserve = 4 * kBlockLimit;

// How near its sync point a core copying its registers only before it is
// watched at every handover of the chip's cycles: a few of its full paths.
constexpr std::int64_t kWatchWindow = 4 * mos6502::Core6502::kRecordLead;

// Memory blocks of recordings that ended, kept for the next: a recording
// filling fresh blocks touches new pages (which costs more than recording
// into them on a virtual machine), one taking kept blocks does not. At most
// one full ring is kept, with its open block: a recording that fills its
// ring takes that many and then allocates no more.
struct BlockPool {
  std::mutex mu;
  std::vector<Bytes> free;
};
BlockPool& Pool() {
  static BlockPool* pool = new BlockPool;  // used by recorders until exit
  return *pool;
}

// Writes `data` as the file `path` (made with mode 0755 or emptied).
bool WriteWhole(const char* path, const Bytes& data) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0755) == 0;
  for (std::size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// The host folder of a recording folder in the user's own files
// ("/local/..."), where blocks are written straight to the host; "" for any
// other folder, whose blocks go through the file system.
std::string LocalHostFolder(const std::string& folder) {
  static constexpr std::string_view kLocal = "/local/";
  if (folder.size() <= kLocal.size() || utils::ToLower(folder.substr(0, kLocal.size())) != kLocal) return {};
  const std::string rest = folder.substr(kLocal.size());
  for (const auto& element : utils::Split(rest, '/'))
    if (element == "..") return {};
  return (std::filesystem::path(files::UserDataFolder()) / rest).string();
}

}  // namespace

Bytes TakeBlock() {
  {
    BlockPool& p = Pool();
    std::lock_guard l(p.mu);
    if (!p.free.empty()) {
      Bytes b = std::move(p.free.back());
      p.free.pop_back();
      return b;
    }
  }
  Bytes b;
  b.reserve(kOpenReserve);
  return b;
}

void GiveBlock(Bytes&& b) {
  if (b.capacity() < kOpenReserve) return;
  b.clear();
  BlockPool& p = Pool();
  std::lock_guard l(p.mu);
  if (p.free.size() < kMaxMemoryBlocks + 1) p.free.push_back(std::move(b));
}

void ShowOnSlot(const interfaces::Display& e, const std::string& text) {
  try {
    apple2helpers::OSDShow(e, text);
  } catch (const Failure& f) {
    fmt::Printf("slot %d: %s\n", e.As<interfaces::ProcessorHost>().GetMemIndex(), f.what());
  }
}

Result<std::string> NewRecordingFolder(const std::string& parent) {
  std::string base = parent;
  while (!base.empty() && base.back() == '/') base.pop_back();
  for (int n = 1; n < 100000; ++n) {
    const std::string name = fmt::Sprintf("video%.3d.rec", n);
    if (files::Files().ExistsViaProvider(base + "/", name)) continue;
    const std::string path = base + "/" + name;
    if (Error e = files::Files().MkdirViaProvider(path)) return e;
    return path;
  }
  return Error("no free recording folder name in " + parent);
}

Recorder::Recorder(const interfaces::Snapshot& source, std::string folder, bool allCPUStates)
    : source_(source),
      slot_(source.As<interfaces::ProcessorHost>().GetMemIndex()),
      folder_(std::move(folder)),
      allCPUStates_(allCPUStates),
      unified_(slot_ >= 0 && slot_ < settings::kSlots && settings::UnifiedRender[static_cast<std::size_t>(slot_)].load()),
      events_(kEventQueueCapacity) {
  memblocks_.reserve(kMaxMemoryBlocks);
  ring_.limit = static_cast<std::int32_t>(kFirstExcludedOffset);
  ring_.checked = &Recorder::CheckedStore;
  ring_.owner = this;
  ResetQueue();
  open_ = TakeBlock();
}

void Recorder::ResetQueue() {
  // No store was queued in any cycle.
  lastStoreCycles_ = -1;
  storeHead_.store(0, std::memory_order_relaxed);
  eventHead_.store(0, std::memory_order_relaxed);
  storeRoomUntil_ = kStoreQueueCapacity / 2;
  changeMark_ = 0;
  ring_.fastUntil = 0;
  ring_.tail.store(0, std::memory_order_release);
  eventTail_.store(0, std::memory_order_release);
  ring_.thread.store(nullptr, std::memory_order_relaxed);
}

Result<std::unique_ptr<Recorder>> Recorder::New(const interfaces::Snapshot& source, const std::string& folder,
                                                std::vector<Bytes> blocks, bool allCPUStates) {
  std::unique_ptr<Recorder> r(new Recorder(source, folder, allCPUStates && !folder.empty()));
  if (!folder.empty()) {
    if (Error e = files::Files().MkdirViaProvider(folder); e && !files::Files().ExistsViaProvider(folder, "")) {
      // An existing folder is fine; anything else is the user's to see.
      auto listing = files::Files().ReadDirViaProvider(folder + "/", "*.s");
      if (listing.error) return e;
    }
    auto listing = files::Files().ReadDirViaProvider(folder + "/", "*.s");
    if (listing.error) return listing.error;
    r->blocknum_ = static_cast<int>(listing.files.size()) + 1;
  }
  if (!blocks.empty()) {
    GiveBlock(std::move(r->open_));
    r->open_ = std::move(blocks.back());
    blocks.pop_back();
    for (auto& b : blocks) r->memblocks_.push_back(std::move(b));
  }
  return r;
}

Recorder::~Recorder() {
  if (running_.load()) Stop(false, true);
  writer_ = {};
  ReleaseBlocks();
}

void Recorder::ReleaseBlocks() {
  std::lock_guard l(blocksMu_);
  for (auto& b : memblocks_) GiveBlock(std::move(b));
  memblocks_.clear();
  oldest_ = 0;
  GiveBlock(std::move(open_));
  open_ = Bytes();
}

std::vector<Bytes> Recorder::TakeBlocks() {
  std::lock_guard l(blocksMu_);
  std::vector<Bytes> out;
  out.reserve(memblocks_.size() + 1);
  EachBlock(*this, [&](Bytes& b) { out.push_back(std::move(b)); });
  memblocks_.clear();
  oldest_ = 0;
  if (!open_.empty()) out.push_back(std::move(open_));
  open_ = Bytes();
  return out;
}

apple2::Apple2IOChip* Recorder::Chip() const {
  memory::MemoryMap* mm = source_.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return nullptr;
  auto [dev, ok] = mm->InterpreterMappableAtAddress(slot_, 0xC000);
  return ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr;
}

mos6502::Core6502* Recorder::CPU() const { return apple2helpers::GetCPU(source_); }

void Recorder::Report(bool enabled) {
  debugtypes::LiveRewindState s;
  s.Enabled = enabled;
  s.CanBack = enabled;
  servicebus::SendServiceBusMessage(slot_, servicebus::LiveRewindEvent, s);
}

Error Recorder::Start(bool ownTask) {
  apple2::Apple2IOChip* chip = Chip();
  mos6502::Core6502* c = CPU();
  if (chip == nullptr || c == nullptr) return Error("Recording needs an Apple II machine in this slot");
  writerDone_ = false;
  running_ = true;
  auto& pacing = source_.As<interfaces::Pacing>();
  // The state is taken with the core between instructions. Off its own
  // thread a core running machine code is asked to stop there before the
  // world stops (a core parked by a stopped world could not answer), and
  // let go at the end; a core held or paused already runs nothing.
  const bool held = !ownTask && !pacing.IsWaitingForWorld() && !c->Suspended.load() &&
                    c->RunState.load(std::memory_order_relaxed) != mos6502::kPaused && SuspendBriefly(*c);
  pacing.StopTheWorld();
  auto resume = [&] {
    if (held) c->RequestResume();
    pacing.ResumeTheWorld();
  };
  lastMemMode_ = chip->memmode;
  lastVidMode_ = chip->vidmode;
  // The full state comes first in a new folder and in every memory ring;
  // a folder that already holds blocks goes on without one.
  if (!ToFolder() || blocknum_ < 2) {
    if (Error e = WriteInitial()) {
      running_ = false;
      writerDone_ = true;
      resume();
      return e;
    }
  }
  // The core copies its registers only while asked to, starting with those
  // of now: the first sync point has them.
  c->RecordRegisters(true);
  // Jumps are kept in a recording on disk only (RecordJump); the slot's
  // cores tell them from now, a core made by RUN too.
  mos6502::TellJumps(slot_, ToFolder());
  core_ = mos6502::HeldCPU(slot_);
  LogCPU(true);
  Hook(true);
  chip_ = chip;
  chip->SetRecording(true, allCPUStates_);
  chipBase_ = chip->GlobalCycles - ring_.cycles.load(std::memory_order_relaxed);
  near_ = !allCPUStates_ && !unified_;
  resume();
  writer_ = std::jthread([this](std::stop_token st) { Writer(st); });
  servicebus::Subscribe(slot_, servicebus::RecorderKey, this);
  if (unified_) {
    servicebus::Subscribe(slot_, servicebus::ScanData, this);
    servicebus::Subscribe(slot_, servicebus::VerticalBlank, this);
  }
  Report(true);
  return Error();
}

Error Recorder::WriteInitial() {
  apple2::Apple2IOChip* chip = Chip();
  if (chip == nullptr) return Error("Recording needs an Apple II machine in this slot");
  auto frz = freeze::NewFreezeState(source_, false).SaveToBytes();
  if (!frz) return frz.error();
  if (Error e = Write(0, "FUL", utils::GZIPBytes(*frz))) return e;
  // The scan renderer's captured screen, so that playback shows the frame
  // the full state was taken in.
  if (unified_) return Write(1, "USS", chip->Renderer().ScanData.Pack());
  return Error();
}

void Recorder::Hook(bool on) {
  memory::MemoryMap* mm = source_.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return;
  if (on) {
    mm->SetRecordLogger(
        slot_,
        [this](const memory::MemoryChange& c) { MemoryLogged(c.Global, std::span<const std::uint64_t>(c.Value)); },
        [this](int count, int rate, bool packed, const std::vector<std::uint64_t>& samples) {
          if (!settings::UserCanChangeSpeed.load() || count <= 0) return;
          Put(RecorderEvent::kAudio, [&](RecorderEvent& e) {
            e.rate = rate;
            e.packed = packed;
            e.SetWords(std::span<const std::uint64_t>(samples).first(
                std::min<std::size_t>(samples.size(), static_cast<std::size_t>(count))));
          });
        },
        // The machine's stores, the common event, come without a change record.
        memory::RecordStoreFunc{&Recorder::StoreHook, this, &ring_});
  } else {
    mm->SetRecordLogger(slot_, nullptr, nullptr);
    mm->SetTrackCallback(slot_, nullptr);
  }
}

template <class Fill>
void Recorder::Put(RecorderEvent::Kind kind, Fill&& fill) {
  if (!running_.load()) return;
  const std::int64_t cycles = ring_.cycles.load(std::memory_order_relaxed);
  const bool stopped = source_.As<interfaces::Pacing>().IsWaitingForWorld();
  std::lock_guard l(eventsMu_);
  const std::uint64_t tail = eventTail_.load(std::memory_order_relaxed);
  const std::uint64_t queued = tail - eventHead_.load(std::memory_order_acquire);
  if (queued >= kEventQueueCapacity && !WaitForRoom(eventHead_, tail + 1 - kEventQueueCapacity / 2)) return;
  RecorderEvent& e = events_[tail % kEventQueueCapacity];
  fill(e);
  e.kind = kind;
  e.cycles = cycles;
  e.worldStopped = stopped;
  // The machine thread's own stores are all published; another thread's
  // event goes after those it can see.
  e.stores = ring_.tail.load(std::memory_order_acquire);
  eventTail_.store(tail + 1, std::memory_order_release);
  // The stop marker, and a ring filled half, are taken at once.
  if (kind == RecorderEvent::kStop || queued >= kEventQueueCapacity / 2) WakeWriter();
}

[[gnu::always_inline]] inline void Recorder::PutStore(std::int32_t address, std::uint64_t value,
                                                      std::uint64_t old) {
  if ((value | old) > 0xFF) [[unlikely]]
    return PutWideStore(address, value, old);
  // Most stores fall in the cycle of the last one (the chip hands over its
  // cycles in runs): the ring knows what the checks would find.
  ring_.PutByte(address, value, old);
}

[[gnu::noinline]] void Recorder::PutStoreChecked(std::uint64_t tail, std::uint64_t key) {
  // One write can reach the logger twice in the same cycle (the store and
  // the screen's write listener): the second adds nothing.
  const bool sameCycle = lastStoreCycles_ == ring_.cycles.load(std::memory_order_relaxed);
  if (sameCycle && tail > changeMark_ && (ring_.last & ~QueuedStore::kStopped) == key) return;
  // A store in the cycle of the last one, which took its time (and was
  // recorded: below the excluded offsets), takes none whether the world is
  // stopped or not: the world is asked only when it can matter.
  const bool timeTaken =
      sameCycle && (ring_.last & (QueuedStore::kStopped | 0xFFFFFFFFu)) < static_cast<std::uint64_t>(kFirstExcludedOffset);
  if (!timeTaken || tail >= storeRoomUntil_) return PutStoreAsking(tail, key, timeTaken);
  QueueStore(tail, lastStoreCycles_, key);
}

void Recorder::PutStoreAsking(std::uint64_t tail, std::uint64_t packed, bool timeTaken) {
  // Room for the store and its cycle count.
  if (tail + 1 >= storeRoomUntil_ && !RoomForStore(tail + 1)) return;
  const bool stopped = !timeTaken && source_.As<interfaces::Pacing>().IsWaitingForWorld();
  QueueStore(tail, ring_.cycles.load(std::memory_order_relaxed), packed | (stopped ? QueuedStore::kStopped : 0));
}

// Rare on the machine's thread (its processor stores bytes): queued as a
// change of two words, after the stores before it.
[[gnu::noinline]] void Recorder::PutWideStore(std::int32_t address, std::uint64_t value, std::uint64_t old) {
  const std::uint64_t words[] = {value, old};
  MemoryLogged(address, std::span<const std::uint64_t, 2>(words));
}

void Recorder::QueueStore(std::uint64_t tail, std::int64_t now, std::uint64_t packed) {
  if (now != lastStoreCycles_) {
    ring_.words[tail++ % kStoreQueueCapacity].packed = QueuedStore::Mark(now);
    lastStoreCycles_ = now;
  }
  ring_.words[tail % kStoreQueueCapacity].packed = packed;
  // The next store's checks, as PutStoreChecked would make them.
  const bool timed = (packed & (QueuedStore::kStopped | 0xFFFFFFFFu)) < static_cast<std::uint64_t>(kFirstExcludedOffset);
  ring_.fastUntil = timed ? storeRoomUntil_ : 0;
  ring_.last = packed;
  ring_.tail.store(tail + 1, std::memory_order_release);
}

bool Recorder::RoomForStore(std::uint64_t tail) {
  constexpr std::uint64_t kHalf = kStoreQueueCapacity / 2;
  std::uint64_t head = storeHead_.load(std::memory_order_acquire);
  if (tail >= head + kHalf) {
    WakeWriter();
    if (tail >= head + kStoreQueueCapacity) {
      if (!WaitForRoom(storeHead_, tail + 1 - kHalf)) return false;
      head = storeHead_.load(std::memory_order_acquire);
    }
  }
  // Half a ring on, or, while the writer is still at it, an eighth.
  storeRoomUntil_ = std::max(head + kHalf, std::min(head + kStoreQueueCapacity, tail + kStoreQueueCapacity / 8));
  return true;
}

void Recorder::WakeWriter() {
  if (!napping_.load()) return;
  {
    std::lock_guard l(napMu_);
    napCut_ = true;
  }
  napCv_.notify_one();
}

void Recorder::Nap() {
  std::unique_lock l(napMu_);
  if (!napCut_) {
    napping_.store(true);
    napCv_.wait_for(l, 4ms, [this] { return napCut_; });
    napping_.store(false);
  }
  napCut_ = false;
}

bool Recorder::WaitForRoom(const std::atomic<std::uint64_t>& head, std::uint64_t until) {
  waiters_.fetch_add(1);
  WakeWriter();
  bool room = false;
  for (;;) {
    // The epoch is read before the test: a wake-up after it is not missed.
    const std::uint32_t epoch = roomEpoch_.load(std::memory_order_acquire);
    if (head.load(std::memory_order_acquire) >= until) {
      room = true;
      break;
    }
    if (writerDone_.load(std::memory_order_acquire)) break;
    roomEpoch_.wait(epoch, std::memory_order_acquire);
  }
  waiters_.fetch_sub(1);
  return room;
}

void Recorder::WakeProducers() {
  roomEpoch_.fetch_add(1, std::memory_order_release);
  roomEpoch_.notify_all();
}

template <std::size_t N>
bool Recorder::LastChange::Same(int global, std::span<const std::uint64_t, N> w) const {
  if (count == 0 || global != Global || w.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (w[i] != words[i]) return false;
  return true;
}

template <std::size_t N>
void Recorder::LastChange::Keep(int global, std::span<const std::uint64_t, N> w, std::int64_t now) {
  cycles = now;
  Global = global;
  if (w.size() > words.size()) {
    count = 0;
    return;
  }
  count = static_cast<std::uint8_t>(w.size());
  for (std::size_t i = 0; i < count; ++i) words[i] = w[i];
}

void Recorder::StoreHook(void* recorder, int, int global, std::uint64_t value, std::uint64_t old) {
  Recorder& r = *static_cast<Recorder*>(recorder);
  // While the recording runs (a recording that ends early takes the
  // machine thread's mark back); the other way tests it.
  if (r.OnMachineThread()) [[likely]]
    return r.PutStore(global, value, old);
  const std::uint64_t words[] = {value, old};
  r.MemoryLogged(global, std::span<const std::uint64_t, 2>(words));
}

template <std::size_t N>
void Recorder::MemoryLogged(int global, std::span<const std::uint64_t, N> words) {
  if (!running_.load(std::memory_order_relaxed)) return;
  // One write can reach the logger twice in the same cycle (the store and
  // the screen's write listener): the second adds nothing.
  const std::int64_t now = ring_.cycles.load(std::memory_order_relaxed);
  if (OnMachineThread()) {
    if (words.size() == 2 && (words[0] | words[1]) <= 0xFF) return PutStore(global, words[0], words[1]);
    // A longer change (or a wider store) repeats only one made since the
    // last byte store.
    const std::uint64_t tail = ring_.tail.load(std::memory_order_relaxed);
    if (changeMark_ == tail && lastChange_.Repeats(global, words, now)) return;
    lastChange_.Keep(global, words, now);
    changeMark_ = tail;
    ring_.fastUntil = 0;  // the next store repeats no earlier one
  } else {
    std::lock_guard l(eventsMu_);
    if (otherLastChange_.Repeats(global, words, now)) return;
    otherLastChange_.Keep(global, words, now);
  }
  Put(RecorderEvent::kMem, [&](RecorderEvent& e) {
    e.address = global;
    e.SetWords(words);
  });
}

void Recorder::Put(const RecorderEvent& e) {
  // Copied into the place's own lists, whose room is kept.
  Put(e.kind, [&e](RecorderEvent& slot) { slot = e; });
}

void Recorder::Increment(std::int64_t cycles) {
  // Only the machine's thread counts; others read the count. The first to
  // count is the only producer of the stores' queue.
  if (ring_.thread.load(std::memory_order_relaxed) == nullptr) [[unlikely]] {
    const void* none = nullptr;
    ring_.thread.compare_exchange_strong(none, memory::StoreRing::ThisThread());
  }
  // The cycles the chip counted into the ring by itself since the last
  // call (see Apple2IOChip::RecordingQuietFor), then these.
  const std::int64_t quiet = ring_.cycles.load(std::memory_order_relaxed) - cyclesHeard_;
  ring_.Count(cycles);
  cyclesHeard_ = ring_.cycles.load(std::memory_order_relaxed);
  accCycles_ += quiet + cycles;
  if (accCycles_ >= threshold_) {
    LogCPU(false);
    accCycles_ -= threshold_;
    const int timing = std::max(1, settings::CPURecordTiming.load());
    threshold_ = kSyncBase / timing;
    if (accCycles_ >= threshold_) accCycles_ %= threshold_;
  } else if (allCPUStates_) {
    LogCPUDelta();
  }
  // The chip counts quiet cycles by itself and tells us at the next sync;
  // a core copying its registers only shortly before the sync point is
  // watched only within kWatchWindow cycles of it (and once after each
  // sync point, which ends the copy), and heard from where that begins.
  if (apple2::Apple2IOChip* chip = chip_) {
    const std::int64_t dueIn = threshold_ - accCycles_;
    mos6502::Core6502* c = core_.get();
    const bool watched = c != nullptr && near_;
    const bool far = watched && dueIn > kWatchWindow;
    if (watched) {
      const std::int64_t due = chipBase_ + cyclesHeard_ + std::max<std::int64_t>(1, dueIn);
      if (!far || due != c->RecordDue()) c->RecordRegistersBefore(due);
    }
    const std::int64_t callIn = far ? dueIn - kWatchWindow : dueIn;
    chip->RecordingDueIn = callIn;
    chip->RecordingQuietFor = allCPUStates_ || (watched && !far) ? 0 : callIn;
  }
}

void Recorder::LogCPU(bool force) {
  apple2::Apple2IOChip* chip = Chip();
  mos6502::Core6502* c = CPU();
  if (chip == nullptr || c == nullptr) return;
  // A core made since the last sync point (RUN makes one) is held and
  // copies its registers from now, as the first did from the start.
  if (c != core_.get()) {
    core_ = mos6502::HeldCPU(slot_);
    c->RecordRegisters(true);
  }
  const auto& r = c->RecRegisters;
  if (r.GlobalCycles == lastGlobalCycles_ && !force) return;
  lastGlobalCycles_ = r.GlobalCycles;
  lastCPU_ = {r.A, r.X, r.Y, r.SP, r.P, r.PC};
  haveLastCPU_ = true;
  // The Disk II's state and the Mockingboard's (empty without one in slot
  // 4) are taken before the queue's lock: they may write memory.
  std::array<std::uint8_t, kDiskStateSize> disk;
  std::array<std::uint8_t, kMockStateSize> mock;
  std::uint8_t diskSize = 0, mockSize = 0;
  if (auto* d = dynamic_cast<apple2::IOCardDiskII*>(chip->cards[6].get())) {
    disk = d->ToBytes();
    diskSize = kDiskStateSize;
  }
  if (auto* m = dynamic_cast<apple2::IOCardMockingBoard*>(chip->cards[4].get())) {
    mock = m->State();
    mockSize = kMockStateSize;
  }
  auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
  const SyncPoint cpu{u(r.PC), u(r.P), u(r.SP), u(r.A), u(r.X), u(r.Y), u(chip->vidmode), u(chip->memmode),
                      u(r.RealSpeed), u(chip->GlobalCycles % kFirstSyncCycles)};
  // One event for the group.
  Put(RecorderEvent::kSync, [&](RecorderEvent& e) {
    e.disk = disk;
    e.diskSize = diskSize;
    e.mock = mock;
    e.mockSize = mockSize;
    e.cpu = cpu;
  });
}

void Recorder::LogCPUDelta() {
  mos6502::Core6502* c = CPU();
  if (!haveLastCPU_ || c == nullptr) return;
  const auto& r = c->RecRegisters;
  if (r.GlobalCycles == lastGlobalCycles_) return;
  lastGlobalCycles_ = r.GlobalCycles;
  Registers now{r.A, r.X, r.Y, r.SP, r.P, r.PC};
  RecorderEvent e;
  e.kind = RecorderEvent::kCPD;
  e.ncpu = GetDelta(lastCPU_, now);
  lastCPU_ = now;
  if (!e.ncpu.Empty()) Put(e);
}

void Recorder::SetMemMode(std::uint64_t mode) {
  if (!running_.load() || mode == lastMemMode_) return;
  RecorderEvent e;
  e.kind = RecorderEvent::kMemMode;
  e.from = static_cast<std::uint32_t>(lastMemMode_);
  e.to = static_cast<std::uint32_t>(mode);
  lastMemMode_ = mode;
  Put(e);
}

void Recorder::RecordJump(std::int64_t from, std::int64_t to, bool isJump) {
  if (!ToFolder()) return;
  Put(RecorderEvent::kJump, [&](RecorderEvent& e) {
    e.from = static_cast<std::uint32_t>(from);
    e.to = static_cast<std::uint32_t>(to);
    e.packed = isJump;
  });
}

void Recorder::SetVidMode(std::uint64_t mode) {
  if (!running_.load()) return;
  RecorderEvent e;
  e.kind = RecorderEvent::kVidMode;
  e.from = static_cast<std::uint32_t>(lastVidMode_);
  e.to = static_cast<std::uint32_t>(mode);
  lastVidMode_ = mode;
  Put(e);
}

std::pair<servicebus::ServiceBusResponse, bool> Recorder::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& request) {
  servicebus::ServiceBusResponse resp{request.Type, std::string()};
  if (request.Type == servicebus::ScanData) {
    const auto* cell = std::any_cast<std::vector<std::uint8_t>>(&request.Payload);
    // Copied into the place's own list, whose room is kept.
    if (cell != nullptr && cell->size() == 10)
      Put(RecorderEvent::kScan, [cell](RecorderEvent& e) { e.bytes.assign(cell->begin(), cell->end()); });
  } else if (request.Type == servicebus::VerticalBlank) {
    if (mos6502::Core6502* c = CPU()) {
      RecorderEvent e;
      e.kind = RecorderEvent::kVBlank;
      e.from = static_cast<std::uint32_t>(c->RecRegisters.GlobalCycles % kFirstSyncCycles);
      Put(e);
    }
  } else if (request.Type == servicebus::RecorderKey) {
    // The slot is being restarted: stop on a thread of its own, the sender
    // holds the bus.
    std::thread([this] { Stop(false, true); }).detach();
  }
  return {resp, true};
}

std::uint32_t Recorder::DeltaOf(const RecorderEvent& e) {
  if ((e.kind == RecorderEvent::kMem || e.kind == RecorderEvent::kAudio) && e.worldStopped) return 0;
  return DeltaTo(e.cycles);
}

std::uint32_t Recorder::DeltaTo(std::int64_t cycles) {
  // Another thread's event may carry a count read a moment before the
  // machine's last store: it takes no time, and the clock does not go back
  // (which would count that stretch twice).
  if (cycles <= lastCycles_) return 0;
  const std::int64_t d = cycles - lastCycles_;
  lastCycles_ = cycles;
  return static_cast<std::uint32_t>(d) & kMax24;
}

Error Recorder::Write(std::uint32_t delta, std::string_view kind, std::span<const std::uint8_t> payload) {
  if (kind == "CPU" && open_.size() > kBlockLimit)
    if (Error e = Commit()) return e;
  auto l = BlocksLock();
  return AppendRecord(open_, delta, kind, payload);
}

void Recorder::WriteStore(std::int64_t cycles, bool untimed, std::int64_t address, std::uint64_t value,
                          std::uint64_t old) {
  StoreFramer f(*this);
  f.Write(cycles, untimed, address, value, old);
}

std::unique_lock<std::mutex> Recorder::BlocksLock() {
  return blocksHeld_ ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(blocksMu_);
}

Error Recorder::Commit() {
  if (!ToFolder()) {
    auto l = BlocksLock();
    if (open_.empty()) return Error();
    // A full ring writes over its oldest block.
    Bytes next;
    if (memblocks_.size() >= kMaxMemoryBlocks) {
      next = std::exchange(memblocks_[oldest_], std::move(open_));
      oldest_ = (oldest_ + 1) % memblocks_.size();
      next.clear();
    } else {
      next = TakeBlock();
      memblocks_.push_back(std::move(open_));
    }
    open_ = std::move(next);
    open_.reserve(kOpenReserve);
    ++blocknum_;
    return Error();
  }
  // The folder's path is made once per recording, the block's name in
  // place after it: committing a block allocates nothing.
  if (blockPath_.empty()) {
    std::string dir = LocalHostFolder(folder_);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty()) {
      // The folder the file system made for it, in its stored letter case.
      if (auto found = files::CheckPathCI(dir); found.found) dir = found.path;
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      blockPath_ = dir + "/";
    }
    blockPathDir_ = blockPath_.size();
    blockPath_.reserve(blockPathDir_ + 32);
  }
  char name[32];
  std::snprintf(name, sizeof name, "block%.6d.s", blocknum_);
  if (blockPathDir_ == 0) {
    // A folder outside the user's own files: written where the player
    // reads it, through the file system.
    if (Error e = files::Files().WriteBytesViaProvider(folder_ + "/", name, open_))
      return Error(fmt::Sprintf("Recording stopped: block %s could not be written in %s: %s", name, folder_,
                                e.message()));
    auto l = BlocksLock();
    open_.clear();
    ++blocknum_;
    return Error();
  }
  blockPath_.resize(blockPathDir_);
  blockPath_ += name;
  if (!WriteWhole(blockPath_.c_str(), open_))
    return Error(fmt::Sprintf("Recording stopped: block %s could not be written", blockPath_));
  auto l = BlocksLock();
  open_.clear();
  ++blocknum_;
  return Error();
}

void Recorder::Writer(std::stop_token st) {
  // The writer takes what both rings hold in runs: the stores up to the
  // next event's place among them, then that event, and so on; each place
  // is freed for the producers once handled.
  constexpr std::uint64_t kRun = 4096;
  memory::MemoryMap* mm = source_.As<interfaces::ProcessorHost>().GetMemoryMap();
  std::uint64_t storeHead = storeHead_.load(std::memory_order_relaxed);
  std::uint64_t eventHead = eventHead_.load(std::memory_order_relaxed);
  bool more = true;
  while (more && !st.stop_requested() &&
         !(mm != nullptr && memory::ControlView(*mm).IntGetSlotRestart(slot_))) {
    const std::uint64_t storeTail = std::min(ring_.tail.load(std::memory_order_acquire), storeHead + kRun);
    const std::uint64_t eventTail = eventTail_.load(std::memory_order_acquire);
    if (storeHead == storeTail && eventHead == eventTail) {
      Nap();
      continue;
    }
    {
      // The blocks are locked once for the run, not for every record.
      std::lock_guard bl(blocksMu_);
      blocksHeld_ = true;
      while (more) {
        RecorderEvent* e = eventHead < eventTail ? &events_[eventHead % kEventQueueCapacity] : nullptr;
        const std::uint64_t until = e != nullptr ? std::min(storeTail, e->stores) : storeTail;
        if (storeHead < until) {
          StoreFramer f(*this);
          // In rows of the ring: up to its end, then from its start.
          while (storeHead < until) {
            const std::size_t at = storeHead % kStoreQueueCapacity;
            const std::size_t n = std::min<std::uint64_t>(until - storeHead, kStoreQueueCapacity - at);
            f.Write(&ring_.words[at], &ring_.words[at] + n);
            storeHead += n;
          }
        }
        if (e == nullptr || e->stores > storeHead) break;
        more = Handle(*e) && !failed_.load();
        ++eventHead;
      }
      blocksHeld_ = false;
    }
    storeHead_.store(storeHead, std::memory_order_release);
    eventHead_.store(eventHead, std::memory_order_release);
    // Waiting producers wake once half a ring is free.
    if (waiters_.load() > 0) WakeProducers();
  }
  writerDone_.store(true, std::memory_order_release);
  WakeProducers();
}

bool Recorder::Handle(RecorderEvent& e) {
  Error err;
  switch (e.kind) {
    case RecorderEvent::kStop:
      err = Commit();
      if (!err) {
        fmt::Printf("Stopped recording!\n");
        return false;
      }
      break;
    case RecorderEvent::kCPD: {
      const Bytes b = e.ncpu.ToBytes();
      if (!b.empty()) err = Write(DeltaOf(e), "CPD", b);
      break;
    }
    case RecorderEvent::kVBlank: {
      const std::uint8_t b[2] = {static_cast<std::uint8_t>(e.from >> 8), static_cast<std::uint8_t>(e.from)};
      err = Write(DeltaOf(e), "UVB", b);
      break;
    }
    case RecorderEvent::kScan: err = Write(DeltaOf(e), "USD", e.bytes); break;
    case RecorderEvent::kJump: {
      std::array<std::uint8_t, 9> b{};
      std::size_t i = 0;
      for (std::uint32_t v : {e.from, e.to})
        for (int s = 24; s >= 0; s -= 8) b[i++] = static_cast<std::uint8_t>(v >> s);
      b[8] = e.packed ? 1 : 0;
      err = Write(DeltaOf(e), "JMP", b);
      break;
    }
    case RecorderEvent::kSync:
      // The group the stream holds at a sync point: the devices' states on
      // both sides of the registers; the records after the first take no
      // time.
      if (e.diskSize > 0) err = Write(DeltaOf(e), "DII", e.Disk());
      if (!err) err = Write(DeltaOf(e), "MCK", e.Mock());
      if (!err) err = Write(DeltaOf(e), "CPU", e.cpu.Packed());
      if (!err) err = Write(DeltaOf(e), "MCK", e.Mock());
      if (!err && e.diskSize > 0) err = Write(DeltaOf(e), "DII", e.Disk());
      break;
    case RecorderEvent::kMem: {
      // A short change (the machine's stores) is encoded on the stack.
      const auto words = e.Words();
      if (words.size() == 2) {
        WriteStore(e.cycles, e.worldStopped, e.address, words[0], words[1]);
      } else if (words.size() <= RecorderEvent::kInlineWords) {
        std::uint8_t b[MemoryChangeRoom(RecorderEvent::kInlineWords)];
        if (const std::uint8_t* end = EncodeMemoryChangeRaw(e.address, words, b))
          err = Write(DeltaOf(e), "BMU", std::span<const std::uint8_t>(b, end));
      } else if (EncodeMemoryChangeTo(e.address, words, scratch_)) {
        err = Write(DeltaOf(e), "BMU", scratch_);
      }
      break;
    }
    case RecorderEvent::kMemMode:
    case RecorderEvent::kVidMode: {
      std::array<std::uint8_t, 8> b{};
      std::size_t i = 0;
      for (std::uint32_t v : {e.from, e.to})
        for (int s = 24; s >= 0; s -= 8) b[i++] = static_cast<std::uint8_t>(v >> s);
      err = Write(DeltaOf(e), e.kind == RecorderEvent::kMemMode ? "MMD" : "VMD", b);
      break;
    }
    case RecorderEvent::kAudio:
      if (!e.Words().empty() && !interpreter::RecordWithoutAudio[static_cast<std::size_t>(slot_)].load())
        err = Write(DeltaOf(e), "SND", EncodeAudio(e.rate, e.packed, e.Words()));
      break;
  }
  if (err) {
    // A block that cannot be kept ends the recording, and the user hears of
    // it. The recording ends first: the message is written into the slot's
    // memory, whose stores must not wait for room in the queue only this
    // thread frees.
    failed_ = true;
    running_ = false;
    ring_.thread.store(memory::StoreRing::NoThread(), std::memory_order_relaxed);
    fmt::Printf("%s\n", err.message());
    ShowOnSlot(source_, err.message());
    return false;
  }
  return true;
}

// Asks the running core to pause at its next slice and waits, for at most
// a second, for it to say so: a machine whose loop has already ended (a
// slot torn down) never answers.
bool Recorder::SuspendBriefly(mos6502::Core6502& c) {
  if (source_.As<interfaces::ProcessorHost>().GetState().value != types::EntityState::kExec6502) return false;
  if (memory::MemoryMap* mm = source_.As<interfaces::ProcessorHost>().GetMemoryMap();
      mm != nullptr && memory::ControlView(*mm).IntGetSlotRestart(slot_))
    return false;
  c.SuspendAcknowledged = false;
  c.Suspended = true;
  // A core parked by a stopped world sits between instructions already and
  // answers only once the world resumes: the request stands for then.
  if (source_.As<interfaces::Pacing>().IsWaitingForWorld()) return true;
  // The core answers between two instructions; one that never does holds
  // the caller for a second at most.
  utils::AwaitCondition([&c] { return c.SuspendAcknowledged.load(); }, 1s);
  return true;
}

void Recorder::Stop(bool ownTask, bool release) {
  const bool wasRunning = running_.load();
  mos6502::Core6502* c = CPU();
  if (wasRunning) {
    if (!ownTask && c != nullptr) SuspendBriefly(*c);
    // The loggers go first, so nothing is queued after the final sync point.
    Hook(false);
    if (auto* chip = Chip()) chip->SetRecording(false, false);
    servicebus::Unsubscribe(slot_, this);
    // The final sync point's registers are those between instructions now,
    // which a core copying only before sync points has not taken.
    if (near_ && c != nullptr) c->RecordRegisters(true);
    near_ = false;
    LogCPU(true);
    if (c != nullptr) c->RecordRegisters(false);
    mos6502::TellJumps(slot_, false);
    RecorderEvent stop;
    stop.kind = RecorderEvent::kStop;
    Put(stop);
  }
  if (writer_.joinable()) {
    // The writer ends at the marker; a slot being restarted ends it too.
    if (writer_.get_id() != std::this_thread::get_id()) writer_.join();
  }
  running_ = false;
  writerDone_ = true;
  WakeProducers();
  if (!wasRunning && !failed_.load()) return;
  near_ = false;
  core_.reset();
  Hook(false);
  if (auto* chip = Chip()) chip->SetRecording(false, false);
  if (c != nullptr) c->RecordRegisters(false);
  mos6502::TellJumps(slot_, false);
  servicebus::Unsubscribe(slot_, this);
  Report(false);
  if (release && c != nullptr) c->RequestResume();
  failed_ = false;
}

std::vector<Bytes> Recorder::Blocks(bool withOpen) const {
  std::lock_guard l(blocksMu_);
  std::vector<Bytes> out;
  out.reserve(memblocks_.size() + 1);
  EachBlock(*this, [&](const Bytes& b) { out.push_back(b); });
  if (withOpen && !open_.empty()) out.push_back(open_);
  return out;
}

Error Recorder::ContinueInFolder(const std::string& folder, int saved, bool allCPUStates) {
  if (running_.load()) return Error("the recorder is running");
  writer_ = {};
  folder_ = folder;
  blockPath_.clear();
  allCPUStates_ = allCPUStates;
  ReleaseBlocks();
  open_ = TakeBlock();
  blocknum_ = saved;
  ResetQueue();
  return Start();
}

}  // namespace ambrel::recording
