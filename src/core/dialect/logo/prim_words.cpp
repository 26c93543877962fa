// Words and lists: FIRST, LAST, BUTFIRST, BUTLAST, ITEM, COUNT, MEMBER,
// MEMBERP, FPUT, LPUT, LIST, SENTENCE, WORD, PARSE, LOWERCASE, UPPERCASE,
// ASCII and CHAR. Words are cut and counted by bytes. Items handed on are
// shared; every list reported is a new one, and no input list is changed.
// LPUT reports a run (see ListRef): appending to the latest value of a list
// grows its store in place, so a list built one LPUT at a time costs the
// same for each item; BUTFIRST, BUTLAST and MEMBER of a run share its store.
#include <cmath>

#include "core/dialect/logo/driver.h"
#include "core/dialect/logo/primitives.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::ListRef;
using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

bool IsList(const TokenPtr& t) { return t && t->Type == TokenType::LIST; }

// The items of a list, read in place; none for a word.
const ListRef& Items(const TokenPtr& t) {
  static const ListRef kNone;
  return IsList(t) ? t->List : kNone;
}

const std::string& Text(const TokenPtr& t) {
  static const std::string kEmpty;
  return t ? t->Content : kEmpty;
}

TokenPtr Piece(std::string text) { return NewToken(TokenType::STRING, std::move(text)); }
TokenPtr Word(std::string text) { return NewToken(TokenType::WORD, std::move(text)); }

// An item without white space after it is printed one blank from its
// neighbour: through a shallow copy, so the item that was handed in keeps
// its own spacing.
TokenPtr Spaced(TokenPtr item) {
  if (!item || !item->WSSuffix.empty()) return item;
  auto spaced = std::make_shared<Token>(*item);
  spaced->WSSuffix = " ";
  return spaced;
}

TokenPtr ListToken(ListRef items) {
  auto list = NewToken(TokenType::LIST, "");
  list->List = std::move(items);
  return list;
}

// A new list of the items, spaced.
TokenPtr SpacedList(std::vector<TokenPtr> items) {
  for (auto& item : items) item = Spaced(std::move(item));
  return ListToken(std::make_shared<TokenList>(TokenList{std::move(items)}));
}

// Whether a value may become an item of a list. Lists nest no deeper than
// a line may bracket them, as printing and comparing walk every level; the
// items taken over from another list already keep within that.
Error TooDeepForAList(const TokenPtr& item) {
  return item && NestedBeyond(*item, kMaxScopes - 1) ? Error("stack exceeded") : Error();
}

// Where MEMBER finds the value: the item index in a list, the byte offset
// in a word, or -1.
long Find(const TokenPtr& value, const TokenPtr& thing) {
  if (IsList(thing)) return value && thing->List ? thing->List->IndexOfToken(*value) : -1;
  const auto at = Text(thing).find(Text(value));
  return at == std::string::npos ? -1 : static_cast<long>(at);
}

}  // namespace

Result<TokenPtr> StandardFunctionFIRST::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (IsList(t)) return Items(t).Size() > 0 ? Items(t).At(0) : Piece("");
  return Piece(Text(t).substr(0, 1));
}

Result<TokenPtr> StandardFunctionLAST::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (IsList(t)) return Items(t).Size() > 0 ? Items(t).At(Items(t).Size() - 1) : NewToken(TokenType::NONE, "");
  const std::string& s = Text(t);
  return Piece(s.empty() ? "" : s.substr(s.size() - 1));
}

Result<TokenPtr> StandardFunctionBUTFIRST::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (IsList(t)) return t->SubListAsToken(1, Items(t).Size());
  const std::string& s = Text(t);
  return Piece(s.empty() ? "" : s.substr(1));
}

Result<TokenPtr> StandardFunctionBUTLAST::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (IsList(t)) return t->SubListAsToken(0, std::max(0, Items(t).Size() - 1));
  const std::string& s = Text(t);
  return Piece(s.empty() ? "" : s.substr(0, s.size() - 1));
}

Result<TokenPtr> StandardFunctionITEM::Compute(const TokenList& in) {
  const std::int64_t n = IntegerReading(in.Get(0).get());
  const TokenPtr t = in.Get(1);
  const std::int64_t size = IsList(t) ? Items(t).Size() : static_cast<std::int64_t>(Text(t).size());
  if (n < 1 || n > size) return Piece("");
  if (IsList(t)) return Items(t).At(static_cast<int>(n - 1));
  return Piece(Text(t).substr(static_cast<std::size_t>(n - 1), 1));
}

Result<TokenPtr> StandardFunctionCOUNT::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  const std::size_t n = IsList(t) ? static_cast<std::size_t>(Items(t).Size()) : Text(t).size();
  return NewToken(TokenType::NUMBER, std::to_string(n));
}

Result<TokenPtr> StandardFunctionMEMBER::Compute(const TokenList& in) {
  const TokenPtr thing = in.Get(1);
  const long at = Find(in.Get(0), thing);
  if (at < 0) return Piece("");
  if (IsList(thing)) return thing->SubListAsToken(static_cast<int>(at), Items(thing).Size());
  return Piece(Text(thing).substr(static_cast<std::size_t>(at)));
}

Result<TokenPtr> StandardFunctionMEMBERP::Compute(const TokenList& in) {
  return NewToken(TokenType::NUMBER, Find(in.Get(0), in.Get(1)) >= 0 ? "1" : "0");
}

Result<TokenPtr> StandardFunctionFPUT::Compute(const TokenList& in) {
  if (Error e = TooDeepForAList(in.Get(0))) return e;
  const ListRef& old = Items(in.Get(1));
  std::vector<TokenPtr> items;
  items.reserve(static_cast<std::size_t>(old.Size()) + 1);
  if (const TokenPtr v = in.Get(0)) items.push_back(v);
  for (int i = 0; i < old.Size(); ++i) items.push_back(old.At(i));
  return SpacedList(std::move(items));
}

Result<TokenPtr> StandardFunctionLPUT::Compute(const TokenList& in) {
  if (Error e = TooDeepForAList(in.Get(0))) return e;
  const ListRef& old = Items(in.Get(1));
  const TokenPtr v = in.Get(0);
  // Every item of a run went in spaced.
  if (old.IsRun()) return v ? ListToken(old.Append(Spaced(v))) : ListToken(old);
  std::vector<TokenPtr> items;
  items.reserve(static_cast<std::size_t>(old.Size()) + 1);
  for (int i = 0; i < old.Size(); ++i) items.push_back(Spaced(old.At(i)));
  if (v) items.push_back(Spaced(v));
  return ListToken(ListRef::Run(std::move(items)));
}

Result<TokenPtr> StandardFunctionLIST::Compute(const TokenList& in) {
  std::vector<TokenPtr> items;
  for (const auto& v : in.Content) {
    if (!v) continue;
    if (Error e = TooDeepForAList(v)) return e;
    items.push_back(IsList(v) ? v : Word(v->Content));
  }
  return SpacedList(std::move(items));
}

Result<TokenPtr> StandardFunctionSENTENCE::Compute(const TokenList& in) {
  std::vector<TokenPtr> items;
  for (const auto& v : in.Content) {
    if (!v) continue;
    if (IsList(v)) {
      for (int i = 0; i < v->List.Size(); ++i) items.push_back(v->List.At(i));
    } else if (v->Type == TokenType::NUMBER) {
      items.push_back(Word(utils::StrToFloatStrAppleLogo(v->Content)));
    } else {
      items.push_back(Word(v->Content));
    }
  }
  return SpacedList(std::move(items));
}

Result<TokenPtr> StandardFunctionWORD::Compute(const TokenList& in) {
  std::string text;
  for (const auto& v : in.Content) {
    if (IsList(v)) {
      for (int i = 0; i < v->List.Size(); ++i) {
        if (!IsList(v->List.At(i))) text += Text(v->List.At(i));
      }
    } else {
      text += Text(v);
    }
  }
  return Word(std::move(text));
}

Result<TokenPtr> StandardFunctionPARSE::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (IsList(t)) return t;
  std::vector<TokenPtr> pieces;
  for (const auto& p : utils::Split(Text(t), ' ')) pieces.push_back(Piece(p));
  return SpacedList(std::move(pieces));
}

Result<TokenPtr> StandardFunctionLOWERCASE::Compute(const TokenList& in) {
  return Piece(utils::ToLower(Text(in.Get(0))));
}

Result<TokenPtr> StandardFunctionUPPERCASE::Compute(const TokenList& in) {
  return Piece(utils::ToUpper(Text(in.Get(0))));
}

Result<TokenPtr> StandardFunctionASCII::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (IsList(t) || Text(t).empty()) return Word("0");
  return Word(std::to_string(static_cast<unsigned char>(Text(t)[0])));
}

Result<TokenPtr> StandardFunctionCHAR::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (!t || !t->IsIn({TokenType::NUMBER, TokenType::INTEGER, TokenType::BOOLEAN})) return Word(" ");
  const std::int64_t n = IntegerReading(t.get());
  const bool valid = n >= 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF);
  std::string out;
  utils::AppendUtf8(out, valid ? static_cast<char32_t>(n) : U'\uFFFD');
  return Word(std::move(out));
}

bool NestedBeyond(const Token& t, int levels) {
  const bool nests = t.List && (t.Type == TokenType::LIST || t.Type == kTable ||
                                t.Type == kParenStatement || t.Type == kParenExpression);
  if (!nests) return false;
  if (levels <= 0) return true;
  for (int i = 0; i < t.List.Size(); ++i)
    if (t.List.At(i) && NestedBeyond(*t.List.At(i), levels - 1)) return true;
  return false;
}

}  // namespace ambrel::logo
