/*
 * Keeps a slot's display settings as words in the memory map it was given, with no copy of its
 * own. Each setter writes the offset that belongs to its setting, and a getter, where there is
 * one, reads that same offset back, so two views over one map see the same values. Spectrum mode,
 * SHR mode and pixel size are only written here.
 */
#include "core/memory/video_view.h"

#include "core/memory/register_words.h"
#include "core/memory/softregisters.h"

namespace ambrel::memory {

void VideoView::IntSetVoxelDepth(int slot, Word v) { mm_.WriteGlobal(slot, OVoxelDepth, v); }
Word VideoView::IntGetVoxelDepth(int slot) { return mm_.ReadGlobal(slot, OVoxelDepth); }
void VideoView::IntSetSpectrumRender(int slot, Word v) {
  mm_.WriteGlobal(slot, OSpectrumRender, v);
}
void VideoView::IntSetSHRRender(int slot, Word v) { mm_.WriteGlobal(slot, OSHRRender, v); }
void VideoView::IntSetGRRender(int slot, Word v) { mm_.WriteGlobal(slot, OGRRender, v); }
Word VideoView::IntGetGRRender(int slot) { return mm_.ReadGlobal(slot, OGRRender); }
void VideoView::IntSetHGRRender(int slot, Word v) { mm_.WriteGlobal(slot, OHGRRender, v); }
Word VideoView::IntGetHGRRender(int slot) { return mm_.ReadGlobal(slot, OHGRRender); }
void VideoView::IntSetDHGRRender(int slot, Word v) { mm_.WriteGlobal(slot, ODHGRRender, v); }
Word VideoView::IntGetDHGRRender(int slot) { return mm_.ReadGlobal(slot, ODHGRRender); }
// The flag helpers replace plain word access for this setting, so setter and getter must keep
// using the matching pair.
void VideoView::IntSetAltChars(int slot, Word v) { SetRegisterFlag(mm_, slot, OAltChars, v); }
bool VideoView::IntGetAltChars(int slot) { return GetRegisterFlag(mm_, slot, OAltChars); }
void VideoView::SetPixelSize(int slot, Word v) {
  mm_.WriteInterpreterMemorySilent(slot, OPixelSize, v);
}
void VideoView::IntSetLayerState(int slot, Word v) {
  mm_.WriteGlobalSilent(slot, OLayerState, v);
}
Word VideoView::IntGetLayerState(int slot) { return mm_.ReadGlobal(slot, OLayerState); }
// Unlike the layer state above, this word goes through the ordinary WriteGlobal.
void VideoView::IntSetLayerForceState(int slot, Word v) {
  mm_.WriteGlobal(slot, OLayerForceState, v);
}
Word VideoView::IntGetLayerForceState(int slot) { return mm_.ReadGlobal(slot, OLayerForceState); }

}  // namespace ambrel::memory
