// Logo variable tables: a map from name to value and a set of buried names
// under one read-write lock. Every operation normalises the name first
// (leading colons, then leading double quotes removed, the rest in lower
// case), so :SIZE, "size and size name one variable.
//
// Values go in and come out as copies: a caller never holds a token that
// another task may be changing. A change to a stored value in place (a
// table cell) goes through `Update`, under the write lock.
//
// Safe from any task; each call holds the lock for that call only.
#pragma once

#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/token.h"
#include "utils/error.h"

namespace ambrel::logo {

class LogoVarTable {
 public:
  static std::string Normalise(std::string_view name);

  // A copy of the stored value, or none.
  types::TokenPtr Get(std::string_view name) const;
  // Stores a copy.
  void Set(std::string_view name, const types::TokenPtr& value);
  // Stores the value itself: for a value its caller has just made and
  // hands to no one else (a copy would be thrown away at once).
  void Adopt(std::string_view name, types::TokenPtr value);
  bool Exists(std::string_view name) const;
  void Bury(std::string_view name);
  void Unbury(std::string_view name);
  bool IsBuried(std::string_view name) const;
  // Runs `change` on the stored value itself (none when absent) under the
  // write lock; its error is the result.
  Error Update(std::string_view name, const std::function<Error(types::Token*)>& change);
  // The names that hold a value, in ascending byte order.
  std::vector<std::string> Names() const;

 private:
  mutable std::shared_mutex s_;
  std::map<std::string, types::TokenPtr> m_;
  std::map<std::string, bool> buried_;
};

// The one table every Logo slot and routine of the process shares.
LogoVarTable& SharedVars();

}  // namespace ambrel::logo
