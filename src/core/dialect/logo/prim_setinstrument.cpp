// SETINSTRUMENT "file: a tracker instrument file becomes instrument 0 of
// the slot's notes song, the one PLAYNOTES notes use.
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/sound.h"
#include "core/interfaces/role_set.h"
#include "tracker/song.h"

namespace ambrel::logo {

Error StandardCommandSETINSTRUMENT::Run(DialectLogo& d, const interfaces::Caller& e,
                                        const types::TokenList& args) {
  auto name = NotesWord(d, e, args);
  if (!name) return name.error();
  if (!e) return {};
  auto song = EnsureNotesSong(e.As<interfaces::ProcessorHost>());
  if (!song) return {};
  tracker::TInstrument inst;
  // A file that does not load leaves the song's instrument as it was.
  if (inst.Load(*name)) return Error("Failed to load instrument");
  std::lock_guard lock(song->Mutex());
  song->Data().Instruments[0] = std::move(inst);
  return {};
}

}  // namespace ambrel::logo
