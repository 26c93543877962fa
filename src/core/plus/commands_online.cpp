// The online-service commands of the account and the session: sign-in and
// registration, the signed-in user's profile, projects, the chat and forum
// front ends, the key/value stores, the message of the day and the network
// test. Everything goes through the process's online client; passwords are
// handed to it and to nothing else, and their argument tokens are wiped
// once the client has them.
#include <algorithm>
#include <memory>
#include <string>

#include "core/interfaces/command_tables.h"
#include "core/interfaces/commander.h"
#include "core/interfaces/dialecter.h"
#include "core/plus/families.h"
#include "core/plus/online.h"
#include "core/plus/plus.h"
#include "files/files.h"
#include "files/network/mounts.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace online {

namespace {
// The service set by UseService. Null stands for the default one, which Net falls back to.
settings::Guarded<api::Service*> gService;
}  // namespace

api::Service& Net() {
  api::Service* s = gService.Get();
  return s ? *s : api::Online();
}

// Keeps the bare pointer without owning it, so the service must outlive its installation. Passing
// null brings the default back.
void UseService(api::Service* s) { gService.Set(s); }

// The result may be null, so callers test it before use.
std::shared_ptr<api::Client> Current() { return Net().Current(); }

// Without a client the name is "system", so reports and comments made then still carry a user.
std::string Username() {
  auto c = Current();
  return c ? c->Username() : std::string("system");
}

// Runs the assignment as a statement through the slot's dialect, so the dialect's own rules for
// variables apply. For target A and value 5 the line is A = 5. Without a caller or a dialect it
// does nothing, and an error from the statement is dropped.
void Assign(const interfaces::SlotRoles& e, const types::TokenList& target, types::TokenPtr value) {
  const auto c = interfaces::Caller::From(e);
  auto d = c ? c->As<interfaces::SlotWiring>().GetDialect() : nullptr;
  if (!d) return;
  // A copy, because the "=" and the value are appended and the caller's list must stay as it was.
  types::TokenList line = target;
  line.Push(types::NewToken(TokenType::ASSIGNMENT, "="));
  line.Push(std::move(value));
  auto& store = c->As<interfaces::ProgramStore>();
  (void)d->ExecuteDirectCommand(line, *c, store.GetCode(), store.GetPC());
}

void AssignVariable(const interfaces::SlotRoles& e, const std::string& name, types::TokenPtr value) {
  types::TokenList target;
  target.Push(types::NewToken(TokenType::VARIABLE, name));
  Assign(e, target, std::move(value));
}

// Builds the line name ( index ) = text once, for reuse over many elements. Positions 2 and 5
// start null and are filled by Assign, so the push order here and the indexes there must change
// together.
ElementAssignments::ElementAssignments(const interfaces::SlotRoles& e, const std::string& name)
    : e_(interfaces::Caller::From(e)) {
  line_.Content.reserve(6);
  line_.Push(types::NewToken(TokenType::VARIABLE, name));
  line_.Push(types::NewToken(TokenType::OPENPAREN, "("));
  line_.Push(nullptr);
  line_.Push(types::NewToken(TokenType::CLOSEPAREN, ")"));
  line_.Push(types::NewToken(TokenType::ASSIGNMENT, "="));
  line_.Push(nullptr);
}

// With the name A, index 3 and text "hi" the executed line is A ( 3 ) = "hi".
void ElementAssignments::Assign(std::int64_t index, const std::string& text) {
  auto d = e_ ? e_->As<interfaces::SlotWiring>().GetDialect() : nullptr;
  if (!d) return;
  // Fresh tokens: the dialect may keep the ones it was handed.
  line_.Content[2] = types::NewToken(TokenType::NUMBER, std::to_string(index));
  line_.Content[5] = types::NewToken(TokenType::STRING, text);
  auto& store = e_->As<interfaces::ProgramStore>();
  (void)d->ExecuteDirectCommand(line_, *e_, store.GetCode(), store.GetPC());
}

void AssignElement(const interfaces::SlotRoles& e, const std::string& name, std::int64_t index,
                   const std::string& text) {
  ElementAssignments(e, name).Assign(index, text);
}

// Runs a dialect command by its table key, without parsing a line. The direct flag chooses the
// code and position it works on: the direct algorithm with GetLPC, or the stored program with
// GetPC. A missing dialect, an unknown key and a null entry all give the same syntax error.
Error RunDialectCommand(const interfaces::SlotRoles& slot, const std::string& key, types::TokenList args,
                        bool direct) {
  const auto e = interfaces::Caller::From(slot);
  auto d = e ? e->As<interfaces::SlotWiring>().GetDialect() : nullptr;
  if (!d) return Error("SYNTAX ERROR");
  auto& commands = d->GetCommands().Content;
  auto it = commands.find(key);
  if (it == commands.end() || !it->second) return Error("SYNTAX ERROR");
  auto& store = e->As<interfaces::ProgramStore>();
  if (direct) return it->second->Execute(nullptr, *e, args, store.GetDirectAlgorithm(), store.GetLPC()).second;
  return it->second->Execute(nullptr, *e, args, store.GetCode(), store.GetPC()).second;
}

std::optional<filerecord::BugReport> FetchReport(interfaces::TextOutput& e, std::int64_t id) {
  // The report commands default their id to 0, so a call that names no report ends here without
  // asking the service.
  if (id <= 0) {
    e.PutStr("Please specify an id.");
    return std::nullopt;
  }
  auto c = Current();
  if (c) {
    auto [report, err] = c->GetBugByID(id);
    // The id is compared as well, so a reply without an error but with another or a blank report
    // counts as not found.
    if (!err && report.DefectID == id) return report;
  }
  e.PutStr("Could not find bug with that id.");
  return std::nullopt;
}

Error SendReport(const filerecord::BugReport& r) {
  auto c = Current();
  if (!c) return Error("Not connected");
  return c->CreateUpdateBug(r);
}

filerecord::BugComment Comment(const std::string& text) {
  filerecord::BugComment c;
  c.User = Username();
  c.Content = text;
  c.Created = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return c;
}

}  // namespace online

namespace {

// Overwrites the texts of the argument tokens, then drops them: what a
// password passed through stays in no token the command held.
void Wipe(TokenList& args) {
  for (auto& t : args.Content)
    if (t) std::fill(t->Content.begin(), t->Content.end(), '\0');
  args.Clear();
}

bool IsNumberToken(const TokenPtr& t) {
  return t && (t->Type == TokenType::BOOLEAN || t->Type == TokenType::INTEGER ||
               t->Type == TokenType::NUMBER);
}

// An index past the end and a null token both give an empty string. Sign-in and registration both
// fold their texts to lower case here; a change for one of them alone would make the two send
// different texts for the same input.
std::string LowerText(const TokenList& args, std::size_t i) {
  return i < args.Content.size() && args.Content[i] ? utils::AsciiLower(args.Content[i]->Content) : std::string();
}

// Runs goto against the stored program and not the direct line, so it is the running program that
// moves. An error from the goto is dropped.
void JumpTo(const interfaces::SlotRoles& e, std::int64_t line) {
  TokenList to;
  to.Push(types::NewToken(TokenType::NUMBER, std::to_string(line)));
  (void)online::RunDialectCommand(e, "goto", to, false);
}

// Takes name, password, error line and variable. Success stores the session in the variable and
// answers 1; failure sends the program to the error line and marks the service offline.
class PlusAuthLogin final : public PlusCommand {
 public:
  PlusAuthLogin() {
    Configure("Login", "Login{name,pass,onerror,var}", 4, 4);
    Kinds({TokenType::STRING, TokenType::STRING, TokenType::NUMBER, TokenType::STRING});
    SetHidden(true);
  }

 protected:
  Error Work(TokenList& args) override {
    Error e = SignIn(args);
    // Neither the arguments nor what the frame kept of them outlive the call.
    Wipe(args);
    Wipe(*Stack);
    // Pushed only after the stack was wiped, since Wipe also empties it.
    if (!e) PushOne();
    return e;
  }

 private:
  Error SignIn(const TokenList& args) {
    // Configure asks for exactly four arguments, so index 2 exists. The type check also turns away
    // a null token.
    if (!IsNumberToken(args.Content[2])) return Error("ERROR TRAP must BE a number");
    const std::string user = LowerText(args, 0);
    std::string password = LowerText(args, 1);
    const std::int64_t trap = args.Content[2]->AsInteger();
    const std::string variable = LowerText(args, 3);
    auto c = online::Current();
    // With no client a status of 500 and an error are made up, so the failure branch below serves
    // this case too.
    auto [status, err] = c ? c->Login(user, password) : std::pair<int, Error>{500, Error("Not connected")};
    // The local copy is overwritten before either branch, so both ways out of the method are
    // covered.
    std::fill(password.begin(), password.end(), '\0');
    if (err || status >= 300) {
      JumpTo(Interpreter, trap);
      online::Net().SetOffline(true);
      return err;
    }
    for (char ch : std::string("Ok\r\n")) Interpreter.Get<interfaces::TextOutput>()->RealPut(ch);
    online::AssignVariable(Interpreter, variable,
                           types::NewToken(TokenType::STRING, online::Current()->Session()));
    // The service is marked online before the projects directory is read. The result of that read
    // is dropped, so a failure there does not undo the sign-in.
    online::Net().SetOffline(false);
    (void)files::Files().ReadDirViaProvider("/projects", "*.*");
    return {};
  }
};

// Takes nine arguments: name and password, five more texts handed to the service in order, the
// error line at index 7 and the variable at index 8. The variable receives the session on success
// and the error text on failure.
class PlusAuthRegister final : public PlusCommand {
 public:
  PlusAuthRegister() {
    Configure("Register", "Register{name,pass,onerror,var}", 9, 9);
    Kinds({TokenType::STRING, TokenType::STRING, TokenType::STRING, TokenType::STRING, TokenType::STRING,
           TokenType::STRING, TokenType::STRING, TokenType::NUMBER, TokenType::STRING});
    SetHidden(true);
  }

 protected:
  Error Work(TokenList& args) override {
    Error e = Create(args);
    // Neither the arguments nor what the frame kept of them outlive the call.
    Wipe(args);
    Wipe(*Stack);
    if (!e) PushOne();
    return e;
  }

 private:
  Error Create(const TokenList& args) {
    if (!IsNumberToken(args.Content[7])) return Error("ERROR TRAP must BE a number");
    std::string password = LowerText(args, 1);
    const std::int64_t trap = args.Content[7]->AsInteger();
    const std::string variable = LowerText(args, 8);
    auto c = online::Current();
    Error err = c ? c->Register(LowerText(args, 0), password, LowerText(args, 2), LowerText(args, 3),
                                LowerText(args, 4), LowerText(args, 5), LowerText(args, 6))
                  : Error("Not connected");
    std::fill(password.begin(), password.end(), '\0');
    fmt::Println("Register error result: " + err.message());
    if (err) {
      fmt::Println("Jumping to line " + std::to_string(trap));
      // Set before the jump, so that the program finds the message when it runs on at the error
      // line.
      online::AssignVariable(Interpreter, variable, types::NewToken(TokenType::STRING, err.message()));
      JumpTo(Interpreter, trap);
      online::Net().SetOffline(true);
      return err;
    }
    fmt::Println("Continuing...");
    online::Net().SetOffline(false);
    online::AssignVariable(Interpreter, variable, types::NewToken(TokenType::STRING, c->Session()));
    return {};
  }
};

class PlusUserName final : public PlusCommand {
 public:
  PlusUserName() { Configure("USER.FIRSTNAME", "FIRSTNAME{}", 0, 0); }

 protected:
  Error Work(TokenList&) override {
    PushText(online::Username());
    return {};
  }
};

// One profile field of the current user; empty when it cannot be had.
class PlusUserQuery : public PlusCommand {
 protected:
  // The id names the field to ask for. Subclasses supply it and may override Pick to cut the
  // answer down.
  explicit PlusUserQuery(const char* id) : id_(id) {
    Configure("USER.FIRSTNAME", "FIRSTNAME{}");
    Named({});
    Kinds({TokenType::STRING});
  }
  virtual std::string Pick(const std::string& value) const { return value; }
  Error Work(TokenList&) override {
    std::string value;
    if (auto c = online::Current())
      if (auto r = c->CustomUserQuery(id_, c->Username())) value = *r;
    PushText(Pick(value));
    return {};
  }

 private:
  // Kept as a pointer and not copied, so it must be given a string literal or other lasting text.
  const char* id_;
};

class PlusUserFirstname final : public PlusUserQuery {
 public:
  PlusUserFirstname() : PlusUserQuery("GFN") {}
  // "Jane Mary Doe" gives "Jane". With no space find returns npos and substr keeps the whole text,
  // so an empty answer stays empty.
  std::string Pick(const std::string& v) const override { return v.substr(0, v.find(' ')); }
};

class PlusUserLastname final : public PlusUserQuery {
 public:
  PlusUserLastname() : PlusUserQuery("GFN") {}
  std::string Pick(const std::string& v) const override {
    // The last space counts, so "Jane Mary Doe" gives "Doe". A single word is returned whole and
    // is then both first and last name.
    const auto at = v.rfind(' ');
    return at == std::string::npos ? v : v.substr(at + 1);
  }
};

class PlusUserGender final : public PlusUserQuery {
 public:
  PlusUserGender() : PlusUserQuery("GGD") {}
};

class PlusUserDOB final : public PlusUserQuery {
 public:
  PlusUserDOB() : PlusUserQuery("GDB") {}
};

// Projects: the statement acts, an expression gets an empty text.
class PlusProject : public PlusCommand {
 protected:
  explicit PlusProject(const char* name) {
    Configure(name, "PROJECT{name}");
    Named({{"name", TokenType::STRING, ""}});
  }
  virtual void Act(const std::string& name) = 0;
  Error Work(TokenList&) override {
    // Returns before Act, so an expression does not create, select or close a project.
    if (Query) {
      PushText("");
      return {};
    }
    Act(TextOf("name"));
    return {};
  }
};

// An empty name is ignored without an answer; otherwise the statement pushes "Ok" or the text of
// the error.
class PlusProjectCreate final : public PlusProject {
 public:
  PlusProjectCreate() : PlusProject("PROJCREATE") {}

 protected:
  void Act(const std::string& name) override {
    if (name.empty()) return;
    auto c = online::Current();
    Error e = c ? c->CreateProjectDir(name) : Error("Not connected");
    PushText(e ? e.message() : "Ok");
  }
};

class PlusProjectUse final : public PlusProject {
 public:
  PlusProjectUse() : PlusProject("PROJECT.USE") {}

 protected:
  void Act(const std::string& name) override {
    if (name.empty()) return;
    auto c = online::Current();
    if (!c) return;
    auto flags = c->ProjectStatus(name);
    // No status is not the same as a missing project: here the current project stays and nothing
    // is printed.
    if (!flags) return;
    if (flags->exists) files::network::SetProject(name);
    else Interpreter.Get<interfaces::TextOutput>()->PutStr("Project does not exist: " + name + "\r\n");
  }
};

class PlusProjectClose final : public PlusProject {
 public:
  PlusProjectClose() : PlusProject("PROJECT.USE") {}

 protected:
  void Act(const std::string&) override { files::network::SetProject(""); }
};

// The front ends as they are until the program installs its own.
class StandInApps final : public CommunityApps {
 public:
  void RunChat(const interfaces::FullScreen& e, const std::string&) override {
    e.As<interfaces::TextOutput>().PutStr("Chat is not available yet.\r\n");
  }
  void RunForum(const interfaces::FullScreen& e, int) override {
    e.As<interfaces::TextOutput>().PutStr("Forum is not available yet.\r\n");
  }
};

// Asks for the installed front ends on each call, so ones installed later are picked up. The
// shared pointer keeps the chosen one alive while it runs, even if it is replaced meanwhile.
std::shared_ptr<CommunityApps> Apps() {
  static const auto standIn = std::make_shared<StandInApps>();
  auto a = CommunityAppsRole.Get();
  return a ? a : standIn;
}

// The front ends hold the calling interpreter's task until the user leaves
// them: no frame, so no redirect and no query form.
class PlusBuiltinChat final : public PlusCommand {
 public:
  PlusBuiltinChat() {
    Configure("REBOOT", "CHAT{name}", 0, 1);
    SkipBase = true;
  }

 protected:
  Error Work(TokenList& args) override {
    const std::string chat = args.Size() > 0 && args.Content[0] ? args.Content[0]->Content : "";
    // Without a full screen the command does nothing and reports no error.
    if (auto full = Interpreter.Take<interfaces::FullScreen>()) Apps()->RunChat(*full, chat);
    return {};
  }
};

class PlusBuiltinForum final : public PlusCommand {
 public:
  PlusBuiltinForum() {
    Configure("REBOOT", "FORUM{}");
    SkipBase = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (auto full = Interpreter.Take<interfaces::FullScreen>()) Apps()->RunForum(*full, 1);
    return {};
  }
};

// The key/value stores: a failed get is an empty text, a set always 1.
class PlusKeyValue : public PlusCommand {
 protected:
  // The four store commands differ only in id and direction. Setters take a key and a value,
  // getters the key alone, so the argument counts, names and kinds must switch together.
  PlusKeyValue(const char* id, bool set) : id_(id), set_(set) {
    Configure("Activate", "KEY{key}", set ? 2 : 1, set ? 2 : 1);
    if (set) {
      Named({{"key", TokenType::STRING, ""}, {"value", TokenType::STRING, ""}});
      Kinds({TokenType::STRING, TokenType::STRING});
    } else {
      Named({{"key", TokenType::STRING, ""}});
      Kinds({TokenType::STRING});
    }
  }
  Error Work(TokenList&) override {
    auto c = online::Current();
    // The link is checked too, so a client whose connection is down is not asked.
    const bool up = c && c->Linked();
    if (set_) {
      if (up) (void)c->SetKeyValue(id_, TextOf("key"), TextOf("value"));
      PushOne();
      return {};
    }
    std::string value;
    if (up)
      if (auto r = c->GetKeyValue(id_, TextOf("key"))) value = *r;
    PushText(value);
    return {};
  }

 private:
  const char* id_;
  bool set_;
};

class PlusGetSKV final : public PlusKeyValue {
 public:
  PlusGetSKV() : PlusKeyValue("GKS", false) {}
};
class PlusSetSKV final : public PlusKeyValue {
 public:
  PlusSetSKV() : PlusKeyValue("SKS", true) {}
};
class PlusGetUKV final : public PlusKeyValue {
 public:
  PlusGetUKV() : PlusKeyValue("GKU", false) {}
};
class PlusSetUKV final : public PlusKeyValue {
 public:
  PlusSetUKV() : PlusKeyValue("SKU", true) {}
};

class PlusDisplayMOTD final : public PlusCommand {
 public:
  PlusDisplayMOTD() { Configure("CONTROL", "MOTD{}", 0, 1); }

 protected:
  Error Work(TokenList&) override {
    fmt::Println("In display motd");
    const std::string motd = online::Net().MessageOfTheDay();
    // An empty message prints nothing; without this check the loop would print one blank line.
    if (!motd.empty()) {
      const int width = Interpreter.Get<interfaces::TextOutput>()->GetColumns();
      std::size_t from = 0;
      for (;;) {
        // Each line is wrapped on its own, so the message keeps its breaks. "Hi\r\nBye" gives "Hi"
        // from 0 to 2, then from becomes 4 and "Bye" is the last line, as find returns npos.
        const auto at = motd.find("\r\n", from);
        const std::string line = motd.substr(from, at == std::string::npos ? std::string::npos : at - from);
        Interpreter.Get<interfaces::TextOutput>()->PutStr(WrapWords(line, width, 0) + "\r\n");
        if (at == std::string::npos) break;
        from = at + 2;
      }
    }
    PushNumber(0);
    return {};
  }
};

class PlusSetMOTD final : public PlusCommand {
 public:
  PlusSetMOTD() {
    Configure("CONTROL", "SETMOTD{text}", 1, 1);
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    // The service's verdict is dropped: the answer is 0 whether or not the message was stored.
    if (auto c = online::Current()) (void)c->AddMOTD(Text(args));
    PushNumber(0);
    return {};
  }
};

// Only reports: a link that is down is not dialled again from here, so a
// signed-in user stays signed in.
class PlusNetworkOK final : public PlusCommand {
 public:
  PlusNetworkOK() {
    Configure("UPTIME", "");
    SkipBase = true;
  }

 protected:
  Error Work(TokenList&) override {
    auto c = online::Current();
    PushNumber(c && c->Linked() ? 1 : 0);
    return {};
  }
};

}  // namespace

// Only the concrete commands are entered. PlusUserQuery, PlusProject and PlusKeyValue are bases
// with protected constructors.
void AddOnlineTypes(ConstructorTable& t) {
  t["PlusAuthLogin"] = Make<PlusAuthLogin>;
  t["PlusAuthRegister"] = Make<PlusAuthRegister>;
  t["PlusUserName"] = Make<PlusUserName>;
  t["PlusUserFirstname"] = Make<PlusUserFirstname>;
  t["PlusUserLastname"] = Make<PlusUserLastname>;
  t["PlusUserGender"] = Make<PlusUserGender>;
  t["PlusUserDOB"] = Make<PlusUserDOB>;
  t["PlusProjectCreate"] = Make<PlusProjectCreate>;
  t["PlusProjectUse"] = Make<PlusProjectUse>;
  t["PlusProjectClose"] = Make<PlusProjectClose>;
  t["PlusBuiltinChat"] = Make<PlusBuiltinChat>;
  t["PlusBuiltinForum"] = Make<PlusBuiltinForum>;
  t["PlusGetSKV"] = Make<PlusGetSKV>;
  t["PlusSetSKV"] = Make<PlusSetSKV>;
  t["PlusGetUKV"] = Make<PlusGetUKV>;
  t["PlusSetUKV"] = Make<PlusSetUKV>;
  t["PlusDisplayMOTD"] = Make<PlusDisplayMOTD>;
  t["PlusSetMOTD"] = Make<PlusSetMOTD>;
  t["PlusNetworkOK"] = Make<PlusNetworkOK>;
}

}  // namespace ambrel::plus
