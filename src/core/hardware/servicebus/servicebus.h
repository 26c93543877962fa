// The per-slot service bus: requests between the parts of one emulated
// machine and the outside (disk insert and eject, debugger CPU control and
// CPU events, recorder and player control, mouse and joystick events,
// Spectrum keys, clock changes). Each slot has 48 numbered request kinds,
// each with an ordered list of subscribers. A sent request is delivered at
// once, on the sender's thread, to the subscribers in order until one
// reports it handled; an injected request is queued with every subscriber
// and processed later on the subscriber's own loop.
//
// Driven by: Subscribe/Unsubscribe when devices and tools attach and leave;
// SendServiceBusMessage and InjectServiceBusMessage by senders; HasReceiver
// lets hot senders skip building a payload nobody hears.
//
// Threads: one read-write lock per slot; deliveries hold it for reading.
// A handler may send or inject into the same slot again (the thread already
// holds the slot's read lock and does not take it twice), and a handler
// that subscribes or unsubscribes has the change applied as soon as its
// delivery ends, instead of waiting on the lock its own caller holds. The
// bus never looks inside payloads. The kind numbers are a shared
// vocabulary and never change.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace ambrel::servicebus {

inline constexpr int kSlots = 10;
inline constexpr int kKinds = 48;

// The numbered request kinds; 24, 33, 39 and 45 are not used.
enum ServiceBusRequestType : int {
  DiskIIEject = 0,
  DiskIISwap = 1,
  DiskIIInsertBlank = 2,
  DiskIIInsertFilename = 3,
  DiskIIInsertBytes = 4,
  DiskIIToggleWriteProtect = 5,
  DiskIIQueryWriteProtect = 6,
  DiskIIRelease = 7,
  InsertedKey = 8,
  LaunchFile = 9,
  CPUStateEvent = 10,
  CPUControlCommand = 11,
  VideoSwitchesEvent = 12,
  MemorySwitchesEvent = 13,
  SmartPortInsertFilename = 14,
  SmartPortInsertBytes = 15,
  SmartPortEject = 16,
  SmartPortRelease = 17,
  CPUWriteEvent = 18,
  CPUReadEvent = 19,
  LiveRewindEvent = 20,
  MousePosition = 21,
  MouseButton = 22,
  VideoTick = 23,
  PlayerPause = 25,
  PlayerFaster = 26,
  PlayerSlower = 27,
  PlayerPlay = 28,
  PlayerJump = 29,
  PlayerRestart = 30,
  PlayerSeek = 31,
  DroppedSong = 32,
  SpectrumLoadFile = 34,
  SpectrumKey = 35,
  SpectrumJoystick = 36,
  SpectrumClock = 37,
  SpectrumSnapshot = 38,
  ClockIncrease = 40,
  ClockDecrease = 41,
  PlayerNotice = 42,
  ScanData = 43,
  VerticalBlank = 44,
  // A character the slot's program prints while its output hook points at
  // a card's page ($Cn00, after PR#n); payload CardOutput. The card in that
  // slot prints it as its output entry would.
  CardOutputByte = 46,
  RecorderKey = 47,
};

// The name of a kind ("DiskIIEject"), or "" for an unused or invalid number.
std::string ServiceBusRequestTypeName(int kind);

// ---- payload records
struct DiskTargetString {
  int Drive = 0;
  std::string Filename;
  std::string String() const;
};
struct DiskTargetBytes {
  int Drive = 0;
  std::string Filename;
  std::vector<std::uint8_t> Bytes;
  std::string String() const;
};
struct CardOutput {
  int Card = 0;  // the card slot, 1 to 7
  std::uint8_t Byte = 0;
};
struct LaunchEmulatorTarget {
  std::string Filename;
  int Drive = 0;
  bool IsControl = false;
  std::string String() const;
};
struct CPUControlData {
  std::string Action;
  std::map<std::string, std::any> Data;
  std::string String() const;
};
using KeyAction = int;
using KeyMod = int;
struct KeyEventData {
  char32_t Key = 0;
  int ScanCode = 0;
  KeyAction Action = 0;
  KeyMod Modifier = 0;
  // The character the window typed with the last key (Key), not a key.
  bool Typed = false;
  std::string String() const;
};
using JoyLine = int;
struct JoystickEventData {
  int Stick = 0;
  JoyLine Line = 0;
  std::string String() const;
};
struct MouseButtonState {
  int Index = 0;
  bool Pressed = false;
  std::string String() const;
};
struct MousePositionState {
  double X = 0, Y = 0, WX0 = 0, WY0 = 0, WX1 = 0, WY1 = 0;
  std::string String() const;
};
struct PlayerJumpCommand {
  int SyncCount = 0;  // negative jumps backwards
  std::string String() const;
};

// The default printed form of a payload (numbers, texts, flags, byte lists
// and the records above; other types print as "<payload>").
std::string PayloadString(const std::any& payload);

struct ServiceBusRequest {
  int VM = 0;  // left 0 by the bus
  int SlotID = 0;
  ServiceBusRequestType Type = DiskIIEject;
  std::any Payload;
  // "Type: %.2x, Payload: %v"
  std::string String() const;
};

struct ServiceBusResponse {
  ServiceBusRequestType Type = DiskIIEject;
  std::any Payload;
};

using InjectionHandler =
    std::function<std::pair<ServiceBusResponse, bool>(const ServiceBusRequest&)>;

// A receiver of bus messages of the kinds it subscribed to.
class ServiceBusSubscriber {
 public:
  virtual ~ServiceBusSubscriber() = default;
  // Runs the handler over the queued requests in arrival order and empties
  // the queue; called by the subscriber from its own loop.
  virtual void HandleServiceBusInjection(const InjectionHandler& handler) = 0;
  // Handles a sent request at once, on the sender's thread.
  virtual std::pair<ServiceBusResponse, bool> HandleServiceBusRequest(
      const ServiceBusRequest& request) = 0;
  // Queues the request and returns at once.
  virtual void InjectServiceBusRequest(const ServiceBusRequest& request) = 0;
};

// The queue a subscriber keeps for injected requests, under its own lock.
class InjectionQueue {
 public:
  void Push(ServiceBusRequest r);
  // Takes the queued requests out first, so the handler may inject more.
  void Drain(const InjectionHandler& handler);
  size_t Size() const;

 private:
  mutable std::mutex m_;
  std::deque<ServiceBusRequest> q_;
};

class ServiceBus {
 public:
  ServiceBus();
  ~ServiceBus();
  ServiceBus(const ServiceBus&) = delete;
  ServiceBus& operator=(const ServiceBus&) = delete;

  // The process's bus.
  static ServiceBus& Process();

  void Subscribe(int slot, int kind, ServiceBusSubscriber* s);
  void Unsubscribe(int slot, ServiceBusSubscriber* s);
  void UnsubscribeType(int slot, int kind);
  void UnsubscribeAll(int slot);
  std::pair<std::vector<ServiceBusResponse>, bool> SendServiceBusMessage(int slot, int kind,
                                                                         std::any payload);
  void InjectServiceBusMessage(int slot, int kind, std::any payload);
  bool HasReceiver(int slot, int kind) const;

 private:
  struct Change {
    int op;  // 0 subscribe, 1 unsubscribe, 2 unsubscribe kind, 3 unsubscribe all
    int kind;
    ServiceBusSubscriber* s;
  };
  struct Slot {
    std::shared_mutex lock;
    std::array<std::vector<ServiceBusSubscriber*>, kKinds> lists;
    std::array<std::atomic<int>, kKinds> counts{};
    std::mutex deferredMu;
    std::vector<Change> deferred;
  };
  class ReadHold;
  void Apply(int slot, const Change& c);  // under the write lock
  void Change_(int slot, const Change& c);
  void RunDeferred(int slot);
  bool HeldByThisThread(int slot) const;

  std::array<Slot, kSlots> slots_;
};

// The process bus's operations.
void Subscribe(int slot, int kind, ServiceBusSubscriber* s);
void Unsubscribe(int slot, ServiceBusSubscriber* s);
void UnsubscribeType(int slot, int kind);
void UnsubscribeAll(int slot);
std::pair<std::vector<ServiceBusResponse>, bool> SendServiceBusMessage(int slot, int kind,
                                                                       std::any payload);
void InjectServiceBusMessage(int slot, int kind, std::any payload);
bool HasReceiver(int slot, int kind);

}  // namespace ambrel::servicebus
