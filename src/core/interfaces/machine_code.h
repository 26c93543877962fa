// Starting, stepping and halting the slot's processors, and the cycle
// counter they report to.
#pragma once

#include <cstdint>

namespace ambrel::interfaces {

class Countable;

class MachineCode {
 public:
  virtual ~MachineCode() = default;

  virtual void Start6502(int pc, int x, int y, int a, int p, int sp);
  virtual void Halt6502(int code);
  virtual void HaltZ80(int code);
  virtual void DoCycles6502();
  virtual void DoCyclesZ80();
  virtual bool Is6502Executing();
  virtual bool IsZ80Executing();
  virtual std::int64_t GetCycleCounter();
  virtual void SetCycleCounter(Countable* c);
  virtual void ClearCycleCounter(Countable* c);
};

}  // namespace ambrel::interfaces
