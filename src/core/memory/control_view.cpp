/*
 * Keeps a slot's control state in registers and puts a slot back to its defaults. The on/off
 * requests go through the shared flag helpers, the state words pass to and from the map unchanged,
 * and the target slot is encoded so that zero means none. Nothing is cached here, so views built
 * on the same map work on the same state. SlotReset works through the video, display and audio
 * views and also writes records in settings.
 */
#include "core/memory/control_view.h"

#include "core/memory/audio_view.h"
#include "core/memory/display_view.h"
#include "core/memory/register_words.h"
#include "core/memory/softregisters.h"
#include "core/memory/video_view.h"
#include "core/settings/settings.h"

namespace ambrel::memory {

void ControlView::IntSetSlotHalt(int slot, Word v) { SetRegisterFlag(mm_, slot, OSlotHalt, v); }
bool ControlView::IntGetSlotHalt(int slot) { return GetRegisterFlag(mm_, slot, OSlotHalt); }
void ControlView::IntSetUppercaseOnly(int slot, bool on) {
  SetRegisterFlag(mm_, slot, OUppercaseOnly, on);
}
bool ControlView::IntGetUppercaseOnly(int slot) {
  return GetRegisterFlag(mm_, slot, OUppercaseOnly);
}
void ControlView::IntSetHelpInterrupt(int slot, Word v) {
  SetRegisterFlag(mm_, slot, OHelpInterrupt, v);
}
bool ControlView::IntGetHelpInterrupt(int slot) {
  return GetRegisterFlag(mm_, slot, OHelpInterrupt);
}
void ControlView::IntSetSlotInterrupt(int slot, Word v) {
  SetRegisterFlag(mm_, slot, OSlotInterrupt, v);
}
bool ControlView::IntGetSlotInterrupt(int slot) {
  return GetRegisterFlag(mm_, slot, OSlotInterrupt);
}
void ControlView::IntSetSlotRestart(int slot, Word v) {
  SetRegisterFlag(mm_, slot, OSlotRestart, v);
}
bool ControlView::IntGetSlotRestart(int slot) { return GetRegisterFlag(mm_, slot, OSlotRestart); }
void ControlView::IntSetCPUHalt(int slot, Word v) { SetRegisterFlag(mm_, slot, OCPUHalt, v); }
bool ControlView::IntGetCPUHalt(int slot) { return GetRegisterFlag(mm_, slot, OCPUHalt); }
void ControlView::IntSetCPUBreak(int slot, Word v) { SetRegisterFlag(mm_, slot, OCPUBreak, v); }
bool ControlView::IntGetCPUBreak(int slot) { return GetRegisterFlag(mm_, slot, OCPUBreak); }
void ControlView::IntSetSlotMenu(int slot, Word v) { SetRegisterFlag(mm_, slot, OSlotMenu, v); }
bool ControlView::IntGetSlotMenu(int slot) { return GetRegisterFlag(mm_, slot, OSlotMenu); }

void ControlView::IntSetTargetSlot(int slot, int target) {
  // Bit 7 marks a target as present, which keeps slot 0 (stored as 0x80) apart from no target (0).
  // Slot 3 is stored as 0x83, and an invalid target clears the redirection.
  mm_.WriteGlobal(slot, OTargetSlot, ValidSlot(target) ? static_cast<Word>(target | 0x80) : 0);
}
int ControlView::IntGetTargetSlot(int slot) {
  const Word w = mm_.ReadGlobal(slot, OTargetSlot);
  // Without bit 7 the low bits are ignored; 0x83 gives 3.
  return (w & 0x80) ? static_cast<int>(w & 0x7F) : -1;
}

void ControlView::IntSetActiveState(int slot, Word v) { mm_.WriteGlobal(slot, OActiveState, v); }
Word ControlView::IntGetActiveState(int slot) { return mm_.ReadGlobal(slot, OActiveState); }
void ControlView::IntSetProcessorState(int slot, Word v) {
  mm_.WriteGlobal(slot, OProcessorState, v);
}
Word ControlView::IntGetProcessorState(int slot) { return mm_.ReadGlobal(slot, OProcessorState); }
void ControlView::IntSetZeroPageState(int slot, Word v) {
  mm_.WriteGlobal(slot, OZeroPageState, v);
}
Word ControlView::IntGetZeroPageState(int slot) { return mm_.ReadGlobal(slot, OZeroPageState); }
void ControlView::IntSetPDState(int slot, Word v) { mm_.WriteGlobal(slot, OPDState, v); }
Word ControlView::IntGetPDState(int slot) { return mm_.ReadGlobal(slot, OPDState); }
void ControlView::IntSetLogMode(int slot, Word v) { mm_.WriteGlobal(slot, OLogMode, v); }
Word ControlView::IntGetLogMode(int slot) { return mm_.ReadGlobal(slot, OLogMode); }

// Of the control registers only the uppercase flag is reset; the halt, restart, interrupt and menu
// flags, the target slot and the state words keep their values.
void ControlView::SlotReset(int slot) {
  // The settings arrays below are indexed with the slot directly, so an invalid one must stop
  // here.
  if (!ValidSlot(slot)) return;
  VideoView video(mm_);
  DisplayView display(mm_);
  // A slot whose entry is not set keeps its render modes, tint and voxel depth through the reset.
  if (settings::ApplyVideoDefaults[slot]) {
    video.IntSetDHGRRender(slot, static_cast<Word>(settings::DefaultDHGRRender.load()));
    video.IntSetHGRRender(slot, static_cast<Word>(settings::DefaultHGRRender.load()));
    video.IntSetGRRender(slot, static_cast<Word>(settings::DefaultGRRender.load()));
    display.IntSetVideoTint(slot, settings::DefaultVideoTint);
    video.IntSetVoxelDepth(slot, 1);
  }
  // These records are reset even when the video defaults above were skipped.
  settings::LastDHGRRenderMode[slot] = 0;
  settings::LastHGRRenderMode[slot] = 0;
  settings::RenderModeDirty[slot] = 1;
  settings::LastVoxelDepth[slot] = 8;
  settings::FullScreenAppActive[slot] = false;
  // This setting has no slot index, so resetting one slot sets it for the whole program.
  settings::CPURecordTiming = 10;
  display.IntSetOverlay(slot, "");
  // Camera 7 is within the range IntSetBackdrop accepts, so the camera register is rewritten too.
  display.IntSetBackdrop(slot, "", 7, false, 1.0, 16.0, 0.0);
  display.IntSetAmbientLevel(slot, 1.0);
  display.IntSetDiffuseLevel(slot, 1.0);
  IntSetUppercaseOnly(slot, false);
  AudioView(mm_).IntSetBrumellePath(slot, false, "");
  display.SetBGColor(slot, 0, 0, 0, 0);
}

}  // namespace ambrel::memory
