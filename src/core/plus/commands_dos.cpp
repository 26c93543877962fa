// Directory and file-management commands: listing, the work directory,
// copying, deleting and creating files and folders, file metadata and the
// online group rights. Every path goes through the file interface's
// providers, normalised first, so none leaves its mount.
#include <optional>
#include <string>

#include "core/hardware/apple2helpers/text.h"
#include "core/plus/families.h"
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
  return files::ExistsViaProvider(files::GetPath(*n), files::GetFilename(*n));
}

// A name for a listing column: longer than `keep` + 3 characters, its first
// `keep` and "...".
std::string Cut(const std::string& s, std::size_t keep) {
  return s.size() > keep + 3 ? s.substr(0, keep) + "..." : s;
}

// The full name of `name` in the interpreter's work directory: the two
// joined with exactly one "/".
std::string InWorkDir(interfaces::Interpretable& e, const std::string& name) {
  const std::string w = Trimmed(e.GetWorkDir());
  return (w.empty() ? "/" : "/" + w + "/") + name;
}

// A file-management command: the work directory as its value in an
// expression, its work as a statement.
class PlusDosCommand : public PlusCommand {
 protected:
  virtual void Do() = 0;
  // The work directory without its slashes.
  std::string W() const { return Trimmed(Interpreter->GetWorkDir()); }
  // Joins the work directory and a name with exactly one "/".
  std::string InWork(const std::string& name) const { return InWorkDir(*Interpreter, name); }
  void Say(const std::string& s) const { Interpreter->PutStr(s); }

 private:
  Error Work(TokenList&) final {
    if (Query) {
      PushText(Interpreter->GetWorkDir());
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
    const files::DirListing l = files::ReadDirViaProvider(*n, TextOf("spec"));
    if (l.error) return Say("I/O Error: " + l.error.message() + "\r\n");
    Say("Directory of " + p + "\r\n");
    for (const files::FileDef& d : l.dirs)
      Say(fmt::Sprintf("%-20s %-3s %-8d", Cut(d.Name, 17), "dir", d.Size) + "\r\n");
    const bool wide = apple2helpers::GetColumns(*Interpreter) == 80;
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
    Interpreter->SetWorkDir(n);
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
    const Error e = files::CopyFileViaProviders(*rs, *rd);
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
    Say(files::DeleteViaProvider(*n) ? "Delete failed" : "Ok");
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
      auto n = Resolved(InWorkDir(*Interpreter, Trimmed(path)));
      const Error e = n ? files::MkdirViaProvider(*n) : Error("Access is denied");
      Interpreter->PutStr((e ? e.message() : std::string("Ok")) + "\r\n");
    }
    PushNumber(0);
    return {};
  }
};

// Grant and revoke ask the online service, which this build has no client
// for: they answer that it is not connected.
class PlusGroupRight : public PlusDosCommand {
 protected:
  explicit PlusGroupRight(const char* name) {
    Configure(name, std::string(name) + "{username, action, group}");
    Named({{"username", TokenType::STRING, ""},
           {"action", TokenType::STRING, "read"},
           {"group", TokenType::STRING, ""}});
    Kinds({TokenType::STRING, TokenType::STRING, TokenType::STRING});
  }
  void Do() override {
    const std::string action = TextOf("action");
    if (action != "read" && action != "write") return;
    Say("Not connected");
  }
};

class PlusGrant final : public PlusGroupRight {
 public:
  PlusGrant() : PlusGroupRight("GRANT") {}
};

class PlusRevoke final : public PlusGroupRight {
 public:
  PlusRevoke() : PlusGroupRight("REVOKE") {}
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
    const TokenList& params = Interpreter->GetParams();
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
    PushResult(types::NewToken(TokenType::INTEGER, std::to_string(Interpreter->GetParams().Size())));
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
    PushText(Interpreter->GetProgramDir());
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
  t["PlusParam"] = Make<PlusParam>;
  t["PlusParamCount"] = Make<PlusParamCount>;
  t["PlusProgramDir"] = Make<PlusProgramDir>;
}

}  // namespace ambrel::plus
