// Directory and file-management commands: listing, the work directory,
// copying, deleting and creating files and folders, file metadata and the
// online group rights. Every path goes through the file interface's
// providers, normalised first, so none leaves its mount.
#include <optional>
#include <string>

#include "core/dialect/dialect.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/command_tables.h"
#include "core/interfaces/dialecter.h"
#include "core/plus/families.h"
#include "core/plus/online.h"
#include "core/plus/plus.h"
#include "core/types/kept_variables.h"
#include "core/types/variable.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

// A text without its leading and trailing "/".
std::string Trimmed(std::string s) {
  const auto first = s.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of('/');
  return s.substr(first, last - first + 1);
}

// The path as the providers take it; none when it would leave its mount.
std::optional<std::string> Resolved(const std::string& p) { return files::NormalisePath(p); }

// Whether the path names an existing file or folder, asked of its folder.
bool Exists(const std::string& p) {
  auto n = Resolved(p);
  if (!n) return false;
  if (*n == "/") return true;
  return files::Files().ExistsViaProvider(files::GetPath(*n), files::GetFilename(*n));
}

// A name for a listing column: longer than `keep` + 3 characters, its first
// `keep` and "...".
std::string Cut(const std::string& s, std::size_t keep) {
  return s.size() > keep + 3 ? s.substr(0, keep) + "..." : s;
}

// The full name of `name` in the interpreter's work directory: the two
// joined with exactly one "/".
std::string InWorkDir(interfaces::SlotWiring& e, const std::string& name) {
  const std::string w = Trimmed(e.GetWorkDir());
  return (w.empty() ? "/" : "/" + w + "/") + name;
}

// A file-management command: the work directory as its value in an
// expression, its work as a statement.
class PlusDosCommand : public PlusCommand {
 protected:
  virtual void Do() = 0;
  // The work directory without its slashes.
  std::string W() const { return Trimmed(Interpreter.Get<interfaces::SlotWiring>()->GetWorkDir()); }
  // Joins the work directory and a name with exactly one "/".
  std::string InWork(const std::string& name) const { return InWorkDir(*Interpreter.Get<interfaces::SlotWiring>(), name); }
  void Say(const std::string& s) const { Interpreter.Get<interfaces::TextOutput>()->PutStr(s); }

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushText(Interpreter.Get<interfaces::SlotWiring>()->GetWorkDir());
      return {};
    }
    Do();
    return {};
  }
};

class PlusDir final : public PlusDosCommand {
 public:
  PlusDir() {
    Configure("DIR", "DIR{path, spec}");
    Named({{"path", TokenType::STRING, ""}, {"spec", TokenType::STRING, "*.*"}});
    Kinds({TokenType::STRING, TokenType::STRING});
  }

 protected:
  void Do() override {
    const std::string path = TextOf("path");
    std::string p = path;
    if (!W().empty() && !utils::HasPrefix(path, "/")) p = "/" + W() + "/" + path;
    if (path == "~") p.clear();
    if (p.empty() || p.back() != '/') p += '/';
    auto n = Resolved(p);
    if (!n || !Exists(p)) return Say("Directory does not exist");
    const files::DirListing l = files::Files().ReadDirViaProvider(*n, TextOf("spec"));
    if (l.error) return Say("I/O Error: " + l.error.message() + "\r\n");
    Say("Directory of " + p + "\r\n");
    for (const files::FileDef& d : l.dirs)
      Say(fmt::Sprintf("%-20s %-3s %-8d", Cut(d.Name, 17), "dir", d.Size) + "\r\n");
    const bool wide = apple2helpers::GetColumns(Interpreter) == 80;
    for (const files::FileDef& f : l.files)
      Say(fmt::Sprintf("%-20s %-3s %-8d %s", Cut(f.Name, 17), f.Extension, f.Size,
                      wide ? Cut(f.Description, 35) : std::string()) +
          "\r\n");
  }
};

class PlusCd final : public PlusDosCommand {
 public:
  PlusCd() {
    Configure("CD", "CD{path}");
    Named({{"path", TokenType::STRING, "~"}});
    Kinds({TokenType::STRING});
  }

 protected:
  void Do() override {
    const std::string path = TextOf("path");
    const std::string w = W();
    std::string n;
    if (path.empty()) return Say("Directory does not exist");
    if (path == "~") n.clear();
    else if (path == "..") n = w.find('/') == std::string::npos ? std::string() : w.substr(0, w.rfind('/'));
    else if (path[0] == '/') n = path;
    else n = w + "/" + path;
    if (!n.empty() && !Exists(n)) return Say("Directory does not exist");
    Interpreter.Get<interfaces::SlotWiring>()->SetWorkDir(n);
    Say("Working dir is now: " + (n.empty() ? std::string("/") : n));
  }
};

class PlusCopy final : public PlusDosCommand {
 public:
  PlusCopy() {
    Configure("COPY", "COPY{src, dest}");
    Named({{"src", TokenType::STRING, ""}, {"dest", TokenType::STRING, "."}});
    Kinds({TokenType::STRING, TokenType::STRING});
  }

 protected:
  void Do() override {
    const std::string src = TextOf("src");
    std::string dest = TextOf("dest");
    if (src.empty()) return;
    if (dest.empty()) dest = ".";
    const std::string w = W();
    std::string s = utils::HasPrefix(src, "/") ? src : w + "/" + src;
    std::string d = utils::HasPrefix(dest, "/") ? dest : w + "/" + dest;
    if (dest == "~") d = "/" + files::GetFilename(s);
    else if (dest == ".") d = w + "/" + files::GetFilename(s);
    if (files::GetFilename(d).empty()) d += files::GetFilename(s);
    s = utils::ReplaceAll(s, "//", "/");
    d = utils::ReplaceAll(d, "//", "/");
    auto rs = Resolved(s), rd = Resolved(d);
    if (!rs || !Exists(s)) return Say("File Not Found");
    if (!rd) return Say("Access is denied");
    const Error e = files::Files().CopyFileViaProviders(*rs, *rd);
    Say(e ? e.message() : "Ok");
  }
};

class PlusDelete final : public PlusDosCommand {
 public:
  PlusDelete() {
    Configure("DEL", "DEL{path}");
    Named({{"path", TokenType::STRING, "~"}});
    Kinds({TokenType::STRING});
  }

 protected:
  void Do() override {
    const std::string path = TextOf("path");
    // Neither an empty path nor the root names something to delete.
    if (path.empty() || path == "~") return Say("Path does not exist");
    const std::string p = InWork(Trimmed(path));
    auto n = Resolved(p);
    if (!n || *n == "/" || !Exists(p)) return Say("Path does not exist");
    Say(files::Files().DeleteViaProvider(*n) ? "Delete failed" : "Ok");
  }
};

// Leaves 0 in both forms.
class PlusMkDir final : public PlusCommand {
 public:
  PlusMkDir() {
    Configure("MKDIR", "MKDIR{path}");
    Named({{"path", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string path = TextOf("path");
    if (!Query && path != "~") {
      auto n = Resolved(InWorkDir(*Interpreter.Get<interfaces::SlotWiring>(), Trimmed(path)));
      const Error e = n ? files::Files().MkdirViaProvider(*n) : Error("Access is denied");
      Interpreter.Get<interfaces::TextOutput>()->PutStr((e ? e.message() : std::string("Ok")) + "\r\n");
    }
    PushNumber(0);
    return {};
  }
};

// Grant and revoke ask the online service to give a user, or take away,
// the read or write right for a group, and print its answer; without a
// client they answer that it is not connected.
class PlusGroupRight : public PlusDosCommand {
 protected:
  PlusGroupRight(const char* name, const char* readCode, const char* writeCode)
      : readCode_(readCode), writeCode_(writeCode) {
    Configure(name, std::string(name) + "{username, action, group}");
    Named({{"username", TokenType::STRING, ""},
           {"action", TokenType::STRING, "read"},
           {"group", TokenType::STRING, ""}});
    Kinds({TokenType::STRING, TokenType::STRING, TokenType::STRING});
  }
  void Do() override {
    // The action is compared exactly: "READ" is no action.
    const std::string action = TextOf("action");
    if (action != "read" && action != "write") return;
    auto c = online::Current();
    const Error e = c ? c->GRCustomGroup(action == "read" ? readCode_ : writeCode_, TextOf("username"),
                                         TextOf("group"))
                      : Error("Not connected");
    Say(e ? e.message() : "Ok");
  }

 private:
  const char* readCode_;
  const char* writeCode_;
};

class PlusGrant final : public PlusGroupRight {
 public:
  PlusGrant() : PlusGroupRight("GRANT", "GRG", "GWG") {}
};

class PlusRevoke final : public PlusGroupRight {
 public:
  PlusRevoke() : PlusGroupRight("REVOKE", "RRG", "RWG") {}
};

// Mounts a DSK image of the work directory as a folder and goes there.
// Leaves nothing of its own: in an expression its value is the drive.
class PlusMount final : public PlusCommand {
 public:
  PlusMount() {
    Configure("CD", "MOUNT{path, drive}");
    Named({{"path", TokenType::STRING, ""}, {"drive", TokenType::INTEGER, "0"}});
    Kinds({TokenType::STRING, TokenType::INTEGER});
  }

 protected:
  Error Work(TokenList&) override {
    if (Query) return {};
    auto p = Resolved(InWorkDir(*Interpreter.Get<interfaces::SlotWiring>(), Trimmed(TextOf("path"))));
    if (!p) return {};
    const std::string dir = files::GetPath(*p), name = utils::ToLower(files::GetFilename(*p));
    if (files::GetExt(name) != "dsk" || !files::Files().ExistsViaProvider(dir, name)) return {};
    auto mount = MountDiskHook.Get();
    if (!mount) return {};
    auto mounted = mount(dir, name, static_cast<int>(types::ParseIntegerText(TextOf("drive"))));
    if (!mounted.ok()) return {};
    Interpreter.Get<interfaces::SlotWiring>()->SetWorkDir(*mounted);
    Interpreter.Get<interfaces::TextOutput>()->PutStr("Switched to directory " + *mounted + "\r\n");
    return {};
  }
};

// Sets entries of a file's metadata from the name=value pairs after its
// name (a path from the root).
class PlusMetaMod final : public PlusDosCommand {
 public:
  PlusMetaMod() {
    Configure("METAMOD", "METAMOD{filename, name=value, ...}");
    Named({{"filename", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
    AllowMoreParams = true;
  }

 protected:
  void Do() override {}
  Error Work(TokenList& args) override {
    if (Query) return PlusDosCommand::Work(args);
    const std::string filename = TextOf("filename");
    if (filename.empty()) return {};
    auto n = Resolved(filename);
    if (!n) return {};
    const std::string dir = files::GetPath(*n), name = files::GetFilename(*n);
    // A file that cannot be read ends the command; the dialects do not
    // show that error.
    auto read = files::Files().ReadBytesViaProvider(dir, name);
    if (read.error) return {};
    std::map<std::string, std::string> meta = read.record.MetaData;
    for (const auto& [key, value] : OtherNamedValues) meta[key] = value ? value->Content : std::string();
    (void)files::Files().MetaUpdateViaProvider(dir, name, meta);
    return {};
  }
};

// Sequential text files on the process's table of open files, read and
// written through the interpreter's in and out channels. In an expression
// each only gives the work directory.
class PlusDOSFile : public PlusDosCommand {
 protected:
  explicit PlusDOSFile(const char* usage) {
    Configure("OPEN", usage);
    Named({{"filename", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }
  void Do() override {
    const std::string filename = TextOf("filename");
    if (filename.empty()) return Unnamed();
    auto full = Resolved(utils::HasPrefix(filename, "/") ? filename : InWork(filename));
    if (!full) return Say("Access is denied\r\n");
    if (Error err = Act(*full, files::GetPath(*full), files::GetFilename(*full)))
      Say(err.message() + "\r\n");
  }
  // The file's work: `full` as the channels name it, `dir` and `name` as
  // the table keys it.
  virtual Error Act(const std::string& full, const std::string& dir, const std::string& name) = 0;
  // Without a name most do nothing.
  virtual void Unnamed() {}
  files::DOSFileTable& Table() const { return files::DOSFiles(); }
};

class PlusDOSOPEN final : public PlusDOSFile {
 public:
  PlusDOSOPEN() : PlusDOSFile("OPEN{filename}") {}

 protected:
  Error Act(const std::string&, const std::string& dir, const std::string& name) override {
    return Table().DOSOPEN(dir, name, 0);
  }
};

class PlusDOSREAD final : public PlusDOSFile {
 public:
  PlusDOSREAD() : PlusDOSFile("READ{filename}") {}

 protected:
  Error Act(const std::string& full, const std::string& dir, const std::string& name) override {
    if (Error err = Table().DOSREAD(dir, name, 0)) return err;
    Interpreter.Get<interfaces::TextInput>()->SetInChannel(full);
    return {};
  }
};

class PlusDOSWRITE final : public PlusDOSFile {
 public:
  PlusDOSWRITE() : PlusDOSFile("WRITE{filename}") {}

 protected:
  Error Act(const std::string& full, const std::string& dir, const std::string& name) override {
    if (Error err = Table().DOSWRITE(dir, name, 0)) return err;
    Interpreter.Get<interfaces::TextOutput>()->SetOutChannel(full);
    return {};
  }
};

class PlusDOSAPPEND final : public PlusDOSFile {
 public:
  PlusDOSAPPEND() : PlusDOSFile("APPEND{filename}") {}

 protected:
  Error Act(const std::string& full, const std::string& dir, const std::string& name) override {
    if (Error err = Table().DOSAPPEND(dir, name)) return err;
    Interpreter.Get<interfaces::TextOutput>()->SetOutChannel(full);
    return {};
  }
};

// Writes back what was written and forgets the file, or every file without
// a name; a write-back that fails is reported and keeps its file open, so
// that a later close can still save it. The channels end either way.
class PlusDOSCLOSE final : public PlusDOSFile {
 public:
  PlusDOSCLOSE() : PlusDOSFile("CLOSE{filename}") {}

 protected:
  void Do() override {
    // The messages go to the screen: the out channel may name the file.
    EndChannels();
    PlusDOSFile::Do();
  }
  Error Act(const std::string&, const std::string& dir, const std::string& name) override {
    return Table().DOSCLOSE(dir, name);
  }
  void Unnamed() override {
    for (const Error& err : Table().DOSCLOSEALLEach()) Say(err.message() + "\r\n");
  }

 private:
  void EndChannels() const {
    Interpreter.Get<interfaces::TextInput>()->SetInChannel("");
    Interpreter.Get<interfaces::TextOutput>()->SetOutChannel("");
  }
};

// Loads another program through the dialect's own load and goes on at its
// first line, keeping the variables and the open files.
class PlusDOSCHAIN final : public PlusDOSFile {
 public:
  PlusDOSCHAIN() : PlusDOSFile("CHAIN{filename}") {}

 protected:
  void Do() override {}
  Error Act(const std::string&, const std::string&, const std::string&) override { return {}; }
  Error Work(TokenList& args) override {
    if (Query) return PlusDOSFile::Work(args);
    const std::string filename = TextOf("filename");
    if (filename.empty()) return {};
    auto full = Resolved(utils::HasPrefix(filename, "/") ? filename : InWork(filename));
    if (!full) return Error("FILE NOT FOUND");
    auto d = Interpreter.Get<interfaces::SlotWiring>()->GetDialect();
    if (!d) return Error("SYNTAX ERROR");
    auto& commands = d->GetCommands().Content;
    auto load = commands.find("load");
    if (load == commands.end() || !load->second) return Error("SYNTAX ERROR");
    const types::KeptVariables kept(Interpreter.Get<interfaces::CallsAndVariables>()->GetLocal().get());
    TokenList arg;
    arg.Push(types::NewToken(TokenType::STRING, *full));
    const auto caller = interfaces::Caller::From(Interpreter);
    if (!caller) return Error("SYNTAX ERROR");
    auto& store = caller->As<interfaces::ProgramStore>();
    if (Error err = load->second->Execute(nullptr, *caller, arg, store.GetCode(), store.GetLPC()).second)
      return err;
    kept.Restore(Interpreter.Get<interfaces::CallsAndVariables>()->GetLocal().get());
    dialect::ContinueAtFirstLine(Interpreter.Get<interfaces::ProgramStore>());
    return {};
  }
};

// The facts of how the program was started: its run parameters and the
// folder it was loaded from.
class PlusParam final : public PlusCommand {
 public:
  PlusParam() {
    Configure("PARAM", "PARAM{index}", 1, 1);
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::int64_t i = Int(args);
    const TokenList& params = Interpreter.Get<interfaces::ProgramStore>()->GetParams();
    PushText(i >= 0 && i < static_cast<std::int64_t>(params.Size())
                 ? params.Content[static_cast<std::size_t>(i)]->Content
                 : std::string());
    return {};
  }
};

class PlusParamCount final : public PlusCommand {
 public:
  PlusParamCount() {
    Configure("PARAMCOUNT", "PARAMCOUNT{}");
    Kinds({});
    QueryMayOmit = true;
  }

 protected:
  Error Work(TokenList&) override {
    PushResult(types::NewToken(TokenType::INTEGER, std::to_string(Interpreter.Get<interfaces::ProgramStore>()->GetParams().Size())));
    return {};
  }
};

class PlusProgramDir final : public PlusCommand {
 public:
  PlusProgramDir() {
    Configure("PROGRAMDIR", "PROGRAMDIR{path}");
    Named({{"path", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    PushText(Interpreter.Get<interfaces::SlotWiring>()->GetProgramDir());
    return {};
  }
};

}  // namespace

void AddDosTypes(ConstructorTable& t) {
  t["PlusDir"] = Make<PlusDir>;
  t["PlusCd"] = Make<PlusCd>;
  t["PlusCopy"] = Make<PlusCopy>;
  t["PlusDelete"] = Make<PlusDelete>;
  t["PlusMkDir"] = Make<PlusMkDir>;
  t["PlusGrant"] = Make<PlusGrant>;
  t["PlusRevoke"] = Make<PlusRevoke>;
  t["PlusMount"] = Make<PlusMount>;
  t["PlusMetaMod"] = Make<PlusMetaMod>;
  t["PlusDOSOPEN"] = Make<PlusDOSOPEN>;
  t["PlusDOSREAD"] = Make<PlusDOSREAD>;
  t["PlusDOSWRITE"] = Make<PlusDOSWRITE>;
  t["PlusDOSAPPEND"] = Make<PlusDOSAPPEND>;
  t["PlusDOSCLOSE"] = Make<PlusDOSCLOSE>;
  t["PlusDOSCHAIN"] = Make<PlusDOSCHAIN>;
  t["PlusParam"] = Make<PlusParam>;
  t["PlusParamCount"] = Make<PlusParamCount>;
  t["PlusProgramDir"] = Make<PlusProgramDir>;
}

}  // namespace ambrel::plus
