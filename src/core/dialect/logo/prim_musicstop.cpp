// MUSICSTOP: all of the slot's music stops: the background music, the
// extended commands' song and Logo's notes song.
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/sound.h"

namespace ambrel::logo {

Error StandardCommandMUSICSTOP::Run(DialectLogo&, const interfaces::Caller& e, const types::TokenList&) {
  if (interfaces::SlotAudio* audio = e ? e.Ask<interfaces::SlotAudio>() : nullptr) StopSlotMusic(*audio);
  return {};
}

}  // namespace ambrel::logo
