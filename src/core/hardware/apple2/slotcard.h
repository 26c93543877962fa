// The frame every peripheral card of an emulated Apple II is built on: the
// `SlotCard` interface the I/O chip talks to, the `IOCard` base with the
// shared state and a default for every operation, `CardFactory` (driver
// name from the machine profile to card) and `ResolveString`, the small
// conditional syntax of profile strings ("@{cond,then,else}").
//
// Two slots: the slot index (0-9) is the memory-map row; the peripheral
// slot (1-7) fixes the card's addresses ($C080 + 16n registers, $Cn00 page,
// $C800 expansion ROM).
//
// A card serves its $Cn00 page either from a ROM image (LoadROM) or by
// firmware traps (IsFW, LoadFW): then the MMU hands every read of the page
// to FirmwareRead and an executed opcode there to FirmwareExec.
//
// Cards whose own code has not been written yet are built as inert
// placeholders that name themselves once in the standard log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/memorytypes.h"
#include "core/settings/slot_config.h"
#include "utils/error.h"

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::interfaces {
class ProcessorHost;
}

namespace ambrel::apple2 {

using memory::Word;

// The direction of a register access: 0 read, 1 write.
using IOType = int;
inline constexpr IOType IOT_READ = 0, IOT_WRITE = 1;
// "READ" for 0, "WRITE" for every other value.
std::string IOTypeString(IOType t);

// The card ROM loader: the words of an asset (offset, length; 0 = to the
// end), or the asset store's error.
using ROMLoader = std::function<Result<std::vector<Word>>(const std::string&, int, int)>;

// The disk speed-up callback: drive motor on (true) or off.
using SpeedUpFunc = std::function<void(bool)>;

class SlotCard;

// The clock that may owe the cards cycles (the I/O chip). SettleCard gives
// one card the cycles it is owed, so its state is that of the present, and
// asks it again how long it may wait; SettleCards does it for every card
// (machine task only). Wake, callable from any task, asks for every card
// to be settled on the next cycle: a card calls it once a request waits
// for its Increment.
//
// OfferRead, from inside the card's HandleIO for a read of register `reg`:
// the clock may answer the same read with `value` itself, without calling
// the card, until the card is next settled or accessed otherwise, and only
// while `*held` reads false (a flag another task may raise; it must outlive
// the offer). WithdrawRead ends the offer early (the card's state changed
// outside the clock, or `held` goes away). A clock that takes no offers
// ignores both.
class CardClock {
 public:
  virtual ~CardClock() = default;
  virtual void SettleCard(SlotCard& card) = 0;
  virtual void SettleCards() = 0;
  virtual void Wake() = 0;
  virtual void OfferRead(SlotCard&, int /*reg*/, Word /*value*/,
                         const std::atomic<bool>* /*held*/) {}
  virtual void WithdrawRead(SlotCard&) {}
};

class SlotCard : public memory::Firmware {
 public:
  virtual void AdjustClock(std::int64_t hz) = 0;
  virtual std::string CardName() = 0;
  virtual void Decrement(std::int64_t cycles) = 0;
  virtual void Done(int slotIndex) = 0;
  virtual std::vector<std::uint8_t> GetYAML() = 0;
  // Register `reg` (0-15): a read stores its answer in *value.
  virtual void HandleIO(int reg, Word* value, IOType t) = 0;
  virtual std::string ImA() = 0;
  virtual void Increment(std::int64_t cycles) = 0;
  // How many cycles the card may be owed before its Increment must run:
  // until then nothing a program sees changes except through the card's
  // registers and firmware, which settle the cards first. Asked after
  // every Increment; 0 when the card is placed means it needs no clock
  // and its Increment is never called; kUntilWoken leaves it owing past
  // the clock's limit.
  virtual std::int64_t ClockSlack() = 0;
  // The slack of a card whose Increment would change nothing but its
  // counts until it is accessed or another task hands it something, which
  // wakes the clock: it is given its cycles then, in one Increment.
  static constexpr std::int64_t kUntilWoken = std::numeric_limits<std::int64_t>::max();
  // The longest slack that is still settled at the clock's limit.
  static constexpr std::int64_t kAtClockLimit = kUntilWoken - 1;
  // How many cycles from now the card's Increment would change nothing
  // but its counts, so that an access to its registers within them needs
  // no cycles given first (they are given later, in one Increment, to the
  // same effect). Asked after every Increment; 0: every access is settled
  // first.
  virtual std::int64_t CountingSpan() { return 0; }
  // True for a card that wakes the clock itself (Wake) from an access
  // that may bring its next due count nearer: the chip then does not ask
  // its slack again after every access.
  virtual bool WakesOnAccess() const { return false; }
  // The clock's one call for an access to the registers of a card it
  // settles around each access: the `owed` cycles given (Increment, only
  // when there are any), the access served (HandleIO), and the card's
  // ClockSlack after it returned. Exactly those three calls (ClockedAccess);
  // a final card overrides it with the same helper so they bind statically.
  virtual std::int64_t ClockedIO(std::int64_t owed, int reg, Word* value, IOType t);
  // The clock's one call when it settles the card without an access: the
  // `owed` cycles given (Increment, only when there are any) and the
  // card's ClockSlack after, as ClockedSettle does; a final card overrides
  // it with that helper so the two bind statically.
  virtual std::int64_t ClockedCount(std::int64_t owed);
  virtual void Init(int slot) = 0;
  virtual bool IsFW() = 0;
  virtual void LoadExpROM(interfaces::ProcessorHost& e, int address, int slot) = 0;
  virtual void LoadFW(interfaces::ProcessorHost& e, int address,
                      std::shared_ptr<memory::Firmware> fw) = 0;
  virtual void LoadROM(interfaces::ProcessorHost& e, int address) = 0;
  virtual void Log(const std::string& text) = 0;
  virtual Word RedirectedRead(int address) = 0;
  virtual void RedirectedWrite(int address, Word value) = 0;
  virtual void Reset() = 0;
  virtual void SetC8ROM(const std::vector<Word>& words) = 0;
  virtual void SetROM(const std::vector<Word>& words) = 0;
  virtual void SetYAML(const std::vector<std::uint8_t>& data) = 0;
};

// Increment, HandleIO and ClockSlack of one access, in that order; with a
// final card type the calls need no virtual dispatch.
template <class Card>
std::int64_t ClockedAccess(Card& card, std::int64_t owed, int reg, Word* value, IOType t) {
  if (owed > 0) card.Increment(owed);
  card.HandleIO(reg, value, t);
  return card.ClockSlack();
}

inline std::int64_t SlotCard::ClockedIO(std::int64_t owed, int reg, Word* value, IOType t) {
  return ClockedAccess<SlotCard>(*this, owed, reg, value, t);
}

// Increment and ClockSlack of one settle, in that order.
template <class Card>
std::int64_t ClockedSettle(Card& card, std::int64_t owed) {
  if (owed > 0) card.Increment(owed);
  return card.ClockSlack();
}

inline std::int64_t SlotCard::ClockedCount(std::int64_t owed) { return ClockedSettle<SlotCard>(*this, owed); }

class IOCard : public SlotCard, public servicebus::ServiceBusSubscriber {
 public:
  std::vector<Word> ROM = std::vector<Word>(256, 0);
  std::vector<Word> C8ROM = std::vector<Word>(2048, 0);
  std::string Name;
  int Slot = 0;
  memory::MemoryMap* mm = nullptr;
  int index = 0;
  bool HasExpROM = false;
  bool IsFWHandler = false;
  // The slot's card options from the machine profile, set before Init.
  std::map<std::string, std::string> Options;
  // The clock that owes this card cycles, set when the card is placed.
  CardClock* Clock = nullptr;

  void AdjustClock(std::int64_t) override {}
  std::string CardName() override { return Name; }
  void Decrement(std::int64_t) override {}
  void Done(int slotIndex) override;
  std::int64_t FirmwareExec(int, int*, int*, int*, int*, int*, int*) override { return 0; }
  Word FirmwareRead(int) override { return 0; }
  void FirmwareWrite(int, Word) override {}
  int GetID() override { return 0; }
  std::vector<std::uint8_t> GetYAML() override { return {}; }
  void HandleIO(int, Word*, IOType) override {}
  std::string ImA() override { return "generic-io"; }
  void Increment(std::int64_t) override {}
  std::int64_t ClockSlack() override { return 0; }
  void Init(int slot) override;
  bool IsFW() override { return IsFWHandler; }
  void LoadExpROM(interfaces::ProcessorHost& e, int address, int slot) override;
  void LoadFW(interfaces::ProcessorHost& e, int address,
              std::shared_ptr<memory::Firmware> fw) override;
  void LoadROM(interfaces::ProcessorHost& e, int address) override;
  // The card log is silent in normal operation.
  void Log(const std::string&) override {}
  Word RedirectedRead(int) override { return 0; }
  void RedirectedWrite(int, Word) override {}
  void Reset() override {}
  void SetC8ROM(const std::vector<Word>& words) override;
  void SetROM(const std::vector<Word>& words) override;
  void SetYAML(const std::vector<std::uint8_t>&) override {}

  // Queued bus delivery: requests wait under the card's lock until the
  // card's own Increment drains them on the machine's thread.
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) override;
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override;
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest&) override {
    return {{}, false};
  }

 protected:
  // Brings this card up to the present before it serves an access that
  // does not pass the I/O chip, and again after one that may have changed
  // its slack.
  void CatchUp() {
    if (Clock != nullptr) Clock->SettleCard(*this);
  }
  // After a request was queued for the card's Increment (any task).
  void WakeClock() {
    if (Clock != nullptr) Clock->Wake();
  }

  std::mutex m_;
  std::vector<servicebus::ServiceBusRequest> injected_;
  // The batch HandleServiceBusInjection works through (machine task only).
  std::vector<servicebus::ServiceBusRequest> handling_;
};

// A card whose own code is not built yet: it has the identity, ROM and
// firmware flags of the real card and does nothing else. It writes one
// standard-log line per card name and process when placed.
class PlaceholderCard final : public IOCard {
 public:
  PlaceholderCard(std::string name, bool firmware, Word romFill);
  void Init(int slot) override;
};

// The card for a profile's driver name (case-sensitive), or nullptr; the
// card takes its options from `config`.
std::shared_ptr<SlotCard> CardFactory(const std::string& driver, memory::MemoryMap& mm,
                                      int slotIndex, SpeedUpFunc speedUp,
                                      const apple2helpers::Display& e,
                                      const settings::SlotConfig& config = {});

// Evaluates a profile string; `diskII13` is the slot's 13-sector setting.
std::string ResolveString(bool diskII13, const std::string& s);

}  // namespace ambrel::apple2
