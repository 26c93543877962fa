#include <chrono>

#include "app/keymap/controller_input.h"
#include "app/keymap/keyhandler.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/keyqueue.h"
#include "core/memory/memorymap.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::keymap {
namespace {

namespace sb = servicebus;
constexpr int kKeySlots = 10;
constexpr int OUpperCaseOnly = 699126;
constexpr int OCaseToggle = 990406;

// Playback keys: the digit's time shift and direction.
constexpr double kPlaybackShift[] = {4, 4, 2, 1, 0.5, 0.25, 0.25, 0.5, 1, 2};
constexpr bool kBackwards[] = {false, true, true, true, true, true, false, false, false, false};

bool IsMetaStarter(std::int32_t code) {
  for (const MetaStarter& m : MetaStarters())
    if (m.Code == code) return true;
  return false;
}

}  // namespace

KeyHandler::KeyHandler(memory::MemoryMap& mm, InputState& state, InputHost& host,
                       tethra::Clock& clock)
    : mm_(mm), st_(state), host_(host), clock_(clock) {}

void KeyHandler::OnRawKeyEvent(int key, int scancode, int modifiers, int action) {
  if (host_.SplashActive()) return;
  sb::KeyEventData d;
  d.Key = static_cast<char32_t>(key);
  d.ScanCode = scancode;
  d.Action = action;
  d.Modifier = modifiers;
  sb::SendServiceBusMessage(st_.SelectedSlot, sb::SpectrumKey, d);
}

void KeyHandler::InsertKey(std::int32_t code) {
  for (int s = 0; s < kKeySlots; ++s) {
    memory::InputView(mm_).KeyBufferAdd(s, static_cast<memory::Word>(code));
    sb::InjectServiceBusMessage(0, sb::InsertedKey, static_cast<std::int32_t>(code));
  }
}

void KeyHandler::SelectSlot(int slot) {
  host_.SelectSlot(slot);
  st_.Focus(slot);
  host_.SetMixerSlot(slot);
}

void KeyHandler::SetPaddle(int paddle, int value) {
  PaddleInput(mm_, st_).SendPaddleValue(paddle, static_cast<float>(value));
}

bool KeyHandler::HandleArrowPaddles(std::int32_t code, int action) {
  if (!st_.ArrowsAsPaddles || st_.DisableMetaMode[st_.SelectedSlot]) return false;
  if (code < 0xE000 || code > 0xE003) return false;
  st_.ArrowHeld[code - 0xE000] = action != 0;
  const auto& h = st_.ArrowHeld;
  SetPaddle(0, (h[0] ? -1 : 0) + (h[1] ? 1 : 0));
  SetPaddle(1, (h[2] ? -1 : 0) + (h[3] ? 1 : 0));
  return true;
}

void KeyHandler::OnKeyEvent(std::int32_t code, int modifiers, int action) {
  if (host_.SplashActive() || !host_.HostReady()) {
    // Kept for the first machine, as many as its key queue holds.
    constexpr std::size_t kEarlyKeys = memory::kKeyBufferSize + memory::KeyQueue::kKeyOverflowRoom;
    if (action != 0 && early_.size() < kEarlyKeys) early_.push_back({code, 0, action, modifiers});
    return;
  }
  // A key typed after the splash but before the next frame comes after
  // those typed during it.
  ReplayEarlyKeys();
  if (action < 0 || action > 2) return;
  const int slot = st_.SelectedSlot;
  if (meta_[slot].Active) {
    if (action != 0) CollectMetaKey(slot, code);
    return;
  }
  if (HandleArrowPaddles(code, action)) return;
  if (code == 0xE801 || code == 0xE802) {
    PaddleInput(mm_, st_).SetButton(code - 0xE801, action != 0);
    if (!st_.AltPassThrough[slot]) return;
  }
  if (action == 0) return;
  host_.ResetFrameSkip();
  if (HandleHotKey(slot, code)) return;
  if (host_.IsPlayingVideo(slot)) {
    HandlePlayback(slot, code);
    return;
  }
  DeliverKey(slot, code);
}

void KeyHandler::HandlePlayback(int slot, std::int32_t code) {
  if (code >= '0' && code <= '9') {
    host_.SetPlayback(slot, kPlaybackShift[code - '0'], kBackwards[code - '0']);
    return;
  }
  if (code == 0xE072) return;
  fmt::Printf("Attempting break into video...\n");
  host_.BreakIntoVideo(slot);
}

void KeyHandler::DeliverKey(int slot, std::int32_t code) {
  if (mm_.ReadInterpreterMemory(slot, OUpperCaseOnly) != 0 && code >= 'a' && code <= 'z')
    code -= 32;
  if (code == 3) memory::InputView(mm_).KeyBufferEmpty(slot);
  if (code >= 'a' && code <= 'z' &&
      (memory::InputView(mm_).IntGetPaddleButton(slot, 0) != 0 ||
       memory::InputView(mm_).IntGetPaddleButton(slot, 1) != 0))
    code -= 32;
  for (int s = 0; s < kKeySlots; ++s) {
    // A machine that takes the window's keys as raw key events types the
    // codes in its key buffer itself, so only keys sent from outside go
    // there, and those a full-screen text view over it reads. The selected
    // one also gets the character typed, for the symbols a Spectrum has
    // only with Symbol Shift.
    if (!deliveringRequest_ && host_.TakesKeyEvents(s) && !st_.TextViewOpen[s]) {
      if (s == slot) {
        sb::KeyEventData d;
        d.Key = static_cast<char32_t>(code);
        d.Action = 1;
        d.Typed = true;
        sb::SendServiceBusMessage(slot, sb::SpectrumKey, d);
      }
      continue;
    }
    memory::InputView(mm_).KeyBufferAdd(s, static_cast<memory::Word>(code));
  }
}

bool KeyHandler::HandleHotKey(int slot, std::int32_t& code) {
  const bool meta = st_.DisableMetaMode[slot];
  const bool bootish = settings::PureBootState[slot] || settings::AllowDisklessBoot[slot];
  switch (code) {
    case 0xE093:
      if (memory::ControlView(mm_).IntGetSlotMenu(slot)) return false;
      memory::ControlView(mm_).IntSetSlotMenu(slot, 1);
      return true;
    case 0xE080: {
      if (meta) return false;
      auto r = host_.CreatePak(slot);
      if (!r.ok()) {
        fmt::Printf("Failed creating helifile %s: %s\n", std::string(), r.error().message());
      } else {
        fmt::Printf("Created %s\n", r.value());
        host_.OSDShow(slot, "lumoPAK created " + r.value());
      }
      return true;
    }
    case 0xE08A:
      if (meta) return false;
      sb::InjectServiceBusMessage(slot, sb::SpectrumSnapshot, std::string());
      return true;
    case 0xE075:
      if (meta) return false;
      st_.ArrowsAsPaddles = !st_.ArrowsAsPaddles.load();
      host_.OSDShow(slot, st_.ArrowsAsPaddles ? "Arrow keys: Paddles" : "Arrow keys: Arrows");
      return true;
    case 0xE325:
      if (meta) return false;
      [[fallthrough]];
    case 0xE08F:
      host_.TogglePause(slot);
      return true;
    case 0xE309:
    case 0xE30A: {
      const bool up = code == 0xE309;
      fmt::Printf(up ? "vol +\n" : "vol -\n");
      const double v = up ? host_.VolumeUp() : host_.VolumeDown();
      host_.OSDShowProgress(slot, "VOLUME ", v);
      host_.HideOSDLater(slot, 3000);
      return true;
    }
    case 0xE089:
      // The mixer dump comes first, then the disk swap below consumes it.
      if (!meta) host_.DumpMixer();
      // Only a machine with Disk II drives takes the swap: its card is
      // the swap's receiver on the slot's bus.
      if (sb::HasReceiver(slot, sb::DiskIISwap)) {
        host_.SwapDisks(slot);
        host_.OSDShow(slot, "Apple II swap disks");
      }
      return true;
    case 0xE073:
      if (meta) return false;
      settings::CPUUserInterrupt[slot] = true;
      return true;
    case 0xE05B:
      if (meta) return false;
      host_.StartFlashback(slot);
      return true;
    case 0xE08D:
      host_.BackVideo(slot);
      return true;
    case 0xE08E:
      host_.ForwardVideo(slot);
      return true;
    case 0xE086: {
      if (!bootish || meta) return false;
      auto text = host_.ClipboardText();
      fmt::Printf("Data=%v, err=%v\n", text.ok() ? text.value() : std::string(),
                  text.ok() ? std::string("<nil>") : text.error().message());
      if (!text.ok()) return true;
      host_.Paste(slot, utils::DecodeUtf8(text.value()));
      fmt::Printf("Pasting some data into pureboot...");
      return true;
    }
    case 0xE092:
      host_.Screenshot();
      fmt::Printf("Layer snaps taken\n");
      return true;
    case 0xE324:
      if (memory::ControlView(mm_).IntGetSlotInterrupt(st_.AudioSlot)) return false;
      code = 0xE068;
      [[fallthrough]];
    case 0xE068:
      if (memory::ControlView(mm_).IntGetSlotInterrupt(st_.AudioSlot)) return false;
      memory::ControlView(mm_).IntSetSlotInterrupt(st_.AudioSlot, 1);
      fmt::Printf("SLOT INTERRUPT SENT TO SLOT #%d\n", st_.AudioSlot);
      return true;
    case 0xE078:
      if (memory::ControlView(mm_).IntGetHelpInterrupt(slot) || meta) return false;
      memory::ControlView(mm_).IntSetHelpInterrupt(slot, 1);
      fmt::Printf("HELP INTERRUPT SENT TO SLOT #%d\n", slot);
      return true;
    case 0xE088:
      if (meta) return false;
      st_.MouseMoveCamera = !st_.MouseMoveCamera;
      host_.OSDShow(slot, std::string("Mouse camera control: ") +
                              (st_.MouseMoveCamera ? "Enabled" : "Disabled"));
      return true;
    case 0xE801:
      if (!st_.MouseMoveCamera) return false;
      st_.MouseMoveCameraAlternate = !st_.MouseMoveCameraAlternate;
      host_.OSDShow(slot, std::string("Mouse camera control: ") +
                              (st_.MouseMoveCameraAlternate ? "Zoom and Rotate" : "Orbit"));
      return true;
    case 0xE072:
      if (meta) return false;
      if (host_.DebuggerAttached()) {
        const int attached = settings::DebuggerAttachedSlot - 1;
        settings::DebuggerAttachedSlot = -1;
        sb::CPUControlData resume;
        resume.Action = "continue";
        if (attached >= 0 && attached < kKeySlots)
          sb::SendServiceBusMessage(attached, sb::CPUControlCommand, resume);
        host_.DetachDebugger();
      } else if (const std::string why = host_.DebuggerRefusal(slot); !why.empty()) {
        host_.OSDShow(slot, why);
      } else {
        settings::DebuggerAttachedSlot = slot + 1;
        host_.OpenDebugger(slot + 1);
      }
      return true;
    case 0xE08B:
      if (host_.SlotCreating(slot)) return false;
      sb::SendServiceBusMessage(slot, sb::RecorderKey, 0);
      host_.RestartSlot(slot);
      memory::ControlView(mm_).IntSetSlotRestart(slot, 1);
      return true;
    case 0xE091:
      host_.ResetCPU(slot);
      return true;
    case 0xE306:
    case 0xE307:
      host_.CameraAscend(slot, code == 0xE306 ? 8 : -8);
      return true;
    case 0xE305:
    case 0xE304:
      host_.CameraStrafe(slot, code == 0xE305 ? 8 : -8);
      return true;
    case 0xE01C:
      host_.CameraResetAll(slot);
      return true;
    case 0xE018:
    case 0xE019:
      host_.CameraZoomBy(slot, code == 0xE018 ? 1.1 : 1 / 1.1);
      return true;
    case 0xE013:
    case 0xE012:
      host_.CameraRoll(slot, code == 0xE013 ? 1 : -1);
      return true;
    case 0xE011:
    case 0xE010:
      host_.CameraOrbit(slot, code == 0xE011 ? 1 : -1, 0, 0);
      return true;
    case 0xE01B:
    case 0xE01A:
      host_.CameraOrbit(slot, 0, code == 0xE01B ? 1 : -1, 0);
      return true;
    case 0xE016:
      fmt::Printf("Toggle case\n");
      st_.CaseToggle = !st_.CaseToggle;
      mm_.WriteInterpreterMemory(0, OCaseToggle, st_.CaseToggle ? 1 : 0);
      return true;
    case 0xE311:
    case 0xE312:
      st_.PaddleTiming += code == 0xE311 ? 50 : -50;
      fmt::Printf("Paddle timing value = %f\n", st_.PaddleTiming);
      return true;
    case 0xE01D:
      host_.ToggleFullscreen();
      return true;
    case 0xE302:
      host_.EndRemotes();
      host_.ClearOtherSlotLayers();
      return true;
    case 335: {
      const int n = st_.KeypadNumber;
      st_.KeypadNumber = 0;
      if (n >= 0x420 && n <= 0x49F) code = n;
      return false;
    }
    default:
      break;
  }
  if (code >= 320 && code <= 329) {
    st_.KeypadNumber = 10 * st_.KeypadNumber + (code - 320);
    return false;
  }
  if (code >= 0xE0A0 && code <= 0xE0A9) {
    SelectSlot(code - 0xE0A0);
    return true;
  }
  if (IsMetaStarter(code)) {
    for (const MetaStarter& m : MetaStarters())
      if (m.Code == code) StartMetaMode(slot, m.Accepted, m.TimeLimitMs, code, 2);
    return true;
  }
  return false;
}

void KeyHandler::ReplayEarlyKeys() {
  if (early_.empty()) return;
  const std::vector<KeyRequest> early = std::move(early_);
  early_.clear();
  for (const KeyRequest& r : early) OnKeyEvent(r.Key, r.Modifiers, r.Action);
}

void KeyHandler::DeliverKeyRequests() {
  // One request per frame, and only when the selected slot has read its
  // last key: the machines need the bus sync this frame runs under, so
  // waiting here would stall them and the window together.
  if (!host_.SplashActive() && host_.HostReady()) ReplayEarlyKeys();
  if (pending_.empty()) return;
  if (memory::InputView(mm_).KeyBufferSize(st_.SelectedSlot) != 0) return;
  const KeyRequest r = pending_.front();
  pending_.pop_front();
  deliveringRequest_ = true;
  OnKeyEvent(r.Key, r.Modifiers, r.Action);
  deliveringRequest_ = false;
}

}  // namespace ambrel::keymap
