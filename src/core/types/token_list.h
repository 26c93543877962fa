// Token lists (a statement, an expression, an argument list, a Logo list),
// arrays of them, and token maps (names to tokens, such as a program's data
// items). Every dialect searches, compares, copies and prints tokens through
// these operations.
//
// Members are shared token references: changing a token through one list
// changes it in every list that holds it. Content comparisons use the
// Unicode simple lower-case mapping. Not safe for concurrent change.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/types/token.h"

namespace ambrel::types {

class TokenList {
 public:
  std::vector<TokenPtr> Content;
  bool Open = true;

  // A deep copy: every member copied with Token::Copy; the copy is open.
  TokenList Copy() const;
  // The members' display texts joined by single spaces.
  std::string AsString() const;

  // The first position after n whose member has the type (0: any) and the
  // content (empty: any), compared in lower case; -1 when there is none.
  int IndexOfN(int n, TokenType type, std::string_view content) const;
  int IndexOf(TokenType type, std::string_view content) const {
    return IndexOfN(0, type, content);
  }
  // The first position from n on whose member matches the probe: a LIST
  // probe matches LIST members with equal lists, any other probe matches by
  // lower-case content. -1 when there is none.
  int IndexOfTokenN(int n, const Token& probe) const;
  int IndexOfToken(const Token& probe) const { return IndexOfTokenN(0, probe); }

  // Same size and equal lower-case contents, position by position.
  bool Equals(const TokenList& other) const;
  bool IsClosed() const { return !Open; }
  void Clear() { Content.clear(); }
  int Size() const { return static_cast<int>(Content.size()); }
  // The member at i, or no token when i is out of range.
  TokenPtr Get(int i) const;
  // Positions of members that hold a nested command.
  std::vector<int> FindCommandLists() const;

  void Push(TokenPtr t) { Content.push_back(std::move(t)); }
  void Add(TokenPtr t) { Content.push_back(std::move(t)); }
  // Removes and gives the last (Pop) or first (Shift) member; none when empty.
  TokenPtr Pop();
  TokenPtr Shift();
  // The first or last member; a fresh empty token of type 0 when empty.
  TokenPtr LPeek() const;
  TokenPtr RPeek() const;
  // A new open list with the same references [start, end), clamped.
  TokenList SubList(int start, int end) const;
  // Takes out the member at i; a position out of range changes nothing.
  void Remove(int i);
  // Puts a token in front, or at position i (clamped to 0..Size).
  void UnShift(TokenPtr t);
  void Insert(int i, TokenPtr t);
  std::vector<std::string> Strings() const;
};

TokenList NewTokenList();

// One statement of a program line.
using Statement = TokenList;

class TokenListArray {
 public:
  std::vector<TokenList> Content;
  int Size() const { return static_cast<int>(Content.size()); }
  // Callers keep 0 <= i < Size().
  TokenList& Get(int i) { return Content[static_cast<std::size_t>(i)]; }
  const TokenList& Get(int i) const { return Content[static_cast<std::size_t>(i)]; }
  void Add(TokenList l) { Content.push_back(std::move(l)); }
};

inline TokenListArray NewTokenListArray() { return {}; }

class TokenMap {
 public:
  std::unordered_map<std::string, TokenPtr> Content;
  // Stores under the key exactly as passed.
  void Put(const std::string& key, TokenPtr t) { Content[key] = std::move(t); }
  bool Contains(const std::string& key) const { return Content.count(key) != 0; }
  bool ContainsKey(const std::string& key) const { return Contains(key); }
  TokenPtr Get(const std::string& key) const;
  std::vector<TokenPtr> Values() const;
  std::vector<std::string> Keys() const;
};

inline TokenMap NewTokenMap() { return {}; }

}  // namespace ambrel::types
