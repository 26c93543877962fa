// The Apple II mouse interface card. It has no ROM image: its $Cn00 page is
// served by firmware traps, so reads show the identification bytes that
// mouse-aware programs look for ($Cn05 $38, $Cn07 $18, $Cn0B $01, $Cn0C
// $20, $CnFB $D6, the entry table at $Cn12-$Cn1A), and a JSR to an entry
// point $Cn80-$Cn88 runs a native routine, then returns as RTS would:
//
//   $80 SETMOUSE  $81 SERVEMOUSE  $82 READMOUSE  $83 CLEARMOUSE $84 POSMOUSE
//   $85 CLAMPMOUSE $86 HOMEMOUSE  $87 INITMOUSE  $88 GETCLAMP
//
// The routines talk to programs through the screen holes of the card's
// slot s: X at $478+s/$578+s, Y at $4F8+s/$5F8+s, status at $778+s, mode
// at $7F8+s (CLAMPMOUSE and GETCLAMP use the shared holes $478/$4F8/$578/
// $5F8).
//
// The host pointer arrives over the slot's service bus as fractions of the
// screen (kind 21) and button changes (kind 22); the I/O chip's vertical
// blank (kind 23) raises the 6502's IRQ when the program asked for
// vertical-blank interrupts. Movement and buttons only show in the status
// byte; the card raises no interrupt for them.
//
// Threads: bus requests are queued under the card's lock from any task
// (also those sent synchronously, so that the state is only ever touched
// on the machine's task); the card's Increment drains the queue. The I/O
// chip clocks the card on the cycle after a request was queued when it
// knows of it (its own vertical blank), else within its slack limit, and
// always before a program reaches the card.
//
// Saved state: MouseCardState as YAML with the field names in lower case.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/apple2helpers/role_set.h"

namespace ambrel::apple2 {

struct Point {
  double X = 0, Y = 0;
};

struct Rectangle {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

struct MouseState {
  // Each button now, and as it was when the state was last published.
  bool Button0Pressed = false, PButton0Pressed = false;
  bool Button1Pressed = false, PButton1Pressed = false;
  Point Position;          // kept for the saved state only
  Point PPosition;         // the pointer as fractions 0 to 1 of the screen
  Rectangle ClampWindow;   // in the program's units
  Rectangle PClampWindow;  // kept for the saved state only
  Point SavedPoint;        // the last published position, in clamp units
};

struct MouseCardState {
  bool Active = false;
  int Mode = 0;
  int Status = 0;  // kept for the saved state only
  bool IRQOnMove = false, IRQOnButton = false, IRQOnVBlank = false;
  bool InIRQ = false;    // an interrupt waits for service
  bool InVBlank = false; // ... and it came from the vertical blank
  bool MovedSinceLastRead = false;
  bool MovedSinceLastTick = false;  // kept for the saved state only
  MouseState Mouse;
};

class IOCardMouse final : public IOCard {
 public:
  // `appleIIe`: the machine is a //e, whose card answers the firmware's
  // identification bytes differently.
  IOCardMouse(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e,
              bool appleIIe);
  ~IOCardMouse() override;

  void Init(int slot) override;
  void Done(int slotIndex) override;
  void Reset() override;
  void Increment(std::int64_t cycles) override;
  std::int64_t ClockSlack() override {
    return queued_.load(std::memory_order_acquire) ? 1 : kUntilWoken;
  }
  std::int64_t ClockedCount(std::int64_t owed) override;
  std::string ImA() override { return "mousecard"; }

  Word FirmwareRead(int offset) override;
  std::int64_t FirmwareExec(int offset, int* pc, int* a, int* x, int* y, int* sp,
                            int* p) override;

  std::vector<std::uint8_t> GetYAML() override;
  void SetYAML(const std::vector<std::uint8_t>& data) override;

  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) override;
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override;

  MouseCardState& State() { return state_; }

 private:
  // The entry points; `a` and `p` are the caller's registers.
  void SetMouseMode(int a, int* p);
  void ServeMouse(int* p);
  void ReadMouse(int* p);
  void ClearMouse(int* p);
  void PosMouse(int* p);
  void ClampMouse(int a);
  void HomeMouse(int* p);
  void InitMouse(int* p);
  void GetMouseClamp();

  // Applies one bus request on the machine's task.
  void Apply(const servicebus::ServiceBusRequest& r);
  void Drain();
  void Publish();
  void ResetClamp();

  int Peek(int address);
  void Poke(int address, int value);

  apple2helpers::Display Int;
  bool apple2e_;  // the machine is a IIe
  MouseCardState state_;
  std::atomic<bool> queued_{false};
  bool subscribed_ = false;
};

}  // namespace ambrel::apple2
