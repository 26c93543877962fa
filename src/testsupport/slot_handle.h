// The least handles of a slot for tests and benchmarks that build devices
// or whole machines on a memory map. `HostAnswers` gives a role set the
// processor host's answers: the slot index and the memory map (state 0, no
// machine, nothing to wait for); every other role keeps its neutral default.
// `HostHandle` is a device's whole view of its slot, `SlotHandle` a slot with
// every role, each a base of its own. Tests override the few operations they
// use.
#pragma once

#include "core/interfaces/calls_and_variables.h"
#include "core/interfaces/execution_control.h"
#include "core/interfaces/machine_code.h"
#include "core/interfaces/multi_argument_function.h"
#include "core/interfaces/pacing.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/program_store.h"
#include "core/interfaces/recording_control.h"
#include "core/interfaces/remote_control.h"
#include "core/interfaces/service_bus_client.h"
#include "core/interfaces/slot_audio.h"
#include "core/interfaces/slot_display.h"
#include "core/interfaces/slot_files.h"
#include "core/interfaces/slot_wiring.h"
#include "core/interfaces/text_input.h"
#include "core/interfaces/text_output.h"

namespace ambrel::testsupport {

template <class Roles>
class HostAnswers : public Roles {
 public:
  explicit HostAnswers(memory::MemoryMap* mm = nullptr, int slot = 0) : mm_(mm), slot_(slot) {}
  int GetMemIndex() override { return slot_; }
  memory::MemoryMap* GetMemoryMap() override { return mm_; }
  types::EntityState GetState() override { return {}; }
  interfaces::VM* VM() override { return nullptr; }
  bool WaitForWorld() override { return false; }
  void WaitAdd(std::chrono::nanoseconds) override {}
  void PBPaste() override {}
  void PostJumpEvent(std::int64_t, std::int64_t, std::string_view) override {}

 private:
  memory::MemoryMap* mm_;
  int slot_;
};

using HostHandle = HostAnswers<interfaces::ProcessorHost>;

// Every role of a slot, each a base of its own.
class EveryRole : public interfaces::ProcessorHost,
                  public interfaces::SlotWiring,
                  public interfaces::ExecutionControl,
                  public interfaces::Pacing,
                  public interfaces::ProgramStore,
                  public interfaces::CallsAndVariables,
                  public interfaces::TextInput,
                  public interfaces::TextOutput,
                  public interfaces::SlotFiles,
                  public interfaces::SlotDisplay,
                  public interfaces::MachineCode,
                  public interfaces::ServiceBusClient,
                  public interfaces::SlotAudio,
                  public interfaces::RecordingControl,
                  public interfaces::RemoteControl {
 public:
  interfaces::SlotRoles GetSelf() override { return this; }
};

template <class Roles>
class SlotHandleOf : public HostAnswers<Roles> {
 public:
  using HostAnswers<Roles>::HostAnswers;
  runestring::RuneString GetPasteBuffer() override { return paste; }

  // The text waiting to be pasted into the slot.
  runestring::RuneString paste;
};

// A slot handle that also holds a program: the program store's and the
// call stacks' live fields, handed out by reference, are plain members.
template <class Roles>
class ProgramSlotOf : public SlotHandleOf<Roles> {
 public:
  using SlotHandleOf<Roles>::SlotHandleOf;
  types::Algorithm& GetCode() override { return code_; }
  types::Algorithm& GetDirectAlgorithm() override { return directAlgorithm_; }
  types::CodeRef& GetPC() override { return pc_; }
  types::CodeRef& GetLPC() override { return lpc_; }
  types::CodeRef& GetBreakpoint() override { return breakpoint_; }
  types::CodeRef& GetErrorTrap() override { return errorTrap_; }
  types::CodeRef& GetDataRef() override { return dataRef_; }
  types::TokenList& GetParams() override { return params_; }
  interfaces::MafMap& GetMultiArgFunc() override { return multiArgFunc_; }
  interfaces::CallStack& GetStack() override { return stack_; }
  types::LoopStack& GetLoopStack() override { return loopStack_; }

  types::Algorithm code_{};
  types::Algorithm directAlgorithm_{};
  types::CodeRef pc_{};
  types::CodeRef lpc_{};
  types::CodeRef breakpoint_{};
  types::CodeRef errorTrap_{};
  types::CodeRef dataRef_{};
  types::TokenList params_{};
  interfaces::MafMap multiArgFunc_{};
  interfaces::CallStack stack_{};
  types::LoopStack loopStack_{};
};

using SlotHandle = SlotHandleOf<EveryRole>;
using ProgramSlot = ProgramSlotOf<EveryRole>;

}  // namespace ambrel::testsupport
