// Property lists (PPROP, GPROP, REMPROP, PPS, NAMEP). A property list is a
// LIST token marked as one, kept in the slot interpreter's data store under
// a colon and the list's name; it holds keys and values alternately. Keys
// match without regard to case and keep the case they were added with.
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/interfaces/role_set.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

std::string StoreKey(const std::string& name) {
  return utils::HasPrefix(name, ":") ? name : ":" + name;
}

// The members of the property list filed under `key`, none when absent.
TokenList PropList(interfaces::ProgramStore& e, const std::string& key) {
  TokenPtr t = e.GetData(key);
  return t && t->List ? t->List->Copy() : TokenList();
}

void FilePropList(interfaces::ProgramStore& e, const std::string& key, TokenList pairs) {
  auto t = NewToken(TokenType::LIST, "");
  t->List = std::make_shared<TokenList>(std::move(pairs));
  t->IsPropList = true;
  e.SetData(key, t, false);
}

// The position of the key among the list's even positions, -1 when absent.
int FindKey(const TokenList& pairs, const std::string& key) {
  const std::string want = utils::ToLower(key);
  for (int i = 0; i + 1 < pairs.Size(); i += 2) {
    if (utils::ToLower(pairs.Get(i)->Content) == want) return i;
  }
  return -1;
}

// The inputs evaluated into exactly `count` values.
Result<TokenList> Values(DialectLogo& d, const interfaces::Caller& e, const TokenList& args,
                         int count) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  return ExactValues(d, e, args, count);
}

// A property's value as PPS writes it: a list in brackets, its members'
// text forms joined by blanks; a word quoted, so the line reads back.
std::string PropText(const Token& v) {
  if (v.Type != TokenType::LIST) {
    return v.Type == TokenType::NUMBER || v.Type == TokenType::INTEGER ? v.Content : "\"" + v.Content;
  }
  std::vector<std::string> parts;
  if (v.List) {
    for (const auto& m : v.List->Content) parts.push_back(m->AsString());
  }
  return "[" + utils::Join(parts, " ") + "]";
}

}  // namespace

Error StandardCommandPPROP::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = Values(d, e, args, 3);
  if (!v) return v.error();
  if (!e) return Error("I NEED A VALUE");
  for (int i : {1, 2})
    if (NestedBeyond(*v->Get(i), kMaxScopes - 1)) return Error("stack exceeded");
  const std::string key = StoreKey(v->Get(0)->Content);
  TokenList pairs = PropList(e.As<interfaces::ProgramStore>(), key);
  const int at = FindKey(pairs, v->Get(1)->Content);
  if (at >= 0) {
    pairs.Content[static_cast<std::size_t>(at + 1)] = v->Get(2);
  } else {
    pairs.Push(v->Get(1));
    pairs.Push(v->Get(2));
  }
  FilePropList(e.As<interfaces::ProgramStore>(), key, std::move(pairs));
  return {};
}

Error StandardCommandREMPROP::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = Values(d, e, args, 2);
  if (!v) return v.error();
  if (!e) return Error("I NEED A VALUE");
  const std::string key = StoreKey(v->Get(0)->Content);
  TokenList pairs = PropList(e.As<interfaces::ProgramStore>(), key);
  const int at = FindKey(pairs, v->Get(1)->Content);
  if (at >= 0) {
    pairs.Content.erase(pairs.Content.begin() + at, pairs.Content.begin() + at + 2);
  }
  FilePropList(e.As<interfaces::ProgramStore>(), key, std::move(pairs));
  return {};
}

Error StandardCommandPPS::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  if (!e) return {};
  std::string out;
  for (const auto& key : e.As<interfaces::ProgramStore>().GetDataKeys()) {
    TokenPtr t = e.As<interfaces::ProgramStore>().GetData(key);
    if (!t || !t->IsPropList || !t->List) continue;
    const std::string name = utils::HasPrefix(key, ":") ? key.substr(1) : key;
    const TokenList& pairs = *t->List;
    for (int i = 0; i + 1 < pairs.Size(); i += 2) {
      out += "PPROP \"" + name + " \"" + pairs.Get(i)->Content + " " + PropText(*pairs.Get(i + 1)) +
             "\r\n";
    }
  }
  if (!out.empty()) d.Driver->PutStr(out);
  return {};
}

Result<TokenPtr> StandardFunctionGPROP::Compute(const TokenList& in) {
  TokenList names = in;
  if (in.Size() > 0 && in.Get(0)->Type == TokenType::LIST) names = Members(in.Get(0));
  if (names.Size() < 2) return Error("I NEED 2 OBJECTS");
  auto empty = [] {
    auto t = NewToken(TokenType::LIST, "");
    t->List = std::make_shared<TokenList>();
    return t;
  };
  const interfaces::Caller e = Slot();
  if (!e) return empty();
  const TokenList pairs = PropList(e.As<interfaces::ProgramStore>(), utils::ToLower(StoreKey(names.Get(0)->Content)));
  const int at = FindKey(pairs, names.Get(1)->Content);
  return at >= 0 ? pairs.Get(at + 1)->Copy() : empty();
}

Result<TokenPtr> StandardFunctionNAMEP::Compute(const TokenList& in) {
  auto* e = Slot().Find<interfaces::ProgramStore>();
  const bool found = e && in.Size() > 0 && e->GetData(StoreKey(in.Get(0)->Content)) != nullptr;
  return NewToken(TokenType::NUMBER, found ? "1" : "0");
}

}  // namespace ambrel::logo
