// Neutral defaults of the role interfaces (all but the processor host's):
// nothing happens, data reads are empty, anything that reports success or
// failure reports "<operation> is not supported here", and a live field
// asked for by reference raises a Failure. The slot's interpreter
// overrides them all.
#include "core/interfaces/slot_wiring.h"
#include "core/interfaces/execution_control.h"
#include "core/interfaces/pacing.h"
#include "core/interfaces/program_store.h"
#include "core/interfaces/calls_and_variables.h"
#include "core/interfaces/text_input.h"
#include "core/interfaces/text_output.h"
#include "core/interfaces/slot_files.h"
#include "core/interfaces/slot_display.h"
#include "core/interfaces/machine_code.h"
#include "core/interfaces/service_bus_client.h"
#include "core/interfaces/slot_audio.h"
#include "core/interfaces/recording_control.h"
#include "core/interfaces/remote_control.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/role_of.h"

#include "core/interfaces/multi_argument_function.h"

namespace ambrel::interfaces {

// Gives the non-pure virtual methods of the role classes a body, so that a class playing a role
// can override only what it needs and still link. No state is kept here: setters drop their
// argument, and a later getter gives the same neutral value as before. The two free functions work
// on top of the wiring role: Deepest walks GetChild from slot to slot, and RolesOf goes from a
// processor host to its wiring and asks GetSelf. Both rely on an empty SlotRoles meaning no slot,
// which is also what the wiring defaults return.
std::string SlotWiring::GetName() { return {}; }
std::string SlotWiring::GetUUID() { return {}; }
void SlotWiring::SetVM(interfaces::VM*) {}
// A null pointer, so a caller has to test it before use.
Producable* SlotWiring::GetProducer() { return {}; }
void SlotWiring::SetProducer(Producable*) {}
SlotRoles SlotWiring::GetParent() { return {}; }
void SlotWiring::SetParent(SlotRoles) {}
SlotRoles SlotWiring::GetChild() { return {}; }
// None, rather than roles built from this object: a SlotRoles made from a SlotWiring pointer would
// see only the static type and fill in the wiring role alone. Only the concrete class can name all
// its roles, so a class that wants RolesOf to find it has to override this.
SlotRoles SlotWiring::GetSelf() { return {}; }
// The roles are taken by value and dropped, so whatever they keep alive is let go again when the
// parameter dies. GetChild still answers none afterwards, and Deepest then stops at this slot.
void SlotWiring::SetChild(SlotRoles) {}
// None means that no child was made. There is no error text to go with it, so the caller tests the
// result before taking a role from it.
SlotRoles SlotWiring::NewChild(const std::string&) { return {}; }
SlotRoles SlotWiring::NewChildWithParamsAndTask(const std::string&, const std::string&, const types::TokenList&, const std::string&) { return {}; }
void SlotWiring::Bind(SlotRoles) {}

// Follows the children until a slot has none or plays no wiring role, and returns that slot. With
// A whose child is B and B whose child is C, the loop moves to B, then to C, finds no child there
// and returns C. An empty argument has no wiring, so the loop body never runs and the empty roles
// come back. The chain of children has to end, as nothing else stops the walk.
SlotRoles Deepest(SlotRoles slot) {
  while (SlotWiring* wiring = slot.Get<SlotWiring>()) {
    SlotRoles child = wiring->GetChild();
    // Tested before the assignment below, so that slot still holds the last real slot when the
    // walk ends. A child counts as present when it plays at least one role, even if wiring is not
    // among them.
    if (!child) break;
    // The child often comes without a keep of its own, and overwriting slot would then drop the
    // last hold on the machine. KeptBy hands the parent's keep down first: if A keeps K and
    // neither B nor C keeps anything, B takes K, C takes it from B, and the result keeps K. A
    // child with its own keep retains that one. KeptBy can only be called on an rvalue, hence the
    // move.
    slot = std::move(child).KeptBy(slot);
  }
  return slot;
}
// The host reference names one role only, so the way to the others leads through the wiring role
// of the same object. An empty result has two possible causes: the object has no wiring role, or
// its GetSelf returned none. Whether the result keeps the machine alive depends on what GetSelf
// hands out.
SlotRoles RolesOf(ProcessorHost& slot) {
  auto* wiring = RoleOf<SlotWiring>(slot);
  return wiring != nullptr ? wiring->GetSelf() : SlotRoles();
}
// An empty shared_ptr; dereferencing it without a test is undefined behaviour.
std::shared_ptr<Dialecter> SlotWiring::GetDialect() { return {}; }
void SlotWiring::SetDialect(std::shared_ptr<Dialecter>, bool, bool) {}
std::string SlotWiring::GetSpec() { return {}; }
void SlotWiring::SetSpec(const std::string&) {}
// Fails with a message, whereas SetSpec returns nothing and drops the name without a sign.
Error SlotWiring::LoadSpec(const std::string&) { return Error("LoadSpec is not supported here"); }
std::string SlotWiring::GetWorkDir() { return {}; }
void SlotWiring::SetWorkDir(const std::string&) {}
std::string SlotWiring::GetProgramDir() { return {}; }
void SlotWiring::SetProgramDir(const std::string&) {}
bool SlotWiring::IsLumoControl() { return {}; }
void SlotWiring::SetLumoControl(bool) {}
bool SlotWiring::IsDisabled() { return {}; }
void SlotWiring::SetDisabled(bool) {}

void ExecutionControl::SetState(types::EntityState) {}
types::EntitySubState ExecutionControl::GetSubState() { return {}; }
void ExecutionControl::SetSubState(types::EntitySubState) {}
bool ExecutionControl::IsRunning() { return {}; }
bool ExecutionControl::IsRunningDirect() { return {}; }
bool ExecutionControl::IsEmpty() { return {}; }
bool ExecutionControl::IsPaused() { return {}; }
bool ExecutionControl::IsWaiting() { return {}; }
bool ExecutionControl::IsBreakable() { return {}; }
void ExecutionControl::SetBreakable(bool) {}
bool ExecutionControl::IsDebug() { return {}; }
void ExecutionControl::SetDebug(bool) {}
void ExecutionControl::Run(bool) {}
void ExecutionControl::RunStatement() {}
void ExecutionControl::RunStatementDirect() {}
void ExecutionControl::Interactive() {}
void ExecutionControl::EndProgram() {}
// Reported as an error because the caller may be counting on the program having stopped; Run and
// EndProgram have no result to report through.
Error ExecutionControl::Halt() { return Error("Halt is not supported here"); }
void ExecutionControl::Reset() {}
void ExecutionControl::Zero(bool) {}
void ExecutionControl::Clear() {}
void ExecutionControl::BootCheck() {}
Error ExecutionControl::Bootstrap(const std::string&, bool) { return Error("Bootstrap is not supported here"); }
void ExecutionControl::Post() {}
bool ExecutionControl::HandleError() { return {}; }
void ExecutionControl::HandleEvent(const std::string&, const std::vector<std::string>&) {}
void ExecutionControl::PeripheralReset() {}
void ExecutionControl::RestorePrevState() {}
void ExecutionControl::SetPragma(const std::string&) {}
void ExecutionControl::PreOptimizer() {}
void ExecutionControl::SystemMessage(const std::string&) {}
void ExecutionControl::Log(const std::string&, const std::string&) {}
void ExecutionControl::AddTrigger(int, const types::TokenList&, std::int64_t) {}

// Returns at once without sleeping, so a loop paced only by this call runs at full speed.
void Pacing::Wait(std::chrono::nanoseconds) {}
// The epoch of the steady clock, not the current time and not a marker for "no wait".
std::chrono::steady_clock::time_point Pacing::GetWaitUntil() { return {}; }
std::int64_t Pacing::GetStartTime() { return {}; }
void Pacing::StopTheWorld() {}
void Pacing::ResumeTheWorld() {}
bool Pacing::IsWaitingForWorld() { return {}; }
// Does not block. StopTheWorld above has no effect either, so no thread can be left parked here
// waiting for a ResumeTheWorld.
void Pacing::ParkWhileStopped() {}
bool Pacing::NeedsClock() { return {}; }
int Pacing::GetSpeed() { return {}; }
void Pacing::SetSpeed(int) {}

// The result is a reference, so there is no null to return, and a shared placeholder object would
// let one slot's writes show up in another. Throwing is what remains; the same holds for the other
// getters here that return a reference.
types::Algorithm& ProgramStore::GetCode() { throw Failure("GetCode is not supported here"); }
// Dropped silently, so a SetCode that seemed to work is still followed by a Failure from GetCode.
void ProgramStore::SetCode(const types::Algorithm&) {}
types::Algorithm& ProgramStore::GetDirectAlgorithm() { throw Failure("GetDirectAlgorithm is not supported here"); }
void ProgramStore::SetDirectAlgorithm(const types::Algorithm&) {}
types::CodeRef& ProgramStore::GetPC() { throw Failure("GetPC is not supported here"); }
void ProgramStore::SetPC(const types::CodeRef&) {}
types::CodeRef& ProgramStore::GetLPC() { throw Failure("GetLPC is not supported here"); }
void ProgramStore::SetLPC(const types::CodeRef&) {}
// Null at the first call, and the code reference passed in is not advanced. A loop that steps
// until null therefore ends without running a statement.
types::Statement* ProgramStore::GetNextStatement(types::CodeRef&) { return {}; }
types::TokenPtr ProgramStore::GetNextToken(types::CodeRef&) { return {}; }
types::TokenPtr ProgramStore::GetTokenAtCodeRef(const types::CodeRef&) { return {}; }
// A value-initialised CodeRef, for which the IsCodeRefValid default answers false, as it does for
// any reference.
types::CodeRef ProgramStore::NextTokenInstance(const types::CodeRef&, types::TokenType, const std::string&) { return {}; }
bool ProgramStore::IsCodeRefValid(const types::CodeRef&) { return {}; }
types::CodeRef& ProgramStore::GetBreakpoint() { throw Failure("GetBreakpoint is not supported here"); }
types::CodeRef& ProgramStore::GetErrorTrap() { throw Failure("GetErrorTrap is not supported here"); }
types::CodeRef& ProgramStore::GetDataRef() { throw Failure("GetDataRef is not supported here"); }
Error ProgramStore::Parse(const std::string&) { return Error("Parse is not supported here"); }
Error ProgramStore::ParseImm(const std::string&) { return Error("ParseImm is not supported here"); }
// The error travels in the Result, so a failed evaluation cannot be mistaken for one that
// succeeded with a null token.
Result<types::TokenPtr> ProgramStore::ParseTokensForResult(const types::TokenList&) { return Error("ParseTokensForResult is not supported here"); }
types::TokenListArray ProgramStore::SplitOnToken(const types::TokenList&, const types::Token&) { return {}; }
types::TokenListArray ProgramStore::SplitOnTokenWithBrackets(const types::TokenList&, const types::Token&) { return {}; }
std::string ProgramStore::TokenListAsString(const types::TokenList&) { return {}; }
Result<std::vector<int>> ProgramStore::IndicesFromTokens(const types::TokenList&, const std::string&, const std::string&) { return Error("IndicesFromTokens is not supported here"); }
types::TokenListPtr ProgramStore::GetTokenStack() { return {}; }
types::TokenList& ProgramStore::GetParams() { throw Failure("GetParams is not supported here"); }
int ProgramStore::GetLabel(const std::string&) { return {}; }
void ProgramStore::SetLabel(const std::string&, int) {}
void ProgramStore::ClearLabels() {}
// A null token for any key, in agreement with GetDataKeys, which lists none.
types::TokenPtr ProgramStore::GetData(const std::string&) { return {}; }
std::vector<std::string> ProgramStore::GetDataKeys() { return {}; }
void ProgramStore::SetData(const std::string&, types::TokenPtr, bool) {}
MafMap& ProgramStore::GetMultiArgFunc() { throw Failure("GetMultiArgFunc is not supported here"); }
void ProgramStore::SetMultiArgFunc(const std::string&, const MultiArgumentFunction&) {}
std::shared_ptr<CommandState> ProgramStore::GetCommandState() { return {}; }
void ProgramStore::SetCommandState(std::shared_ptr<CommandState>) {}
std::string ProgramStore::GetFirstString() { return {}; }
void ProgramStore::SetFirstString(const std::string&) {}
types::VariableType ProgramStore::VariableTypeFromString(const std::string&) { return {}; }

// Returns without entering the code passed in and without a sign of it. Return does report an
// error, so an unsupported call may first be noticed there.
void CallsAndVariables::Call(const types::CodeRef&, const types::Algorithm&, types::EntityState, bool, const std::string&, types::TokenListPtr, std::shared_ptr<Dialecter>) {}
Error CallsAndVariables::Return(bool) { return Error("Return is not supported here"); }
StackEntryPtr CallsAndVariables::Pop(bool) { return {}; }
CallStack& CallsAndVariables::GetStack() { throw Failure("GetStack is not supported here"); }
void CallsAndVariables::SetStack(const CallStack&) {}
types::LoopStack& CallsAndVariables::GetLoopStack() { throw Failure("GetLoopStack is not supported here"); }
int CallsAndVariables::GetLoopBase() { return {}; }
int CallsAndVariables::IndexOfLoop(const std::string&) { return {}; }
int CallsAndVariables::IndexOfLoopFromBase(const std::string&) { return {}; }
std::string CallsAndVariables::GetLoopVariable() { return {}; }
void CallsAndVariables::SetLoopVariable(const std::string&) {}
void CallsAndVariables::SetLoopStep(float) {}
// Empty shared_ptr: test it before reaching for a variable through it.
std::shared_ptr<types::VarManager> CallsAndVariables::GetLocal() { return {}; }
void CallsAndVariables::SetLocal(std::shared_ptr<types::VarManager>) {}
// An empty optional, matching the false of ExistsVar, so testing first and reading directly lead
// to the same conclusion.
std::optional<types::Variable> CallsAndVariables::GetVar(const std::string&) { return {}; }
std::optional<types::Variable> CallsAndVariables::GetVarLower(const std::string&) { return {}; }
bool CallsAndVariables::ExistsVar(const std::string&) { return {}; }
bool CallsAndVariables::ExistsVarLower(const std::string&) { return {}; }
Error CallsAndVariables::CreateVarLower(const std::string&, const types::Variable&) { return Error("CreateVarLower is not supported here"); }
std::string CallsAndVariables::GetVarPrefix() { return {}; }
void CallsAndVariables::PurgeOwnedVariables() {}

runestring::RuneString TextInput::GetBuffer() { return {}; }
void TextInput::SetBuffer(const runestring::RuneString&) {}
runestring::RuneString TextInput::GetPasteBuffer() { return {}; }
void TextInput::SetPasteBuffer(const runestring::RuneString&) {}
void TextInput::AddToHistory(const runestring::RuneString&) {}
std::string TextInput::GetFeedBuffer() { return {}; }
void TextInput::SetFeedBuffer(const std::string&) {}
std::string TextInput::GetPrompt() { return {}; }
void TextInput::SetPrompt(const std::string&) {}
void TextInput::SetPromptColor(int) {}
void TextInput::SetUsePromptColor(bool) {}
void TextInput::SetNeedsPrompt(bool) {}
std::string TextInput::GetInChannel() { return {}; }
void TextInput::SetInChannel(const std::string&) {}
bool TextInput::IsIgnoreSpecial() { return {}; }
void TextInput::SetIgnoreSpecial(bool) {}

void TextOutput::PutStr(const std::string&) {}
void TextOutput::RealPut(std::int32_t) {}
void TextOutput::Backspace() {}
// Zero columns, and zero tab width below; code that divides by either, or takes a remainder, has
// to rule out zero first.
int TextOutput::GetColumns() { return {}; }
int TextOutput::GetCursorX() { return {}; }
int TextOutput::GetTabWidth() { return {}; }
void TextOutput::SetTabWidth(int) {}
std::int32_t TextOutput::GetLastChar() { return {}; }
void TextOutput::SetLastChar(std::int32_t) {}
bool TextOutput::IsNextByteColor() { return {}; }
void TextOutput::SetNextByteColor(bool) {}
void TextOutput::SetSuppressFormat(bool) {}
void TextOutput::SetSilent(bool) {}
// Empty, which by this role's convention means that no DOS output file is open.
std::string TextOutput::GetOutChannel() { return {}; }
void TextOutput::SetOutChannel(const std::string&) {}
void TextOutput::SaveCPOS() {}
bool TextOutput::ShouldSaveAndRestoreText() { return {}; }
void TextOutput::SetSaveAndRestoreText(bool) {}
void TextOutput::TBChange() {}
void TextOutput::TBCheck() {}
std::string TextOutput::GetStatusText() { return {}; }
void TextOutput::SetStatusText(const std::string&) {}
std::string TextOutput::GetVideoStatusText() { return {}; }
void TextOutput::SetVideoStatusText(const std::string&) {}

bool SlotFiles::IsDosCommand() { return {}; }
void SlotFiles::SetDosCommand(bool) {}
std::string SlotFiles::GetDosBuffer() { return {}; }
void SlotFiles::SetDosBuffer(const std::string&) {}
std::map<std::string, std::string> SlotFiles::GetFileRecord() { return {}; }
void SlotFiles::SetFileRecord(const std::map<std::string, std::string>&) {}
std::string SlotFiles::GetDiskImage() { return {}; }
void SlotFiles::SetDiskImage(const std::string&) {}
void SlotFiles::DoCatalog() {}
std::string SlotFiles::GetSemaphore() { return {}; }
void SlotFiles::SetSemaphore(const std::string&) {}

// Zero at every address, even one just written: after SetMemory(1024, 65) a read of 1024 still
// gives 0.
std::uint64_t SlotDisplay::GetMemory(int) { return {}; }
void SlotDisplay::SetMemory(int, std::uint64_t) {}
void SlotDisplay::SetMemMode(std::uint64_t) {}
void SlotDisplay::SetVidMode(std::uint64_t) {}
std::string SlotDisplay::GetCurrentPage() { return {}; }
void SlotDisplay::SetCurrentPage(const std::string&) {}
void SlotDisplay::SetDisplayPage(const std::string&) {}
// Null for any ID, in line with the empty vector from GetGFXLayerSet; the HUD pair behaves alike.
types::LayerSpecMapped* SlotDisplay::GetGFXLayerByID(const std::string&) { return {}; }
std::vector<types::LayerSpecMapped*> SlotDisplay::GetGFXLayerSet() { return {}; }
std::map<std::string, bool> SlotDisplay::GetGFXLayerState() { return {}; }
void SlotDisplay::SetGFXLayerState(const std::map<std::string, bool>&) {}
types::LayerSpecMapped* SlotDisplay::GetHUDLayerByID(const std::string&) { return {}; }
std::vector<types::LayerSpecMapped*> SlotDisplay::GetHUDLayerSet() { return {}; }
void SlotDisplay::GFXLayerMovePos(const std::string&, double, double, double) {}
void SlotDisplay::HUDLayerMovePos(const std::string&, double, double, double) {}
void SlotDisplay::MoveAllLayers(double, double, double) {}
void SlotDisplay::PositionAllLayers(double, double, double) {}
void SlotDisplay::MarkLayersDirty(const std::vector<std::string>&) {}
void SlotDisplay::ReadLayersFromMemory() {}
void SlotDisplay::WriteLayersToMemory() {}
void SlotDisplay::WaitForLayers() {}

// Returns at once, and Is6502Executing stays false, so a caller that loops while the processor
// executes leaves its loop immediately.
void MachineCode::Start6502(int, int, int, int, int, int) {}
void MachineCode::Halt6502(int) {}
void MachineCode::HaltZ80(int) {}
void MachineCode::DoCycles6502() {}
void MachineCode::DoCyclesZ80() {}
bool MachineCode::Is6502Executing() { return {}; }
bool MachineCode::IsZ80Executing() { return {}; }
std::int64_t MachineCode::GetCycleCounter() { return {}; }
// The pointer is not stored, so the counter's lifetime does not matter here and ClearCycleCounter
// has nothing to undo.
void MachineCode::SetCycleCounter(Countable*) {}
void MachineCode::ClearCycleCounter(Countable*) {}

// False for any kind, with the payload left unread.
bool ServiceBusClient::HandleServiceBusRequest(int, const std::vector<std::uint64_t>&) { return {}; }
void ServiceBusClient::HandleServiceBusInjection(int, const std::vector<std::uint64_t>&) {}
void ServiceBusClient::InjectServiceBusRequest(int, const std::vector<std::uint64_t>&) {}
void ServiceBusClient::ServiceBusProcessPending() {}

// Port 0 for any name, including one just given to SetAudioPort.
int SlotAudio::GetAudioPort(const std::string&) { return {}; }
void SlotAudio::SetAudioPort(const std::string&, int) {}
void SlotAudio::ClearAudioPorts() {}
bool SlotAudio::IgnoreMyAudio() { return {}; }
void SlotAudio::SetIgnoreMyAudio(bool) {}
void SlotAudio::PassWaveBuffer(int, const std::vector<float>&, bool, int) {}
void SlotAudio::PassWaveBufferCompressed(int, const std::vector<std::uint64_t>&, bool, int, bool) {}
void SlotAudio::PassWaveBufferNB(int, const std::vector<float>&, bool, int) {}
void SlotAudio::PassWaveBufferUncompressed(int, const std::vector<std::uint64_t>&, bool, int, bool) {}
void SlotAudio::PassBrumelleBufferNB(int, const std::vector<float>&, bool, int) {}
Error SlotAudio::PlayMusic(const std::string&, int, int) { return Error("PlayMusic is not supported here"); }
void SlotAudio::StopMusic() {}
void SlotAudio::SetMusicPaused(bool) {}

// No failure is reported, so a caller that must know whether recording began asks
// IsRecordingVideo, which stays false.
void RecordingControl::StartRecording(const std::string&, bool) {}
void RecordingControl::StartRecordingWithBlocks(const std::vector<std::string>&, bool) {}
void RecordingControl::StopRecording() {}
void RecordingControl::StopRecordingHard() {}
void RecordingControl::ResumeRecording(const std::string&, const std::vector<std::string>&, bool) {}
void RecordingControl::RecordToggle(bool) {}
void RecordingControl::IncrementRecording(std::int64_t) {}
bool RecordingControl::IsRecordingVideo() { return {}; }
bool RecordingControl::IsRecordingDiscVideo() { return {}; }
bool RecordingControl::IsPlayingVideo() { return {}; }
Error RecordingControl::PlayRecording(const std::string&) { return Error("PlayRecording is not supported here"); }
Error RecordingControl::PlayRecordingCustom(const std::string&, bool) { return Error("PlayRecordingCustom is not supported here"); }
Error RecordingControl::PlayBlocks(const std::vector<std::string>&, bool, int) { return Error("PlayBlocks is not supported here"); }
std::vector<std::string> RecordingControl::GetLiveBlocks() { return {}; }
Error RecordingControl::WriteBlocks(const std::string&) { return Error("WriteBlocks is not supported here"); }
Error RecordingControl::SliceRecording(const std::string&, const std::string&, std::int64_t, std::int64_t) { return Error("SliceRecording is not supported here"); }
Error RecordingControl::AnalyzeRecording(const std::string&, const std::map<std::string, AnalyzerFunc>&) { return Error("AnalyzeRecording is not supported here"); }
void RecordingControl::BackVideo() {}
void RecordingControl::BackstepVideo(int) {}
void RecordingControl::ForwardVideo() {}
void RecordingControl::ForwardVideo1x() {}
void RecordingControl::BreakIntoVideo() {}
void RecordingControl::ReplayVideo() {}
Playable* RecordingControl::GetPlayer() { return {}; }
std::vector<std::uint8_t> RecordingControl::FreezeBytes() { return {}; }
// Refuses any input, including the empty vector that FreezeBytes returns, so a freeze and thaw
// round trip ends in an error instead of appearing to restore something.
Error RecordingControl::ThawBytesNoPost(const std::vector<std::uint8_t>&) { return Error("ThawBytesNoPost is not supported here"); }

// The failure agrees with IsRemote staying false; text and commands sent regardless are dropped.
Error RemoteControl::ConnectRemote(const std::string&, const std::string&, const std::string&) { return Error("ConnectRemote is not supported here"); }
void RemoteControl::EndRemote() {}
bool RemoteControl::IsRemote() { return {}; }
void RemoteControl::SendRemoteCommand(const std::string&) {}
void RemoteControl::SendRemoteText(const std::string&) {}
void RemoteControl::TransferRemoteControl(const std::string&) {}
void RemoteControl::SetControlProfile(const std::string&, const std::string&) {}

}  // namespace ambrel::interfaces
