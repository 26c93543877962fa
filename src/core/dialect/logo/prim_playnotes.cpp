// PLAYNOTES "notes: the notes text entered into the slot's notes song,
// which then plays on the slot's Mockingboard by itself.
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/sound.h"
#include "core/interfaces/role_set.h"
#include "tracker/song.h"

namespace ambrel::logo {

// The one word a notes command takes.
Result<std::string> NotesWord(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if (!*v || (*v)->Type == types::TokenType::LIST) return Error("I NEED A VALUE");
  return (*v)->Content;
}

Error StandardCommandPLAYNOTES::Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) {
  auto notes = NotesWord(d, e, args);
  if (!notes) return notes.error();
  if (!e) return {};
  if (auto song = EnsureNotesSong(e.As<interfaces::ProcessorHost>())) song->EnterNotes(*notes);
  return {};
}

}  // namespace ambrel::logo
