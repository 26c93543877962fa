// The application database: a database tied to the running program's
// listing, queries with their statement handles and row queues (kept by
// the online client), and the rows fetched into the program's variables by
// generated assignments. All keys are hidden.
#include <nlohmann/json.hpp>

#include <charconv>
#include <string>
#include <string_view>

#include "core/interfaces/dialecter.h"
#include "core/plus/families.h"
#include "core/plus/online.h"
#include "fmt/console.h"
#include "runestring/runestring.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

// A number in its default text form: the fewest digits that read back,
// with an exponent ("1e+06", "2.5e-05") when the decimal exponent is below
// -4 or 6 or more.
std::string NumberText(double v) {
  char buf[64];
  const auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<std::size_t>(sci.ptr - buf));
  const auto e = s.find('e');
  if (e == std::string_view::npos) return std::string(s);  // inf, nan
  int exponent = 0;
  const char* digits = buf + e + 1;
  if (*digits == '+') ++digits;
  (void)std::from_chars(digits, sci.ptr, exponent);
  if (exponent < -4 || exponent >= 6) {
    std::string out(s.substr(0, e));
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }
  const auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

// A value of a fetched row in its default text form.
std::string DefaultText(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string: return v.get<std::string>();
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::null: return "<nil>";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return NumberText(v.get<double>());
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + DefaultText(v[i]);
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      // The keys come sorted: the object keeps them in order.
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, item] : v.items()) {
        out += (first ? "" : " ") + k + ":" + DefaultText(item);
        first = false;
      }
      return out + "]";
    }
    default: return "";
  }
}

// The statement with each placeholder ":1" to ":9" filled in one pass from
// left to right: a filled text is never scanned again.
std::string FillPlaceholders(const std::string& statement, const std::vector<std::string>& with) {
  std::string out;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (c == ':' && i + 1 < statement.size() && statement[i + 1] >= '1' && statement[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(statement[i + 1] - '1');
      if (n < with.size()) {
        out += with[n];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// A text argument quoted for a query: backslash first, then quotes and
// commas, each escaped by a backslash.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'' || c == ',') out += '\\';
    out += c;
  }
  return out + "'";
}

class PlusAppDBConnect final : public PlusCommand {
 public:
  PlusAppDBConnect() {
    Configure("appdb.connect{dbname}", "appdb.connect{dbname,varname}", 2, 2);
    Named({{"dbname", TokenType::STRING, ""}, {"varname", TokenType::VARIABLE, ""}});
  }

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushNumber(-1);
      return {};
    }
    const std::string db = TextOf("dbname"), var = TextOf("varname");
    if (db.empty()) return Error("No appname");
    if (var.empty()) return Error("Needs varname");
    auto c = online::Current();
    int handle = -1;
    if (c)
      if (auto r = c->AppDatabaseConnect("DCA", db, Interpreter.Get<interfaces::ProgramStore>()->GetCode().Checksum())) handle = *r;
    online::AssignVariable(Interpreter, var, types::NewToken(TokenType::NUMBER, std::to_string(handle)));
    PushNumber(handle);
    return {};
  }
};

class PlusAppDBQuery : public PlusCommand {
 public:
  explicit PlusAppDBQuery(const char* id = "DQE") : id_(id) {
    Configure("appdb.query{dbname}", "appdb.query{handle,query,varname}", 2, 2);
    Named({{"handle", TokenType::NUMBER, "0"}, {"query", TokenType::STRING, ""}, {"varname", TokenType::STRING, ""}});
  }

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushNumber(0);
      return {};
    }
    const std::string var = TextOf("varname"), query = TextOf("query");
    if (var.empty()) return Error("Needs varname");
    if (query.empty()) return Error("Needs query");
    auto c = online::Current();
    int statement = -1;
    if (c)
      if (auto r = c->AppDatabaseQuery(id_, static_cast<int>(IntOf("handle")),
                                       Interpreter.Get<interfaces::ProgramStore>()->GetCode().Checksum(), query))
        statement = *r;
    if (auto d = Interpreter.Get<interfaces::SlotWiring>()->GetDialect())
      online::Assign(Interpreter, d->Tokenize(runestring::Cast(var)),
                     types::NewToken(TokenType::NUMBER, std::to_string(statement)));
    PushNumber(statement);
    return {};
  }

 private:
  const char* id_;
};

class PlusAppDBQuerySub final : public PlusAppDBQuery {
 public:
  PlusAppDBQuerySub() : PlusAppDBQuery("DQS") {}
};

class PlusAppDBPrepare final : public PlusCommand {
 public:
  PlusAppDBPrepare() {
    Configure("appdb.prepare{statement,args...}", "appdb.prepare{statement,args...}", 2, 10);
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::string statement = Text(args);
    std::vector<std::string> with;
    while (args.Size() > 0) {
      auto t = args.Shift();
      with.push_back(t && t->Type == TokenType::STRING ? Quoted(t->Content) : t ? t->Content : "");
    }
    PushText(FillPlaceholders(statement, with));
    return {};
  }
};

class PlusAppDBResultCount final : public PlusCommand {
 public:
  PlusAppDBResultCount() {
    Configure("appdb.resultcount{stmtid}", "appdb.resultcount{stmtid}", 1, 1);
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    auto n = online::Net().DBResultCount(static_cast<int>(Int(args)));
    if (!n) return n.error();
    PushNumber(*n);
    return {};
  }
};

class PlusAppDBFetch final : public PlusCommand {
 public:
  PlusAppDBFetch() {
    Configure("appdb.resultcount{stmtid,template,target}", "appdb.fetch{stmtid,template,target}", 3, 3);
    Kinds({TokenType::NUMBER, TokenType::STRING, TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    const auto statement = static_cast<int>(Int(args));
    const std::string fields = Text(args), target = Text(args);
    auto row = online::Net().DBResultFetch(statement);
    if (!row) return row.error();
    const auto j = nlohmann::json::parse(*row, nullptr, false);
    const auto names = utils::Split(fields, ',');
    online::ElementAssignments assign(Interpreter, target);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      text.clear();
      if (j.is_object())
        if (auto it = j.find(names[i]); it != j.end()) text = DefaultText(*it);
      assign.Assign(static_cast<std::int64_t>(i + 1), text);
    }
    PushNumber(static_cast<std::int64_t>(names.size()));
    return {};
  }
};

class PlusAppDBUnsub final : public PlusCommand {
 public:
  PlusAppDBUnsub() { Configure("appdb.query{dbname}", "appdb.unsub{}", 0, 0); }

 protected:
  Error Work(TokenList&) override {
    online::Net().DBUnsubscribeALL();
    PushNumber(0);
    return {};
  }
};

}  // namespace

void AddDatabaseTypes(ConstructorTable& t) {
  t["PlusAppDBConnect"] = Make<PlusAppDBConnect>;
  t["PlusAppDBQuery"] = Make<PlusAppDBQuery>;
  t["PlusAppDBQuerySub"] = Make<PlusAppDBQuerySub>;
  t["PlusAppDBPrepare"] = Make<PlusAppDBPrepare>;
  t["PlusAppDBResultCount"] = Make<PlusAppDBResultCount>;
  t["PlusAppDBFetch"] = Make<PlusAppDBFetch>;
  t["PlusAppDBUnsub"] = Make<PlusAppDBUnsub>;
}

}  // namespace ambrel::plus
