// The token: the one lexical unit every language of the program shares.
// Applesoft, Integer BASIC, Logo and the command shell tokenise source into
// tokens, keep programs as lists of them and pass them to commands and
// functions. This file holds the token record, the one table of token types
// and the readings of a token's text as numbers and as display text, which
// every interpreter relies on bit for bit.
//
// Tokens are shared by reference (`TokenPtr`): the same token may stand in
// several lists, and only `Copy` makes an independent one. Build tokens with
// `NewToken`. A token is not safe for concurrent change.
#pragma once

#include "core/types/list_ref.h"
#include "utils/text.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace ambrel::types {

// The kinds of token. The numbers are shared by every dialect; the unnamed
// ones print as "(other id=N)".
enum class TokenType : int {
  NONE = 0,  // an empty placeholder, such as LPeek gives for an empty list
  STRING = 1,
  INTEGER = 2,
  NUMBER = 3,
  BOOLEAN = 4,
  KEYWORD = 5,
  FUNCTION = 6,
  LOGIC = 7,
  OPERATOR = 8,
  ASSIGNMENT = 9,
  COMPARITOR = 10,
  SEPARATOR = 11,
  OPENPAREN = 12,   // "(" (no printed name)
  CLOSEPAREN = 13,  // ")" (no printed name)
  RAWTEXT = 14,     // raw source text trimmed of spaces (no printed name)
  VARIABLE = 15,
  DYNAMICKEYWORD = 16,
  DYNAMICFUNCTION = 17,
  NOP = 20,
  TYPENAME = 21,  // integer, float, string or expression
  WORD = 22,
  LIST = 23,
  PLUSVARIABLE = 24,  // an extended-command variable: a name ending in "@"
  PLUSFUNCTION = 25,  // namespace.name of an extended function (no printed name)
  ARGREF = 26,        // a shell template's reference to the call's arguments
  LOGOPARAM = 27,
  LOGOVAR = 28,
  LABELREF = 29,     // a label reference: a word beginning with "!"
  COMMANDLIST = 30,  // tested by command-list detection (no printed name)
};

// The printed name, or "(other id=N)".
std::string String(TokenType t);

struct Token {
  std::string Content;
  TokenType Type = TokenType::NONE;
  ListRef List;  // members of a LIST token; may be absent
  bool IsPropList = false;
  bool Hidden = false;
  std::string WSPrefix;
  std::string WSSuffix;

  // An independent token: same type and content (through NewToken), a deep
  // copy of the list, the flags and white space. A run (see ListRef) is
  // shared instead: nothing can change it.
  TokenPtr Copy() const;

  std::string AsString() const;
  double AsNumeric() const;
  double AsNumeric64() const;
  // Replaces an empty content with "0" (all types but STRING) first.
  std::int64_t AsInteger();
  double AsExtended() const;
  double AsFloat() const;

  // A new LIST token carrying members [start, end) of this token's list
  // (see ListRef::Slice).
  TokenPtr SubListAsToken(int start, int end) const;

  bool IsIn(std::initializer_list<TokenType> types) const;
  bool IsType(std::initializer_list<TokenType> types) const { return IsIn(types); }
};

// A token of that type and content; an empty NUMBER or INTEGER holds "0".
TokenPtr NewToken(TokenType type, std::string content);

// The readings for a token that may be absent: an absent token gives the
// empty text, 0, or false.
std::string AsString(const Token* t);
double AsNumeric(const Token* t);
double AsNumeric64(const Token* t);
std::int64_t AsInteger(Token* t);
double AsExtended(const Token* t);
double AsFloat(const Token* t);
bool IsNumeric(const Token* t);

// The numeric value of a token's text: each character reduced to its low 7
// bits (so high-bit Apple II text reads as ASCII), then the shared number
// rule; a value too large for a double reads as 0.
double NumericValue(std::string_view content);

// Unicode simple case mapping of every character.
using utils::ToLower;
using utils::ToUpper;

}  // namespace ambrel::types
