// A do-nothing interpreter for tests: every operation of `Interpretable`
// gives an empty value, and the live fields that the contract hands out by
// reference are plain members. Tests override the few operations they need.
#pragma once

#include "core/interfaces/interpretable.h"
#include "core/interfaces/multi_argument_function.h"

namespace ambrel::interfaces {

class InterpretableStub : public Interpretable {
 public:
  std::string GetName() override { return {}; }
  std::string GetUUID() override { return {}; }
  int GetMemIndex() override { return {}; }
  memory::MemoryMap* GetMemoryMap() override { return {}; }
  interfaces::VM* VM() override { return {}; }
  void SetVM(interfaces::VM*) override {}
  Producable* GetProducer() override { return {}; }
  void SetProducer(Producable*) override {}
  Interpretable* GetParent() override { return {}; }
  void SetParent(Interpretable*) override {}
  Interpretable* GetChild() override { return {}; }
  void SetChild(Interpretable*) override {}
  Interpretable* NewChild(const std::string&) override { return {}; }
  Interpretable* NewChildWithParamsAndTask(const std::string&, const std::string&, const types::TokenList&, const std::string&) override { return {}; }
  void Bind(Interpretable*) override {}
  std::shared_ptr<Dialecter> GetDialect() override { return {}; }
  void SetDialect(std::shared_ptr<Dialecter>, bool, bool) override {}
  std::string GetSpec() override { return {}; }
  void SetSpec(const std::string&) override {}
  Error LoadSpec(const std::string&) override { return {}; }
  std::string GetWorkDir() override { return {}; }
  void SetWorkDir(const std::string&) override {}
  std::string GetProgramDir() override { return {}; }
  void SetProgramDir(const std::string&) override {}
  bool IsLumoControl() override { return {}; }
  void SetLumoControl(bool) override {}
  bool IsDisabled() override { return {}; }
  void SetDisabled(bool) override {}
  types::EntityState GetState() override { return {}; }
  void SetState(types::EntityState) override {}
  types::EntitySubState GetSubState() override { return {}; }
  void SetSubState(types::EntitySubState) override {}
  bool IsRunning() override { return {}; }
  bool IsRunningDirect() override { return {}; }
  bool IsEmpty() override { return {}; }
  bool IsPaused() override { return {}; }
  bool IsWaiting() override { return {}; }
  bool IsBreakable() override { return {}; }
  void SetBreakable(bool) override {}
  bool IsDebug() override { return {}; }
  void SetDebug(bool) override {}
  void Run(bool) override {}
  void RunStatement() override {}
  void RunStatementDirect() override {}
  void Interactive() override {}
  void EndProgram() override {}
  Error Halt() override { return {}; }
  void Reset() override {}
  void Zero(bool) override {}
  void Clear() override {}
  void BootCheck() override {}
  Error Bootstrap(const std::string&, bool) override { return {}; }
  void Post() override {}
  void Wait(std::chrono::nanoseconds) override {}
  void WaitAdd(std::chrono::nanoseconds) override {}
  std::chrono::steady_clock::time_point GetWaitUntil() override { return {}; }
  std::int64_t GetStartTime() override { return {}; }
  void StopTheWorld() override {}
  void ResumeTheWorld() override {}
  bool WaitForWorld() override { return {}; }
  bool IsWaitingForWorld() override { return {}; }
  bool NeedsClock() override { return {}; }
  int GetSpeed() override { return {}; }
  void SetSpeed(int) override {}
  bool HandleError() override { return {}; }
  void HandleEvent(const std::string&, const std::vector<std::string>&) override {}
  void PeripheralReset() override {}
  void RestorePrevState() override {}
  void SetPragma(const std::string&) override {}
  void PreOptimizer() override {}
  void SystemMessage(const std::string&) override {}
  void Log(const std::string&, const std::string&) override {}
  void AddTrigger(const std::string&, const types::TokenList&, const types::TokenList&) override {}
  types::Algorithm& GetCode() override { return code_; }
  void SetCode(const types::Algorithm&) override {}
  types::Algorithm& GetDirectAlgorithm() override { return directAlgorithm_; }
  void SetDirectAlgorithm(const types::Algorithm&) override {}
  types::CodeRef& GetPC() override { return pc_; }
  void SetPC(const types::CodeRef&) override {}
  types::CodeRef& GetLPC() override { return lpc_; }
  void SetLPC(const types::CodeRef&) override {}
  types::Statement* GetNextStatement(types::CodeRef&) override { return {}; }
  types::TokenPtr GetNextToken(types::CodeRef&) override { return {}; }
  types::TokenPtr GetTokenAtCodeRef(const types::CodeRef&) override { return {}; }
  types::CodeRef NextTokenInstance(const types::CodeRef&, types::TokenType, const std::string&) override { return {}; }
  bool IsCodeRefValid(const types::CodeRef&) override { return {}; }
  types::CodeRef& GetBreakpoint() override { return breakpoint_; }
  types::CodeRef& GetErrorTrap() override { return errorTrap_; }
  types::CodeRef& GetDataRef() override { return dataRef_; }
  Error Parse(const std::string&) override { return {}; }
  Error ParseImm(const std::string&) override { return {}; }
  Result<types::TokenPtr> ParseTokensForResult(const types::TokenList&) override { return Result<types::TokenPtr>(types::TokenPtr{}); }
  types::TokenListArray SplitOnToken(const types::TokenList&, const types::Token&) override { return {}; }
  types::TokenListArray SplitOnTokenWithBrackets(const types::TokenList&, const types::Token&) override { return {}; }
  std::string TokenListAsString(const types::TokenList&) override { return {}; }
  Result<std::vector<int>> IndicesFromTokens(const types::TokenList&, const std::string&, const std::string&) override { return Result<std::vector<int>>(std::vector<int>{}); }
  types::TokenListPtr GetTokenStack() override { return {}; }
  types::TokenList& GetParams() override { return params_; }
  int GetLabel(const std::string&) override { return {}; }
  void SetLabel(const std::string&, int) override {}
  void ClearLabels() override {}
  types::TokenPtr GetData(const std::string&) override { return {}; }
  std::vector<std::string> GetDataKeys() override { return {}; }
  void SetData(const std::string&, types::TokenPtr, bool) override {}
  MafMap& GetMultiArgFunc() override { return multiArgFunc_; }
  void SetMultiArgFunc(const std::string&, const MultiArgumentFunction&) override {}
  std::shared_ptr<CommandState> GetCommandState() override { return {}; }
  void SetCommandState(std::shared_ptr<CommandState>) override {}
  std::string GetFirstString() override { return {}; }
  void SetFirstString(const std::string&) override {}
  types::VariableType VariableTypeFromString(const std::string&) override { return {}; }
  void Call(const types::CodeRef&, const types::Algorithm&, types::EntityState, bool, const std::string&, types::TokenListPtr, std::shared_ptr<Dialecter>) override {}
  Error Return(bool) override { return {}; }
  StackEntryPtr Pop(bool) override { return {}; }
  CallStack& GetStack() override { return stack_; }
  void SetStack(const CallStack&) override {}
  types::LoopStack& GetLoopStack() override { return loopStack_; }
  int GetLoopBase() override { return {}; }
  int IndexOfLoop(const std::string&) override { return {}; }
  int IndexOfLoopFromBase(const std::string&) override { return {}; }
  std::string GetLoopVariable() override { return {}; }
  void SetLoopVariable(const std::string&) override {}
  void SetLoopStep(float) override {}
  std::shared_ptr<types::VarManager> GetLocal() override { return {}; }
  void SetLocal(std::shared_ptr<types::VarManager>) override {}
  std::optional<types::Variable> GetVar(const std::string&) override { return {}; }
  std::optional<types::Variable> GetVarLower(const std::string&) override { return {}; }
  bool ExistsVar(const std::string&) override { return {}; }
  bool ExistsVarLower(const std::string&) override { return {}; }
  Error CreateVarLower(const std::string&, const types::Variable&) override { return {}; }
  std::string GetVarPrefix() override { return {}; }
  void PurgeOwnedVariables() override {}
  void PutStr(const std::string&) override {}
  void RealPut(std::int32_t) override {}
  void Backspace() override {}
  runestring::RuneString GetBuffer() override { return {}; }
  void SetBuffer(const runestring::RuneString&) override {}
  runestring::RuneString GetPasteBuffer() override { return {}; }
  void SetPasteBuffer(const runestring::RuneString&) override {}
  void PBPaste() override {}
  void AddToHistory(const runestring::RuneString&) override {}
  std::string GetFeedBuffer() override { return {}; }
  void SetFeedBuffer(const std::string&) override {}
  std::string GetPrompt() override { return {}; }
  void SetPrompt(const std::string&) override {}
  void SetPromptColor(int) override {}
  void SetUsePromptColor(bool) override {}
  void SetNeedsPrompt(bool) override {}
  int GetColumns() override { return {}; }
  int GetCursorX() override { return {}; }
  int GetTabWidth() override { return {}; }
  void SetTabWidth(int) override {}
  std::int32_t GetLastChar() override { return {}; }
  void SetLastChar(std::int32_t) override {}
  bool IsNextByteColor() override { return {}; }
  void SetNextByteColor(bool) override {}
  void SetSuppressFormat(bool) override {}
  void SetSilent(bool) override {}
  std::string GetInChannel() override { return {}; }
  void SetInChannel(const std::string&) override {}
  std::string GetOutChannel() override { return {}; }
  void SetOutChannel(const std::string&) override {}
  void SaveCPOS() override {}
  bool ShouldSaveAndRestoreText() override { return {}; }
  void SetSaveAndRestoreText(bool) override {}
  void TBChange() override {}
  void TBCheck() override {}
  bool IsIgnoreSpecial() override { return {}; }
  void SetIgnoreSpecial(bool) override {}
  std::string GetStatusText() override { return {}; }
  void SetStatusText(const std::string&) override {}
  std::string GetVideoStatusText() override { return {}; }
  void SetVideoStatusText(const std::string&) override {}
  bool IsDosCommand() override { return {}; }
  void SetDosCommand(bool) override {}
  std::string GetDosBuffer() override { return {}; }
  void SetDosBuffer(const std::string&) override {}
  std::map<std::string, std::string> GetFileRecord() override { return {}; }
  void SetFileRecord(const std::map<std::string, std::string>&) override {}
  std::string GetDiskImage() override { return {}; }
  void SetDiskImage(const std::string&) override {}
  void DoCatalog() override {}
  std::string GetSemaphore() override { return {}; }
  void SetSemaphore(const std::string&) override {}
  std::uint64_t GetMemory(int) override { return {}; }
  void SetMemory(int, std::uint64_t) override {}
  void SetMemMode(std::uint64_t) override {}
  void SetVidMode(std::uint64_t) override {}
  std::string GetCurrentPage() override { return {}; }
  void SetCurrentPage(const std::string&) override {}
  void SetDisplayPage(const std::string&) override {}
  types::LayerSpecMapped* GetGFXLayerByID(const std::string&) override { return {}; }
  std::vector<types::LayerSpecMapped*> GetGFXLayerSet() override { return {}; }
  std::map<std::string, bool> GetGFXLayerState() override { return {}; }
  void SetGFXLayerState(const std::map<std::string, bool>&) override {}
  types::LayerSpecMapped* GetHUDLayerByID(const std::string&) override { return {}; }
  std::vector<types::LayerSpecMapped*> GetHUDLayerSet() override { return {}; }
  void GFXLayerMovePos(const std::string&, double, double, double) override {}
  void HUDLayerMovePos(const std::string&, double, double, double) override {}
  void MoveAllLayers(double, double, double) override {}
  void PositionAllLayers(double, double, double) override {}
  void MarkLayersDirty(const std::vector<std::string>&) override {}
  void ReadLayersFromMemory() override {}
  void WriteLayersToMemory() override {}
  void WaitForLayers() override {}
  void SetControlProfile(const std::string&) override {}
  void Start6502(int, int, int, int, int, int) override {}
  void Halt6502(int) override {}
  void HaltZ80(int) override {}
  void DoCycles6502() override {}
  void DoCyclesZ80() override {}
  bool Is6502Executing() override { return {}; }
  bool IsZ80Executing() override { return {}; }
  std::int64_t GetCycleCounter() override { return {}; }
  void SetCycleCounter(Countable*) override {}
  void ClearCycleCounter(Countable*) override {}
  void PostJumpEvent(std::int64_t, std::int64_t, const std::string&) override {}
  bool HandleServiceBusRequest(int, const std::vector<std::uint64_t>&) override { return {}; }
  void HandleServiceBusInjection(int, const std::vector<std::uint64_t>&) override {}
  void InjectServiceBusRequest(int, const std::vector<std::uint64_t>&) override {}
  void ServiceBusProcessPending() override {}
  int GetAudioPort(const std::string&) override { return {}; }
  void SetAudioPort(const std::string&, int) override {}
  void ClearAudioPorts() override {}
  bool IgnoreMyAudio() override { return {}; }
  void SetIgnoreMyAudio(bool) override {}
  void PassWaveBuffer(int, const std::vector<float>&, bool, int) override {}
  void PassWaveBufferCompressed(int, const std::vector<std::uint64_t>&, bool, int, bool) override {}
  void PassWaveBufferNB(int, const std::vector<float>&, bool, int) override {}
  void PassWaveBufferUncompressed(int, const std::vector<std::uint64_t>&, bool, int, bool) override {}
  void PassBrumelleBufferNB(int, const std::vector<float>&, bool, int) override {}
  Error PlayMusic(const std::string&, int, int) override { return {}; }
  void StopMusic() override {}
  void SetMusicPaused(bool) override {}
  void StartRecording(const std::string&, bool) override {}
  void StartRecordingWithBlocks(const std::vector<std::string>&, bool) override {}
  void StopRecording() override {}
  void StopRecordingHard() override {}
  void ResumeRecording(const std::string&, const std::vector<std::string>&, bool) override {}
  void RecordToggle(bool) override {}
  void IncrementRecording(std::int64_t) override {}
  bool IsRecordingVideo() override { return {}; }
  bool IsRecordingDiscVideo() override { return {}; }
  bool IsPlayingVideo() override { return {}; }
  Error PlayRecording(const std::string&) override { return {}; }
  Error PlayRecordingCustom(const std::string&, bool) override { return {}; }
  Error PlayBlocks(const std::vector<std::string>&, bool, int) override { return {}; }
  std::vector<std::string> GetLiveBlocks() override { return {}; }
  Error WriteBlocks(const std::string&) override { return {}; }
  Error SliceRecording(const std::string&, const std::string&, std::int64_t, std::int64_t) override { return {}; }
  Error AnalyzeRecording(const std::string&, const std::map<std::string, AnalyzerFunc>&) override { return {}; }
  void BackVideo() override {}
  void BackstepVideo(int) override {}
  void ForwardVideo() override {}
  void ForwardVideo1x() override {}
  void BreakIntoVideo() override {}
  void ReplayVideo() override {}
  Playable* GetPlayer() override { return {}; }
  std::vector<std::uint8_t> FreezeBytes() override { return {}; }
  Error ThawBytesNoPost(const std::vector<std::uint8_t>&) override { return {}; }
  Error ConnectRemote(const std::string&, const std::string&, const std::string&) override { return {}; }
  void EndRemote() override {}
  bool IsRemote() override { return {}; }
  void SendRemoteCommand(const std::string&) override {}
  void SendRemoteText(const std::string&) override {}
  void TransferRemoteControl(const std::string&) override {}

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
