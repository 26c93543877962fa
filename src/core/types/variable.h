// A handle on one named variable of a variable store. The handle holds no
// value: every read and write goes to the store, converting between the
// program's view of a value (a text) and the store's cells, and creating a
// scalar or a ten-element array on the first write.
//
// The handle does not own its store; it lives no longer than the store.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/types/var_manager.h"

namespace ambrel::types {

class Variable {
 public:
  std::string Name;
  VarDriver Driver = VarDriver::MSBIN;
  VarDriverContext Context = 0;
  VarManager* Map = nullptr;
  VariableType Kind = VariableType::NONE;
  bool AssumeLowIndex = true;
  std::string Owner;

  // The cell for a text, by driver and kind; "TYPE ERR" for a kind the
  // layout cannot hold.
  Result<VarValue> DeflectValue(const std::string& text) const;
  // The text for a cell.
  Result<std::string> ReflectValue(const VarValue& cell) const;

  Error SetContentScalar(const std::string& text);
  Error SetContentByIndex(const std::vector<int>& indices, const std::string& text);
  Result<std::string> GetContentScalar() const;
  Result<std::string> GetContentByIndex(const std::vector<int>& indices) const;
};

// A scalar made in the store with the initial text. On a conversion error
// there is no variable; otherwise the variable comes with Create's error.
struct NewVariableResult {
  std::optional<Variable> variable;
  Error error;
};
NewVariableResult NewVariableP(VarManager& store, const std::string& name, VariableType kind,
                               const std::string& initial);
NewVariableResult NewVariablePA(VarManager& store, const std::string& name, VariableType kind,
                                const std::string& initial, const std::vector<int>& dims);

// The integer reading of a text for integer cells: optional sign, 0x / 0b /
// 0o / leading-0 prefixes (underscores between digits after a prefix), 0
// for anything else, clamped to the signed 32-bit range.
std::int64_t ParseIntegerText(std::string_view text);

}  // namespace ambrel::types
