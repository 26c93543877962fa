// The contract of a variable store: the object that keeps a BASIC
// interpreter's variables inside the slot's emulated memory, in the layout
// of the matching Apple II BASIC, so that PEEK, POKE and machine code see
// the same tables. Two stores implement it: the Applesoft store
// (`VarManagerMSBIN`) and the Integer BASIC store (`VarManagerKRV`).
//
// Names are passed with their type suffix ("a$", "i%", "x"); values cross as
// a `VarValue` holding the cell the store keeps for the kind. Errors carry
// the message the user sees. A store is driven by its slot's interpreter
// task.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/types/value_cells.h"
#include "utils/error.h"

namespace ambrel::types {

enum class VariableType : int {
  NONE = 0,
  STRING = 1,
  BOOLEAN = 2,
  INTEGER = 3,
  FLOAT = 4,
  EXPRESSION = 5,
};

// The store layout a variable converts its values for.
enum class VarDriver : int { MSBIN = 0, KRV = 1 };

// 0 for a variable made as a scalar, 1 for one made as an array.
using VarDriverContext = int;

// One value: a cell of the store's layout, or a plain text (the Integer
// BASIC store's strings).
using VarValue = std::variant<std::monostate, Float5b, Integer2b, StringPtr3b, FuncPtr5b,
                              std::string>;

// The name of the value's type, for messages.
std::string TypeName(const VarValue& v);

class Variable;

class VarManager {
 public:
  virtual ~VarManager() = default;

  // Collects unused string space where the store has one; gives free bytes.
  virtual int CleanStrings() = 0;
  virtual void Clear() = 0;
  virtual bool Contains(const std::string& name) = 0;
  virtual bool ContainsKey(const std::string& name) = 0;
  virtual Error Create(const std::string& name, VariableType kind, const VarValue& value) = 0;
  // `maxSubs` holds the maximum subscript of each dimension.
  virtual Error CreateIndexed(const std::string& name, VariableType kind,
                              const std::vector<int>& maxSubs, const VarValue& value) = 0;
  virtual Error CreateString(const std::string& name, const std::string& text) = 0;
  virtual Error CreateStringIndexed(const std::string& name, const std::vector<int>& maxSubs,
                                    const std::string& text) = 0;
  virtual std::vector<int> Dimensions(const std::string& name) = 0;
  virtual bool Exists(const std::string& name) = 0;
  virtual bool ExistsIndexed(const std::string& name) = 0;
  virtual std::optional<Variable> Get(const std::string& name) = 0;
  virtual VarDriver GetDriver() = 0;
  virtual int GetFree() = 0;
  virtual int GetIndex() = 0;
  virtual memory::MemoryMap* GetMM() = 0;
  virtual Result<VarValue> GetValue(const std::string& name) = 0;
  virtual Result<VarValue> GetValueIndexed(const std::string& name,
                                           const std::vector<int>& subs) = 0;
  virtual std::vector<std::string> GetVarNames() = 0;
  virtual std::vector<std::string> GetVarNamesIndexed() = 0;
  virtual void Put(const std::string& name, const Variable& v) = 0;
  virtual void SetHiBound(int address) = 0;
  virtual void SetLoBound(int address) = 0;
  virtual Error SetValue(const std::string& name, const VarValue& value) = 0;
  virtual Error SetValueIndexed(const std::string& name, const std::vector<int>& subs,
                                const VarValue& value) = 0;
};

}  // namespace ambrel::types
