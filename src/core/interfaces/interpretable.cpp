// Neutral defaults for the operations beyond the processor-facing ones:
// nothing happens, data reads are empty, anything that reports success or
// failure reports "<operation> is not supported here", and a live field
// asked for by reference raises a Failure. The slot's interpreter
// overrides them all.
#include "core/interfaces/interpretable.h"

#include "core/interfaces/multi_argument_function.h"

namespace ambrel::interfaces {

std::string Interpretable::GetName() { return {}; }
std::string Interpretable::GetUUID() { return {}; }
void Interpretable::SetVM(interfaces::VM*) {}
Producable* Interpretable::GetProducer() { return {}; }
void Interpretable::SetProducer(Producable*) {}
Interpretable* Interpretable::GetParent() { return {}; }
void Interpretable::SetParent(Interpretable*) {}
Interpretable* Interpretable::GetChild() { return {}; }
void Interpretable::SetChild(Interpretable*) {}
Interpretable* Interpretable::NewChild(const std::string&) { return {}; }
Interpretable* Interpretable::NewChildWithParamsAndTask(const std::string&, const std::string&, const types::TokenList&, const std::string&) { return {}; }
void Interpretable::Bind(Interpretable*) {}
std::shared_ptr<Dialecter> Interpretable::GetDialect() { return {}; }
void Interpretable::SetDialect(std::shared_ptr<Dialecter>, bool, bool) {}
std::string Interpretable::GetSpec() { return {}; }
void Interpretable::SetSpec(const std::string&) {}
Error Interpretable::LoadSpec(const std::string&) { return Error("LoadSpec is not supported here"); }
std::string Interpretable::GetWorkDir() { return {}; }
void Interpretable::SetWorkDir(const std::string&) {}
std::string Interpretable::GetProgramDir() { return {}; }
void Interpretable::SetProgramDir(const std::string&) {}
bool Interpretable::IsLumoControl() { return {}; }
void Interpretable::SetLumoControl(bool) {}
bool Interpretable::IsDisabled() { return {}; }
void Interpretable::SetDisabled(bool) {}
void Interpretable::SetState(types::EntityState) {}
types::EntitySubState Interpretable::GetSubState() { return {}; }
void Interpretable::SetSubState(types::EntitySubState) {}
bool Interpretable::IsRunning() { return {}; }
bool Interpretable::IsRunningDirect() { return {}; }
bool Interpretable::IsEmpty() { return {}; }
bool Interpretable::IsPaused() { return {}; }
bool Interpretable::IsWaiting() { return {}; }
bool Interpretable::IsBreakable() { return {}; }
void Interpretable::SetBreakable(bool) {}
bool Interpretable::IsDebug() { return {}; }
void Interpretable::SetDebug(bool) {}
void Interpretable::Run(bool) {}
void Interpretable::RunStatement() {}
void Interpretable::RunStatementDirect() {}
void Interpretable::Interactive() {}
void Interpretable::EndProgram() {}
Error Interpretable::Halt() { return Error("Halt is not supported here"); }
void Interpretable::Reset() {}
void Interpretable::Zero(bool) {}
void Interpretable::Clear() {}
void Interpretable::BootCheck() {}
Error Interpretable::Bootstrap(const std::string&, bool) { return Error("Bootstrap is not supported here"); }
void Interpretable::Post() {}
void Interpretable::Wait(std::chrono::nanoseconds) {}
std::chrono::steady_clock::time_point Interpretable::GetWaitUntil() { return {}; }
std::int64_t Interpretable::GetStartTime() { return {}; }
void Interpretable::StopTheWorld() {}
void Interpretable::ResumeTheWorld() {}
bool Interpretable::IsWaitingForWorld() { return {}; }
bool Interpretable::NeedsClock() { return {}; }
int Interpretable::GetSpeed() { return {}; }
void Interpretable::SetSpeed(int) {}
bool Interpretable::HandleError() { return {}; }
void Interpretable::HandleEvent(const std::string&, const std::vector<std::string>&) {}
void Interpretable::PeripheralReset() {}
void Interpretable::RestorePrevState() {}
void Interpretable::SetPragma(const std::string&) {}
void Interpretable::PreOptimizer() {}
void Interpretable::SystemMessage(const std::string&) {}
void Interpretable::Log(const std::string&, const std::string&) {}
void Interpretable::AddTrigger(int, const types::TokenList&, std::int64_t) {}
types::Algorithm& Interpretable::GetCode() { throw Failure("GetCode is not supported here"); }
void Interpretable::SetCode(const types::Algorithm&) {}
types::Algorithm& Interpretable::GetDirectAlgorithm() { throw Failure("GetDirectAlgorithm is not supported here"); }
void Interpretable::SetDirectAlgorithm(const types::Algorithm&) {}
types::CodeRef& Interpretable::GetPC() { throw Failure("GetPC is not supported here"); }
void Interpretable::SetPC(const types::CodeRef&) {}
types::CodeRef& Interpretable::GetLPC() { throw Failure("GetLPC is not supported here"); }
void Interpretable::SetLPC(const types::CodeRef&) {}
types::Statement* Interpretable::GetNextStatement(types::CodeRef&) { return {}; }
types::TokenPtr Interpretable::GetNextToken(types::CodeRef&) { return {}; }
types::TokenPtr Interpretable::GetTokenAtCodeRef(const types::CodeRef&) { return {}; }
types::CodeRef Interpretable::NextTokenInstance(const types::CodeRef&, types::TokenType, const std::string&) { return {}; }
bool Interpretable::IsCodeRefValid(const types::CodeRef&) { return {}; }
types::CodeRef& Interpretable::GetBreakpoint() { throw Failure("GetBreakpoint is not supported here"); }
types::CodeRef& Interpretable::GetErrorTrap() { throw Failure("GetErrorTrap is not supported here"); }
types::CodeRef& Interpretable::GetDataRef() { throw Failure("GetDataRef is not supported here"); }
Error Interpretable::Parse(const std::string&) { return Error("Parse is not supported here"); }
Error Interpretable::ParseImm(const std::string&) { return Error("ParseImm is not supported here"); }
Result<types::TokenPtr> Interpretable::ParseTokensForResult(const types::TokenList&) { return Error("ParseTokensForResult is not supported here"); }
types::TokenListArray Interpretable::SplitOnToken(const types::TokenList&, const types::Token&) { return {}; }
types::TokenListArray Interpretable::SplitOnTokenWithBrackets(const types::TokenList&, const types::Token&) { return {}; }
std::string Interpretable::TokenListAsString(const types::TokenList&) { return {}; }
Result<std::vector<int>> Interpretable::IndicesFromTokens(const types::TokenList&, const std::string&, const std::string&) { return Error("IndicesFromTokens is not supported here"); }
types::TokenListPtr Interpretable::GetTokenStack() { return {}; }
types::TokenList& Interpretable::GetParams() { throw Failure("GetParams is not supported here"); }
int Interpretable::GetLabel(const std::string&) { return {}; }
void Interpretable::SetLabel(const std::string&, int) {}
void Interpretable::ClearLabels() {}
types::TokenPtr Interpretable::GetData(const std::string&) { return {}; }
std::vector<std::string> Interpretable::GetDataKeys() { return {}; }
void Interpretable::SetData(const std::string&, types::TokenPtr, bool) {}
MafMap& Interpretable::GetMultiArgFunc() { throw Failure("GetMultiArgFunc is not supported here"); }
void Interpretable::SetMultiArgFunc(const std::string&, const MultiArgumentFunction&) {}
std::shared_ptr<CommandState> Interpretable::GetCommandState() { return {}; }
void Interpretable::SetCommandState(std::shared_ptr<CommandState>) {}
std::string Interpretable::GetFirstString() { return {}; }
void Interpretable::SetFirstString(const std::string&) {}
types::VariableType Interpretable::VariableTypeFromString(const std::string&) { return {}; }
void Interpretable::Call(const types::CodeRef&, const types::Algorithm&, types::EntityState, bool, const std::string&, types::TokenListPtr, std::shared_ptr<Dialecter>) {}
Error Interpretable::Return(bool) { return Error("Return is not supported here"); }
StackEntryPtr Interpretable::Pop(bool) { return {}; }
CallStack& Interpretable::GetStack() { throw Failure("GetStack is not supported here"); }
void Interpretable::SetStack(const CallStack&) {}
types::LoopStack& Interpretable::GetLoopStack() { throw Failure("GetLoopStack is not supported here"); }
int Interpretable::GetLoopBase() { return {}; }
int Interpretable::IndexOfLoop(const std::string&) { return {}; }
int Interpretable::IndexOfLoopFromBase(const std::string&) { return {}; }
std::string Interpretable::GetLoopVariable() { return {}; }
void Interpretable::SetLoopVariable(const std::string&) {}
void Interpretable::SetLoopStep(float) {}
std::shared_ptr<types::VarManager> Interpretable::GetLocal() { return {}; }
void Interpretable::SetLocal(std::shared_ptr<types::VarManager>) {}
std::optional<types::Variable> Interpretable::GetVar(const std::string&) { return {}; }
std::optional<types::Variable> Interpretable::GetVarLower(const std::string&) { return {}; }
bool Interpretable::ExistsVar(const std::string&) { return {}; }
bool Interpretable::ExistsVarLower(const std::string&) { return {}; }
Error Interpretable::CreateVarLower(const std::string&, const types::Variable&) { return Error("CreateVarLower is not supported here"); }
std::string Interpretable::GetVarPrefix() { return {}; }
void Interpretable::PurgeOwnedVariables() {}
void Interpretable::PutStr(const std::string&) {}
void Interpretable::RealPut(std::int32_t) {}
void Interpretable::Backspace() {}
runestring::RuneString Interpretable::GetBuffer() { return {}; }
void Interpretable::SetBuffer(const runestring::RuneString&) {}
runestring::RuneString Interpretable::GetPasteBuffer() { return {}; }
void Interpretable::SetPasteBuffer(const runestring::RuneString&) {}
void Interpretable::AddToHistory(const runestring::RuneString&) {}
std::string Interpretable::GetFeedBuffer() { return {}; }
void Interpretable::SetFeedBuffer(const std::string&) {}
std::string Interpretable::GetPrompt() { return {}; }
void Interpretable::SetPrompt(const std::string&) {}
void Interpretable::SetPromptColor(int) {}
void Interpretable::SetUsePromptColor(bool) {}
void Interpretable::SetNeedsPrompt(bool) {}
int Interpretable::GetColumns() { return {}; }
int Interpretable::GetCursorX() { return {}; }
int Interpretable::GetTabWidth() { return {}; }
void Interpretable::SetTabWidth(int) {}
std::int32_t Interpretable::GetLastChar() { return {}; }
void Interpretable::SetLastChar(std::int32_t) {}
bool Interpretable::IsNextByteColor() { return {}; }
void Interpretable::SetNextByteColor(bool) {}
void Interpretable::SetSuppressFormat(bool) {}
void Interpretable::SetSilent(bool) {}
std::string Interpretable::GetInChannel() { return {}; }
void Interpretable::SetInChannel(const std::string&) {}
std::string Interpretable::GetOutChannel() { return {}; }
void Interpretable::SetOutChannel(const std::string&) {}
void Interpretable::SaveCPOS() {}
bool Interpretable::ShouldSaveAndRestoreText() { return {}; }
void Interpretable::SetSaveAndRestoreText(bool) {}
void Interpretable::TBChange() {}
void Interpretable::TBCheck() {}
bool Interpretable::IsIgnoreSpecial() { return {}; }
void Interpretable::SetIgnoreSpecial(bool) {}
std::string Interpretable::GetStatusText() { return {}; }
void Interpretable::SetStatusText(const std::string&) {}
std::string Interpretable::GetVideoStatusText() { return {}; }
void Interpretable::SetVideoStatusText(const std::string&) {}
bool Interpretable::IsDosCommand() { return {}; }
void Interpretable::SetDosCommand(bool) {}
std::string Interpretable::GetDosBuffer() { return {}; }
void Interpretable::SetDosBuffer(const std::string&) {}
std::map<std::string, std::string> Interpretable::GetFileRecord() { return {}; }
void Interpretable::SetFileRecord(const std::map<std::string, std::string>&) {}
std::string Interpretable::GetDiskImage() { return {}; }
void Interpretable::SetDiskImage(const std::string&) {}
void Interpretable::DoCatalog() {}
std::string Interpretable::GetSemaphore() { return {}; }
void Interpretable::SetSemaphore(const std::string&) {}
std::uint64_t Interpretable::GetMemory(int) { return {}; }
void Interpretable::SetMemory(int, std::uint64_t) {}
void Interpretable::SetMemMode(std::uint64_t) {}
void Interpretable::SetVidMode(std::uint64_t) {}
std::string Interpretable::GetCurrentPage() { return {}; }
void Interpretable::SetCurrentPage(const std::string&) {}
void Interpretable::SetDisplayPage(const std::string&) {}
types::LayerSpecMapped* Interpretable::GetGFXLayerByID(const std::string&) { return {}; }
std::vector<types::LayerSpecMapped*> Interpretable::GetGFXLayerSet() { return {}; }
std::map<std::string, bool> Interpretable::GetGFXLayerState() { return {}; }
void Interpretable::SetGFXLayerState(const std::map<std::string, bool>&) {}
types::LayerSpecMapped* Interpretable::GetHUDLayerByID(const std::string&) { return {}; }
std::vector<types::LayerSpecMapped*> Interpretable::GetHUDLayerSet() { return {}; }
void Interpretable::GFXLayerMovePos(const std::string&, double, double, double) {}
void Interpretable::HUDLayerMovePos(const std::string&, double, double, double) {}
void Interpretable::MoveAllLayers(double, double, double) {}
void Interpretable::PositionAllLayers(double, double, double) {}
void Interpretable::MarkLayersDirty(const std::vector<std::string>&) {}
void Interpretable::ReadLayersFromMemory() {}
void Interpretable::WriteLayersToMemory() {}
void Interpretable::WaitForLayers() {}
void Interpretable::Start6502(int, int, int, int, int, int) {}
void Interpretable::Halt6502(int) {}
void Interpretable::HaltZ80(int) {}
void Interpretable::DoCycles6502() {}
void Interpretable::DoCyclesZ80() {}
bool Interpretable::Is6502Executing() { return {}; }
bool Interpretable::IsZ80Executing() { return {}; }
std::int64_t Interpretable::GetCycleCounter() { return {}; }
void Interpretable::SetCycleCounter(Countable*) {}
void Interpretable::ClearCycleCounter(Countable*) {}
bool Interpretable::HandleServiceBusRequest(int, const std::vector<std::uint64_t>&) { return {}; }
void Interpretable::HandleServiceBusInjection(int, const std::vector<std::uint64_t>&) {}
void Interpretable::InjectServiceBusRequest(int, const std::vector<std::uint64_t>&) {}
void Interpretable::ServiceBusProcessPending() {}
int Interpretable::GetAudioPort(const std::string&) { return {}; }
void Interpretable::SetAudioPort(const std::string&, int) {}
void Interpretable::ClearAudioPorts() {}
bool Interpretable::IgnoreMyAudio() { return {}; }
void Interpretable::SetIgnoreMyAudio(bool) {}
void Interpretable::PassWaveBuffer(int, const std::vector<float>&, bool, int) {}
void Interpretable::PassWaveBufferCompressed(int, const std::vector<std::uint64_t>&, bool, int, bool) {}
void Interpretable::PassWaveBufferNB(int, const std::vector<float>&, bool, int) {}
void Interpretable::PassWaveBufferUncompressed(int, const std::vector<std::uint64_t>&, bool, int, bool) {}
void Interpretable::PassBrumelleBufferNB(int, const std::vector<float>&, bool, int) {}
Error Interpretable::PlayMusic(const std::string&, int, int) { return Error("PlayMusic is not supported here"); }
void Interpretable::StopMusic() {}
void Interpretable::SetMusicPaused(bool) {}
void Interpretable::StartRecording(const std::string&, bool) {}
void Interpretable::StartRecordingWithBlocks(const std::vector<std::string>&, bool) {}
void Interpretable::StopRecording() {}
void Interpretable::StopRecordingHard() {}
void Interpretable::ResumeRecording(const std::string&, const std::vector<std::string>&, bool) {}
void Interpretable::RecordToggle(bool) {}
void Interpretable::IncrementRecording(std::int64_t) {}
bool Interpretable::IsRecordingVideo() { return {}; }
bool Interpretable::IsRecordingDiscVideo() { return {}; }
bool Interpretable::IsPlayingVideo() { return {}; }
Error Interpretable::PlayRecording(const std::string&) { return Error("PlayRecording is not supported here"); }
Error Interpretable::PlayRecordingCustom(const std::string&, bool) { return Error("PlayRecordingCustom is not supported here"); }
Error Interpretable::PlayBlocks(const std::vector<std::string>&, bool, int) { return Error("PlayBlocks is not supported here"); }
std::vector<std::string> Interpretable::GetLiveBlocks() { return {}; }
Error Interpretable::WriteBlocks(const std::string&) { return Error("WriteBlocks is not supported here"); }
Error Interpretable::SliceRecording(const std::string&, const std::string&, std::int64_t, std::int64_t) { return Error("SliceRecording is not supported here"); }
Error Interpretable::AnalyzeRecording(const std::string&, const std::map<std::string, AnalyzerFunc>&) { return Error("AnalyzeRecording is not supported here"); }
void Interpretable::BackVideo() {}
void Interpretable::BackstepVideo(int) {}
void Interpretable::ForwardVideo() {}
void Interpretable::ForwardVideo1x() {}
void Interpretable::BreakIntoVideo() {}
void Interpretable::ReplayVideo() {}
Playable* Interpretable::GetPlayer() { return {}; }
std::vector<std::uint8_t> Interpretable::FreezeBytes() { return {}; }
Error Interpretable::ThawBytesNoPost(const std::vector<std::uint8_t>&) { return Error("ThawBytesNoPost is not supported here"); }
Error Interpretable::ConnectRemote(const std::string&, const std::string&, const std::string&) { return Error("ConnectRemote is not supported here"); }
void Interpretable::EndRemote() {}
bool Interpretable::IsRemote() { return {}; }
void Interpretable::SendRemoteCommand(const std::string&) {}
void Interpretable::SendRemoteText(const std::string&) {}
void Interpretable::TransferRemoteControl(const std::string&) {}
void Interpretable::SetControlProfile(const std::string&, const std::string&) {}

}  // namespace ambrel::interfaces
