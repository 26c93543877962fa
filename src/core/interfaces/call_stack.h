// The saved context of every interpreter call (`StackEntry`), kept on a
// `CallStack` with the most recent call last, and restored on return.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/types/algorithm.h"
#include "core/types/entity_state.h"
#include "core/types/registers.h"
#include "core/types/token_list.h"
#include "core/types/var_manager.h"

namespace ambrel::interfaces {

class Dialecter;

struct StackEntry {
  std::shared_ptr<types::CodeRef> PC;  // where execution resumes on return
  std::shared_ptr<types::Algorithm> Code;
  types::EntityState State;
  std::shared_ptr<types::VarManager> Locals;
  bool IsolateVars = false;
  std::string VarPrefix;
  types::TokenListPtr TokenStack;
  std::shared_ptr<types::CodeRef> ErrorTrap;
  std::shared_ptr<Dialecter> CurrentDialect;
  std::shared_ptr<types::TokenMap> DataMap;
  types::TokenListPtr CreatedTokens;
  std::string LoopVariable;
  float LoopStep = 0;
  int LoopStackSize = 0;
  types::BRegisters Registers;
  std::string CurrentSub;
};

using StackEntryPtr = std::shared_ptr<StackEntry>;

inline StackEntryPtr NewStackEntry() { return std::make_shared<StackEntry>(); }

class CallStack {
 public:
  std::vector<StackEntryPtr> Content;

  void Push(StackEntryPtr e) { Content.push_back(std::move(e)); }
  // Removes and gives the last entry; none when empty.
  StackEntryPtr Pop() {
    if (Content.empty()) return nullptr;
    StackEntryPtr e = std::move(Content.back());
    Content.pop_back();
    return e;
  }
  // The i-th entry; none out of range.
  StackEntryPtr Get(int i) const {
    if (i < 0 || i >= Size()) return nullptr;
    return Content[static_cast<std::size_t>(i)];
  }
  int Size() const { return static_cast<int>(Content.size()); }
  void Clear() { Content.clear(); }
};

}  // namespace ambrel::interfaces
