// The variables of a store kept across a load that replaces the program
// (CHAIN): each scalar's text, each array's shape and texts, restored into
// the store the load leaves.
#pragma once

#include <string>
#include <vector>

#include "core/types/var_manager.h"

namespace ambrel::types {

class KeptVariables {
 public:
  // Nothing is kept from no store.
  explicit KeptVariables(VarManager* store);
  void Restore(VarManager* store) const;

 private:
  struct Kept {
    std::string name;
    VariableType kind;
    std::string text;
    std::vector<int> dims;
    std::vector<std::string> cells;
  };
  std::vector<Kept> scalars_, arrays_;
};

}  // namespace ambrel::types
