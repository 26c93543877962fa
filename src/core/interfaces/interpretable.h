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
// The processor-facing operations are pure. Every other operation has a
// neutral default (no effect, empty data, "<operation> is not supported
// here" for anything that reports an error, a Failure for a live field asked
// for by reference), so that a device, card or test implements only what it
// uses; the slot's interpreter overrides them all. `InterpretableStub`
// (interpretable_stub.h) gives tests the live fields as members.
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
#include <string_view>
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
struct TethraBundle;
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
  virtual std::string GetName();
  virtual std::string GetUUID();
  // The slot index, 0 to 9.
  virtual int GetMemIndex() = 0;
  // The process's memory map.
  virtual memory::MemoryMap* GetMemoryMap() = 0;
  // The slot's machine.
  virtual interfaces::VM* VM() = 0;
  virtual void SetVM(interfaces::VM* vm);
  virtual Producable* GetProducer();
  virtual void SetProducer(Producable* p);
  virtual Interpretable* GetParent();
  virtual void SetParent(Interpretable* p);
  virtual Interpretable* GetChild();
  virtual void SetChild(Interpretable* c);
  virtual Interpretable* NewChild(const std::string& name);
  virtual Interpretable* NewChildWithParamsAndTask(const std::string& name,
                                                   const std::string& dialect,
                                                   const types::TokenList& params,
                                                   const std::string& task);
  virtual void Bind(Interpretable* other);
  virtual std::shared_ptr<Dialecter> GetDialect();
  virtual void SetDialect(std::shared_ptr<Dialecter> d, bool preserve, bool silent);
  virtual std::string GetSpec();
  virtual void SetSpec(const std::string& spec);
  virtual Error LoadSpec(const std::string& spec);
  virtual std::string GetWorkDir();
  virtual void SetWorkDir(const std::string& dir);
  virtual std::string GetProgramDir();
  virtual void SetProgramDir(const std::string& dir);
  virtual bool IsLumoControl();
  virtual void SetLumoControl(bool b);
  virtual bool IsDisabled();
  virtual void SetDisabled(bool b);

  // --- State and execution.
  virtual types::EntityState GetState() = 0;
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
  // Waits (paces execution) until the given time from now.
  virtual void Wait(std::chrono::nanoseconds d);
  // Moves the time until which the interpreter waits later by `d` (the
  // child's, when one is attached).
  virtual void WaitAdd(std::chrono::nanoseconds d) = 0;
  virtual std::chrono::steady_clock::time_point GetWaitUntil();
  virtual std::int64_t GetStartTime();
  // Pauses the interpreter (the call then waits 2 ms) and lets it go on.
  virtual void StopTheWorld();
  virtual void ResumeTheWorld();
  // Blocks while another task has stopped the interpreter; true when it had
  // to wait.
  virtual bool WaitForWorld() = 0;
  virtual bool IsWaitingForWorld();
  virtual bool NeedsClock();
  virtual int GetSpeed();
  virtual void SetSpeed(int s);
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

  // --- Program, positions and parsing.
  virtual types::Algorithm& GetCode();
  virtual void SetCode(const types::Algorithm& a);
  virtual types::Algorithm& GetDirectAlgorithm();
  virtual void SetDirectAlgorithm(const types::Algorithm& a);
  virtual types::CodeRef& GetPC();
  virtual void SetPC(const types::CodeRef& r);
  virtual types::CodeRef& GetLPC();
  virtual void SetLPC(const types::CodeRef& r);
  virtual types::Statement* GetNextStatement(types::CodeRef& r);
  virtual types::TokenPtr GetNextToken(types::CodeRef& r);
  virtual types::TokenPtr GetTokenAtCodeRef(const types::CodeRef& r);
  virtual types::CodeRef NextTokenInstance(const types::CodeRef& from, types::TokenType type,
                                           const std::string& content);
  virtual bool IsCodeRefValid(const types::CodeRef& r);
  virtual types::CodeRef& GetBreakpoint();
  virtual types::CodeRef& GetErrorTrap();
  virtual types::CodeRef& GetDataRef();
  virtual Error Parse(const std::string& text);
  virtual Error ParseImm(const std::string& text);
  // The value of the tokens as an expression of the current dialect.
  virtual Result<types::TokenPtr> ParseTokensForResult(const types::TokenList& tokens);
  virtual types::TokenListArray SplitOnToken(const types::TokenList& tokens,
                                             const types::Token& on);
  virtual types::TokenListArray SplitOnTokenWithBrackets(const types::TokenList& tokens,
                                                         const types::Token& on);
  virtual std::string TokenListAsString(const types::TokenList& tokens);
  virtual Result<std::vector<int>> IndicesFromTokens(const types::TokenList& tokens,
                                                     const std::string& open,
                                                     const std::string& close);
  virtual types::TokenListPtr GetTokenStack();
  virtual types::TokenList& GetParams();
  // The value of a label, looked up in lower case.
  virtual int GetLabel(const std::string& name);
  virtual void SetLabel(const std::string& name, int value);
  virtual void ClearLabels();
  virtual types::TokenPtr GetData(const std::string& name);
  virtual std::vector<std::string> GetDataKeys();
  virtual void SetData(const std::string& name, types::TokenPtr value, bool local);
  virtual MafMap& GetMultiArgFunc();
  virtual void SetMultiArgFunc(const std::string& name, const MultiArgumentFunction& f);
  virtual std::shared_ptr<CommandState> GetCommandState();
  virtual void SetCommandState(std::shared_ptr<CommandState> s);
  virtual std::string GetFirstString();
  virtual void SetFirstString(const std::string& s);
  virtual types::VariableType VariableTypeFromString(const std::string& name);

  // --- Calls and loops.
  virtual void Call(const types::CodeRef& target, const types::Algorithm& code,
                    types::EntityState state, bool shareRegisters, const std::string& varPrefix,
                    types::TokenListPtr tokenStack, std::shared_ptr<Dialecter> dialect);
  virtual Error Return(bool dropLoops);
  virtual StackEntryPtr Pop(bool dropLoops);
  virtual CallStack& GetStack();
  virtual void SetStack(const CallStack& s);
  virtual types::LoopStack& GetLoopStack();
  virtual int GetLoopBase();
  virtual int IndexOfLoop(const std::string& name);
  virtual int IndexOfLoopFromBase(const std::string& name);
  virtual std::string GetLoopVariable();
  virtual void SetLoopVariable(const std::string& name);
  virtual void SetLoopStep(float step);

  // --- Variables.
  virtual std::shared_ptr<types::VarManager> GetLocal();
  virtual void SetLocal(std::shared_ptr<types::VarManager> v);
  virtual std::optional<types::Variable> GetVar(const std::string& name);
  virtual std::optional<types::Variable> GetVarLower(const std::string& name);
  virtual bool ExistsVar(const std::string& name);
  virtual bool ExistsVarLower(const std::string& name);
  virtual Error CreateVarLower(const std::string& name, const types::Variable& v);
  virtual std::string GetVarPrefix();
  virtual void PurgeOwnedVariables();

  // --- Text input and output.
  virtual void PutStr(const std::string& text);
  virtual void RealPut(std::int32_t ch);
  virtual void Backspace();
  virtual runestring::RuneString GetBuffer();
  virtual void SetBuffer(const runestring::RuneString& s);
  virtual runestring::RuneString GetPasteBuffer();
  virtual void SetPasteBuffer(const runestring::RuneString& s);
  // Feeds the next paste-buffer character when the machine is ready for one.
  virtual void PBPaste() = 0;
  virtual void AddToHistory(const runestring::RuneString& line);
  virtual std::string GetFeedBuffer();
  virtual void SetFeedBuffer(const std::string& s);
  virtual std::string GetPrompt();
  virtual void SetPrompt(const std::string& p);
  virtual void SetPromptColor(int c);
  virtual void SetUsePromptColor(bool b);
  virtual void SetNeedsPrompt(bool b);
  virtual int GetColumns();
  virtual int GetCursorX();
  virtual int GetTabWidth();
  virtual void SetTabWidth(int w);
  virtual std::int32_t GetLastChar();
  virtual void SetLastChar(std::int32_t ch);
  virtual bool IsNextByteColor();
  virtual void SetNextByteColor(bool b);
  virtual void SetSuppressFormat(bool b);
  virtual void SetSilent(bool b);
  virtual std::string GetInChannel();
  virtual void SetInChannel(const std::string& name);
  // The name of the open DOS output file, empty when none.
  virtual std::string GetOutChannel();
  virtual void SetOutChannel(const std::string& name);
  virtual void SaveCPOS();
  virtual bool ShouldSaveAndRestoreText();
  virtual void SetSaveAndRestoreText(bool b);
  virtual void TBChange();
  virtual void TBCheck();
  virtual bool IsIgnoreSpecial();
  virtual void SetIgnoreSpecial(bool b);
  virtual std::string GetStatusText();
  virtual void SetStatusText(const std::string& s);
  virtual std::string GetVideoStatusText();
  virtual void SetVideoStatusText(const std::string& s);

  // --- Disk operating system and files.
  virtual bool IsDosCommand();
  virtual void SetDosCommand(bool b);
  virtual std::string GetDosBuffer();
  virtual void SetDosBuffer(const std::string& s);
  virtual std::map<std::string, std::string> GetFileRecord();
  virtual void SetFileRecord(const std::map<std::string, std::string>& r);
  virtual std::string GetDiskImage();
  virtual void SetDiskImage(const std::string& path);
  virtual void DoCatalog();
  virtual std::string GetSemaphore();
  virtual void SetSemaphore(const std::string& s);

  // --- Memory, layers and display.
  // The word at the address (modulo 0x100000) as the slot's machine sees it.
  virtual std::uint64_t GetMemory(int address);
  virtual void SetMemory(int address, std::uint64_t value);
  virtual void SetMemMode(std::uint64_t flags);
  virtual void SetVidMode(std::uint64_t flags);
  virtual std::string GetCurrentPage();
  virtual void SetCurrentPage(const std::string& id);
  virtual void SetDisplayPage(const std::string& id);
  // The descriptor of the layer with that ID, or none.
  virtual types::LayerSpecMapped* GetGFXLayerByID(const std::string& id);
  virtual std::vector<types::LayerSpecMapped*> GetGFXLayerSet();
  virtual std::map<std::string, bool> GetGFXLayerState();
  virtual void SetGFXLayerState(const std::map<std::string, bool>& s);
  virtual types::LayerSpecMapped* GetHUDLayerByID(const std::string& id);
  virtual std::vector<types::LayerSpecMapped*> GetHUDLayerSet();
  virtual void GFXLayerMovePos(const std::string& id, double dx, double dy, double dz);
  virtual void HUDLayerMovePos(const std::string& id, double dx, double dy, double dz);
  virtual void MoveAllLayers(double dx, double dy, double dz);
  virtual void PositionAllLayers(double x, double y, double z);
  virtual void MarkLayersDirty(const std::vector<std::string>& ids);
  virtual void ReadLayersFromMemory();
  virtual void WriteLayersToMemory();
  virtual void WaitForLayers();

  // --- Machine code.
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
  // Records a jump or subroutine call in the running recording, if any.
  // The kind ("JMP", "JSR") is a view: the processor reports every jump,
  // and a view of a literal costs it nothing.
  virtual void PostJumpEvent(std::int64_t from, std::int64_t to, std::string_view kind) = 0;

  // --- Service bus (requests are the bus's own records, passed opaquely).
  virtual bool HandleServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload);
  virtual void HandleServiceBusInjection(int kind, const std::vector<std::uint64_t>& payload);
  virtual void InjectServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload);
  virtual void ServiceBusProcessPending();

  // --- Audio and music.
  virtual int GetAudioPort(const std::string& name);
  virtual void SetAudioPort(const std::string& name, int port);
  virtual void ClearAudioPorts();
  virtual bool IgnoreMyAudio();
  virtual void SetIgnoreMyAudio(bool b);
  virtual void PassWaveBuffer(int channel, const std::vector<float>& data, bool loop,
                              int rate);
  virtual void PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& data,
                                        bool loop, int rate, bool flag);
  virtual void PassWaveBufferNB(int channel, const std::vector<float>& data, bool loop,
                                int rate);
  virtual void PassWaveBufferUncompressed(int channel, const std::vector<std::uint64_t>& data,
                                          bool loop, int rate, bool flag);
  virtual void PassBrumelleBufferNB(int channel, const std::vector<float>& data, bool loop,
                                    int rate);
  virtual Error PlayMusic(const std::string& path, int leadIn, int fadeIn);
  virtual void StopMusic();
  virtual void SetMusicPaused(bool b);

  // --- Recording, playback and rewind.
  virtual void StartRecording(const std::string& path, bool debug);
  virtual void StartRecordingWithBlocks(const std::vector<std::string>& blocks,
                                        bool debug);
  virtual void StopRecording();
  virtual void StopRecordingHard();
  virtual void ResumeRecording(const std::string& path, const std::vector<std::string>& blocks,
                               bool debug);
  virtual void RecordToggle(bool debug);
  virtual void IncrementRecording(std::int64_t cycles);
  virtual bool IsRecordingVideo();
  virtual bool IsRecordingDiscVideo();
  virtual bool IsPlayingVideo();
  virtual Error PlayRecording(const std::string& path);
  virtual Error PlayRecordingCustom(const std::string& path, bool backwards);
  virtual Error PlayBlocks(const std::vector<std::string>& blocks, bool backwards,
                           int startBlock);
  virtual std::vector<std::string> GetLiveBlocks();
  virtual Error WriteBlocks(const std::string& path);
  virtual Error SliceRecording(const std::string& path, const std::string& out,
                               std::int64_t start, std::int64_t end);
  virtual Error AnalyzeRecording(const std::string& path,
                                 const std::map<std::string, AnalyzerFunc>& analyzers);
  virtual void BackVideo();
  virtual void BackstepVideo(int ms);
  virtual void ForwardVideo();
  virtual void ForwardVideo1x();
  virtual void BreakIntoVideo();
  virtual void ReplayVideo();
  virtual Playable* GetPlayer();
  virtual std::vector<std::uint8_t> FreezeBytes();
  virtual Error ThawBytesNoPost(const std::vector<std::uint8_t>& data);

  // --- Remote control.
  virtual Error ConnectRemote(const std::string& host, const std::string& port,
                              const std::string& slot);
  virtual void EndRemote();
  virtual bool IsRemote();
  virtual void SendRemoteCommand(const std::string& command);
  virtual void SendRemoteText(const std::string& text);
  virtual void TransferRemoteControl(const std::string& target);
  // Routes the input of the connected user `user` to `device` ("PDL0" ...
  // "JOY1", "NONE") on the shared slot.
  virtual void SetControlProfile(const std::string& user, const std::string& device);
};

}  // namespace ambrel::interfaces
