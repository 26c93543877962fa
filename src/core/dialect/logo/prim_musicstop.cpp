// MUSICSTOP: all of the slot's music stops: the background music, the
// extended commands' song and Logo's notes song.
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/sound.h"

namespace ambrel::logo {

Error StandardCommandMUSICSTOP::Run(DialectLogo&, interfaces::Interpretable* e, const types::TokenList&) {
  if (e) StopSlotMusic(*e);
  return {};
}

}  // namespace ambrel::logo
