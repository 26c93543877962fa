// An interpreter for tests: the live fields that the contract hands out by
// reference are plain members, the processor-facing operations give slot 0,
// no memory map, state 0 and no machine, and every other operation keeps
// the contract's neutral default. Tests override the few they need.
#pragma once

#include "core/interfaces/interpretable.h"
#include "core/interfaces/multi_argument_function.h"

namespace ambrel::interfaces {

class InterpretableStub : public Interpretable {
 public:
  int GetMemIndex() override { return 0; }
  memory::MemoryMap* GetMemoryMap() override { return nullptr; }
  types::EntityState GetState() override { return {}; }
  interfaces::VM* VM() override { return nullptr; }
  bool WaitForWorld() override { return false; }
  void WaitAdd(std::chrono::nanoseconds) override {}
  void PBPaste() override {}
  void PostJumpEvent(std::int64_t, std::int64_t, std::string_view) override {}
  types::Algorithm& GetCode() override { return code_; }
  types::Algorithm& GetDirectAlgorithm() override { return directAlgorithm_; }
  types::CodeRef& GetPC() override { return pc_; }
  types::CodeRef& GetLPC() override { return lpc_; }
  types::CodeRef& GetBreakpoint() override { return breakpoint_; }
  types::CodeRef& GetErrorTrap() override { return errorTrap_; }
  types::CodeRef& GetDataRef() override { return dataRef_; }
  types::TokenList& GetParams() override { return params_; }
  MafMap& GetMultiArgFunc() override { return multiArgFunc_; }
  CallStack& GetStack() override { return stack_; }
  types::LoopStack& GetLoopStack() override { return loopStack_; }

  types::Algorithm code_{};
  types::Algorithm directAlgorithm_{};
  types::CodeRef pc_{};
  types::CodeRef lpc_{};
  types::CodeRef breakpoint_{};
  types::CodeRef errorTrap_{};
  types::CodeRef dataRef_{};
  types::TokenList params_{};
  MafMap multiArgFunc_{};
  CallStack stack_{};
  types::LoopStack loopStack_{};
};

}  // namespace ambrel::interfaces
