// Turtle pictures: the current turtle's saved form, xz-compressed, in a
// .qvf file, and read back into the turtle.
#include <optional>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/turtle_prims.h"
#include "core/interfaces/role_set.h"
#include "files/files.h"
#include "files/paths.h"
#include "utils/compress.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::TokenList;

namespace {

// The most a picture may expand to.
constexpr std::size_t kMaxPictureBytes = 16u << 20;

struct PictureFile {
  std::string folder, name;
};

// A name without any full stop gets ".qvf"; one not beginning with "/"
// lies in the work folder.
Result<PictureFile> PictureName(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  std::string name = LogoDriver::DumpObjectStruct(**v, true, "");
  if (name.find('.') == std::string::npos) name += ".qvf";
  if (!utils::HasPrefix(name, "/")) name = InWorkDir(e.Find<interfaces::SlotWiring>(), utils::Trim(name, "/"));
  return PictureFile{files::GetPath(name), files::GetFilename(name)};
}

}  // namespace

Error StandardCommandSAVEPIC::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto file = PictureName(d, e, args);
  if (!file) return file.error();
  std::optional<Result<std::string>> saved;
  if (!WithTurtle(d, e, [&](types::Turtle& t) { saved = t.ToJSON(); })) return {};
  if (!saved->ok()) return saved->error();
  const std::string& text = **saved;
  const utils::Bytes packed = utils::XZBytesFast(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return files::Files().WriteBytesViaProvider(file->folder, file->name, packed);
}

Error StandardCommandLOADPIC::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto file = PictureName(d, e, args);
  if (!file) return file.error();
  auto read = files::Files().ReadBytesViaProvider(file->folder, file->name);
  if (read.error) return read.error;
  const utils::Expanded x = utils::UnXZBytesLimited(read.record.Content, kMaxPictureBytes);
  if (x.truncated) return Error("PICTURE TOO LARGE");
  if (!x.complete || x.bytes.empty()) return Error("NOT A TURTLE PICTURE");
  const std::string text(x.bytes.begin(), x.bytes.end());
  // Read into a copy: a damaged picture leaves the turtle as it was.
  std::optional<types::Turtle> loaded;
  if (!WithTurtle(d, e, [&](types::Turtle& t) { loaded = t; })) return {};
  if (Error err = loaded->FromJSON(text)) return err;
  WithTurtle(d, e, [&](types::Turtle& t) { t = std::move(*loaded); });
  (void)RenderTurtles(e, false);
  if (e) e.As<interfaces::TextInput>().SetNeedsPrompt(true);
  return {};
}

}  // namespace ambrel::logo
