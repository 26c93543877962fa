// Data files and the transcript (OPEN, CLOSE, CLOSEALL, SETREAD, SETWRITE,
// SETREADPOS, SETWRITEPOS, READER, WRITER, READPOS, WRITEPOS, FILELEN,
// ALLOPEN, DRIBBLE, NODRIBBLE) over the process's open-file table, which
// the BASIC dialects' file commands share.
//
// A name is taken as the file layer stores it (lower case), so "Data and
// "data are one open file; a name beginning with "/" is absolute, any
// other lies in the work folder. The reader and writer files are one pair
// for the whole process.
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/interfaces/role_set.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/paths.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

struct FileName {
  std::string folder, name;
  std::string Key() const { return folder + "/" + name; }
};

FileName NameOf(interfaces::SlotWiring* e, const std::string& text) {
  const std::string full = InWorkDir(e, utils::ToLower(text));
  return {files::GetPath(full), files::GetFilename(full)};
}

Result<FileName> EvalName(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if ((*v)->Content.empty()) return Error("Need filename");
  return NameOf(e.Find<interfaces::SlotWiring>(), (*v)->Content);
}

// The reader and writer files' keys, kept after their files close.
struct Selected {
  std::mutex mu;
  std::string reader, writer;
};

Selected& Selection() {
  static Selected s;
  return s;
}

std::string SelectedKey(bool writer) {
  Selected& s = Selection();
  std::lock_guard lock(s.mu);
  return writer ? s.writer : s.reader;
}

void Select(bool writer, const std::string& key) {
  Selected& s = Selection();
  std::lock_guard lock(s.mu);
  (writer ? s.writer : s.reader) = key;
}

std::string NamePart(const std::string& key) { return files::GetFilename(key); }

bool IsOpen(const std::string& key) {
  bool open = false;
  files::DOSFiles().With([&](auto& table, std::string&) { open = table.count(key) != 0; });
  return open;
}

// Runs fn on the open file under the key; "FILE NOT OPEN" when there is none.
Error WithFile(const std::string& key, const std::function<Error(files::FileRecord&)>& fn) {
  Error err("FILE NOT OPEN");
  files::DOSFiles().With([&](auto& table, std::string&) {
    auto it = table.find(key);
    if (it != table.end()) err = fn(it->second.record);
  });
  return err;
}

Result<TokenPtr> Position(bool writer) {
  std::int64_t pos = 0;
  if (Error err = WithFile(SelectedKey(writer), [&](files::FileRecord& r) {
        pos = writer ? r.PositionWrite : r.PositionRead;
        return Error();
      })) {
    return err;
  }
  return NewToken(TokenType::NUMBER, std::to_string(pos));
}

}  // namespace

Error StandardCommandOPEN::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto f = EvalName(d, e, args);
  if (!f) return f.error();
  if (IsOpen(f->Key())) return Error("FILE ALREADY OPEN");
  // Only a missing file starts empty: one that exists but cannot be read
  // would otherwise be written over with nothing when it is closed.
  if (files::Files().ExistsViaProvider(f->folder, f->name)) {
    auto read = files::Files().ReadBytesViaProvider(f->folder, f->name);
    if (read.error) return read.error;
  }
  return files::DOSFiles().DOSOPEN(f->folder, f->name, 0);
}

Error StandardCommandCLOSE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto f = EvalName(d, e, args);
  if (!f) return f.error();
  return files::DOSFiles().DOSCLOSE(f->folder, f->name);
}

Error StandardCommandCLOSEALL::Run(DialectLogo&, const interfaces::Caller&, const TokenList&) {
  Error err = files::DOSFiles().DOSCLOSEALL();
  // The transcript's file is closed with the rest; the transcript ends too.
  (void)files::DOSFiles().DOSNODRIBBLE();
  return err;
}

Error StandardCommandSETREAD::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto f = EvalName(d, e, args);
  if (!f) return f.error();
  if (Error err = files::DOSFiles().DOSREAD(f->folder, f->name, 0)) return err;
  Select(false, f->Key());
  return {};
}

Error StandardCommandSETWRITE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto f = EvalName(d, e, args);
  if (!f) return f.error();
  if (Error err = files::DOSFiles().DOSWRITE(f->folder, f->name, 0)) return err;
  Select(true, f->Key());
  return {};
}

Error StandardCommandSETPOS::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const std::int64_t n = IntegerReading(v->get());
  return WithFile(SelectedKey(Writer), [n](files::FileRecord& r) {
    const auto len = static_cast<std::int64_t>(r.Content.size());
    if (n < 0 || n > len) return Error("FILE POINTER OUT OF RANGE");
    if (r.PositionRead != -1) r.PositionRead = n;
    if (r.PositionWrite != -1) r.PositionWrite = n;
    r.ContentSize = len - n;
    return Error();
  });
}

Error StandardCommandDRIBBLE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto f = EvalName(d, e, args);
  if (!f) return f.error();
  return files::DOSFiles().DOSDRIBBLE(f->folder, f->name);
}

Error StandardCommandNODRIBBLE::Run(DialectLogo&, const interfaces::Caller&, const TokenList&) {
  return files::DOSFiles().DOSNODRIBBLE();
}

Result<TokenPtr> StandardFunctionREADER::Compute(const TokenList&) {
  return NewToken(TokenType::WORD, NamePart(SelectedKey(false)));
}

Result<TokenPtr> StandardFunctionWRITER::Compute(const TokenList&) {
  return NewToken(TokenType::WORD, NamePart(SelectedKey(true)));
}

Result<TokenPtr> StandardFunctionREADPOS::Compute(const TokenList&) { return Position(false); }

Result<TokenPtr> StandardFunctionWRITEPOS::Compute(const TokenList&) { return Position(true); }

Result<TokenPtr> StandardFunctionFILELEN::Compute(const TokenList& in) {
  const FileName f = NameOf(Slot().Find<interfaces::SlotWiring>(), in.Size() > 0 ? in.Get(0)->Content : std::string());
  std::size_t len = 0;
  if (Error err = WithFile(f.Key(), [&](files::FileRecord& r) {
        len = r.Content.size();
        return Error();
      })) {
    return err;
  }
  return NewToken(TokenType::NUMBER, std::to_string(len));
}

Result<TokenPtr> StandardFunctionALLOPEN::Compute(const TokenList&) {
  auto list = std::make_shared<TokenList>();
  files::DOSFiles().With([&](auto& table, std::string&) {
    for (const auto& [key, f] : table) list->Push(NewToken(TokenType::WORD, NamePart(key)));
  });
  auto t = NewToken(TokenType::LIST, "");
  t->List = list;
  return t;
}

}  // namespace ambrel::logo
