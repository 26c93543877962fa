// The application database: a database tied to the running program's
// listing, queries with their statement handles and row queues (kept by
// the online client), and the rows fetched into the program's variables by
// generated assignments. All keys are hidden.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// A fetched row read without building a document, for the common row: one
// object whose values are strings of printable ASCII without escapes,
// numbers, true, false or null. Any other row (nesting, escapes, other
// bytes, a number the quick reading cannot take, or no JSON at all) is not
// read here, and the document parser reads it instead; a row read here
// gives each field the text the document's reading gives it.
class FlatRow {
 public:
  bool Read(std::string_view text) {
    fields_.clear();
    fields_.reserve(8);
    text_ = text;
    at_ = 0;
    Space();
    if (!Take('{')) return false;
    Space();
    if (!Take('}')) {
      for (;;) {
        Field f;
        if (!String(f.key)) return false;
        Space();
        if (!Take(':')) return false;
        Space();
        if (!Value(f)) return false;
        fields_.push_back(f);
        Space();
        if (Take('}')) break;
        if (!Take(',')) return false;
        Space();
      }
    }
    Space();
    return at_ == text_.size();
  }

  // The field's text; a name given twice holds its last value, as in the
  // document.
  std::string Text(std::string_view name) const {
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
      if (it->key != name) continue;
      switch (it->kind) {
        case Kind::kString: return std::string(it->value);
        case Kind::kNumber: return NumberText(it->number);
        case Kind::kTrue: return "true";
        case Kind::kFalse: return "false";
        case Kind::kNull: return "<nil>";
      }
    }
    return "";
  }

 private:
  enum class Kind { kString, kNumber, kTrue, kFalse, kNull };
  struct Field {
    std::string_view key, value;
    Kind kind = Kind::kNull;
    double number = 0;
  };

  void Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool String(std::string_view& out) {
    if (!Take('"')) return false;
    const std::size_t from = at_;
    for (; at_ < text_.size(); ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out = text_.substr(from, at_ - from);
        ++at_;
        return true;
      }
      if (c < 0x20 || c >= 0x7F || c == '\\') return false;
    }
    return false;
  }
  bool Value(Field& f) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"': f.kind = Kind::kString; return String(f.value);
      case 't': f.kind = Kind::kTrue; return Word("true");
      case 'f': f.kind = Kind::kFalse; return Word("false");
      case 'n': f.kind = Kind::kNull; return Word("null");
      default: f.kind = Kind::kNumber; return Number(f.number);
    }
  }
  // JSON's number grammar. A whole number is read as the document reads
  // it, as a 64-bit integer (so -0 is 0), and taken only when it surely
  // fits; any other within the double's range, as the nearest double.
  bool Number(double& out) {
    const std::size_t from = at_;
    Take('-');
    if (Take('0')) {
    } else if (at_ < text_.size() && text_[at_] >= '1' && text_[at_] <= '9') {
      Digits();
    } else {
      return false;
    }
    bool whole = true;
    if (Take('.')) {
      whole = false;
      if (Digits() == 0) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      whole = false;
      ++at_;
      if (!Take('+')) Take('-');
      if (Digits() == 0) return false;
    }
    const char* first = text_.data() + from;
    const char* last = text_.data() + at_;
    if (whole) {
      if (last - first > 18) return false;
      std::int64_t n = 0;
      if (std::from_chars(first, last, n).ec != std::errc()) return false;
      out = static_cast<double>(n);
      return true;
    }
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
  }
  std::size_t Digits() {
    const std::size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - from;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Field> fields_;
};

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
    FlatRow flatRow;
    const bool flat = flatRow.Read(*row);
    const auto j = flat ? nlohmann::json() : nlohmann::json::parse(*row, nullptr, false);
    const auto names = utils::Split(fields, ',');
    online::ElementAssignments assign(Interpreter, target);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      text.clear();
      if (flat)
        text = flatRow.Text(names[i]);
      else if (j.is_object())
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
