// The handle of one slot's interpreter, used by every dialect, command,
// function, card, support routine, editor, debugger and the processor core.
// The one implementation is the slot's interpreter; other parts reach a
// running machine only through this contract.
//
// What callers rely on:
// - the processor core: the slot index and memory map, the state (1 while a
//   stored program runs, 9 while the slot runs machine code), the slot's
//   machine, blocking while another task has stopped the interpreter,
//   moving the wait deadline, feeding the paste buffer, recording jumps;
// - `GetMemory`/`SetMemory` read and write the slot's memory as its machine
//   sees it (address modulo 0x100000); in the text pages 1024..3071 a write
//   keeps bits 16..31 of the old word (the display attributes);
// - `GetPC`/`GetLPC`, `GetCode`/`GetDirectAlgorithm`, `GetTokenStack`,
//   `GetStack` and `GetLoopStack` give the live fields, changed in place;
// - `Call` saves the context as a `StackEntry` (resuming at the statement
//   after the current one) and continues at the target with a fresh data
//   map and created-token list; registers are copied unless shared is set;
// - `Return` restores the last entry ("Attempt to return when not in
//   subroutine/function" when there is none), dropping loops entered since
//   the call when asked;
// - many operations act on the attached child interpreter when there is
//   one (`ParseTokensForResult`, `WaitAdd`, `StopTheWorld`,
//   `ResumeTheWorld`, `Halt`, the state accessors).
//
// Cost: the state, memory and position accessors are called per statement
// or per instruction; the rest per command.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/interfaces/call_stack.h"
#include "core/interfaces/command_state.h"
#include "core/types/algorithm.h"
#include "core/types/entity_state.h"
#include "core/types/loop_state.h"
#include "core/types/token_list.h"
#include "core/types/var_manager.h"
#include "core/types/variable.h"
#include "runestring/runestring.h"
#include "utils/error.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::types {
class LayerSpecMapped;
}

namespace ambrel::tethra {
class TethraBundle;
}

namespace ambrel::interfaces {

class VM;
class Countable;
class Dialecter;
class MafMap;
class MultiArgumentFunction;
class Playable;
class Producable;

// One analyser of a recording: gets each recorded bundle, gives whether to
// go on.
using AnalyzerFunc = std::function<bool(const tethra::TethraBundle&)>;

class Interpretable {
 public:
  virtual ~Interpretable() = default;

  // --- Identity and wiring.
  virtual std::string GetName() = 0;
  virtual std::string GetUUID() = 0;
  // The slot index, 0 to 9.
  virtual int GetMemIndex() = 0;
  // The process's memory map.
  virtual memory::MemoryMap* GetMemoryMap() = 0;
  // The slot's machine.
  virtual interfaces::VM* VM() = 0;
  virtual void SetVM(interfaces::VM* vm) = 0;
  virtual Producable* GetProducer() = 0;
  virtual void SetProducer(Producable* p) = 0;
  virtual Interpretable* GetParent() = 0;
  virtual void SetParent(Interpretable* p) = 0;
  virtual Interpretable* GetChild() = 0;
  virtual void SetChild(Interpretable* c) = 0;
  virtual Interpretable* NewChild(const std::string& name) = 0;
  virtual Interpretable* NewChildWithParamsAndTask(const std::string& name,
                                                   const std::string& dialect,
                                                   const types::TokenList& params,
                                                   const std::string& task) = 0;
  virtual void Bind(Interpretable* other) = 0;
  virtual std::shared_ptr<Dialecter> GetDialect() = 0;
  virtual void SetDialect(std::shared_ptr<Dialecter> d, bool preserve, bool silent) = 0;
  virtual std::string GetSpec() = 0;
  virtual void SetSpec(const std::string& spec) = 0;
  virtual Error LoadSpec(const std::string& spec) = 0;
  virtual std::string GetWorkDir() = 0;
  virtual void SetWorkDir(const std::string& dir) = 0;
  virtual std::string GetProgramDir() = 0;
  virtual void SetProgramDir(const std::string& dir) = 0;
  virtual bool IsLumoControl() = 0;
  virtual void SetLumoControl(bool b) = 0;
  virtual bool IsDisabled() = 0;
  virtual void SetDisabled(bool b) = 0;

  // --- State and execution.
  virtual types::EntityState GetState() = 0;
  virtual void SetState(types::EntityState s) = 0;
  virtual types::EntitySubState GetSubState() = 0;
  virtual void SetSubState(types::EntitySubState s) = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsRunningDirect() = 0;
  virtual bool IsEmpty() = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsWaiting() = 0;
  virtual bool IsBreakable() = 0;
  virtual void SetBreakable(bool b) = 0;
  virtual bool IsDebug() = 0;
  virtual void SetDebug(bool b) = 0;
  virtual void Run(bool keepVariables) = 0;
  virtual void RunStatement() = 0;
  virtual void RunStatementDirect() = 0;
  virtual void Interactive() = 0;
  virtual void EndProgram() = 0;
  virtual Error Halt() = 0;
  virtual void Reset() = 0;
  virtual void Zero(bool clearVariables) = 0;
  virtual void Clear() = 0;
  virtual void BootCheck() = 0;
  virtual Error Bootstrap(const std::string& dialect, bool silent) = 0;
  virtual void Post() = 0;
  // Waits (paces execution) until the given time from now.
  virtual void Wait(std::chrono::nanoseconds d) = 0;
  // Moves the time until which the interpreter waits later by `d` (the
  // child's, when one is attached).
  virtual void WaitAdd(std::chrono::nanoseconds d) = 0;
  virtual std::chrono::steady_clock::time_point GetWaitUntil() = 0;
  virtual std::int64_t GetStartTime() = 0;
  // Pauses the interpreter (the call then waits 2 ms) and lets it go on.
  virtual void StopTheWorld() = 0;
  virtual void ResumeTheWorld() = 0;
  // Blocks while another task has stopped the interpreter; true when it had
  // to wait.
  virtual bool WaitForWorld() = 0;
  virtual bool IsWaitingForWorld() = 0;
  virtual bool NeedsClock() = 0;
  virtual int GetSpeed() = 0;
  virtual void SetSpeed(int s) = 0;
  // True when the running program's error trap takes the error.
  virtual bool HandleError() = 0;
  virtual void HandleEvent(const std::string& kind, const std::vector<std::string>& args) = 0;
  virtual void PeripheralReset() = 0;
  virtual void RestorePrevState() = 0;
  virtual void SetPragma(const std::string& name) = 0;
  virtual void PreOptimizer() = 0;
  virtual void SystemMessage(const std::string& text) = 0;
  virtual void Log(const std::string& category, const std::string& text) = 0;
  virtual void AddTrigger(const std::string& name, const types::TokenList& condition,
                          const types::TokenList& action) = 0;

  // --- Program, positions and parsing.
  virtual types::Algorithm& GetCode() = 0;
  virtual void SetCode(const types::Algorithm& a) = 0;
  virtual types::Algorithm& GetDirectAlgorithm() = 0;
  virtual void SetDirectAlgorithm(const types::Algorithm& a) = 0;
  virtual types::CodeRef& GetPC() = 0;
  virtual void SetPC(const types::CodeRef& r) = 0;
  virtual types::CodeRef& GetLPC() = 0;
  virtual void SetLPC(const types::CodeRef& r) = 0;
  virtual types::Statement* GetNextStatement(types::CodeRef& r) = 0;
  virtual types::TokenPtr GetNextToken(types::CodeRef& r) = 0;
  virtual types::TokenPtr GetTokenAtCodeRef(const types::CodeRef& r) = 0;
  virtual types::CodeRef NextTokenInstance(const types::CodeRef& from, types::TokenType type,
                                           const std::string& content) = 0;
  virtual bool IsCodeRefValid(const types::CodeRef& r) = 0;
  virtual types::CodeRef& GetBreakpoint() = 0;
  virtual types::CodeRef& GetErrorTrap() = 0;
  virtual types::CodeRef& GetDataRef() = 0;
  virtual Error Parse(const std::string& text) = 0;
  virtual Error ParseImm(const std::string& text) = 0;
  // The value of the tokens as an expression of the current dialect.
  virtual Result<types::TokenPtr> ParseTokensForResult(const types::TokenList& tokens) = 0;
  virtual types::TokenListArray SplitOnToken(const types::TokenList& tokens,
                                             const types::Token& on) = 0;
  virtual types::TokenListArray SplitOnTokenWithBrackets(const types::TokenList& tokens,
                                                         const types::Token& on) = 0;
  virtual std::string TokenListAsString(const types::TokenList& tokens) = 0;
  virtual Result<std::vector<int>> IndicesFromTokens(const types::TokenList& tokens,
                                                     const std::string& open,
                                                     const std::string& close) = 0;
  virtual types::TokenListPtr GetTokenStack() = 0;
  virtual types::TokenList& GetParams() = 0;
  // The value of a label, looked up in lower case.
  virtual int GetLabel(const std::string& name) = 0;
  virtual void SetLabel(const std::string& name, int value) = 0;
  virtual void ClearLabels() = 0;
  virtual types::TokenPtr GetData(const std::string& name) = 0;
  virtual std::vector<std::string> GetDataKeys() = 0;
  virtual void SetData(const std::string& name, types::TokenPtr value, bool local) = 0;
  virtual MafMap& GetMultiArgFunc() = 0;
  virtual void SetMultiArgFunc(const std::string& name, const MultiArgumentFunction& f) = 0;
  virtual std::shared_ptr<CommandState> GetCommandState() = 0;
  virtual void SetCommandState(std::shared_ptr<CommandState> s) = 0;
  virtual std::string GetFirstString() = 0;
  virtual void SetFirstString(const std::string& s) = 0;
  virtual types::VariableType VariableTypeFromString(const std::string& name) = 0;

  // --- Calls and loops.
  virtual void Call(const types::CodeRef& target, const types::Algorithm& code,
                    types::EntityState state, bool shareRegisters, const std::string& varPrefix,
                    types::TokenListPtr tokenStack, std::shared_ptr<Dialecter> dialect) = 0;
  virtual Error Return(bool dropLoops) = 0;
  virtual StackEntryPtr Pop(bool dropLoops) = 0;
  virtual CallStack& GetStack() = 0;
  virtual void SetStack(const CallStack& s) = 0;
  virtual types::LoopStack& GetLoopStack() = 0;
  virtual int GetLoopBase() = 0;
  virtual int IndexOfLoop(const std::string& name) = 0;
  virtual int IndexOfLoopFromBase(const std::string& name) = 0;
  virtual std::string GetLoopVariable() = 0;
  virtual void SetLoopVariable(const std::string& name) = 0;
  virtual void SetLoopStep(float step) = 0;

  // --- Variables.
  virtual std::shared_ptr<types::VarManager> GetLocal() = 0;
  virtual void SetLocal(std::shared_ptr<types::VarManager> v) = 0;
  virtual std::optional<types::Variable> GetVar(const std::string& name) = 0;
  virtual std::optional<types::Variable> GetVarLower(const std::string& name) = 0;
  virtual bool ExistsVar(const std::string& name) = 0;
  virtual bool ExistsVarLower(const std::string& name) = 0;
  virtual Error CreateVarLower(const std::string& name, const types::Variable& v) = 0;
  virtual std::string GetVarPrefix() = 0;
  virtual void PurgeOwnedVariables() = 0;

  // --- Text input and output.
  virtual void PutStr(const std::string& text) = 0;
  virtual void RealPut(std::int32_t ch) = 0;
  virtual void Backspace() = 0;
  virtual runestring::RuneString GetBuffer() = 0;
  virtual void SetBuffer(const runestring::RuneString& s) = 0;
  virtual runestring::RuneString GetPasteBuffer() = 0;
  virtual void SetPasteBuffer(const runestring::RuneString& s) = 0;
  // Feeds the next paste-buffer character when the machine is ready for one.
  virtual void PBPaste() = 0;
  virtual void AddToHistory(const runestring::RuneString& line) = 0;
  virtual std::string GetFeedBuffer() = 0;
  virtual void SetFeedBuffer(const std::string& s) = 0;
  virtual std::string GetPrompt() = 0;
  virtual void SetPrompt(const std::string& p) = 0;
  virtual void SetPromptColor(int c) = 0;
  virtual void SetUsePromptColor(bool b) = 0;
  virtual void SetNeedsPrompt(bool b) = 0;
  virtual int GetColumns() = 0;
  virtual int GetCursorX() = 0;
  virtual int GetTabWidth() = 0;
  virtual void SetTabWidth(int w) = 0;
  virtual std::int32_t GetLastChar() = 0;
  virtual void SetLastChar(std::int32_t ch) = 0;
  virtual bool IsNextByteColor() = 0;
  virtual void SetNextByteColor(bool b) = 0;
  virtual void SetSuppressFormat(bool b) = 0;
  virtual void SetSilent(bool b) = 0;
  virtual std::string GetInChannel() = 0;
  virtual void SetInChannel(const std::string& name) = 0;
  // The name of the open DOS output file, empty when none.
  virtual std::string GetOutChannel() = 0;
  virtual void SetOutChannel(const std::string& name) = 0;
  virtual void SaveCPOS() = 0;
  virtual bool ShouldSaveAndRestoreText() = 0;
  virtual void SetSaveAndRestoreText(bool b) = 0;
  virtual void TBChange() = 0;
  virtual void TBCheck() = 0;
  virtual bool IsIgnoreSpecial() = 0;
  virtual void SetIgnoreSpecial(bool b) = 0;
  virtual std::string GetStatusText() = 0;
  virtual void SetStatusText(const std::string& s) = 0;
  virtual std::string GetVideoStatusText() = 0;
  virtual void SetVideoStatusText(const std::string& s) = 0;

  // --- Disk operating system and files.
  virtual bool IsDosCommand() = 0;
  virtual void SetDosCommand(bool b) = 0;
  virtual std::string GetDosBuffer() = 0;
  virtual void SetDosBuffer(const std::string& s) = 0;
  virtual std::map<std::string, std::string> GetFileRecord() = 0;
  virtual void SetFileRecord(const std::map<std::string, std::string>& r) = 0;
  virtual std::string GetDiskImage() = 0;
  virtual void SetDiskImage(const std::string& path) = 0;
  virtual void DoCatalog() = 0;
  virtual std::string GetSemaphore() = 0;
  virtual void SetSemaphore(const std::string& s) = 0;

  // --- Memory, layers and display.
  // The word at the address (modulo 0x100000) as the slot's machine sees it.
  virtual std::uint64_t GetMemory(int address) = 0;
  virtual void SetMemory(int address, std::uint64_t value) = 0;
  virtual void SetMemMode(std::uint64_t flags) = 0;
  virtual void SetVidMode(std::uint64_t flags) = 0;
  virtual std::string GetCurrentPage() = 0;
  virtual void SetCurrentPage(const std::string& id) = 0;
  virtual void SetDisplayPage(const std::string& id) = 0;
  // The descriptor of the layer with that ID, or none.
  virtual types::LayerSpecMapped* GetGFXLayerByID(const std::string& id) = 0;
  virtual std::vector<types::LayerSpecMapped*> GetGFXLayerSet() = 0;
  virtual std::map<std::string, bool> GetGFXLayerState() = 0;
  virtual void SetGFXLayerState(const std::map<std::string, bool>& s) = 0;
  virtual types::LayerSpecMapped* GetHUDLayerByID(const std::string& id) = 0;
  virtual std::vector<types::LayerSpecMapped*> GetHUDLayerSet() = 0;
  virtual void GFXLayerMovePos(const std::string& id, double dx, double dy, double dz) = 0;
  virtual void HUDLayerMovePos(const std::string& id, double dx, double dy, double dz) = 0;
  virtual void MoveAllLayers(double dx, double dy, double dz) = 0;
  virtual void PositionAllLayers(double x, double y, double z) = 0;
  virtual void MarkLayersDirty(const std::vector<std::string>& ids) = 0;
  virtual void ReadLayersFromMemory() = 0;
  virtual void WriteLayersToMemory() = 0;
  virtual void WaitForLayers() = 0;
  virtual void SetControlProfile(const std::string& name) = 0;

  // --- Machine code.
  virtual void Start6502(int pc, int x, int y, int a, int p, int sp) = 0;
  virtual void Halt6502(int code) = 0;
  virtual void HaltZ80(int code) = 0;
  virtual void DoCycles6502() = 0;
  virtual void DoCyclesZ80() = 0;
  virtual bool Is6502Executing() = 0;
  virtual bool IsZ80Executing() = 0;
  virtual std::int64_t GetCycleCounter() = 0;
  virtual void SetCycleCounter(Countable* c) = 0;
  virtual void ClearCycleCounter(Countable* c) = 0;
  // Records a jump or subroutine call in the running recording, if any.
  virtual void PostJumpEvent(std::int64_t from, std::int64_t to, const std::string& kind) = 0;

  // --- Service bus (requests are the bus's own records, passed opaquely).
  virtual bool HandleServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload) = 0;
  virtual void HandleServiceBusInjection(int kind, const std::vector<std::uint64_t>& payload) = 0;
  virtual void InjectServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload) = 0;
  virtual void ServiceBusProcessPending() = 0;

  // --- Audio and music.
  virtual int GetAudioPort(const std::string& name) = 0;
  virtual void SetAudioPort(const std::string& name, int port) = 0;
  virtual void ClearAudioPorts() = 0;
  virtual bool IgnoreMyAudio() = 0;
  virtual void SetIgnoreMyAudio(bool b) = 0;
  virtual void PassWaveBuffer(int channel, const std::vector<float>& data, bool loop,
                              int rate) = 0;
  virtual void PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& data,
                                        bool loop, int rate, bool flag) = 0;
  virtual void PassWaveBufferNB(int channel, const std::vector<float>& data, bool loop,
                                int rate) = 0;
  virtual void PassWaveBufferUncompressed(int channel, const std::vector<std::uint64_t>& data,
                                          bool loop, int rate, bool flag) = 0;
  virtual void PassBrumelleBufferNB(int channel, const std::vector<float>& data, bool loop,
                                    int rate) = 0;
  virtual Error PlayMusic(const std::string& path, int leadIn, int fadeIn) = 0;
  virtual void StopMusic() = 0;
  virtual void SetMusicPaused(bool b) = 0;

  // --- Recording, playback and rewind.
  virtual void StartRecording(const std::string& path, bool debug) = 0;
  virtual void StartRecordingWithBlocks(const std::vector<std::string>& blocks,
                                        bool debug) = 0;
  virtual void StopRecording() = 0;
  virtual void StopRecordingHard() = 0;
  virtual void ResumeRecording(const std::string& path, const std::vector<std::string>& blocks,
                               bool debug) = 0;
  virtual void RecordToggle(bool debug) = 0;
  virtual void IncrementRecording(std::int64_t cycles) = 0;
  virtual bool IsRecordingVideo() = 0;
  virtual bool IsRecordingDiscVideo() = 0;
  virtual bool IsPlayingVideo() = 0;
  virtual Error PlayRecording(const std::string& path) = 0;
  virtual Error PlayRecordingCustom(const std::string& path, bool backwards) = 0;
  virtual Error PlayBlocks(const std::vector<std::string>& blocks, bool backwards,
                           int startBlock) = 0;
  virtual std::vector<std::string> GetLiveBlocks() = 0;
  virtual Error WriteBlocks(const std::string& path) = 0;
  virtual Error SliceRecording(const std::string& path, const std::string& out,
                               std::int64_t start, std::int64_t end) = 0;
  virtual Error AnalyzeRecording(const std::string& path,
                                 const std::map<std::string, AnalyzerFunc>& analyzers) = 0;
  virtual void BackVideo() = 0;
  virtual void BackstepVideo(int ms) = 0;
  virtual void ForwardVideo() = 0;
  virtual void ForwardVideo1x() = 0;
  virtual void BreakIntoVideo() = 0;
  virtual void ReplayVideo() = 0;
  virtual Playable* GetPlayer() = 0;
  virtual std::vector<std::uint8_t> FreezeBytes() = 0;
  virtual Error ThawBytesNoPost(const std::vector<std::uint8_t>& data) = 0;

  // --- Remote control.
  virtual Error ConnectRemote(const std::string& host, const std::string& port,
                              const std::string& slot) = 0;
  virtual void EndRemote() = 0;
  virtual bool IsRemote() = 0;
  virtual void SendRemoteCommand(const std::string& command) = 0;
  virtual void SendRemoteText(const std::string& text) = 0;
  virtual void TransferRemoteControl(const std::string& target) = 0;
};

}  // namespace ambrel::interfaces
