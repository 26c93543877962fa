/*
 * Keeps a slot's playback path, its request flag and the speaker mode in the map's registers, with
 * no copy in the view.
 */
#include "core/memory/audio_view.h"

#include "core/memory/register_words.h"
#include "core/memory/softregisters.h"

namespace ambrel::memory {

void AudioView::IntSetBrumellePath(int slot, bool requested, const std::string& path) {
  // The text is written before the flag, so the request is not raised while the old path is still
  // stored.
  SetRegisterText(mm_, slot, OBrumellePathLen, OBrumellePath, path, 0, false);
  SetRegisterFlag(mm_, slot, OBrumellePathFlag, requested ? 1 : 0);
}
std::pair<bool, std::string> AudioView::IntGetBrumellePath(int slot) {
  return {GetRegisterFlag(mm_, slot, OBrumellePathFlag),
          GetRegisterText(mm_, slot, OBrumellePathLen, OBrumellePath, false)};
}
void AudioView::IntSetSpeakerMode(int slot, Word v) { mm_.WriteGlobal(slot, OSpeakerMode, v); }
Word AudioView::IntGetSpeakerMode(int slot) { return mm_.ReadGlobal(slot, OSpeakerMode); }

}  // namespace ambrel::memory
