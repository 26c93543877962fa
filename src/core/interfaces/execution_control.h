// Running, stopping and resetting a slot, its run state and flags, error
// traps, events, pragmas, messages and triggers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types/entity_state.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class ExecutionControl {
 public:
  virtual ~ExecutionControl() = default;

  virtual void SetState(types::EntityState s);
  virtual types::EntitySubState GetSubState();
  virtual void SetSubState(types::EntitySubState s);
  virtual bool IsRunning();
  virtual bool IsRunningDirect();
  virtual bool IsEmpty();
  virtual bool IsPaused();
  virtual bool IsWaiting();
  virtual bool IsBreakable();
  virtual void SetBreakable(bool b);
  virtual bool IsDebug();
  virtual void SetDebug(bool b);
  virtual void Run(bool keepVariables);
  virtual void RunStatement();
  virtual void RunStatementDirect();
  virtual void Interactive();
  virtual void EndProgram();
  virtual Error Halt();
  virtual void Reset();
  virtual void Zero(bool clearVariables);
  virtual void Clear();
  virtual void BootCheck();
  virtual Error Bootstrap(const std::string& dialect, bool silent);
  virtual void Post();
  // True when the running program's error trap takes the error.
  virtual bool HandleError();
  virtual void HandleEvent(const std::string& kind, const std::vector<std::string>& args);
  virtual void PeripheralReset();
  virtual void RestorePrevState();
  virtual void SetPragma(const std::string& name);
  virtual void PreOptimizer();
  virtual void SystemMessage(const std::string& text);
  virtual void Log(const std::string& category, const std::string& text);
  // Arms a trigger: `condition` evaluated in slot `slot` (-1: each of slots
  // 0 to 7) before each program statement; `line` called once it holds.
  virtual void AddTrigger(int slot, const types::TokenList& condition, std::int64_t line);
};

}  // namespace ambrel::interfaces
