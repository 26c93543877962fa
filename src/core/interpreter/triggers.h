// Condition triggers of a running program: a condition evaluated in one
// slot's interpreter (or in each of slots 0 to 7) and a line called like a
// subroutine when it turns true. The owner tests its table before each
// program statement; the first trigger that fires is called and removed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types/algorithm.h"
#include "core/types/token_list.h"

namespace ambrel::interfaces {
class ProgramStore;
}

namespace ambrel::interpreter {

class Interpreter;

struct Trigger {
  int Slot = 0;  // -1: each of slots 0 to 7
  types::TokenList Condition;
  bool Repeat = false;
  bool Done = false;
  types::CodeRef TargetLine;

  bool IsTrue(interfaces::ProgramStore& e);
  void Reset() { Done = false; }
};

class TriggerTable {
 public:
  explicit TriggerTable(Interpreter& owner) : owner_(owner) {}

  void Add(int slot, const types::TokenList& condition, std::int64_t line);
  // Tests the triggers in order and calls the first that fires; true when
  // one fired.
  bool Test();
  bool Empty() const { return list_.empty(); }
  int Size() const { return static_cast<int>(list_.size()); }
  // Drops every trigger; the level becomes the owner's call depth.
  void Clear(int level);

  bool InTrigger = false;
  int TriggerLevel = -1;

 private:
  Interpreter& owner_;
  std::vector<Trigger> list_;
};

}  // namespace ambrel::interpreter
