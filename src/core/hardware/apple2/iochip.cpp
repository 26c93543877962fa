#include "core/hardware/apple2/iochip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "bus/bus.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/role_set.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/layerspecmm.h"
#include "files/stdlog.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::apple2 {

namespace {

constexpr double kSpeeds[41] = {1.0, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1,
                                1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.1, 2.2,
                                2.3, 2.5, 2.6, 2.7, 2.9, 3.1, 3.3, 3.5, 3.8, 4.1, 4.55,
                                5.0, 5.5, 6.2, 7.1, 8.3, 10.0, 12.5, 16.6};

int SpeedIndex(double f) {
  if (f == 1.0) return 0;
  for (int i = 1; i < 41; ++i)
    if (kSpeeds[i] == f) return i;
  return 0;
}

constexpr const char kListenerLabel[] = "0xCXXX read";
// The video-switch history is cut back once longer than this; the longest
// event name and its comma fit in what kVideoSWRoom adds.
constexpr size_t kVideoSWCut = 160, kVideoSWRoom = kVideoSWCut + 32;

// The chip serves the deepest child interpreter of the slot, the one running.
apple2helpers::Console DeepestChild(const apple2helpers::Console& e) {
  interfaces::SlotWiring* wiring = e.Ask<interfaces::SlotWiring>();
  if (wiring == nullptr) return e;
  auto deepest = interfaces::Deepest(wiring->GetChild()).Take<apple2helpers::Console>();
  return deepest ? *deepest : e;
}

}  // namespace

Apple2IOChip::Apple2IOChip(memory::MemoryMap& mm, const apple2helpers::Console& e, const IOChipConfig& c)
    : VerticalRetrace(c.VerticalRetrace),
      VBlankLength(c.VBlankLength),
      ScanCycles(c.ScanCycles),
      Clocks(c.Clocks),
      FPS(c.FPS),
      mm_(&mm),
      e_(DeepestChild(e)),
      recording_(e_.Ask<interfaces::RecordingControl>()),
      audio_(e_.Ask<interfaces::SlotAudio>()),
      internalC8_(c.InternalC8ROM),
      disklessBoot_(c.DisklessBoot),
      speedLock_(c.Slot.SpeedLock) {
  slot_ = e_.As<interfaces::ProcessorHost>().GetMemIndex();
  memory::InitMappedRegion(*this, mm, slot_, 0, c.Base, 256, "Apple2IOChip");
  mmu_ = &mm.BlockMapper(slot_);
  for (int kind : {42, 40, 41}) servicebus::UnsubscribeType(slot_, kind);
  for (const auto& word : utils::Split(c.Options, ',')) {
    if (word == "sw80") DisableSW80 = true;
    if (word == "swalt") DisableSWAlt = true;
    if (word == "swaux") DisableSWAux = true;
    if (word == "swdbl") DisableSWDbl = true;
    if (word == "nomousetext") noMouseText_ = true;
  }
  ss = SoftSwitchConfig{};
  ss.MIXED = ss.HRAMWRT = ss.BSRBANK2 = true;
  // The switch history never grows past its cut (LogVideoSwitch) plus one
  // event: room for it now, so a running machine never allocates for it.
  VideoSW.reserve(kVideoSWRoom);
}

std::shared_ptr<Apple2IOChip> Apple2IOChip::NewApple2IOChip(memory::MemoryMap& mm,
                                                            const apple2helpers::Console& e,
                                                            const IOChipConfig& c) {
  std::shared_ptr<Apple2IOChip> chip(new Apple2IOChip(mm, e, c));
  chip->BuildCards(c);
  memory::MemoryListener l;
  l.Type = memory::MA_READ;
  l.Start = 0xC100;
  l.End = 0xCFFF;
  l.Label = kListenerLabel;
  l.Target = chip.get();
  chip->mmu_->AddListener(l);
  // A write to $CFFF releases the $C800 space as a read does.
  l.Type = memory::MA_WRITE;
  l.Start = l.End = 0xCFFF;
  chip->mmu_->AddListener(l);
  chip->SetupSpeaker();
  Apple2IOChip* self = chip.get();
  chip->mmu_->ResetFunc = [self](bool keep) { self->ResetMemory(keep); };
  chip->HQMode = settings::HighQualityAudio.load();
  if (mos6502::Core6502* cpu = apple2helpers::GetCPU(chip->e_)) chip->WireCPU(*cpu);
  chip->renderer_ = std::make_unique<ScanRenderer>(mm, chip->slot_, c.Clocks, c.VerticalRetrace,
                                                   c.VBlankLength, c.ScanCycles, c.FPS);
  chip->renderer_->SetListener(self);
  chip->renderer_->MouseText = !chip->noMouseText_;
  auto mainAll = chip->mmu_->Get("main.all");
  auto auxAll = chip->mmu_->Get("aux.all");
  chip->renderer_->SetMemory(mainAll ? mainAll->Absolute(0, memory::MA_READ).first : 0,
                             mainAll ? mainAll->Size : 0,
                             auxAll ? auxAll->Absolute(0, memory::MA_READ).first : 0,
                             auxAll && !chip->DisableSWAux ? auxAll->Size : 0);
  return chip;
}

Apple2IOChip::~Apple2IOChip() { servicebus::Unsubscribe(slot_, this); }

void Apple2IOChip::BuildCards(const IOChipConfig& c) {
  const bool sectors13 = c.Slot.DiskII13Sector;
  for (const auto& [n, entry] : c.Slots) {
    if (n < 1 || n > 7)
      throw Failure(fmt::Sprintf("Card slot %d out of range (1 to 7)", n));
    SpeedUpFunc speedUp;
    if (entry.Driver == "diskiicard") {
      Apple2IOChip* self = this;
      speedUp = [self, noWarp = c.Slot.DisableDiskSpeedUp](bool on) {
        auto* cpu = self->CPU();
        if (cpu == nullptr) return;
        if (on && !noWarp->load()) {
          settings::FastSpeedFlag = true;
          cpu->Warp = 8.0;
        } else {
          if (cpu->UserWarpMode) {
            cpu->Warp = cpu->UserWarp;
            cpu->UserWarpMode = cpu->UserWarp != 1.0;
          } else {
            cpu->Warp = 1.0;
          }
          settings::FastSpeedFlag = false;
        }
      };
    }
    for (const auto& [k, v] : entry.Options) CardOptions[k] = v;
    auto card = CardFactory(entry.Driver, *mm_, slot_, speedUp, e_, c.Slot);
    if (!card) throw Failure("Failed to create card " + entry.Driver);
    // The clock is the card's before the card can be reached: Init puts a
    // card on the service bus, whose messages come from other tasks and
    // wake the clock.
    if (auto* io = dynamic_cast<IOCard*>(card.get())) {
      io->Options = CardOptions;
      io->Clock = this;
    }
    if (auto* diskII = dynamic_cast<IOCardDiskII*>(card.get()); diskII && c.LoadData)
      diskII->LoadBootPROM(c.LoadData);
    auto load = [&](const ROMDef& r) {
      auto words = c.LoadData(ResolveString(sectors13, r.Source), r.Base, r.Size);
      if (!words) throw Failure(words.error());
      return *words;
    };
    if (entry.SlotROM) card->SetROM(load(*entry.SlotROM));
    if (entry.ExpROM) card->SetC8ROM(load(*entry.ExpROM));
    const int address = 0xC000 + 256 * n;
    if (card->IsFW()) {
      card->LoadFW(e_.As<interfaces::ProcessorHost>(), address, card);
    } else {
      card->LoadROM(e_.As<interfaces::ProcessorHost>(), address);
    }
    card->LoadExpROM(e_.As<interfaces::ProcessorHost>(), 0xC800, n);
    card->Init(n);
    cards[static_cast<size_t>(n)] = card;
    if (card->ClockSlack() > 0) {
      clockedOf_[static_cast<size_t>(n)] = static_cast<int>(clocked_.size());
      clocked_.push_back({card.get(), GlobalCycles, GlobalCycles, 0, card->WakesOnAccess(), n});
    }
  }
}

bool Apple2IOChip::MachineOrDiskless() {
  mos6502::Core6502* cpu = CPU();
  return (cpu != nullptr && cpu->InMachineMode()) || disklessBoot_;
}

mos6502::Core6502* Apple2IOChip::CPU() {
  mos6502::Core6502* c = apple2helpers::GetCPU(e_);
  // A fresh core (RUN replaces the slot's) has no reset hook yet.
  if (c != nullptr && !c->ResetFunc) WireCPU(*c);
  return c;
}

void Apple2IOChip::WireCPU(mos6502::Core6502& c) {
  Apple2IOChip* self = this;
  c.SetIO(self);
  c.ResetFunc = [self](mos6502::Core6502&) { self->ResetTask(); };
}

// ---- clocking

void Apple2IOChip::Increment(std::int64_t n) {
  // The common cycle, in which nothing falls due, only counts: a short
  // path with no call, so the call from every bus cycle stays cheap. The
  // samplers, the cards, the frame position and the renderer are measured
  // from GlobalCycles, so only it counts here; the renderer is given the
  // quiet cycles on the next full cycle and before anything reaches it
  // (SyncRenderer). What may change between two cycles without a due
  // count moving (a card's wake, an attached tape) clears quietUntil_; the
  // audio mode, a setting, is looked at on the next full cycle.
  if (n == 1 && GlobalCycles < quietUntil_.load(std::memory_order_relaxed)) [[likely]] {
    ++GlobalCycles;
    return;
  }
  IncrementAll(n);
}

void Apple2IOChip::SyncRenderer() const {
  const std::int64_t owed = GlobalCycles - rendererSynced_;
  if (owed > 0) {
    renderer_->CountQuiet(owed);
    rendererSynced_ = GlobalCycles;
  }
}

// Inlined into IncrementAll, its one caller, on every full cycle.
[[gnu::always_inline]] inline void Apple2IOChip::Requiet() {
  if (tape_ != nullptr || (RecordingActive && RecordingEveryCycle) ||
      cardsWake_.load(std::memory_order_relaxed)) {
    quietUntil_.store(0, std::memory_order_relaxed);
    return;
  }
  // The cycle at the earliest due count takes the full path.
  const std::int64_t due = std::min({audioDueAt_, cardsDue_, nextVideoEdge_,
                                     GlobalCycles + renderer_->TicksUntilDue(),
                                     RecordingActive ? recordingDueAt_ : audioDueAt_});
  quietUntil_.store(due - 1, std::memory_order_relaxed);
}

void Apple2IOChip::IncrementAll(std::int64_t n) {
  if (settings::HighQualityAudio.load() != HQMode) [[unlikely]]
    CheckAudioMode();
  SyncRenderer();
  ScanRenderer& r = *renderer_;
  for (std::int64_t i = 0; i < n; ++i) {
    if (r.Tick()) [[unlikely]]
      r.Advance(RenderFlags());
  }
  if (RecordingActive) [[unlikely]] {
    // The quiet cycles since the last call, then these.
    if (recordingSynced_ < 0) recordingSynced_ = GlobalCycles;
    const std::int64_t k = GlobalCycles + n - recordingSynced_;
    memory::StoreRing* ring = k < RecordingQuietFor ? mm_->RecordRing(slot_) : nullptr;
    if (ring != nullptr) {
      ring->Count(k);
      RecordingQuietFor -= k;
      RecordingDueIn -= k;
    } else {
      recording_->IncrementRecording(k);
    }
    recordingSynced_ = GlobalCycles + n;
    recordingDueAt_ = recordingSynced_ + std::max<std::int64_t>(1, RecordingDueIn);
  } else {
    recordingSynced_ = -1;
  }
  GlobalCycles += n;
  rendererSynced_ = GlobalCycles;
  if (GlobalCycles >= audioDueAt_) [[unlikely]]
    SettleAudio();
  if (GlobalCycles >= cardsDue_ || cardsWake_.load(std::memory_order_relaxed)) [[unlikely]]
    SettleDue();
  if (tape_) [[unlikely]]
    tape_->Increment(n);
  if (GlobalCycles >= nextVideoEdge_) [[unlikely]]
    VideoEdge();
  Requiet();
}

void Apple2IOChip::SettleAudio() {
  quietUntil_.store(0, std::memory_order_relaxed);
  std::int64_t n = GlobalCycles - audioSynced_;
  audioSynced_ = GlobalCycles;
  // While one of them sends nothing the other's blocks keep their order
  // whole; otherwise sample by sample, the speaker's before the
  // cassette's, so their blocks reach the sink in the order clocking them
  // every cycle gives.
  if (speaker_->Mute() || cassetteOut_->Mute()) {
    speaker_->Increment(n);
    cassetteOut_->Increment(n);
    n = 0;
  }
  while (n > 0) {
    const std::int64_t k =
        std::min({n, speaker_->CyclesToSample(), cassetteOut_->CyclesToSample()});
    speaker_->Increment(k);
    cassetteOut_->Increment(k);
    n -= k;
  }
  // Nothing the program can see depends on when the samples are written,
  // and every touch of either bit settles them first, so they are owed up
  // to the slack limit; two mute samplers send nothing until a touch, and
  // count a stretch of silence at once, so they are owed longer.
  const bool mute = speaker_->Mute() && cassetteOut_->Mute() && cardSlackLimit_ > 1;
  audioDueAt_ = GlobalCycles + (mute ? std::max(cardSlackLimit_, kMuteSlack) : cardSlackLimit_);
}

void Apple2IOChip::Settle(ClockedCard& c) {
  // The owed cycles and the slack after them, in one call to the card.
  // Synced first: a card that reaches back into the chip while it counts
  // is owed nothing more.
  EndOffer(c);
  const std::int64_t n = GlobalCycles - c.synced;
  c.synced = GlobalCycles;
  Due(c, c.card->ClockedCount(n));
}

void Apple2IOChip::Due(ClockedCard& c, std::int64_t slack) {
  // The reference clocking (a limit of 1) gives every card every cycle.
  c.due = slack == SlotCard::kUntilWoken && cardSlackLimit_ > 1
              ? slack
              : GlobalCycles + std::min(cardSlackLimit_, std::max<std::int64_t>(1, slack));
  // No longer than the clock lets a card be owed.
  if (c.wakes) c.countTo = GlobalCycles + std::min(cardSlackLimit_, c.card->CountingSpan());
}

void Apple2IOChip::OfferRead(SlotCard& card, int reg, Word value, const std::atomic<bool>* held) {
  if (held == nullptr || reg < 0) return;
  for (size_t n = 0; n < cards.size(); ++n) {
    if (cards[n].get() != &card) continue;
    // Only a card that wakes the clock is accessed without a settle; its
    // settles end the offer, and so does reaching the count it must be
    // settled at before an access.
    const int i = clockedOf_[n];
    if (i < 0) return;
    const ClockedCard& c = clocked_[static_cast<size_t>(i)];
    if (c.wakes) offers_[n] = {reg, value, c.countTo, held};
    return;
  }
}

void Apple2IOChip::WithdrawRead(SlotCard& card) {
  for (size_t n = 0; n < cards.size(); ++n)
    if (cards[n].get() == &card) offers_[n].reg = -1;
}

void Apple2IOChip::SettleDue() {
  quietUntil_.store(0, std::memory_order_relaxed);
  // A request queued from now on wakes the clock again; the acquire pairs
  // with Wake's release, so the cards see what was queued before it.
  const bool woken = cardsWake_.load(std::memory_order_relaxed) &&
                     cardsWake_.exchange(false, std::memory_order_acquire);
  std::int64_t due = std::numeric_limits<std::int64_t>::max();
  for (ClockedCard& c : clocked_) {
    if (woken || c.due <= GlobalCycles) Settle(c);
    due = std::min(due, c.due);
  }
  cardsDue_ = due;
}

void Apple2IOChip::SettleCard(SlotCard& card) {
  for (ClockedCard& c : clocked_)
    if (c.card == &card) {
      SettleAccessed(c);
      return;
    }
}

void Apple2IOChip::SettleAccessed(ClockedCard& c) {
  // A program polling a card settles it on every access: the quiet
  // countdown survives that when nothing else asked for a full cycle
  // meanwhile. Everything on this task that moves a due count clears the
  // countdown to 0, so a -1 still there afterwards means only this card's
  // due may have come nearer. A Wake from another task that lands between
  // the look and the store is seen on the next full cycle, at most a line
  // later (the renderer's due bounds the countdown).
  const std::int64_t quiet = quietUntil_.load(std::memory_order_relaxed);
  quietUntil_.store(-1, std::memory_order_relaxed);
  const std::int64_t was = c.due;
  Settle(c);
  RequietAccessed(c, was, quiet);
}

void Apple2IOChip::RequietAccessed(const ClockedCard& c, std::int64_t was, std::int64_t quiet) {
  // The earliest due count stays true: a polled card moves its own later
  // on every access, and a stale earlier one would send the clock to
  // settle cards that have nothing due.
  if (c.due <= cardsDue_) {
    cardsDue_ = c.due;
  } else if (was <= cardsDue_) {
    EarliestDue();
  }
  if (quietUntil_.load(std::memory_order_relaxed) == -1)
    quietUntil_.store(cardsWake_.load(std::memory_order_relaxed) ? 0 : std::min(quiet, cardsDue_ - 1),
                      std::memory_order_relaxed);
}

void Apple2IOChip::EarliestDue() {
  std::int64_t due = std::numeric_limits<std::int64_t>::max();
  for (const ClockedCard& o : clocked_) due = std::min(due, o.due);
  cardsDue_ = due;
}

void Apple2IOChip::SettleAround(ClockedCard& c, int reg, Word* value, IOType t) {
  // What CatchUp, the access and Settle did one after the other, in one
  // call to the card: its slack is asked after the access, where Settle
  // asked it, and nothing the card does in between sees the countdown.
  const std::int64_t owed = GlobalCycles - c.synced;
  c.synced = GlobalCycles;
  const std::int64_t slack = c.card->ClockedIO(owed, reg, value, t);
  // An access that ran the clock on is settled as before, from the count.
  if (c.synced != GlobalCycles) [[unlikely]] {
    SettleAccessed(c);
    return;
  }
  const std::int64_t quiet = quietUntil_.load(std::memory_order_relaxed);
  quietUntil_.store(-1, std::memory_order_relaxed);
  const std::int64_t was = c.due;
  Due(c, slack);
  RequietAccessed(c, was, quiet);
}

void Apple2IOChip::SettleCards() {
  for (ClockedCard& c : clocked_) c.due = GlobalCycles;
  SettleDue();
}

void Apple2IOChip::SetCardSlackLimit(std::int64_t cycles) {
  SettleAudio();
  cardSlackLimit_ = std::max<std::int64_t>(1, cycles);
  SettleAudio();
  SettleCards();
}

// The blank state changes only when the beam enters the vertical blank or
// the frame wraps, so it is looked at only then.
void Apple2IOChip::VideoEdge() {
  quietUntil_.store(0, std::memory_order_relaxed);
  const std::int64_t p = VerticalRetrace + VBlankLength;
  std::int64_t pos = FramePos();
  if (pos >= p) {
    pos = p > 0 ? pos % p : 0;
    frameStart_ = GlobalCycles - pos;
  }
  const bool blank = pos > VerticalRetrace;
  // A card hears the notice queued to it on the next cycle (it wakes the
  // clock).
  if (blank && !LastBlankState) TriggerVideo();
  LastBlankState = blank;
  nextVideoEdge_ = frameStart_ + (blank ? p : VerticalRetrace + 1);
}

void Apple2IOChip::AdjustClock(std::int64_t hz) {
  quietUntil_.store(0, std::memory_order_relaxed);
  SettleAudio();
  SettleCards();
  speaker_->AdjustClock(hz);
  cassetteOut_->AdjustClock(hz);
  SettleAudio();
  if (tape_) tape_->AdjustClock(hz);
  for (auto& c : cards)
    if (c) c->AdjustClock(hz);
}

void Apple2IOChip::TriggerVideo() {
  if (mm_->ReadInterpreterMemory(slot_, memory::OLayerState) != 0) bus::Sync();
  if (servicebus::HasReceiver(slot_, servicebus::VideoTick))
    // No payload: an empty value is copied to each receiver without an
    // allocation, once a frame.
    servicebus::InjectServiceBusMessage(slot_, servicebus::VideoTick, std::any());
}

std::pair<servicebus::ServiceBusResponse, bool> Apple2IOChip::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& r) {
  auto integer = [&r]() -> std::optional<std::int64_t> {
    if (const auto* v = std::any_cast<int>(&r.Payload)) return *v;
    if (const auto* v = std::any_cast<std::int64_t>(&r.Payload)) return *v;
    return std::nullopt;
  };
  if (r.Type == servicebus::ClockIncrease) {
    if (auto n = integer()) Increment(*n);
  } else if (r.Type == servicebus::ClockDecrease) {
    if (auto n = integer()) AdjustClock(*n);
  } else if (r.Type == servicebus::PlayerNotice) {
    SyncRenderer();
    renderer_->ArtificialSync(vidmode);
  }
  return {{r.Type, std::string()}, false};
}

bool Apple2IOChip::WantsCellChanges() { return servicebus::HasReceiver(slot_, servicebus::ScanData); }

bool Apple2IOChip::MachineRuns() {
  const mos6502::Core6502* c = CPU();
  return c != nullptr && c->InMachineMode();
}

void Apple2IOChip::FrameStart(std::int64_t frame) {
  if (servicebus::HasReceiver(slot_, servicebus::VerticalBlank))
    servicebus::SendServiceBusMessage(slot_, servicebus::VerticalBlank, frame);
}

void Apple2IOChip::CellChanged(const std::array<std::uint8_t, 10>& payload) {
  servicebus::SendServiceBusMessage(slot_, servicebus::ScanData,
                                    std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

// ---- audio

void Apple2IOChip::SetupSpeaker() {
  quietUntil_.store(0, std::memory_order_relaxed);
  if (sink_ == nullptr) {
    ownSink_ = std::make_unique<SlotAudioSink>(audio_);
    sink_ = ownSink_.get();
  }
  const bool hq = settings::HighQualityAudio.load();
  if (hq) {
    const int rate = settings::AudioSampleRate.load();
    // 64 words of 32 samples; the level limits (32, 20) are not used.
    speaker_ = std::make_unique<AppleSpeaker>(sink_, "OUT", 0, rate, 1020484, 64 * 32, true);
    cassetteOut_ = std::make_unique<AppleSpeaker>(sink_, "CAS", 1, rate, 1020484, 64 * 32, true);
  } else {
    const int size = settings::AudioBufferSize.load();
    speaker_ = std::make_unique<AppleSpeaker>(sink_, "OUT", 0, 22050, 1020484, size);
    cassetteOut_ = std::make_unique<AppleSpeaker>(sink_, "CAS", 1, 22050, 1020484, size);
  }
  // The new samplers owe nothing: what the old ones were owed was counted
  // before they were flushed.
  audioSynced_ = GlobalCycles;
  SettleAudio();
  HQMode = hq;
  if (!subscribed_) {
    servicebus::Subscribe(slot_, servicebus::ClockIncrease, this);
    servicebus::Subscribe(slot_, servicebus::ClockDecrease, this);
    subscribed_ = true;
  }
}

void Apple2IOChip::SetSampleSink(SampleSink* sink) {
  FlushAudio();
  sink_ = sink;
  SetupSpeaker();
}

void Apple2IOChip::CheckAudioMode() {
  if (settings::HighQualityAudio.load() == HQMode) return;
  files::LogLine(fmt::Sprintf("Audio mode change - HQ = %v", settings::HighQualityAudio.load()));
  FlushAudio();
  const std::int64_t speed = speaker_->CPUSpeed();
  SetupSpeaker();
  speaker_->AdjustClock(speed);
  cassetteOut_->AdjustClock(speed);
  SettleAudio();
}

void Apple2IOChip::FlushAudio() {
  if (speaker_ && cassetteOut_) SettleAudio();
  if (speaker_) speaker_->Flush();
  if (cassetteOut_) cassetteOut_->Flush();
}

Error Apple2IOChip::TapeAttach(const std::vector<std::uint8_t>& wav) {
  // A playing tape counts every cycle, so no cycle takes the short path.
  quietUntil_.store(0, std::memory_order_relaxed);
  tape_.reset();
  mos6502::Core6502* cpu = CPU();
  auto t = Cassette::NewCassetteFromData(wav, cpu != nullptr ? cpu->BaseSpeed : Clocks);
  if (!t) return t.error();
  tape_ = std::move(*t);
  return {};
}

// ---- reset paths

void Apple2IOChip::Reset() {
  ss = SoftSwitchConfig{};
  ss.MIXED = ss.HRAMWRT = ss.BSRBANK2 = true;
  ConfigurePaging(true);
  SetMemMode(kMemoryFlagsAtReset);
  const bool changed = vidmode != kVideoFlagsAtReset;
  if (changed && renderer_) {
    SyncRenderer();
    renderer_->CatchUpThroughCurrent(RenderFlags());
  }
  vidmode = kVideoFlagsAtReset;
  if (changed) ConfigureVideo();
  SetKeyLatch(0);
}

void Apple2IOChip::ResetTask() {
  Reset();
  ConfigurePaging(true);
}

void Apple2IOChip::ResetMemory(bool keep) {
  ConfigurePaging(true);
  mos6502::Core6502* cpu = CPU();
  if (cpu != nullptr) WireCPU(*cpu);
  if (!MachineOrDiskless()) return;
  if (cpu != nullptr) {
    cpu->Warp = cpu->UserWarp = 1.0;
    cpu->UserWarpMode = false;
    settings::FastSpeedFlag = false;
    cpu->CalcTiming();
  }
  if (!keep) MemReset();
}

void Apple2IOChip::MemReset() {
  Word* words = mm_->SlotWords(slot_);
  for (int i = 0; i < memory::kTwoBanks; ++i) memory::StoreWord(words[i], 0);
  mm_->PageWritesOf(slot_)->MarkRange(0, memory::kTwoBanks);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOSelect, 0);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOInternalROM, 0);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOPeripheralROMSlot, 0);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOC8ROMType, 0);
  VideoSW.clear();
  settings::DHGRMixedMode[slot_] = false;
  memmode = kMemoryFlagsAtReset;
  SetMemMode(kMemoryFlagsAtReset);
  ConfigurePaging(true);
}

void Apple2IOChip::Done() {
  servicebus::Unsubscribe(slot_, this);
  subscribed_ = false;
  SettleCards();
  for (auto& c : cards)
    if (c) c->Done(slot_);
  // The unit outlives the chip: no page names it as read through any more.
  for (int p = 0xC1; p < 0xC8; ++p) mmu_->SetReadsThrough(p, nullptr);
}

// ---- registers

Word Apple2IOChip::KeyLatch() const {
  return mm_->ReadInterpreterMemory(slot_, memory::OIOKeyboard) & 0xFF;
}
void Apple2IOChip::SetKeyLatch(Word v) {
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOKeyboard, v & 0xFF);
}
Word Apple2IOChip::LatchBits() const { return KeyLatch() & 0x7F; }

void Apple2IOChip::FollowPasteWarp() {
  // While pasted text waits the CPU runs at 800 %, so a long paste is
  // typed in as fast as the machine takes its keys.
  const bool waiting = !e_.As<interfaces::TextInput>().GetPasteBuffer().Runes.empty();
  if (waiting == pasteWarped_) return;
  auto* cpu = CPU();
  if (cpu == nullptr) return;
  pasteWarped_ = waiting;
  cpu->Warp = waiting ? 8.0 : (cpu->UserWarpMode ? cpu->UserWarp : 1.0);
  settings::FastSpeedFlag = waiting;
}

namespace {
// A program key code as the keyboard latch holds it: the arrows and Delete
// become their Apple II control codes, and the strobe bit is set.
Word LatchCode(Word key) {
  switch (key) {
    case 0xE000: return 0x88;
    case 0xE001: return 0x95;
    case 0xE002: return 0x8B;
    case 0xE003: return 0x8A;
    case 0xE009: return 0xFF;
    default: return (key | 0x80) & 0xFF;
  }
}
// How long a latched key the program has not cleared holds off the next one:
// a frame, far longer than any keyboard routine takes between reading the
// latch and clearing its strobe.
constexpr std::int64_t kLatchHold = 17030;
}  // namespace

std::int64_t Apple2IOChip::CycleNow() {
  mos6502::Core6502* cpu = CPU();
  return cpu != nullptr ? cpu->GlobalCycles : GlobalCycles;
}

// The latch takes the next queued key once the program has cleared the
// strobe of the last one, so keys typed ahead or pasted reach it one at a
// time and in order. A key the program leaves uncleared for a frame is
// replaced by the next, as a new key press overwrites the latch (a BASIC
// program polls for Ctrl-C without clearing the strobe).
void Apple2IOChip::LatchQueuedKey(bool followRedirect) {
  const std::int64_t now = CycleNow();
  if ((KeyLatch() & 0x80) != 0 && now >= latchedAt_ && now - latchedAt_ < kLatchHold) return;
  const Word key = followRedirect ? memory::InputView(*mm_).KeyBufferGet(slot_)
                                  : memory::InputView(*mm_).KeyBufferGetNoRedirect(slot_);
  if (key == 0) return;
  SetKeyLatch(LatchCode(key));
  latchedAt_ = now;
}

Word Apple2IOChip::ReadKeyData() {
  if (settings::PasteWarp.load() || pasteWarped_) FollowPasteWarp();
  LatchQueuedKey(false);
  return KeyLatch();
}

Word Apple2IOChip::ClearKeyStrobeR() {
  LatchQueuedKey(true);
  const Word v = KeyLatch();
  SetKeyLatch(v & 0x7F);
  return v;
}

Word Apple2IOChip::TriggerPaddles() {
  const std::int64_t now = CycleNow();
  for (int p = 0; p < 4; ++p) {
    const auto v = static_cast<double>(memory::InputView(*mm_).IntGetPaddleValue(slot_, p));
    paddleDeadline_[static_cast<size_t>(p)] = now + static_cast<std::int64_t>(v * 11.04313725490196);
  }
  return 0;
}

Word Apple2IOChip::PaddleXRead(int offset) {
  const std::int64_t now = CycleNow();
  return now < paddleDeadline_[static_cast<size_t>(offset % 4)] ? 128 : 0;
}

Word Apple2IOChip::ReadPaddleButton(int button) {
  return memory::InputView(*mm_).IntGetPaddleButton(slot_, button) != 0 ? 255 : 0;
}

Word Apple2IOChip::RelativeRead(int offset) {
  if (offset < 0 || offset >= 256) return 0;
  const auto bit = [](bool on) -> Word { return on ? 0x80 : 0; };
  switch (offset >> 4) {
    case 0x0: return ReadKeyData();
    case 0x1:
      switch (offset) {
        case 0x10: return ClearKeyStrobeR();
        case 0x11: return bit(memmode & MF_BANK2) | LatchBits();
        case 0x12: return bit(memmode & MF_HIGHRAM) | LatchBits();
        case 0x13: return bit((memmode & MF_AUXREAD) && !DisableSWAux) | LatchBits();
        case 0x14: return bit((memmode & MF_AUXWRITE) && !DisableSWAux) | LatchBits();
        case 0x15: return bit(!(memmode & MF_SLOTCXROM)) | LatchBits();
        case 0x16: return bit((memmode & MF_ALTZP) && !DisableSWAux) | LatchBits();
        case 0x17: return bit((memmode & MF_SLOTC3ROM) && !DisableSW80) | LatchBits();
        case 0x18: return bit((memmode & MF_80STORE) && !DisableSW80) | LatchBits();
        case 0x19: return FramePos() <= VerticalRetrace ? 128 : 0;
        case 0x1A: return bit(vidmode & VF_TEXT) | LatchBits();
        case 0x1B: return bit(vidmode & VF_MIXED) | LatchBits();
        // One PAGE2 switch: with 80STORE it pages the text and hi-res
        // memory, without it it shows the second display page.
        case 0x1C:
          return bit((memmode & MF_80STORE) ? (memmode & MF_PAGE2) : (vidmode & VF_PAGE2)) | LatchBits();
        case 0x1D: return bit((memmode & MF_HIRES) || (vidmode & VF_HIRES)) | LatchBits();
        case 0x1E: return bit((vidmode & VF_ALTCHAR) && !DisableSWAlt) | LatchBits();
        default: return bit((vidmode & VF_80COL) && !DisableSW80) | LatchBits();
      }
    case 0x2:
      if (offset == 0x20) {
        SettleAudio();
        cassetteOut_->Toggle(false);
      }
      // The super hi-res control byte reads back as it was set.
      if (offset == 0x29)
        return static_cast<Word>(((vidmode & VF_SHR) ? 0x80 : 0) | ((vidmode & VF_SHR_LINEAR) ? 0x40 : 0));
      return FloatingBus();
    case 0x3:
      SettleAudio();
      speaker_->Toggle(false);
      return FloatingBus();
    case 0x4: return offset == 0x4F ? 0x2E : FloatingBus();
    case 0x5:
      // The display switches return no status: a read gives the byte the
      // video scanner fetches, which programs time the beam by.
      if (offset >= 0x54 && offset <= 0x57) {
        AddressSetPaging(offset, 0);
        return FloatingBus();
      }
      if (offset <= 0x53 || offset >= 0x5E) AddressSetVideo(offset, 0);
      return FloatingBus();
    case 0x6:
      switch (offset) {
        case 0x60: {
          Word v = FloatingBus();
          if (tape_) v = (v & 0x7F) | (tape_->Read() ? 0x80 : 0);
          return v;
        }
        case 0x61: return ReadPaddleButton(0);
        case 0x62: return ReadPaddleButton(1);
        case 0x63: return ReadPaddleButton(3);
        case 0x64: case 0x65: case 0x66: case 0x67: return PaddleXRead(offset - 0x64);
        case 0x6B:
        case 0x6D: {
          mos6502::Core6502* cpu = CPU();
          if (cpu == nullptr || !cpu->UserWarpMode) return 0;
          return offset == 0x6B ? 128 : SpeedIndex(cpu->UserWarp);
        }
        default: return FloatingBus();
      }
    case 0x7: return offset == 0x70 ? TriggerPaddles() : FloatingBus();
    // The language-card switches drive no data: the bus floats.
    case 0x8: AddressSetPaging(offset, 0); return FloatingBus();
    default: {
      const int n = (offset - 0x80) >> 4;
      if (auto& card = cards[static_cast<size_t>(n)]) {
        Word v = 0;
        if (OfferedRead(n, offset & 15, v)) return v;
        CardAccess(n, *card, offset & 15, &v, IOT_READ);
        return v;
      }
      return FloatingBus();  // an empty slot's registers
    }
  }
}

void Apple2IOChip::RelativeWrite(int offset, Word value) {
  if (offset < 0 || offset >= 256) return;
  switch (offset >> 4) {
    case 0x0:
      if (offset <= 0x0B) {
        AddressSetPaging(offset, value);
      } else {
        AddressSetVideo(offset, value);
      }
      return;
    case 0x1: ClearKeyStrobeR(); return;
    case 0x2:
      if (offset == 0x28) AddressSetPaging(offset, value);
      if (offset == 0x29) AddressSetVideo(offset, value);
      return;
    case 0x3:
      SettleAudio();
      speaker_->Toggle(true);
      return;
    case 0x4: return;
    case 0x5:
      if (offset == 0x54 || offset == 0x55) {
        AddressSetPaging(offset, value);
      } else if (offset == 0x56 || offset == 0x57) {
        AddressSetPaging(offset, value);
        AddressSetVideo(offset, value);
      } else if (offset <= 0x53 || offset >= 0x5E) {
        AddressSetVideo(offset, value);
      }
      return;
    case 0x6:
      if (offset != 0x6D || speedLock_->load()) return;
      if (mos6502::Core6502* cpu = CPU()) {
        const double f = kSpeeds[value % 41];
        cpu->Warp = cpu->UserWarp = f;
        cpu->UserWarpMode = f != 1.0;
        if (f >= 8) settings::FastSpeedFlag = true;
      }
      return;
    case 0x7:
      if (offset == 0x70) TriggerPaddles();
      return;
    case 0x8: AddressSetPaging(offset, value, true); return;
    default: {
      const int n = (offset - 0x80) >> 4;
      if (auto& card = cards[static_cast<size_t>(n)]) {
        CardAccess(n, *card, offset & 15, &value, IOT_WRITE);
      }
      return;
    }
  }
}

// ---- memory switches and paging

void Apple2IOChip::SetMemMode(MemoryFlag f) {
  memmode = f;
  PublishCardReads();
  WriteMemoryFlagString(f, statusText_);
  e_.As<interfaces::TextOutput>().SetStatusText(statusText_);
  e_.As<interfaces::SlotDisplay>().SetMemMode(f);
}

void Apple2IOChip::AddressSetPaging(int reg, Word value, bool write) {
  MemoryFlag m = memmode;
  auto set = [&m](MemoryFlag bit, bool on) { m = on ? (m | bit) : (m & ~bit); };
  switch (reg) {
    case 0x00: case 0x01: set(MF_80STORE, reg & 1); break;
    case 0x02: case 0x03: set(MF_AUXREAD, reg & 1); break;
    case 0x04: case 0x05: set(MF_AUXWRITE, reg & 1); break;
    case 0x06: case 0x07: set(MF_SLOTCXROM, !(reg & 1)); break;
    case 0x08: case 0x09: set(MF_ALTZP, reg & 1); break;
    case 0x0A: case 0x0B: set(MF_SLOTC3ROM, reg & 1); break;
    case 0x54: set(MF_PAGE2, false); break;
    case 0x55:
      if ((m & MF_80STORE) && !DisableSW80) set(MF_PAGE2, true);
      break;
    case 0x56: case 0x57: set(MF_HIRES, reg & 1); break;
    default:
      if (reg >= 0x80 && reg <= 0x8F) {
        // Any access picks the bank and what $D000-$FFFF reads. An even
        // access write-protects the RAM and clears the pre-write
        // flip-flop; an odd read sets the flip-flop and, when it was set
        // already, enables writing; an odd write only clears it
        // ("Understanding the Apple IIe", 5-23).
        m &= ~(MF_HIGHRAM | MF_BANK2);
        if (!(reg & 8)) m |= MF_BANK2;
        if ((reg & 1) == ((reg >> 1) & 1)) m |= MF_HIGHRAM;
        if (!(reg & 1)) {
          m &= ~(MF_WRITERAM | MF_PREWRITE);
        } else if (write) {
          m &= ~MF_PREWRITE;
        } else {
          if (m & MF_PREWRITE) m |= MF_WRITERAM;
          m |= MF_PREWRITE;
        }
      }
      break;
  }
  if ((m ^ memmode) == MF_PREWRITE) {
    memmode = m;  // the flip-flop alone maps nothing
  } else if (m != memmode) {
    SetMemMode(m);
    ConfigurePaging(false);
  }
  if (reg == 0x00 || reg == 0x01 || (reg >= 0x54 && reg <= 0x57)) AddressSetVideo(reg, value);
}

void Apple2IOChip::LookupBlocks() {
  auto get = [this](const std::string& label) {
    auto p = mmu_->Get(label);
    return p.get();  // registered blocks stay alive with the unit
  };
  b_.mainAll = get("main.all");
  b_.auxAll = get("aux.all");
  b_.zeroPage = get("apple2iozeropage");
  b_.chip = get("apple2iochip");
  b_.mainLC = get("main.languagecard");
  b_.mainLC2 = get("main.lcbank2");
  b_.auxLC = get("aux.languagecard");
  b_.auxLC2 = get("aux.lcbank2");
  b_.intcx = get("rom.intcxrom");
  b_.basic = get("rom.applesoft");
  b_.mon = get("rom.monitor");
  for (int n = 1; n <= 7; ++n) {
    // Blocks of a card that a previous profile placed here are not ours.
    const bool card = cards[static_cast<size_t>(n)] != nullptr;
    b_.rom[static_cast<size_t>(n)] = card ? get(fmt::Sprintf("slot%d.rom", n)) : nullptr;
    b_.fw[static_cast<size_t>(n)] = card ? get(fmt::Sprintf("slot%d.firmware", n)) : nullptr;
    b_.exp[static_cast<size_t>(n)] = card ? get(fmt::Sprintf("slotexp%d.rom", n)) : nullptr;
  }
  PublishCardReads();
}

void Apple2IOChip::PublishCardReads() {
  // What AddressRead_Cxxx does for a card's own page before its full path:
  // with the slot ROMs showing, a card there and no expansion ROM to
  // select, the read is the page block's read (the unit keeps the RTS case
  // on the full path).
  const bool slotROMs = (memmode & MF_SLOTCXROM) != 0;
  const memory::MemoryEventProcessor* self = this;
  for (int n : {1, 2, 4, 5, 6, 7}) {
    const bool through = slotROMs && cards[static_cast<size_t>(n)] && !HasC8Rom(n);
    mmu_->SetReadsThrough(0xC0 + n, through ? self : nullptr);
  }
}

void Apple2IOChip::ConfigurePaging(bool full) {
  if (full || b_.chip == nullptr) LookupBlocks();
  auto& u = *mmu_;
  const MemoryFlag m = memmode;
  const bool altzp = (m & MF_ALTZP) && !DisableSWAux;
  if (full) {
    for (int p = 0; p < 0xC0; ++p) {
      u.SetPageRead(p, b_.mainAll);
      u.SetPageWrite(p, b_.mainAll);
    }
    for (int p = 0xC0; p < 0x100; ++p) {
      u.SetPageRead(p, nullptr);
      u.SetPageWrite(p, nullptr);
    }
    SetRegC8ROMType(internalC8_ ? 1 : 0);
  }
  if (altzp) {
    for (int p = 0; p < 2; ++p) {
      u.SetPageRead(p, b_.auxAll);
      u.SetPageWrite(p, b_.auxAll);
    }
  } else {
    // A slot booting its firmware switches the zero-page shim's block off:
    // page 0 is then plain RAM.
    memory::MemoryBlock* zp = b_.zeroPage && b_.zeroPage->Active ? b_.zeroPage : b_.mainAll;
    u.SetPageRead(0, zp);
    u.SetPageWrite(0, zp);
    u.SetPageRead(1, b_.mainAll);
    u.SetPageWrite(1, b_.mainAll);
  }
  const bool auxR = (m & MF_AUXREAD) && !DisableSWAux, auxW = (m & MF_AUXWRITE) && !DisableSWAux;
  for (int p = 2; p < 0xC0; ++p) {
    u.SetPageRead(p, auxR ? b_.auxAll : b_.mainAll);
    u.SetPageWrite(p, auxW ? b_.auxAll : b_.mainAll);
  }
  u.SetPageRead(0xC0, b_.chip);
  u.SetPageWrite(0xC0, b_.chip);
  const bool slotROMs = (m & MF_SLOTCXROM) != 0;
  if ((m & MF_SLOTC3ROM) && slotROMs && !DisableSW80) {
    u.SetPageRead(0xC3, b_.rom[3] ? b_.rom[3] : b_.fw[3]);
  } else {
    u.SetPageRead(0xC3, b_.intcx);
  }
  for (int n : {1, 2, 4, 5, 6, 7}) {
    const int p = 0xC0 + n;
    auto* rom = b_.rom[static_cast<size_t>(n)];
    auto* fw = b_.fw[static_cast<size_t>(n)];
    if (slotROMs) {
      if (fw != nullptr) {
        u.SetPageRead(p, fw);
        u.SetPageWrite(p, fw);
      } else {
        u.SetPageRead(p, rom);
      }
    } else {
      u.SetPageRead(p, b_.intcx);
      if (rom != nullptr) u.SetPageWrite(p, rom);
    }
  }
  const Word c8 = GetRegC8ROMType();
  memory::MemoryBlock* c8block = nullptr;
  bool c8set = true;
  if (c8 == 1) {
    c8block = b_.intcx;
  } else if (c8 == 2) {
    const Word s = mm_->ReadInterpreterMemory(slot_, memory::OIOPeripheralROMSlot);
    c8block = s <= 7 ? b_.exp[static_cast<size_t>(s)] : nullptr;
  } else if (c8 != 0) {
    c8set = false;
  }
  // With INTCXROM set, $C800-$CFFF is the internal ROM at once, whoever
  // owned the space; turning it off gives the owner's ROM back.
  if (!slotROMs) {
    c8block = b_.intcx;
    c8set = true;
  }
  if (c8set)
    for (int p = 0xC8; p < 0xD0; ++p) u.SetPageRead(p, c8block);
  const bool high = (m & MF_HIGHRAM) != 0, wram = (m & MF_WRITERAM) != 0;
  auto* bank = altzp ? ((m & MF_BANK2) ? b_.auxLC2 : b_.auxLC) : ((m & MF_BANK2) ? b_.mainLC2 : b_.mainLC);
  auto* lc = altzp ? b_.auxLC : b_.mainLC;
  for (int p = 0xD0; p < 0xE0; ++p) {
    u.SetPageRead(p, high ? bank : b_.basic);
    u.SetPageWrite(p, wram ? bank : nullptr);
  }
  for (int p = 0xE0; p < 0x100; ++p) {
    u.SetPageRead(p, high ? lc : (p > 0xF7 ? b_.mon : b_.basic));
    u.SetPageWrite(p, wram ? lc : nullptr);
  }
  if ((m & MF_80STORE) && !DisableSW80) {
    auto* disp = (m & MF_PAGE2) ? b_.auxAll : b_.mainAll;
    for (int p = 0x04; p < 0x08; ++p) {
      u.SetPageRead(p, disp);
      u.SetPageWrite(p, disp);
    }
    if ((m & MF_HIRES) || (vidmode & VF_HIRES)) {
      for (int p = 0x20; p < 0x40; ++p) {
        u.SetPageRead(p, disp);
        u.SetPageWrite(p, disp);
      }
    }
  }
  if (servicebus::HasReceiver(slot_, servicebus::MemorySwitchesEvent))
    servicebus::SendServiceBusMessage(slot_, servicebus::MemorySwitchesEvent, GetMemorySwitchInfo());
}

void Apple2IOChip::ReleaseC8() {
  // Any access to $CFFF resets every card's $C800 select and the internal
  // $C800 ROM; while INTCXROM is set the internal ROM stays.
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOSelect, 0);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOInternalROM, 0);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOPeripheralROMSlot, 0);
  if (memmode & MF_SLOTCXROM) {
    for (int p = 0xC8; p < 0xD0; ++p) mmu_->SetPageRead(p, nullptr);
    SetRegC8ROMType(0);
  }
}

bool Apple2IOChip::HasC8Rom(int slot) const {
  return slot >= 1 && slot <= 7 && b_.exp[static_cast<size_t>(slot)] != nullptr;
}

void Apple2IOChip::SetRegC8ROMType(Word v) {
  mm_->WriteInterpreterMemorySilent(slot_, memory::OIOC8ROMType, v);
  if (v == 0) memmode &= ~(MF_INTC8ROM | MF_EXPC8ROM);
  if (v == 1) memmode = (memmode | MF_INTC8ROM) & ~MF_EXPC8ROM;
  if (v == 2) memmode = (memmode | MF_EXPC8ROM) & ~MF_INTC8ROM;
}

Word Apple2IOChip::GetRegC8ROMType() const {
  return mm_->ReadInterpreterMemory(slot_, memory::OIOC8ROMType);
}

std::pair<bool, bool> Apple2IOChip::ProcessEvent(const std::string& label, int address,
                                                 Word* value, int action) {
  // A constant-length comparison the compiler does inline: the listener is
  // asked on every read of $C100-$CFFF, firmware fetches among them.
  constexpr size_t kLen = std::char_traits<char>::length(kListenerLabel);
  if (label.size() != kLen || std::memcmp(label.data(), kListenerLabel, kLen) != 0)
    return {true, true};
  if (action == memory::MA_WRITE) {
    if (address == 0xCFFF) ReleaseC8();
    return {true, true};
  }
  if (action != memory::MA_READ) return {true, true};
  *value = AddressRead_Cxxx(address);
  return {false, false};
}

Word Apple2IOChip::AddressRead_Cxxx(int a) {
  const int page = a >> 8;
  // A card's own page while the slot ROMs show (slot 3 aside, which the
  // 80-column switch shares): the card's expansion ROM is selected, and
  // the page's byte read, as the full path below does. Firmware running
  // from the page (a boot PROM) fetches every opcode here.
  if (page >= 0xC1 && page < 0xC8 && (memmode & MF_SLOTCXROM) != 0 && page != 0xC3 &&
      cards[static_cast<size_t>(page & 7)]) [[likely]] {
    if (HasC8Rom(page & 7)) {
      const Word sel = mm_->ReadInterpreterMemory(slot_, memory::OIOSelect),
                 bit = Word{1} << (page & 7);
      if ((sel & bit) == 0) mm_->WriteInterpreterMemorySilent(slot_, memory::OIOSelect, sel | bit);
    }
    memory::MemoryBlock* b = mmu_->PageRead(page);
    Word v = 0;
    if (b == nullptr) return 0xA0;
    if (!b->Do(a, memory::MA_READ, &v)) return 0;
    if ((a & 0xFF) == 0 && v == 0) v = 0x60;
    return v;
  }
  return AddressReadCxxxFull(a);
}

Word Apple2IOChip::AddressReadCxxxFull(int a) {
  auto& u = *mmu_;
  const auto reg = [this](int off) { return mm_->ReadInterpreterMemory(slot_, off); };
  const auto setReg = [this](int off, Word v) { mm_->WriteInterpreterMemorySilent(slot_, off, v); };
  const bool slotROMs = (memmode & MF_SLOTCXROM) != 0;
  const bool c3slot = (memmode & MF_SLOTC3ROM) && !DisableSW80;
  auto mapInternal = [&]() {
    for (int p = 0xC8; p < 0xD0; ++p) u.SetPageRead(p, b_.intcx);
    SetRegC8ROMType(1);
    setReg(memory::OIOPeripheralROMSlot, 0);
  };
  if (a == 0xCFFF) ReleaseC8();
  const int n = (a >> 8) & 7;
  if (slotROMs) {
    if (a < 0xC800) {
      if (n == 3) {
        if (c3slot && HasC8Rom(3)) setReg(memory::OIOSelect, reg(memory::OIOSelect) | 8);
        if (!c3slot) setReg(memory::OIOInternalROM, 1);
      } else if (HasC8Rom(n)) {
        setReg(memory::OIOSelect, reg(memory::OIOSelect) | (Word{1} << n));
      }
    } else {
      const Word sel = reg(memory::OIOSelect);
      if (sel != 0 && reg(memory::OIOInternalROM) == 0) {
        int chosen = 7;
        for (int s = 1; s <= 6; ++s)
          if (sel & (Word{1} << s)) {
            chosen = s;
            break;
          }
        if (HasC8Rom(chosen) &&
            reg(memory::OIOPeripheralROMSlot) != static_cast<Word>(chosen)) {
          auto* b = b_.exp[static_cast<size_t>(chosen)];
          b->Active = true;
          b->ReadOk = true;
          b->WriteOk = false;
          for (int p = 0xC8; p < 0xD0; ++p) u.SetPageRead(p, b);
          SetRegC8ROMType(2);
          setReg(memory::OIOPeripheralROMSlot, static_cast<Word>(chosen));
        }
      } else if (reg(memory::OIOInternalROM) != 0 && GetRegC8ROMType() != 1) {
        mapInternal();
      }
    }
  } else if ((a >> 8) == 0xC3 && !c3slot) {
    // INTCXROM shows the internal ROM at $C800-$CFFF by itself
    // (ConfigurePaging); a $C3xx access with SLOTC3ROM reset still sets
    // the internal $C800 ROM for when it is turned off.
    setReg(memory::OIOInternalROM, 1);
  }
  if (a < 0xC800 && slotROMs && (n != 3 || c3slot) && !cards[static_cast<size_t>(n)])
    return FloatingBus();
  if (slotROMs && GetRegC8ROMType() == 0 && a >= 0xC800) return FloatingBus();
  memory::MemoryBlock* b = u.PageRead(a >> 8);
  Word v = 0;
  if (b == nullptr) return (a >> 8) < 0xC8 ? 0xA0 : 0;
  if (!b->Do(a, memory::MA_READ, &v)) return 0;
  if ((a & 0xFF) == 0 && (a >> 8) < 0xC8 && v == 0) v = 0x60;
  return v;
}

void Apple2IOChip::ToggleMemorySwitch(const std::string& name) {
  const auto [mask, known, inverted] = GetMemoryFlagMask(name);
  (void)inverted;
  if (!known) return;
  const MemoryFlag m = memmode ^ mask;
  if (m == memmode) return;
  SetMemMode(m);
  ConfigurePaging(false);
}

std::vector<SoftSwitchInfo> Apple2IOChip::GetMemorySwitchInfo() const {
  const MemoryFlag m = memmode;
  auto info = [](const char* name, bool on, int en, int dis, int st) {
    return SoftSwitchInfo{name, on, "ON", "OFF", en, dis, st};
  };
  return {
      info("80STORE", (m & MF_80STORE) && !DisableSW80, 0xC001, 0xC000, 0xC018),
      info("ALTZP", (m & MF_ALTZP) && !DisableSWAux, 0xC009, 0xC008, 0xC016),
      info("BSRREADRAM", m & MF_HIGHRAM, 0xC009, 0xC008, 0xC012),
      info("BSRBANK2", m & MF_BANK2, 0xC009, 0xC008, 0xC011),
      info("RAMRD", (m & MF_AUXREAD) && !DisableSWAux, 0xC003, 0xC002, 0xC013),
      info("RAMWRT", (m & MF_AUXWRITE) && !DisableSWAux, 0xC005, 0xC004, 0xC014),
      info("INTCXROM", !(m & MF_SLOTCXROM), 0xC007, 0xC006, 0xC015),
      info("SLOTC3ROM", (m & MF_SLOTC3ROM) && !DisableSW80, 0xC00B, 0xC00A, 0xC017),
  };
}

// ---- video switches

void Apple2IOChip::LogVideoSwitch(const char* event) {
  if (!VideoSW.empty()) VideoSW += ",";
  VideoSW += event;
  if (VideoSW.size() > kVideoSWCut) VideoSW.erase(0, VideoSW.size() - 100);
  auto ends = [this](std::string_view s) {
    return VideoSW.size() >= s.size() && VideoSW.compare(VideoSW.size() - s.size(), s.size(), s) == 0;
  };
  if (ends("80COL:on,AN3:off,AN3:on,AN3:off,AN3:on,AN3:off")) {
    settings::DHGRMixedMode[slot_] = false;
  } else if (ends("80COL:on,AN3:off,AN3:on,AN3:off")) {
    settings::DHGRMixedMode[slot_] = true;
  } else if (ends("80COL:off,AN3:off,AN3:on,AN3:off,AN3:on,80COL:on,AN3:off")) {
    settings::DHGRMixedMode[slot_] = true;
  } else if (ends("80COL:on,AN3:off,80COL:on,AN3:off,80COL:on,AN3:off,80COL:on,AN3:off,80COL:on")) {
    settings::DHGRMixedMode[slot_] = false;
    const Word r = mm_->ReadInterpreterMemory(slot_, memory::ODHGRRender);
    if (r <= 2) mm_->WriteInterpreterMemorySilent(slot_, memory::ODHGRRender, r + 3);
  }
}

void Apple2IOChip::AddressSetVideo(int reg, Word value) {
  SyncRenderer();
  renderer_->CatchUpThroughCurrent(RenderFlags());
  LastVidMode = vidmode;
  NextVideoLatch = GlobalCycles + 1;
  VideoFlag v = vidmode;
  auto set = [&v](VideoFlag bit, bool on) { v = on ? (v | bit) : (v & ~bit); };
  switch (reg) {
    case 0x00: case 0x01: set(VF_80STORE, reg & 1); break;
    case 0x0C: set(VF_80COL, false); vidmode = v; COL80OFF(); LogVideoSwitch("80COL:off"); break;
    case 0x0D: set(VF_80COL, true); vidmode = v; COL80ON(); LogVideoSwitch("80COL:on"); break;
    case 0x0E: set(VF_ALTCHAR, false); vidmode = v; ALTCHARSETOFF(); break;
    case 0x0F: set(VF_ALTCHAR, true); vidmode = v; ALTCHARSETON(); break;
    case 0x29: set(VF_SHR, value & 0x80); set(VF_SHR_LINEAR, value & 0x40); break;
    case 0x50: set(VF_TEXT, false); break;
    case 0x51: set(VF_TEXT, true); set(VF_SHR, false); break;
    case 0x52: case 0x53: set(VF_MIXED, reg & 1); break;
    case 0x54: case 0x55:
      if (!(memmode & MF_80STORE)) set(VF_PAGE2, reg & 1);
      break;
    case 0x56: case 0x57: set(VF_HIRES, reg & 1); break;
    case 0x5E: LogVideoSwitch("AN3:off"); set(VF_DHIRES, true); break;
    case 0x5F: LogVideoSwitch("AN3:on"); set(VF_DHIRES, false); break;
    default: break;
  }
  const bool changed = v != LastVidMode;
  vidmode = v;
  if (changed) ConfigureVideo();
  WriteVideoFlagString(vidmode, statusText_);
  e_.As<interfaces::TextOutput>().SetVideoStatusText(statusText_);
  e_.As<interfaces::SlotDisplay>().SetVidMode(vidmode);
}

bool Apple2IOChip::HasLayers() const {
  return !e_.As<interfaces::SlotDisplay>().GetHUDLayerSet().empty() ||
         !e_.As<interfaces::SlotDisplay>().GetGFXLayerSet().empty();
}

void Apple2IOChip::ConfigureVideo() {
  const VideoFlag v = vidmode;
  const bool col80 = (v & VF_80COL) && !DisableSW80;
  const bool altchar = (v & VF_ALTCHAR) && !DisableSWAlt;
  const bool dhires = (v & VF_DHIRES) && !DisableSWDbl && col80;
  const bool hires = (v & VF_HIRES) || (memmode & MF_HIRES);
  const bool page1 = !(v & VF_PAGE2);
  const bool text = v & VF_TEXT, mixed = v & VF_MIXED, shr = v & VF_SHR;
  // A slot with layers must have all eight.
  if (HasLayers()) {
    auto need = [this](const char* id, bool hud) {
      types::LayerSpecMapped* l = hud ? e_.As<interfaces::SlotDisplay>().GetHUDLayerByID(id)
                                      : e_.As<interfaces::SlotDisplay>().GetGFXLayerByID(id);
      if (l == nullptr) throw Failure(std::string("Expected layer id ") + id + " not found");
      return l;
    };
    auto* T1 = need("TEXT", true);
    auto* T2 = need("TXT2", true);
    auto* L1 = need("LOGR", false);
    auto* D1 = need("DLGR", false);
    auto* H1 = need("HGR1", false);
    auto* H2 = need("HGR2", false);
    auto* X1 = need("DHR1", false);
    auto* X2 = need("DHR2", false);
    auto* L2 = e_.As<interfaces::SlotDisplay>().GetGFXLayerByID("LGR2");
    auto* D2 = e_.As<interfaces::SlotDisplay>().GetGFXLayerByID("DLG2");
    auto* S1 = e_.As<interfaces::SlotDisplay>().GetGFXLayerByID("SHR1");
    auto hide = [](types::LayerSpecMapped* l) {
      if (l == nullptr) return;
      l->SetActive(false);
      l->SetBounds(80, 48, 80, 48);
    };
    auto off = [](types::LayerSpecMapped* l) {
      if (l != nullptr) l->SetActive(false);
    };
    auto on = [](types::LayerSpecMapped* l, int x0, int y0, int x1, int y1) {
      if (l == nullptr) return;
      l->SetActive(true);
      l->SetBounds(x0, y0, x1, y1);
    };
    auto* tp = page1 ? T1 : T2;
    if (shr) {
      off(T1);
      off(T2);
    } else if (!text && !mixed) {
      hide(T1);
      hide(T2);
    } else {
      hide(page1 ? T2 : T1);
      if (text) {
        on(tp, 0, 0, 79, 47);
      } else {
        on(tp, 0, 40, 79, 47);
        if (page1) tp->SetDirty(true);
      }
      FBAddr = page1 ? 0x400 : 0x800;
      FBSize = 1023;
    }
    T1->SetDirty(true);
    const bool lores = !dhires && !(shr && !text) && !text && !hires;
    off(L1);
    off(L2);
    if (lores) {
      on(page1 ? L1 : L2, 0, 0, 39, mixed ? 39 : 47);
      FBAddr = page1 ? 0x400 : 0x800;
      FBSize = 1023;
    }
    off(D1);
    off(D2);
    if (dhires && !shr && !text && !hires) on(page1 ? D1 : D2, 0, 0, 79, mixed ? 39 : 47);
    off(H1);
    off(H2);
    if (!dhires && !shr && !text && hires) {
      on(page1 ? H1 : H2, 0, 0, 279, mixed ? 159 : 191);
      FBAddr = page1 ? 0x2000 : 0x4000;
      FBSize = 0x2000;
      e_.As<interfaces::SlotDisplay>().SetCurrentPage(page1 ? "HGR1" : "HGR2");
    }
    off(X1);
    off(X2);
    if (dhires && !shr && !text && hires) {
      on(page1 ? X1 : X2, 0, 0, 559, mixed ? 159 : 191);
      e_.As<interfaces::SlotDisplay>().SetCurrentPage(page1 ? "DHR1" : "DHR2");
    }
    if (S1 != nullptr) S1->SetActive(shr);
  }
  ss = SoftSwitchConfig{};
  ss.GRAPHICS = !text;
  ss.MIXED = mixed;
  ss.HIRES = hires;
  ss.PAGE2 = !page1;
  ss.DoubleRes = dhires;
  ss.COL80 = col80;
  ss.ALTCHARSET = altchar;
  ss.SHR = shr;
  ss.SHR_LINEAR = (v & VF_SHR_LINEAR) != 0;
  if (servicebus::HasReceiver(slot_, servicebus::VideoSwitchesEvent))
    servicebus::SendServiceBusMessage(slot_, servicebus::VideoSwitchesEvent, GetVideoSwitchInfo());
}

void Apple2IOChip::ToggleVideoSwitch(const std::string& name) {
  const VideoFlag bit = VideoFlagMask(name);
  if (bit == 0) return;
  SyncRenderer();
  renderer_->CatchUpThroughCurrent(RenderFlags());
  vidmode ^= bit;
  ConfigureVideo();
}

std::vector<SoftSwitchInfo> Apple2IOChip::GetVideoSwitchInfo() const {
  const VideoFlag v = vidmode;
  return {
      {"DBLRES", (v & VF_DHIRES) && !DisableSWDbl, "ON", "OFF", 0xC05E, 0xC05F, 0xC046},
      {"80COL", (v & VF_80COL) && !DisableSW80, "ON", "OFF", 0xC00D, 0xC00C, 0xC01F},
      {"ALTCHARSET", (v & VF_ALTCHAR) && !DisableSWAlt, "ON", "OFF", 0xC00F, 0xC00E, 0xC01E},
      {"PAGE2", ss.PAGE2, "PAGE2", "PAGE1", 0xC055, 0xC054, 0xC01C},
      {"MIXED", (v & VF_MIXED) != 0, "MIXED", "FULLSCREEN", 0xC053, 0xC052, 0xC01B},
      {"HIRES", ss.HIRES, "HIRES", "LORES", 0xC057, 0xC056, 0xC01D},
      {"TEXT", (v & VF_TEXT) != 0, "TEXT", "GRAPHICS", 0xC051, 0xC050, 0xC01A},
  };
}

// The text-screen routines that follow 80COL belong to the system helpers;
// until they exist the chip keeps its mirror only.
// A slot booting its firmware keeps the screen the machine drew (the text
// layers follow the text page in 80 or 40 columns); an interpreter's slot
// switches its own text buffer, which clears it.
void Apple2IOChip::COL80ON() {
  ss.COL80 = true;
  if (!HasLayers()) return;
  if (MachineOrDiskless()) {
    apple2helpers::MODE80Preserve(e_);
    apple2helpers::MODE80PreserveAlt(e_);
  } else {
    apple2helpers::MODE80(e_);
  }
}
void Apple2IOChip::COL80OFF() {
  ss.COL80 = false;
  if (!HasLayers()) return;
  if (MachineOrDiskless()) {
    apple2helpers::MODE40Preserve(e_);
  } else {
    apple2helpers::MODE40(e_);
  }
}
void Apple2IOChip::ALTCHARSETON() {
  ss.ALTCHARSET = true;
  if (HasLayers()) apple2helpers::UseAltChars(e_, true);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OAltChars, 1);
}
void Apple2IOChip::ALTCHARSETOFF() {
  ss.ALTCHARSET = false;
  if (HasLayers()) apple2helpers::UseAltChars(e_, false);
  mm_->WriteInterpreterMemorySilent(slot_, memory::OAltChars, 0);
}

}  // namespace ambrel::apple2
