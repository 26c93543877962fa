// MUSICPLAY "file: the slot's music stopped, then the file played by the
// interpreter's music player: Ogg Vorbis or WAV on the slot's music voices,
// a tracker song on its Mockingboard. The name is taken as written.
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/sound.h"
#include "core/interfaces/role_of.h"
#include "utils/text.h"

namespace ambrel::logo {

namespace {

// The kinds the player plays, by extension in any letter case.
bool PlayableName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = utils::AsciiLower(name.substr(dot + 1));
  return ext == "ogg" || ext == "wav" || ext == "sng";
}

}  // namespace

void StopSlotMusic(interfaces::SlotAudio& e) {
  e.StopMusic();
  DropNotesSong(interfaces::RoleOf<interfaces::ProcessorHost>(e)->GetMemIndex());
}

Error StandardCommandMUSICPLAY::Run(DialectLogo&, const interfaces::Caller& e, const types::TokenList& args) {
  if (args.Content.empty()) return Error("NOT ENOUGH INPUTS");
  if (args.Content.size() > 1) return Error("I DON'T KNOW WHAT TO DO WITH " + args.Content[1]->AsString());
  // The music is the slot's audio role's, which a statement's set lacks.
  interfaces::SlotAudio* audio = e ? e.Ask<interfaces::SlotAudio>() : nullptr;
  if (!audio) return {};
  StopSlotMusic(*audio);
  const std::string name = args.Content[0]->Content;
  // Any other kind plays nothing; a file the player cannot read or decode
  // says why.
  if (!PlayableName(name)) return {};
  return audio->PlayMusic(name, 0, 0);
}

}  // namespace ambrel::logo
