// Logo variable tables: a map from name to value and a set of buried names
// under one read-write lock. Every operation normalises the name first
// (leading colons, then leading double quotes removed, the rest in lower
// case), so :SIZE, "size and size name one variable.
//
// Values go in as copies and come out shared: a stored value is never
// changed in place, so a caller never holds a token that another task may
// be changing. A change to a stored value (a table cell) replaces it
// through `Update`, under the write lock.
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

  // The stored value (not to be changed), or none.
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
  // Runs `change` on the stored value's slot (empty when absent) under the
  // write lock; it puts a changed value in the slot rather than changing
  // the one there, which readers may hold. Its error is the result.
  Error Update(std::string_view name, const std::function<Error(types::TokenPtr&)>& change);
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
