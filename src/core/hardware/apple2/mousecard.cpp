#include "core/hardware/apple2/mousecard.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/memory/memorymap.h"

namespace ambrel::apple2 {

namespace {

constexpr int kCarry = 0x01;

void SetCarry(int* p, bool on) { *p = on ? (*p | kCarry) : (*p & ~kCarry); }

// The shared holes CLAMPMOUSE, POSMOUSE and GETCLAMP use.
constexpr int kHoleMinLo = 0x478, kHoleMinHi = 0x578, kHoleMaxLo = 0x4F8, kHoleMaxHi = 0x5F8;

}  // namespace

IOCardMouse::IOCardMouse(memory::MemoryMap& m, int slotIndex, const apple2helpers::Display& e,
                         bool appleIIe)
    : Int(e), apple2e_(appleIIe) {
  Name = "IOCardMouse";
  IsFWHandler = true;
  mm = &m;
  index = slotIndex;
}

IOCardMouse::~IOCardMouse() {
  // A machine dropped without Done must not leave the card on the bus.
  if (subscribed_) servicebus::Unsubscribe(index, this);
}

void IOCardMouse::ResetClamp() { state_.Mouse.ClampWindow = {0, 0, 1023, 1023}; }

void IOCardMouse::Init(int slot) {
  IOCard::Init(slot);
  state_.Mode = 0;
  state_.Status = 0;
  ResetClamp();
  {
    std::lock_guard<std::mutex> l(m_);
    injected_.clear();
    injected_.reserve(16);
  }
  for (int kind : {servicebus::MouseButton, servicebus::MousePosition, servicebus::VideoTick})
    servicebus::Subscribe(index, kind, this);
  subscribed_ = true;
}

void IOCardMouse::Done(int slotIndex) {
  servicebus::Unsubscribe(slotIndex, this);
  subscribed_ = false;
  IOCard::Done(slotIndex);
}

void IOCardMouse::Reset() {
  state_.Mode = 0;
  state_.Status = 0;
  ResetClamp();
}

void IOCardMouse::Increment(std::int64_t) {
  // One load when no request waits: the card has no other clocked work.
  if (queued_.load(std::memory_order_acquire)) [[unlikely]]
    Drain();
}

std::int64_t IOCardMouse::ClockedCount(std::int64_t owed) { return ClockedSettle(*this, owed); }

void IOCardMouse::Drain() {
  queued_.store(false, std::memory_order_relaxed);
  HandleServiceBusInjection([this](const servicebus::ServiceBusRequest& r) {
    Apply(r);
    return std::pair<servicebus::ServiceBusResponse, bool>{{}, true};
  });
}

void IOCardMouse::InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) {
  IOCard::InjectServiceBusRequest(r);
  queued_.store(true, std::memory_order_release);
  WakeClock();
}

std::pair<servicebus::ServiceBusResponse, bool> IOCardMouse::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& r) {
  // A sender's thread is not the machine's: the request waits in the
  // queue like an injected one.
  InjectServiceBusRequest(r);
  return {{}, true};
}

void IOCardMouse::Apply(const servicebus::ServiceBusRequest& r) {
  switch (r.Type) {
    case servicebus::MousePosition:
      if (const auto* pos = std::any_cast<servicebus::MousePositionState>(&r.Payload)) {
        state_.Mouse.PPosition = {pos->X, pos->Y};
        state_.MovedSinceLastRead = state_.MovedSinceLastTick = true;
      }
      break;
    case servicebus::MouseButton:
      if (const auto* b = std::any_cast<servicebus::MouseButtonState>(&r.Payload)) {
        if (b->Index == 0) state_.Mouse.Button0Pressed = b->Pressed;
        if (b->Index == 1) state_.Mouse.Button1Pressed = b->Pressed;
      }
      break;
    case servicebus::VideoTick:
      if (state_.IRQOnVBlank && state_.Active) {
        state_.InIRQ = state_.InVBlank = true;
        if (auto* cpu = apple2helpers::GetCPU(Int)) cpu->PullIRQLine();
      }
      break;
    default:
      break;
  }
}

int IOCardMouse::Peek(int address) {
  return static_cast<int>(mm->ReadInterpreterMemory(index, address) & 0xFF);
}

void IOCardMouse::Poke(int address, int value) {
  mm->WriteInterpreterMemory(index, address, static_cast<Word>(value & 0xFF));
}

Word IOCardMouse::FirmwareRead(int offset) {
  offset &= 0xFF;
  if (offset <= 0x02) {
    static constexpr int kE[] = {0x24, 0xEA, 0x4C}, kOther[] = {0x2C, 0x58, 0xFF};
    return static_cast<Word>(apple2e_ ? kE[offset] : kOther[offset]);
  }
  if (offset >= 0x12 && offset <= 0x1A) return static_cast<Word>(0x80 + offset - 0x12);
  switch (offset) {
    case 0x05: return 0x38;
    case 0x07: return 0x18;
    case 0x08: return 0x00;
    case 0x0B: return 0x01;
    case 0x0C: return 0x20;
    case 0x11: return 0x00;
    case 0xFB: return 0xD6;
    default: return 0x60;
  }
}

std::int64_t IOCardMouse::FirmwareExec(int offset, int* pc, int* a, int*, int*, int* sp,
                                       int* p) {
  CatchUp();
  switch (offset & 0xFF) {
    case 0x80: SetMouseMode(*a & 0xFF, p); break;
    case 0x81: ServeMouse(p); break;
    case 0x82: ReadMouse(p); break;
    case 0x83: ClearMouse(p); break;
    case 0x84: PosMouse(p); break;
    case 0x85: ClampMouse(*a & 0xFF); break;
    case 0x86: HomeMouse(p); break;
    case 0x87: InitMouse(p); break;
    case 0x88: GetMouseClamp(); break;
    default: break;
  }
  // RTS: pull the return address the caller's JSR pushed, go one past it.
  int s = *sp & 0xFF;
  s = (s + 1) & 0xFF;
  const int lo = Peek(0x100 + s);
  s = (s + 1) & 0xFF;
  const int hi = Peek(0x100 + s);
  *sp = 0x100 | s;
  *pc = ((lo | (hi << 8)) + 1) & 0xFFFF;
  return 0;
}

void IOCardMouse::SetMouseMode(int a, int* p) {
  if (a > 15) {
    SetCarry(p, true);
    return;
  }
  SetCarry(p, false);
  state_.IRQOnVBlank = (a & 0x08) != 0;
  if (a & 0x01) {
    state_.IRQOnMove = (a & 0x02) != 0;
    state_.IRQOnButton = (a & 0x04) != 0;
    state_.Active = true;
    // The mode hole shows the mode in force, as programs read it back.
    state_.Mode = a;
  } else {
    state_.Active = false;
    state_.Mode = 0;
    state_.IRQOnMove = state_.IRQOnButton = false;
  }
}

void IOCardMouse::ServeMouse(int* p) {
  if (state_.InIRQ) {
    Publish();
    SetCarry(p, false);
  } else {
    SetCarry(p, true);
  }
}

void IOCardMouse::ReadMouse(int* p) {
  Publish();
  state_.InIRQ = state_.InVBlank = false;
  SetCarry(p, false);
}

void IOCardMouse::ClearMouse(int* p) {
  state_.InIRQ = state_.InVBlank = false;
  auto& m = state_.Mouse;
  m.Button0Pressed = m.PButton0Pressed = m.Button1Pressed = m.PButton1Pressed = false;
  HomeMouse(p);
}

void IOCardMouse::PosMouse(int* p) {
  const int x = Peek(kHoleMinLo) + 256 * Peek(kHoleMinHi);
  const int y = Peek(kHoleMaxLo) + 256 * Peek(kHoleMaxHi);
  if (x >= 32000 || y >= 32000) {
    const auto px = static_cast<std::int64_t>(state_.Mouse.SavedPoint.X);
    const auto py = static_cast<std::int64_t>(state_.Mouse.SavedPoint.Y);
    Poke(0x478 + Slot, static_cast<int>(px & 0xFF));
    Poke(0x578 + Slot, static_cast<int>((px >> 8) & 0xFF));
    Poke(0x4F8 + Slot, static_cast<int>(py & 0xFF));
    Poke(0x5F8 + Slot, static_cast<int>((py >> 8) & 0xFF));
  }
  SetCarry(p, false);
}

void IOCardMouse::ClampMouse(int a) {
  const auto min = static_cast<std::int16_t>(Peek(kHoleMinLo) | (Peek(kHoleMinHi) << 8));
  auto max = static_cast<std::int16_t>(Peek(kHoleMaxLo) | (Peek(kHoleMaxHi) << 8));
  auto& w = state_.Mouse.ClampWindow;
  if (a == 0) {
    if (max == 32767) max = 560;
    w.X0 = min;
    w.X1 = max;
  } else if (a == 1) {
    if (max == 32767) max = 192;
    w.Y0 = min;
    w.Y1 = max;
  }
}

void IOCardMouse::HomeMouse(int* p) {
  state_.Mouse.PPosition = {0.5, 0.5};
  Publish();
  SetCarry(p, false);
}

void IOCardMouse::InitMouse(int* p) {
  ResetClamp();
  ClearMouse(p);
}

void IOCardMouse::GetMouseClamp() {
  const auto& w = state_.Mouse.ClampWindow;
  const auto minX = static_cast<int>(std::min(w.X0, w.X1)),
             maxX = static_cast<int>(std::max(w.X0, w.X1)),
             minY = static_cast<int>(std::min(w.Y0, w.Y1)),
             maxY = static_cast<int>(std::max(w.Y0, w.Y1));
  int answer = 0;
  switch (Peek(kHoleMinLo)) {
    case 0x47: answer = minX >> 8; break;
    case 0x48: answer = minY >> 8; break;
    case 0x49: answer = minX; break;
    case 0x4A: answer = minY; break;
    case 0x4B: answer = maxX >> 8; break;
    case 0x4C: answer = maxY >> 8; break;
    case 0x4D: answer = maxX; break;
    case 0x4E: answer = maxY; break;
    default: break;
  }
  Poke(kHoleMinHi, answer & 0xFF);
}

void IOCardMouse::Publish() {
  if (!state_.Active) return;
  auto& m = state_.Mouse;
  auto axis = [](double a, double b, double fraction) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    return std::clamp(lo + fraction * (hi - lo + 1), lo, hi);
  };
  const double x = axis(m.ClampWindow.X0, m.ClampWindow.X1, m.PPosition.X);
  const double y = axis(m.ClampWindow.Y0, m.ClampWindow.Y1, m.PPosition.Y);
  m.SavedPoint = {x, y};
  const auto ix = static_cast<std::int64_t>(std::trunc(x));
  const auto iy = static_cast<std::int64_t>(std::trunc(y));
  Poke(0x478 + Slot, static_cast<int>(ix & 0xFF));
  Poke(0x578 + Slot, static_cast<int>((ix >> 8) & 0xFF));
  Poke(0x4F8 + Slot, static_cast<int>(iy & 0xFF));
  Poke(0x5F8 + Slot, static_cast<int>((iy >> 8) & 0xFF));

  const bool buttonChanged =
      m.Button0Pressed != m.PButton0Pressed || m.Button1Pressed != m.PButton1Pressed;
  int status = 0;
  if (m.PButton1Pressed) status |= 0x01;
  if (state_.IRQOnMove && state_.MovedSinceLastRead) status |= 0x02;
  if (state_.IRQOnButton && buttonChanged) status |= 0x04;
  if (state_.InVBlank) status |= 0x08;
  if (m.Button1Pressed) status |= 0x10;
  if (state_.MovedSinceLastRead) status |= 0x20;
  if (m.PButton0Pressed) status |= 0x40;
  if (m.Button0Pressed) status |= 0x80;
  Poke(0x778 + Slot, status);
  Poke(0x7F8 + Slot, state_.Mode);

  m.PButton0Pressed = m.Button0Pressed;
  m.PButton1Pressed = m.Button1Pressed;
  state_.MovedSinceLastRead = false;
}

// ---- saved state

namespace {

// Points and rectangles are maps of their lower-case field names.
using Fields = std::vector<std::pair<const char*, double*>>;

Fields PointFields(Point& p) { return {{"x", &p.X}, {"y", &p.Y}}; }
Fields RectFields(Rectangle& r) { return {{"x0", &r.X0}, {"y0", &r.Y0}, {"x1", &r.X1}, {"y1", &r.Y1}}; }

YAML::Node FieldsNode(const Fields& fields) {
  YAML::Node n;
  for (const auto& [key, v] : fields) n[key] = *v;
  return n;
}

// Keys left out keep the fresh state's value; a key of the wrong type
// throws, which refuses the whole document.
template <typename T>
void Take(const YAML::Node& n, const char* key, T& out) {
  if (const YAML::Node v = n[key]) out = v.as<T>();
}

void TakeFields(const YAML::Node& n, const char* key, const Fields& fields) {
  const YAML::Node v = n[key];
  if (!v) return;
  if (!v.IsMap()) throw YAML::Exception(v.Mark(), "map expected");
  for (const auto& [k, out] : fields) Take(v, k, *out);
}

}  // namespace

std::vector<std::uint8_t> IOCardMouse::GetYAML() {
  CatchUp();
  auto s = state_;
  auto& m = s.Mouse;
  YAML::Node mouse;
  mouse["button0pressed"] = m.Button0Pressed;
  mouse["pbutton0pressed"] = m.PButton0Pressed;
  mouse["button1pressed"] = m.Button1Pressed;
  mouse["pbutton1pressed"] = m.PButton1Pressed;
  mouse["position"] = FieldsNode(PointFields(m.Position));
  mouse["pposition"] = FieldsNode(PointFields(m.PPosition));
  mouse["clampwindow"] = FieldsNode(RectFields(m.ClampWindow));
  mouse["pclampwindow"] = FieldsNode(RectFields(m.PClampWindow));
  mouse["savedpoint"] = FieldsNode(PointFields(m.SavedPoint));
  YAML::Node n;
  n["active"] = s.Active;
  n["mode"] = s.Mode;
  n["status"] = s.Status;
  n["irqonmove"] = s.IRQOnMove;
  n["irqonbutton"] = s.IRQOnButton;
  n["irqonvblank"] = s.IRQOnVBlank;
  n["inirq"] = s.InIRQ;
  n["invblank"] = s.InVBlank;
  n["movedsincelastread"] = s.MovedSinceLastRead;
  n["movedsincelasttick"] = s.MovedSinceLastTick;
  n["mouse"] = mouse;
  YAML::Emitter out;
  out << n;
  const std::string text = out.c_str();
  return {text.begin(), text.end()};
}

void IOCardMouse::SetYAML(const std::vector<std::uint8_t>& data) {
  CatchUp();
  MouseCardState s;
  try {
    const YAML::Node n = YAML::Load(std::string(data.begin(), data.end()));
    if (!n.IsMap()) return;
    Take(n, "active", s.Active);
    Take(n, "mode", s.Mode);
    Take(n, "status", s.Status);
    Take(n, "irqonmove", s.IRQOnMove);
    Take(n, "irqonbutton", s.IRQOnButton);
    Take(n, "irqonvblank", s.IRQOnVBlank);
    Take(n, "inirq", s.InIRQ);
    Take(n, "invblank", s.InVBlank);
    Take(n, "movedsincelastread", s.MovedSinceLastRead);
    Take(n, "movedsincelasttick", s.MovedSinceLastTick);
    if (const YAML::Node m = n["mouse"]) {
      if (!m.IsMap()) return;
      auto& ms = s.Mouse;
      Take(m, "button0pressed", ms.Button0Pressed);
      Take(m, "pbutton0pressed", ms.PButton0Pressed);
      Take(m, "button1pressed", ms.Button1Pressed);
      Take(m, "pbutton1pressed", ms.PButton1Pressed);
      TakeFields(m, "position", PointFields(ms.Position));
      TakeFields(m, "pposition", PointFields(ms.PPosition));
      TakeFields(m, "clampwindow", RectFields(ms.ClampWindow));
      TakeFields(m, "pclampwindow", RectFields(ms.PClampWindow));
      TakeFields(m, "savedpoint", PointFields(ms.SavedPoint));
    }
  } catch (const YAML::Exception&) {
    return;
  }
  state_ = s;
}

}  // namespace ambrel::apple2
