// One machine slot as its interpreter and processor core see it.
//
// The processor core calls `ExecutePendingTasks` every 1,000 cycles while it
// runs machine code for a program, and halts when `IsDying` turns true.
#pragma once

namespace ambrel::interfaces {

class VM {
 public:
  virtual ~VM() = default;
  // Runs the tasks queued for the machine.
  virtual void ExecutePendingTasks() = 0;
  // The machine is being torn down.
  virtual bool IsDying() = 0;
};

}  // namespace ambrel::interfaces
