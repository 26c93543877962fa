/*
 * Delivers requests to the subscribers listed under a slot and kind, and turns kinds and payloads
 * into text. Sends and injections walk the list under a ReadHold, which keeps the slot's read
 * lock, while subscription changes go through Change_, which takes the write lock. A change asked
 * for inside a delivery on the same slot is parked in the slot's deferred list and picked up by
 * RunDeferred once a thread lets go of its outermost hold. The thread-local tHeld tells the two
 * cases apart, so it has to match the read locks the thread really owns.
 */
#include "core/hardware/servicebus/servicebus.h"

#include <algorithm>

#include "fmt/format.h"

namespace ambrel::servicebus {

namespace {

// Indexed by kind number, so the blank entries must stay: the one at 24 keeps PlayerPause at 25. A
// list shorter than kKinds would end in null pointers, which ServiceBusRequestTypeName would turn
// into a std::string.
constexpr const char* kNames[kKinds] = {
    "DiskIIEject",
    "DiskIISwap",
    "DiskIIInsertBlank",
    "DiskIIInsertFilename",
    "DiskIIInsertBytes",
    "DiskIIToggleWriteProtect",
    "DiskIIQueryWriteProtect",
    "DiskIIRelease",
    "InsertedKey",
    "LaunchFile",
    "CPUStateEvent",
    "CPUControlCommand",
    "VideoSwitchesEvent",
    "MemorySwitchesEvent",
    "SmartPortInsertFilename",
    "SmartPortInsertBytes",
    "SmartPortEject",
    "SmartPortRelease",
    "CPUWriteEvent",
    "CPUReadEvent",
    "LiveRewindEvent",
    "MousePosition",
    "MouseButton",
    "VideoTick",
    "",
    "PlayerPause",
    "PlayerFaster",
    "PlayerSlower",
    "PlayerPlay",
    "PlayerJump",
    "PlayerRestart",
    "PlayerSeek",
    "DroppedSong",
    "",
    "SpectrumLoadFile",
    "SpectrumKey",
    "SpectrumJoystick",
    "SpectrumClock",
    "SpectrumSnapshot",
    "",
    "ClockIncrease",
    "ClockDecrease",
    "PlayerNotice",
    "ScanData",
    "VerticalBlank",
    "",
    "CardOutputByte",
    "RecorderKey",
};

bool ValidSlot(int slot) { return slot >= 0 && slot < kSlots; }
bool ValidKind(int kind) { return kind >= 0 && kind < kKinds; }

// The slots whose read lock this thread holds, per bus, with their depth:
// a handler that sends into the same slot again must not lock it twice.
struct Held {
  // Part of the key because tHeld serves every bus the thread uses, and slot 2 of two buses has
  // two different locks.
  const void* bus;
  int slot;
  int depth;
};
thread_local std::vector<Held> tHeld;

// The pointer leads into tHeld's storage, so it holds only until an entry is added or erased.
Held* FindHeld(const void* bus, int slot) {
  for (Held& h : tHeld)
    if (h.bus == bus && h.slot == slot) return &h;
  return nullptr;
}

}  // namespace

std::string ServiceBusRequestTypeName(int kind) { return ValidKind(kind) ? kNames[kind] : ""; }

std::string DiskTargetString::String() const { return fmt::Sprintf("{%d %s}", Drive, Filename); }
std::string DiskTargetBytes::String() const {
  return fmt::Sprintf("{%d %s [%d bytes]}", Drive, Filename, static_cast<int>(Bytes.size()));
}
std::string LaunchEmulatorTarget::String() const {
  return fmt::Sprintf("{%s %d %v}", Filename, Drive, IsControl);
}
// A std::map iterates in key order, so the text doesn't depend on insertion order: action "step"
// with b=2 and a=1 gives "{step map[a:1 b:2]}", and no data gives "{step map[]}". Values go back
// through PayloadString, so they may be records themselves.
std::string CPUControlData::String() const {
  std::string out = "{" + Action + " map[";
  bool first = true;
  for (auto& [k, v] : Data) {
    if (!first) out += " ";
    first = false;
    out += k + ":" + PayloadString(v);
  }
  return out + "]}";
}
// The key prints as its code number, so 'A' with the other fields zero gives "{65 0 0 0}". Typed
// isn't part of the text.
std::string KeyEventData::String() const {
  return fmt::Sprintf("{%d %d %d %d}", static_cast<std::uint32_t>(Key), ScanCode, Action, Modifier);
}
std::string JoystickEventData::String() const { return fmt::Sprintf("{%d %d}", Stick, Line); }
std::string MouseButtonState::String() const { return fmt::Sprintf("{%d %v}", Index, Pressed); }
std::string MousePositionState::String() const {
  return fmt::Sprintf("{%v %v %v %v %v %v}", X, Y, WX0, WY0, WX1, WY1);
}
std::string PlayerJumpCommand::String() const { return fmt::Sprintf("{%d}", SyncCount); }

// std::any_cast on a pointer matches the exact stored type and gives null otherwise, with no
// conversions. A new payload type therefore needs its own line here, or it prints as "<payload>".
std::string PayloadString(const std::any& p) {
  if (!p.has_value()) return "<nil>";
#define AMBREL_PAYLOAD(T) \
  if (const T* v = std::any_cast<T>(&p)) return fmt::Sprintf("%v", *v);
  AMBREL_PAYLOAD(int)
  AMBREL_PAYLOAD(std::int64_t)
  AMBREL_PAYLOAD(std::uint64_t)
  AMBREL_PAYLOAD(std::uint32_t)
  AMBREL_PAYLOAD(std::int32_t)
  AMBREL_PAYLOAD(double)
  AMBREL_PAYLOAD(float)
  AMBREL_PAYLOAD(bool)
  AMBREL_PAYLOAD(std::string)
  AMBREL_PAYLOAD(DiskTargetString)
  AMBREL_PAYLOAD(DiskTargetBytes)
  AMBREL_PAYLOAD(LaunchEmulatorTarget)
  AMBREL_PAYLOAD(CPUControlData)
  AMBREL_PAYLOAD(KeyEventData)
  AMBREL_PAYLOAD(JoystickEventData)
  AMBREL_PAYLOAD(MouseButtonState)
  AMBREL_PAYLOAD(MousePositionState)
  AMBREL_PAYLOAD(PlayerJumpCommand)
#undef AMBREL_PAYLOAD
  if (const char* const* v = std::any_cast<const char*>(&p)) return *v ? *v : "<nil>";
  if (const auto* v = std::any_cast<std::vector<std::uint8_t>>(&p)) {
    // Widened to int so that the bytes print as numbers and not as characters.
    std::vector<int> ints(v->begin(), v->end());
    return fmt::Sprintf("%v", ints);
  }
  return "<payload>";
}

std::string ServiceBusRequest::String() const {
  return fmt::Sprintf("Type: %.2x, Payload: %v", static_cast<int>(Type), PayloadString(Payload));
}

// ---- injection queue

void InjectionQueue::Push(ServiceBusRequest r) {
  std::lock_guard<std::mutex> l(m_);
  q_.push_back(std::move(r));
}

// Requests the handler pushes meanwhile land in the emptied queue and wait for the next Drain. The
// handler's result is ignored, and with an empty handler the taken requests are simply dropped.
void InjectionQueue::Drain(const InjectionHandler& handler) {
  std::unique_lock<std::mutex> l(m_);
  // Most drains find nothing: they make no queue (a deque allocates as it
  // is made).
  if (q_.empty()) return;
  std::deque<ServiceBusRequest> taken;
  taken.swap(q_);
  // m_ is not recursive, so a handler that injects into this same queue would block on it if it
  // were still held.
  l.unlock();
  for (const ServiceBusRequest& r : taken)
    if (handler) handler(r);
}

size_t InjectionQueue::Size() const {
  std::lock_guard<std::mutex> l(m_);
  return q_.size();
}

// ---- the bus

class ServiceBus::ReadHold {
 public:
  ReadHold(ServiceBus& bus, int slot) : bus_(bus), slot_(slot) {
    // A second lock_shared by the owning thread is undefined for std::shared_mutex, and could hang
    // behind a waiting writer. Nested holds only raise the depth.
    if (Held* h = FindHeld(&bus_, slot_)) {
      ++h->depth;
      return;
    }
    bus_.slots_[slot_].lock.lock_shared();
    tHeld.push_back({&bus_, slot_, 1});
  }
  ~ReadHold() {
    // Looked up afresh because holds on other slots, taken and dropped in between, may have moved
    // the entries.
    Held* h = FindHeld(&bus_, slot_);
    if (--h->depth > 0) return;
    // The order matters. The entry goes first, since RunDeferred puts the changes back while the
    // slot still counts as held, and the read lock goes before RunDeferred asks for the write
    // lock, which would otherwise wait on this very thread.
    tHeld.erase(tHeld.begin() + (h - tHeld.data()));
    bus_.slots_[slot_].lock.unlock_shared();
    bus_.RunDeferred(slot_);
  }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

 private:
  ServiceBus& bus_;
  int slot_;
};

ServiceBus::ServiceBus() = default;
ServiceBus::~ServiceBus() = default;

ServiceBus& ServiceBus::Process() {
  // Built on the first call, which the language makes once even when several threads race for it.
  static ServiceBus bus;
  return bus;
}

bool ServiceBus::HeldByThisThread(int slot) const { return FindHeld(this, slot) != nullptr; }

void ServiceBus::Apply(int slot, const Change& c) {
  Slot& s = slots_[slot];
  // Keeps the count equal to the list size after each edit, because HasReceiver reads the count
  // without the lock and never touches the list.
  auto recount = [&](int k) {
    s.counts[k].store(static_cast<int>(s.lists[k].size()), std::memory_order_relaxed);
  };
  switch (c.op) {
    case 0: {
      auto& list = s.lists[c.kind];
      // A repeated subscription keeps its first place in the order, so a subscriber hears a
      // message once.
      if (std::find(list.begin(), list.end(), c.s) == list.end()) list.push_back(c.s);
      recount(c.kind);
      break;
    }
    case 1:
      for (int k = 0; k < kKinds; ++k) {
        auto& list = s.lists[k];
        list.erase(std::remove(list.begin(), list.end(), c.s), list.end());
        recount(k);
      }
      break;
    case 2:
      s.lists[c.kind].clear();
      recount(c.kind);
      break;
    default:
      for (int k = 0; k < kKinds; ++k) {
        s.lists[k].clear();
        recount(k);
      }
      break;
  }
}

// Outside a delivery this waits for the deliveries running on the slot and returns with the change
// made. Inside one it returns with nothing changed yet: the current message still goes by the old
// list, so a subscriber that removes itself must outlive the delivery.
void ServiceBus::Change_(int slot, const Change& c) {
  Slot& s = slots_[slot];
  if (HeldByThisThread(slot)) {
    // Asked from inside a delivery on this slot: the write lock would wait
    // on our own read lock, so the change waits for the delivery to end.
    std::lock_guard<std::mutex> l(s.deferredMu);
    s.deferred.push_back(c);
    return;
  }
  std::unique_lock<std::shared_mutex> l(s.lock);
  Apply(slot, c);
}

void ServiceBus::RunDeferred(int slot) {
  Slot& s = slots_[slot];
  std::vector<Change> todo;
  {
    // Released before the write lock is requested. A handler on another thread takes deferredMu
    // while holding the read lock, so waiting for the write lock with deferredMu held could leave
    // both stuck.
    std::lock_guard<std::mutex> l(s.deferredMu);
    todo.swap(s.deferred);
  }
  if (todo.empty() || HeldByThisThread(slot)) {
    if (!todo.empty()) {
      std::lock_guard<std::mutex> l(s.deferredMu);
      // Back at the front, ahead of changes parked since, to keep the order in which they were
      // asked for.
      s.deferred.insert(s.deferred.begin(), todo.begin(), todo.end());
    }
    return;
  }
  // One write lock covers the batch, so a delivery sees none or all of it. The deferred list
  // belongs to the slot, so the batch may include changes parked by other threads' deliveries.
  std::unique_lock<std::shared_mutex> l(s.lock);
  for (const Change& c : todo) Apply(slot, c);
}

void ServiceBus::Subscribe(int slot, int kind, ServiceBusSubscriber* s) {
  // Null is refused here because deliveries call through the listed pointers unchecked. The bus
  // doesn't own them.
  if (!ValidSlot(slot) || !ValidKind(kind) || s == nullptr) return;
  Change_(slot, {0, kind, s});
}

void ServiceBus::Unsubscribe(int slot, ServiceBusSubscriber* s) {
  if (!ValidSlot(slot) || s == nullptr) return;
  Change_(slot, {1, 0, s});
}

void ServiceBus::UnsubscribeType(int slot, int kind) {
  if (!ValidSlot(slot) || !ValidKind(kind)) return;
  Change_(slot, {2, kind, nullptr});
}

void ServiceBus::UnsubscribeAll(int slot) {
  if (!ValidSlot(slot)) return;
  Change_(slot, {3, 0, nullptr});
}

// The flag is false only when the numbers are out of range or nobody is listed. Two subscribers
// that both decline still give two responses and true, so the flag alone doesn't show that someone
// handled the request.
std::pair<std::vector<ServiceBusResponse>, bool> ServiceBus::SendServiceBusMessage(
    int slot, int kind, std::any payload) {
  if (!ValidSlot(slot) || !ValidKind(kind)) return {{}, false};
  ReadHold hold(*this, slot);
  std::vector<ServiceBusResponse> responses;
  // The list cannot change under us: other threads wait for the read lock,
  // and this thread's own changes wait until its delivery ends.
  const std::vector<ServiceBusSubscriber*>& list = slots_[slot].lists[kind];
  for (ServiceBusSubscriber* s : list) {
    ServiceBusRequest r;
    r.SlotID = slot;
    r.Type = static_cast<ServiceBusRequestType>(kind);
    r.Payload = payload;
    auto [resp, handled] = s->HandleServiceBusRequest(r);
    responses.push_back(std::move(resp));
    // Later subscribers never see a request once it is handled, so the order of subscription
    // decides who gets it.
    if (handled) return {std::move(responses), true};
  }
  const bool any = !list.empty();
  return {any ? std::move(responses) : std::vector<ServiceBusResponse>{}, any};
}

// Unlike a send, this reaches every listed subscriber and reports nothing back.
void ServiceBus::InjectServiceBusMessage(int slot, int kind, std::any payload) {
  if (!ValidSlot(slot) || !ValidKind(kind)) return;
  ReadHold hold(*this, slot);
  const std::vector<ServiceBusSubscriber*>& list = slots_[slot].lists[kind];
  for (ServiceBusSubscriber* s : list) {
    ServiceBusRequest r;
    r.SlotID = slot;
    r.Type = static_cast<ServiceBusRequestType>(kind);
    r.Payload = payload;
    s->InjectServiceBusRequest(r);
  }
}

bool ServiceBus::HasReceiver(int slot, int kind) const {
  if (!ValidSlot(slot) || !ValidKind(kind)) return false;
  // A hint taken without the lock: the list may change before the caller sends, and a change still
  // parked doesn't show. That does no harm to a send, which reads the list again under its hold.
  return slots_[slot].counts[kind].load(std::memory_order_relaxed) > 0;
}

// These wrappers act on the one shared bus, whereas a ServiceBus built separately has its own
// lists and locks.
void Subscribe(int slot, int kind, ServiceBusSubscriber* s) {
  ServiceBus::Process().Subscribe(slot, kind, s);
}
void Unsubscribe(int slot, ServiceBusSubscriber* s) { ServiceBus::Process().Unsubscribe(slot, s); }
void UnsubscribeType(int slot, int kind) { ServiceBus::Process().UnsubscribeType(slot, kind); }
void UnsubscribeAll(int slot) { ServiceBus::Process().UnsubscribeAll(slot); }
std::pair<std::vector<ServiceBusResponse>, bool> SendServiceBusMessage(int slot, int kind,
                                                                       std::any payload) {
  return ServiceBus::Process().SendServiceBusMessage(slot, kind, std::move(payload));
}
void InjectServiceBusMessage(int slot, int kind, std::any payload) {
  ServiceBus::Process().InjectServiceBusMessage(slot, kind, std::move(payload));
}
bool HasReceiver(int slot, int kind) { return ServiceBus::Process().HasReceiver(slot, kind); }

}  // namespace ambrel::servicebus
