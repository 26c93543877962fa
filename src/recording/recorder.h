// The recorder of one slot's Apple II machine: it hooks the slot's memory
// and audio logging, counts the cycles the I/O chip reports and listens on
// the slot's bus for the recorder key (47). What the machine produces is
// only queued (bounded queues; a full one makes the producer wait for the
// writer); one writer thread per recording encodes the events into the
// open block and commits full blocks, to a folder of block files or to a
// ring of at most 1,000 blocks in memory (live rewind). The writer is
// stopped by its stop token and joined.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/role_set.h"
#include "core/memory/store_ring.h"
#include "recording/stream.h"
#include "utils/error.h"

namespace ambrel::apple2 {
class Apple2IOChip;
}
namespace ambrel::mos6502 {
class Core6502;
}

namespace ambrel::recording {

// The machine thread's stores, and every other event.
inline constexpr std::size_t kStoreQueueCapacity = memory::StoreRing::kCapacity;
inline constexpr std::size_t kEventQueueCapacity = 1024;
inline constexpr std::size_t kMaxMemoryBlocks = 1000;
// The Disk II's and the Mockingboard's state at a sync point.
inline constexpr std::size_t kDiskStateSize = 15;
inline constexpr std::size_t kMockStateSize = 30;

// A byte store of the machine's thread as it waits for the writer.
using memory::QueuedStore;

// Any other queued event; `kind` says which fields are used. A memory
// change of up to `kInlineWords` words is held in the event itself.
struct RecorderEvent {
  static constexpr std::size_t kInlineWords = 4;
  // kSync: a sync point (registers in `cpu`) with the Disk II's state in
  // `disk` and the Mockingboard's in `mock`, held in the event (a sync
  // point allocates nothing); a size of 0 stands for no such card.
  enum Kind : std::uint8_t { kSync, kCPD, kMem, kAudio, kMemMode, kVidMode, kVBlank, kScan, kJump, kStop };
  Kind kind = kStop;
  bool worldStopped = false;
  std::uint8_t inlineCount = 0;
  bool listUsed = false;    // `words` holds something
  std::int64_t cycles = 0;  // the recorder's cycle count when queued
  // The machine thread's stores queued before this event: the writer takes
  // those first.
  std::uint64_t stores = 0;
  std::int64_t address = 0;
  std::array<std::uint64_t, kInlineWords> inlineWords{};
  std::vector<std::uint64_t> words;  // samples, or a longer memory change
  SyncPoint cpu;
  CPUDelta ncpu;
  // The memory change's words (new then old) or the samples.
  std::span<const std::uint64_t> Words() const {
    if (inlineCount > 0) return {inlineWords.data(), inlineCount};
    return words;
  }
  // Events are filled in place in the queue: whatever an event held
  // before is replaced (a longer change keeps the list's room).
  void SetWords(std::span<const std::uint64_t> v) {
    if (v.size() <= kInlineWords) {
      // A word at a time: a library copy costs more than two words.
      inlineCount = static_cast<std::uint8_t>(v.size());
      for (std::size_t i = 0; i < v.size(); ++i) inlineWords[i] = v[i];
      if (listUsed) words.clear();
      listUsed = false;
    } else {
      inlineCount = 0;
      words.assign(v.begin(), v.end());
      listUsed = true;
    }
  }
  int rate = 0;
  bool packed = false;
  std::uint32_t from = 0, to = 0;  // mode words; vertical blank in `from`
  Bytes bytes;                     // scan data
  std::array<std::uint8_t, kDiskStateSize> disk{};
  std::array<std::uint8_t, kMockStateSize> mock{};
  std::uint8_t diskSize = 0, mockSize = 0;
  std::span<const std::uint8_t> Disk() const { return {disk.data(), diskSize}; }
  std::span<const std::uint8_t> Mock() const { return {mock.data(), mockSize}; }
};

class Recorder final : public servicebus::ServiceBusSubscriber {
 public:
  // `folder` is a VFS folder ("/local/MyRecordings/video001.rec"), empty
  // for memory blocks. Given blocks continue a live recording: the last
  // becomes the open block. The folder is created here.
  static Result<std::unique_ptr<Recorder>> New(const interfaces::Snapshot& source, const std::string& folder,
                                               std::vector<Bytes> blocks, bool allCPUStates);
  ~Recorder() override;

  // Fails (and leaves the recorder stopped) on a slot that is no Apple II.
  // `ownTask`: called on the slot machine's own thread, whose core then
  // sits between instructions already.
  Error Start(bool ownTask = false);
  // `ownTask`: called on the slot machine's own thread, which then cannot
  // acknowledge a suspension. `release`: no playback follows, so the core
  // runs on afterwards.
  void Stop(bool ownTask, bool release);
  bool Running() const { return running_.load(); }
  bool ToFolder() const { return !folder_.empty(); }
  bool AllCPUStates() const { return allCPUStates_; }
  const std::string& Folder() const { return folder_; }
  // Committed memory blocks, oldest first, and with `withOpen` the open
  // block as it stands (what saving the live recording keeps).
  std::vector<Bytes> Blocks(bool withOpen = false) const;
  // The same, open block included, moved out of a stopped recorder (a
  // playback of the live recording takes them over).
  std::vector<Bytes> TakeBlocks();
  // A stopped recorder gives its memory blocks back for the next one.
  void ReleaseBlocks();
  // Continues recording into `folder` after `saved` block files that are
  // already there (a stopped recorder only).
  Error ContinueInFolder(const std::string& folder, int saved, bool allCPUStates);

  // Writing without the writer thread, for a copy of another recording
  // (the recorder is not started): the slot's full state now, one record
  // in the stream, and the commit of the open block.
  Error WriteInitial();
  Error Append(std::uint32_t delta, std::string_view kind, std::span<const std::uint8_t> payload) {
    return Write(delta, kind, payload);
  }
  Error Finish() { return Commit(); }
  // The block files the folder held when the recorder was made.
  int BlocksInFolder() const { return ToFolder() ? blocknum_ - 1 : 0; }

  // Producers: the machine's thread and the audio thread.
  void Increment(std::int64_t cycles);
  void SetMemMode(std::uint64_t mode);
  void SetVidMode(std::uint64_t mode);
  // A jump the processor took: a "JMP" record (source, target, and 1 for a
  // JMP, 0 for a JSR), kept only in a recording to a folder.
  void RecordJump(std::int64_t from, std::int64_t to, bool isJump);

  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) override { injected_.Push(request); }
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override { injected_.Drain(handler); }

 private:
  Recorder(const interfaces::Snapshot& source, std::string folder, bool allCPUStates);
  void Put(const RecorderEvent& e);
  // Queues an event of `kind`, filled in its place in the ring by `fill`,
  // so that queueing allocates nothing.
  template <class Fill>
  void Put(RecorderEvent::Kind kind, Fill&& fill);
  // A one-word store of the write path (the memory map's store hook, whose
  // arguments are the write path's own), and its queueing on the machine's
  // thread, inlined there: PutStoreChecked (out of line) compares it with the ring's last
  // store where the common path cannot tell, PutStoreAsking when the
  // world's state matters or the ring is full, where RoomForStore waits
  // (false: the writer is gone). A store of a wider word goes as a change
  // of two words (PutWideStore).
  static void StoreHook(void* recorder, int slot, int global, std::uint64_t value, std::uint64_t old);
  void PutStore(std::int32_t address, std::uint64_t value, std::uint64_t old);
  void PutStoreChecked(std::uint64_t tail, std::uint64_t key);
  void PutStoreAsking(std::uint64_t tail, std::uint64_t packed, bool timeTaken);
  void PutWideStore(std::int32_t address, std::uint64_t value, std::uint64_t old);
  void QueueStore(std::uint64_t tail, std::int64_t now, std::uint64_t packed);
  bool RoomForStore(std::uint64_t tail);
  // The writer naps between runs for a few milliseconds, cut short by the
  // machine thread once half the stores' ring is filled, by a producer
  // finding its ring full and by the stop marker: on a core the two share,
  // they take turns in long runs.
  void WakeWriter();
  void Nap();
  // A producer finding its ring full waits until `head` (the writer's
  // position in it) is at least `until` (false: the writer is gone).
  bool WaitForRoom(const std::atomic<std::uint64_t>& head, std::uint64_t until);
  void WakeProducers();
  void ResetQueue();
  bool OnMachineThread() const { return ring_.thread.load(std::memory_order_relaxed) == memory::StoreRing::ThisThread(); }
  // A logged change at `global`: its new words, then the old. A store's
  // two words come with a fixed extent, for which the comparisons unroll.
  template <std::size_t N>
  void MemoryLogged(int global, std::span<const std::uint64_t, N> words);
  void LogCPU(bool force);
  void LogCPUDelta();
  void Writer(std::stop_token st);
  // False once the stop marker was written.
  bool Handle(RecorderEvent& e);
  Error Write(std::uint32_t delta, std::string_view kind, std::span<const std::uint8_t> payload);
  // A store (the common event) framed straight into the open block; one
  // queued while the world was stopped takes no time.
  void WriteStore(std::int64_t cycles, bool untimed, std::int64_t address, std::uint64_t value, std::uint64_t old);
  // Frames stores straight into the open block (under the blocks' lock),
  // with its fill and the clock held in locals (the block's bytes may alias
  // any member), put back when done. The block is grown ahead of the
  // framing by a stretch at a time (zeroed, as a vector grows) and cut back
  // to its records when the framer goes: outside a framer's life the open
  // block holds whole records only.
  class StoreFramer {
   public:
    explicit StoreFramer(Recorder& r)
        : r_(r), open_(r.open_), used_(open_.size()), last_(r.lastCycles_), queued_(r.queuedCycles_) {}
    ~StoreFramer() {
      open_.resize(used_);
      r_.lastCycles_ = last_;
      r_.queuedCycles_ = queued_;
    }
    StoreFramer(const StoreFramer&) = delete;
    StoreFramer& operator=(const StoreFramer&) = delete;
    void Write(std::int64_t cycles, bool untimed, std::int64_t address, std::uint64_t value, std::uint64_t old) {
      if (used_ + kStoreRecordRoom > open_.size()) Grow(kStoreRecordRoom);
      // As DeltaTo: the clock does not go back.
      std::uint32_t delta = 0;
      const std::int64_t last = last_;
      if (!untimed && cycles > last) {
        delta = static_cast<std::uint32_t>(cycles - last) & kMax24;
        last_ = cycles;
      }
      const std::size_t n = FrameStoreRecord(open_.data() + used_, delta, address, value, old);
      // A store the recording never carries takes no time from the next record.
      if (n == 0) last_ = last;
      used_ += n;
    }
    // Queued byte stores (and their cycle counts) in a row of the ring:
    // below $10000 (nearly all) each is framed from its packed word
    // directly, with the fill and the clocks in registers (the block's
    // bytes may alias the framer too).
    void Write(const QueuedStore* q, const QueuedStore* const end) {
      Grow(static_cast<std::size_t>(end - q) * kStoreRecordRoom);
      std::uint8_t* base = open_.data();
      std::uint8_t* full = base + (open_.size() - kStoreRecordRoom);
      std::uint8_t* h = base + used_;
      std::int64_t last = last_;
      std::int64_t cycles = queued_;
      for (; q != end; ++q) {
        const std::uint64_t packed = q->packed;
        if ((packed & QueuedStore::kCycles) != 0) {
          cycles = static_cast<std::int64_t>(packed & ~QueuedStore::kCycles);
          continue;
        }
        const auto address = static_cast<std::uint32_t>(packed);
        if (address > 0xFFFF || h > full) [[unlikely]] {
          used_ = static_cast<std::size_t>(h - base);
          last_ = last;
          if (h > full) Grow(static_cast<std::size_t>(end - q) * kStoreRecordRoom);
          Write(cycles, q->WorldStopped(), q->Address(), q->Value(), q->Old());
          base = open_.data();
          full = base + (open_.size() - kStoreRecordRoom);
          h = base + used_;
          last = last_;
          continue;
        }
        __builtin_prefetch(h + ahead_, 1, 2);
        std::uint32_t delta = 0;
        if (cycles > last && (packed & QueuedStore::kStopped) == 0) {
          delta = static_cast<std::uint32_t>(cycles - last) & kMax24;
          last = cycles;
        }
        h += store_framing::FrameByteStore(h, delta, address, static_cast<std::uint32_t>(packed >> 32 & 0xFF),
                                           static_cast<std::uint32_t>(packed >> 40 & 0xFF));
      }
      used_ = static_cast<std::size_t>(h - base);
      last_ = last;
      queued_ = cycles;
    }

   private:
    // The block grows a stretch at a time (a zeroing that stays in the
    // processor's vector loop), for `want` bytes at most, at least one
    // store's room past what it holds.
    static constexpr std::size_t kGrowth = 2048;
    // The framing asks for the lines that far ahead, past the stretch being
    // zeroed, so that a block not touched for a while (the memory ring wraps
    // through all of them) does not wait on each; none without that room.
    static constexpr std::ptrdiff_t kAhead = 2 * kGrowth;
    void Grow(std::size_t want) {
      const std::size_t to = used_ + std::max(kStoreRecordRoom, std::min(want, kGrowth));
      if (to > open_.size()) open_.resize(to);
      ahead_ = open_.capacity() - open_.size() >= static_cast<std::size_t>(kAhead) ? kAhead : 0;
    }
    Recorder& r_;
    Bytes& open_;
    std::size_t used_;  // the bytes of whole records
    std::int64_t last_, queued_;
    std::ptrdiff_t ahead_ = 0;
  };
  Error Commit();
  std::uint32_t DeltaOf(const RecorderEvent& e);
  std::uint32_t DeltaTo(std::int64_t cycles);
  void Hook(bool on);
  apple2::Apple2IOChip* Chip() const;
  mos6502::Core6502* CPU() const;
  void Report(bool enabled);
  // Asks a core running machine code to stop between instructions and
  // waits for its answer (none while the world is stopped: the core is
  // parked and answers only after it); false when it was not asked (it
  // runs none, or its slot is being restarted).
  bool SuspendBriefly(mos6502::Core6502& c);

  const interfaces::Snapshot source_;
  const int slot_;
  std::string folder_;
  bool allCPUStates_;
  // The slot renders cycle by cycle: its scan cells and vertical blanks
  // are recorded too.
  const bool unified_;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};

  // The queues. Nearly every event is a byte store of the machine's thread
  // (the one that counts the cycles): those go into a ring of their own
  // with that thread as its only producer, without a lock or a shared
  // counter. Every other event (sync points, modes, audio, wider stores,
  // stores of other threads, the stop marker) takes the events' lock and
  // its place in a second ring, noting how many stores were queued before
  // it; the writer is the only consumer of both and merges them by that
  // count. Each ring publishes its tail after the event is filled and the
  // writer its head after the event is handled. A producer finding its ring
  // full waits until the writer has emptied half of it, so that on a shared
  // core the two take turns in long runs.
  std::vector<RecorderEvent> events_;
  std::mutex eventsMu_;  // the producers of events_
  // The stores' ring, which the memory map fills on the write path: its
  // thread is the machine's (set by the first Increment); a store in the
  // cycle of the last one, which took its time, with the world running and
  // no longer change after it, needs no check but for a repeat, while the
  // tail is below its `fastUntil` (0: no such store): the count moving on
  // (Increment), a longer change and the ring's room running out end that,
  // in one bound. Any other store goes to PutStoreChecked.
  memory::StoreRing ring_;
  static void CheckedStore(void* recorder, std::uint64_t tail, std::uint64_t key) {
    static_cast<Recorder*>(recorder)->PutStoreChecked(tail, key);
  }
  // The machine thread's side besides: where it looks at the writer's head
  // next (half a ring past the head it last read, where it wakes the
  // writer, and never past the ring's end).
  std::uint64_t storeRoomUntil_ = kStoreQueueCapacity / 2;
  // The stores queued when the machine thread's last longer change (kept
  // in lastChange_) was: while no store followed, that is the last change.
  std::uint64_t changeMark_ = 0;
  // The last store's cycle count (-1: none yet).
  std::int64_t lastStoreCycles_ = -1;
  alignas(64) std::atomic<std::uint64_t> eventTail_{0};
  alignas(64) std::atomic<std::uint64_t> storeHead_{0};  // the writer's
  std::atomic<std::uint64_t> eventHead_{0};
  std::atomic<bool> writerDone_{true};
  std::atomic<int> waiters_{0};               // producers in WaitForRoom
  std::atomic<std::uint32_t> roomEpoch_{0};  // moved on to wake them
  std::mutex napMu_;
  std::condition_variable napCv_;
  bool napCut_ = false;              // under napMu_
  std::atomic<bool> napping_{false};

  // Machine-thread counters, on cache lines of their own (as the writer's
  // state below): the two threads write theirs for every event. The
  // machine's cycle count is the ring's (`ring_.cycles`); this is the
  // count as Increment last left it.
  alignas(64) std::int64_t cyclesHeard_ = 0;
  // The chip the recording runs on (set at the start): it hands over the
  // cycles and learns when the next sync point falls due.
  apple2::Apple2IOChip* chip_ = nullptr;
  // The core the recording follows, held: RUN replaces the slot's core
  // while a recording goes on, and the old one is freed. With `near_` it
  // is told of each sync point's cycle in the chip's count (what
  // the ring's count plus chipBase_ makes), so that it copies its registers
  // only shortly before; without, the recorder reads them elsewhere too (a
  // register delta after every cycle, the vertical blanks' cycle).
  std::shared_ptr<mos6502::Core6502> core_;
  bool near_ = false;
  std::int64_t chipBase_ = 0;
  std::int64_t accCycles_ = 0;
  std::int64_t threshold_ = kFirstSyncCycles;
  bool haveLastCPU_ = false;
  Registers lastCPU_;
  std::int64_t lastGlobalCycles_ = -1;
  std::uint64_t lastMemMode_ = 0, lastVidMode_ = 0;
  // The last change queued by the other threads (under the events' lock),
  // and the machine thread's last longer one (see changeMark_), while it
  // has at most eight words.
  struct LastChange {
    int Global = -1;
    std::uint8_t count = 0;  // 0: none, or too long to compare
    std::array<std::uint64_t, 8> words{};
    template <std::size_t N>
    bool Same(int global, std::span<const std::uint64_t, N> w) const;
    template <std::size_t N>
    void Keep(int global, std::span<const std::uint64_t, N> w, std::int64_t now);
    std::int64_t cycles = -1;
    // A second delivery of the same write in the same cycle.
    template <std::size_t N>
    bool Repeats(int global, std::span<const std::uint64_t, N> w, std::int64_t now) const {
      return now == cycles && Same(global, w);
    }
  } lastChange_, otherLastChange_;

  // Writer state.
  alignas(64) std::int64_t lastCycles_ = 0;
  std::int64_t queuedCycles_ = 0;  // the cycle count of the stores being taken
  Bytes scratch_;  // the payload being encoded
  // The open block: whole records, but while a StoreFramer frames into it
  // (under the blocks' lock).
  Bytes open_;
  int blocknum_ = 1;
  // The folder's block files' path, the name after `blockPathDir_`.
  std::string blockPath_;
  std::size_t blockPathDir_ = 0;
  mutable std::mutex blocksMu_;
  // The writer thread holds blocksMu_ while it handles a run of events:
  // Write and Commit then take no lock of their own.
  bool blocksHeld_ = false;
  std::unique_lock<std::mutex> BlocksLock();
  // The committed memory blocks: a ring whose places are made once (a
  // commit allocates nothing); once full, `oldest_` is the next written over.
  std::vector<Bytes> memblocks_;
  std::size_t oldest_ = 0;
  // Calls `f` on the committed blocks of `r`, oldest first.
  template <class R, class F>
  static void EachBlock(R& r, F&& f) {
    const std::size_t n = r.memblocks_.size();
    for (std::size_t i = 0; i < n; ++i) f(r.memblocks_[(r.oldest_ + i) % n]);
  }
  std::jthread writer_;
  servicebus::InjectionQueue injected_;
};

// Memory blocks: one with room for an open block (kept from an ended
// recording when there is one), and one given back for the next recording.
Bytes TakeBlock();
void GiveBlock(Bytes&& b);

// The slot's on-screen display; a slot without one (a headless machine)
// only misses the message.
void ShowOnSlot(const interfaces::Display& e, const std::string& text);

// The first free "video%03d.rec" below the VFS folder `parent` (after 999,
// the first free higher number), created; its VFS path.
Result<std::string> NewRecordingFolder(const std::string& parent);

}  // namespace ambrel::recording
