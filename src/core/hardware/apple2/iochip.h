// The Apple II I/O chip: one per slot, built from the "apple2iochip"
// component of the machine profile. It owns the I/O page $C000-$C0FF (soft
// switches, keyboard latch, paddles, speaker, cassette, the cards'
// registers), the paging of RAM, ROM and card firmware into the 64K CPU
// space (language card, auxiliary memory, slot ROMs and the $C800
// expansion-ROM arbitration), the video flags and the display layers they
// select, the speaker and cassette-output samplers, the cassette input and
// the beam-timed scan renderer.
//
// Clocking: the 6502 core advances the chip by one for every bus cycle it
// runs (the chip is its I/O `Countable`), and every device counts those
// real CPU cycles. A cycle in which nothing falls due only counts
// GlobalCycles, and the core counts it itself through the chip's quiet
// count (`Quiet`), without a call; the renderer (which catches up its capture once a line) is
// given such cycles on the next full cycle and before anything reads it,
// and an attached tape makes every cycle a full one. Before a video switch
// changes the flags the renderer catches up with the old ones. The two
// samplers are owed their cycles up to the slack limit below (longer while
// both are mute), or until a touch of their bit or of the samplers
// themselves. The cards
// count the same cycles but are owed them too: the chip gives them their
// cycles in one Increment when the first card's `ClockSlack` runs out and
// before any card is accessed (its registers here, its firmware page by
// the card itself through `CardClock`; a card that would only count, by
// its `CountingSpan`, is left owing), so what a program sees, interrupts
// included, is what clocking them every cycle gives. Cards that need no
// clock are never called. Nothing on that path allocates.
//
// Threads: all of it runs on the slot's machine task; service-bus kinds 40
// and 41 arrive synchronously from their senders; the debugger's toggles
// act without a lock, as on the memory-map words. Only the renderer's
// published frame is read from other threads (see ScanRenderer).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/hardware/apple2/cassette.h"
#include "core/hardware/apple2/scanrenderer.h"
#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/apple2/speaker.h"
#include "core/hardware/apple2/videoflags.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/countable.h"
#include "core/memory/mmu.h"
#include "utils/error.h"

namespace ambrel::interfaces {
class RecordingControl;
class SlotAudio;
}  // namespace ambrel::interfaces
namespace ambrel::mos6502 {
class Core6502;
}

namespace ambrel::apple2 {

// One ROM of a card entry of the profile.
struct ROMDef {
  std::string Source;
  int Base = 0;
  int Size = 0;
};

// One slot of the profile's card table ("misc: slots:").
struct CardEntry {
  std::string Driver;
  std::optional<ROMDef> SlotROM, ExpROM;
  std::map<std::string, std::string> Options;
};
using CardTable = std::map<int, CardEntry>;

struct IOChipConfig {
  int Base = 0xC000;
  std::string Options;
  CardTable Slots;
  // The machine's internal ROM holds $C800-$CFFF from a full paging reset.
  bool InternalC8ROM = false;
  bool DisklessBoot = false;
  std::int64_t Clocks = 1020484, VerticalRetrace = 12480, VBlankLength = 4550, ScanCycles = 65,
               FPS = 60;
  ROMLoader LoadData;
  // The slot's card options; the chip hands each card what it reads.
  settings::SlotConfig Slot;
};

// Whether the soft-switch mirror's fields are set (for the text routines).
struct SoftSwitchConfig {
  bool GRAPHICS = false, MIXED = false, HIRES = false, PAGE2 = false, DoubleRes = false,
       COL80 = false, ALTCHARSET = false, SHR = false, SHR_LINEAR = false, HRAMWRT = false,
       BSRBANK2 = false;
  int BSR2 = 0, BSR1 = 0, WRITECOUNT = 0;
};

// Countable comes first: the processor calls Increment through it on
// every bus cycle, and as the primary base the call needs no this-adjusting
// thunk.
class Apple2IOChip final : public interfaces::Countable,
                           public memory::MappedRegion,
                           public memory::MemoryEventProcessor,
                           public servicebus::ServiceBusSubscriber,
                           public ScanListener,
                           public CardClock {
 public:
  // Builds the chip and its cards for the slot of `e` (the deepest child
  // interpreter). Throws Failure on a card that cannot be made or loaded.
  static std::shared_ptr<Apple2IOChip> NewApple2IOChip(memory::MemoryMap& mm, const apple2helpers::Console& e,
                                                       const IOChipConfig& config);
  ~Apple2IOChip() override;

  // ---- Countable: one call per bus cycle.
  void Increment(std::int64_t cycles) override;
  void AdjustClock(std::int64_t hz) override;
  std::string ImA() override { return "VideoBus"; }
  // The processor counts the quiet cycles itself: Increment's short path.
  QuietCount Quiet() override { return {&GlobalCycles, &quietUntil_}; }

  // ---- CardClock: the cards' owed cycles, given now or on the next cycle.
  void SettleCard(SlotCard& card) override;
  void SettleCards() override;
  void Wake() override {
    cardsWake_.store(true, std::memory_order_release);
    quietUntil_.store(0, std::memory_order_relaxed);
  }
  // Taken only from a card that wakes the clock itself; the offer lasts
  // at most until the count before which an access needs no settle
  // (countTo).
  void OfferRead(SlotCard& card, int reg, Word value, const std::atomic<bool>* held) override;
  void WithdrawRead(SlotCard& card) override;
  // The most cycles any card or sampler may be owed (1 clocks them on
  // every cycle, the reference the owed clocking is measured against).
  void SetCardSlackLimit(std::int64_t cycles);
  static constexpr std::int64_t kCardSlackLimit = 1024;
  // What two mute samplers may be owed (see SettleAudio).
  static constexpr std::int64_t kMuteSlack = 1 << 16;

  // ---- the mapped I/O page
  Word RelativeRead(int offset) override;
  void RelativeWrite(int offset, Word value) override;
  void Done() override;

  // ---- the $C100-$CFFF read listener
  std::pair<bool, bool> ProcessEvent(const std::string& label, int address, Word* value,
                                     int action) override;

  // ---- service bus: 40 Increment, 41 AdjustClock, 42 artificial sync
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}

  // ---- ScanListener: the renderer's notices for the recorder (43, 44)
  bool WantsCellChanges() override;
  // The processor runs the machine, not a program's call into its code.
  bool MachineRuns() override;
  void FrameStart(std::int64_t frame) override;
  void CellChanged(const std::array<std::uint8_t, 10>& payload) override;

  Error TapeAttach(const std::vector<std::uint8_t>& wav);
  void CheckAudioMode();
  void SetupSpeaker();
  void FlushAudio();

  void Reset();
  void ResetTask();
  void ResetMemory(bool keep);
  void MemReset();

  // ---- paging and switches
  // `write`: the access to a language-card switch was a write.
  void AddressSetPaging(int reg, Word value, bool write = false);
  void SetMemMode(MemoryFlag f);
  void ConfigurePaging(bool full);
  Word AddressRead_Cxxx(int address);
  // The rest of AddressRead_Cxxx: everything but a card page's plain read.
  Word AddressReadCxxxFull(int address);
  bool HasC8Rom(int slot) const;
  // The $CFFF access: no card and no internal ROM owns $C800 any more.
  void ReleaseC8();
  Word ReadKeyData();
  Word ClearKeyStrobeR();
  void ToggleMemorySwitch(const std::string& name);
  std::vector<SoftSwitchInfo> GetMemorySwitchInfo() const;

  void AddressSetVideo(int reg, Word value);
  void ConfigureVideo();
  void ToggleVideoSwitch(const std::string& name);
  std::vector<SoftSwitchInfo> GetVideoSwitchInfo() const;
  void COL80ON();
  void COL80OFF();
  void ALTCHARSETON();
  void ALTCHARSETOFF();

  Word TriggerPaddles();
  Word PaddleXRead(int offset);
  // Forgets the running paddle timers (a program starts with none).
  void ClearPaddleTimers() { paddleDeadline_.fill(0); }
  Word ReadPaddleButton(int button);
  void TriggerVideo();

  // The C8 ROM registers in slot memory.
  void SetRegC8ROMType(Word v);
  Word GetRegC8ROMType() const;

  // ---- state
  std::array<std::shared_ptr<SlotCard>, 8> cards;
  MemoryFlag memmode = kMemoryFlagsAtReset;
  VideoFlag vidmode = kVideoFlagsAtReset;
  SoftSwitchConfig ss;
  std::string VideoSW;
  std::int64_t GlobalCycles = 0;
  bool LastBlankState = false;
  std::int64_t VerticalRetrace, VBlankLength, ScanCycles, Clocks, FPS;
  int FBAddr = 0x400, FBSize = 1023;
  bool DisableSW80 = false, DisableSWAlt = false, DisableSWDbl = false, DisableSWAux = false;
  bool HQMode = false;
  std::int64_t NextVideoLatch = 0;
  // The slot's card options (from the profile's card entries).
  std::map<std::string, std::string> CardOptions;
  // Set by the recorder while the slot's recording runs: the chip then
  // advances it with the cycles, those of a quiet stretch in one call, and
  // calls again no later than `RecordingDueIn` cycles after (the recorder's
  // next sync point, which it sets on each call). With
  // `RecordingEveryCycle` (a recording of every instruction's registers)
  // every cycle takes the full path. Of the cycles it hands over, fewer
  // than `RecordingQuietFor` (which the recorder also sets on each call)
  // need no call: the chip counts them into the clock of the recorder's
  // ring itself (memory::StoreRing::Count), the ring the memory map holds
  // for the slot while the recording takes its stores.
  bool RecordingActive = false;
  bool RecordingEveryCycle = false;
  std::int64_t RecordingDueIn = 0;
  std::int64_t RecordingQuietFor = 0;
  // The recorder's start and stop, while the slot's world is stopped.
  void SetRecording(bool on, bool everyCycle) {
    RecordingEveryCycle = everyCycle;
    RecordingDueIn = 0;
    RecordingQuietFor = 0;
    recordingSynced_ = on ? GlobalCycles : -1;
    RecordingActive = on;
    quietUntil_.store(0, std::memory_order_relaxed);
  }
  VideoFlag LastVidMode = kVideoFlagsAtReset;

  // Brought up to the present first (machine task only). What the task
  // does through it may move the renderer's next due cycle, so the next
  // cycle takes the full path, which looks again; and it may write the
  // captured rows, so each is read from memory again.
  ScanRenderer& Renderer() {
    SyncRenderer();
    quietUntil_.store(0, std::memory_order_relaxed);
    renderer_->ForgetRows();
    return *renderer_;
  }
  // For readers on other threads (the remote tools): the last frame the
  // beam published, and a still frame composed now from memory with the
  // chip's video flags, for a slot whose processor draws no beam.
  bool LatestFrame(RGBAImage& out) const { return renderer_->LatestFrame(out); }
  RGBAImage StillFrame() const { return renderer_->ComposeStill(vidmode); }
  // The samplers, given their owed cycles first.
  AppleSpeaker& Speaker() {
    SettleAudio();
    return *speaker_;
  }
  AppleSpeaker& CassetteOut() {
    SettleAudio();
    return *cassetteOut_;
  }
  Cassette* Tape() { return tape_.get(); }
  // Replaces where the samplers send their blocks (tests); rebuilds them.
  void SetSampleSink(SampleSink* sink);

 private:
  Apple2IOChip(memory::MemoryMap& mm, const apple2helpers::Console& e, const IOChipConfig& c);
  void BuildCards(const IOChipConfig& c);
  bool MachineOrDiskless();
  // The slot's core as it is now (RUN replaces it with a fresh one, which
  // is wired to the chip here), never a pointer kept from before.
  mos6502::Core6502* CPU();
  void WireCPU(mos6502::Core6502& c);
  void LookupBlocks();
  // Tells the unit which card pages the $C100-$CFFF listener reads
  // through unchanged (after a change of the slot-ROM switch or blocks).
  void PublishCardReads();
  Word FloatingBus() const {
    SyncRenderer();
    return renderer_->FloatingBusNow(RenderFlags());
  }
  // Gives the renderer the cycles the short path counted without it.
  void SyncRenderer() const;
  mutable std::int64_t rendererSynced_ = 0;
  // The cycle the recorder has counted to (-1 while no recording runs)
  // and the one it is to hear of next.
  std::int64_t recordingSynced_ = -1;
  std::int64_t recordingDueAt_ = 0;
  Word LatchBits() const;
  Word KeyLatch() const;
  void SetKeyLatch(Word v);
  void LatchQueuedKey(bool followRedirect);
  std::int64_t latchedAt_ = 0;  // the cycle the latch last took a key
  std::int64_t CycleNow();      // the processor's count (the chip's lags it)
  VideoFlag RenderFlags() const {
    return GlobalCycles < NextVideoLatch ? LastVidMode : vidmode;
  }
  void LogVideoSwitch(const char* event);
  void VideoEdge();
  // A headless slot (no layers at all, as in the tests of the machine
  // alone) has no text or graphics layers to switch.
  bool HasLayers() const;

  memory::MemoryMap* mm_;
  apple2helpers::Console e_;  // the deepest child interpreter's
  // Asked for once, when the chip is built.
  interfaces::RecordingControl* recording_;
  interfaces::SlotAudio* audio_;
  int slot_;
  memory::MemoryManagementUnit* mmu_;
  bool internalC8_ = false;
  bool disklessBoot_ = false;
  bool noMouseText_ = false;  // profile option "nomousetext"
  settings::LiveCell<bool> speedLock_;  // $C06D leaves the warp alone
  // The CPU runs warped while the slot's paste buffer holds text.
  bool pasteWarped_ = false;
  void FollowPasteWarp();
  std::unique_ptr<ScanRenderer> renderer_;
  std::unique_ptr<SlotAudioSink> ownSink_;
  SampleSink* sink_ = nullptr;
  std::unique_ptr<AppleSpeaker> speaker_, cassetteOut_;
  std::unique_ptr<Cassette> tape_;
  std::array<std::int64_t, 4> paddleDeadline_{};
  bool subscribed_ = false;
  // The cards that count cycles, each with the card clock's count it was
  // given cycles up to, the count at which it is due again and, for a card
  // that wakes the clock itself, the count before which an access finds
  // it as it is (its Increment would only count).
  struct ClockedCard {
    SlotCard* card;
    std::int64_t synced = 0, due = 0, countTo = 0;
    bool wakes = false;
    int slot = 0;  // the peripheral slot it sits in
  };
  std::vector<ClockedCard> clocked_;
  // The place in clocked_ of the card of each peripheral slot (-1: none).
  std::array<int, 8> clockedOf_{-1, -1, -1, -1, -1, -1, -1, -1};
  // Gives the card its owed cycles and asks it how long it may wait now
  // (ClockedCount); Due sets its due counts from that slack.
  void Settle(ClockedCard& c);
  void Due(ClockedCard& c, std::int64_t slack);
  // Settles a card that was accessed (its registers or firmware); Requiet
  // keeps the quiet countdown `quiet` it found where nothing else moved it,
  // and the earliest due count true from the card's due before (`was`).
  void SettleAccessed(ClockedCard& c);
  void RequietAccessed(const ClockedCard& c, std::int64_t was, std::int64_t quiet);
  void EarliestDue();  // cardsDue_ from every card's due
  // An access to the registers of the card of peripheral slot n: a card
  // that wakes the clock itself is settled before it (and not at all while
  // it would only count); any other is given its cycles, accessed and asked
  // its slack in one call (ClockedIO).
  void CardAccess(int n, SlotCard& card, int reg, Word* value, IOType t) {
    // An access the offer does not serve ends it; the card may offer again.
    offers_[static_cast<size_t>(n & 7)].reg = -1;
    const int i = clockedOf_[static_cast<size_t>(n & 7)];
    if (i < 0) {
      card.HandleIO(reg, value, t);
      return;
    }
    ClockedCard& c = clocked_[static_cast<size_t>(i)];
    if (c.wakes) {
      if (GlobalCycles >= c.countTo) [[unlikely]]
        SettleAccessed(c);
      card.HandleIO(reg, value, t);
      return;
    }
    SettleAround(c, reg, value, t);
  }
  void SettleAround(ClockedCard& c, int reg, Word* value, IOType t);
  // The read each peripheral slot's card offered (OfferRead): register
  // `reg` (-1: none) reads `value` while GlobalCycles is below `until` and
  // `*held` is false.
  struct ReadOffer {
    int reg = -1;
    Word value = 0;
    std::int64_t until = 0;
    const std::atomic<bool>* held = nullptr;
  };
  std::array<ReadOffer, 8> offers_{};
  // The read of register `reg` of slot n's card as offered, if it stands.
  bool OfferedRead(int n, int reg, Word& value) const {
    const ReadOffer& o = offers_[static_cast<size_t>(n & 7)];
    if (o.reg != reg || GlobalCycles >= o.until || o.held->load(std::memory_order_acquire))
      return false;
    value = o.value;
    return true;
  }
  // A settle of the card ends its slot's offer.
  void EndOffer(const ClockedCard& c) { offers_[static_cast<size_t>(c.slot & 7)].reg = -1; }
  // The status line's text, built in place on every switch change.
  std::string statusText_;
  void SettleDue();
  // The cards count GlobalCycles; the earliest count one is due at.
  std::int64_t cardsDue_ = 0, cardSlackLimit_ = kCardSlackLimit;
  std::atomic<bool> cardsWake_{false};
  // Increment when something falls due in the cycles.
  [[gnu::noinline]] void IncrementAll(std::int64_t n);
  // The two samplers, settled together: they were given cycles up to
  // GlobalCycles = audioSynced_ and are settled again at audioDueAt_.
  std::int64_t audioSynced_ = 0, audioDueAt_ = 1;
  void SettleAudio();
  // While GlobalCycles is below it the common Increment only counts: the
  // cycle that reaches the earliest due count (samplers, cards, the blank
  // edge, the renderer) takes the full path, which computes it again
  // (Requiet). 0 sends the next cycle the full way; every change of a due
  // count stores that. Atomic because Wake may store it from another task
  // (a wake lost to a concurrent Requiet is still seen by the next full
  // cycle, as cardsWake_ stays set); its loads and stores are plain moves.
  std::atomic<std::int64_t> quietUntil_{0};
  void Requiet();
  // GlobalCycles at the start of the current frame, and the count at which
  // the blank state may change next.
  std::int64_t frameStart_ = 0, nextVideoEdge_ = 0;
  std::int64_t FramePos() const { return GlobalCycles - frameStart_; }
  bool videoLayers_ = false;

  // Blocks the paging uses, looked up at each full reconfiguration.
  struct Blocks {
    memory::MemoryBlock *mainAll = nullptr, *auxAll = nullptr, *zeroPage = nullptr,
                        *chip = nullptr, *mainLC = nullptr, *mainLC2 = nullptr, *auxLC = nullptr,
                        *auxLC2 = nullptr, *intcx = nullptr, *basic = nullptr, *mon = nullptr;
    std::array<memory::MemoryBlock*, 8> rom{}, fw{}, exp{};
  } b_;
};

}  // namespace ambrel::apple2
