// The handle of one slot's interpreter: every role a slot plays, in one
// type. The one implementation is the slot's interpreter; other parts reach
// a running machine only through these roles, and should take the narrowest
// ones they use (the processor core needs only `ProcessorHost`).
//
// Many operations act on the attached child interpreter when there is one
// (`ParseTokensForResult`, `WaitAdd`, `StopTheWorld`, `ResumeTheWorld`,
// `Halt`, the state accessors).
//
// Only the processor host's operations are pure; every role beside it has
// neutral defaults (roles.cpp), so that a fake implements only what its
// test uses.
//
// Cost: the state, memory and position accessors are called per statement
// or per instruction; the rest per command. `ProcessorHost` is the first
// base, so the processor's calls need no adjustment of the object pointer.
#pragma once

#include "core/interfaces/calls_and_variables.h"
#include "core/interfaces/execution_control.h"
#include "core/interfaces/machine_code.h"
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

namespace ambrel::interfaces {

class Interpretable : public ProcessorHost,
                      public SlotWiring,
                      public ExecutionControl,
                      public Pacing,
                      public ProgramStore,
                      public CallsAndVariables,
                      public TextInput,
                      public TextOutput,
                      public SlotFiles,
                      public SlotDisplay,
                      public MachineCode,
                      public ServiceBusClient,
                      public SlotAudio,
                      public RecordingControl,
                      public RemoteControl {
 public:
  ~Interpretable() override = default;
};

}  // namespace ambrel::interfaces
