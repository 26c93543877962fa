// The slot interpreter: the one class that plays every slot role. It holds
// a slot's stored program and direct lines, the two program counters, the
// call and loop stacks, the variable store, the attached dialect and the
// run state the machine loop reads to decide what to run next: one program
// statement, one direct statement, one pass of the line editor, or a slice
// of the slot's 6502.
//
// One interpreter may have one attached child (a program the shell runs, a
// language started on the same slot); while it is attached, state
// operations pass to it, so the innermost interpreter answers.
//
// Threads: stepping, the line editor and the CPU hand-off run on the slot's
// machine task. Other threads only touch atomics (the state, the pause and
// disabled flags, the child link) and the paste buffer, which has its own
// lock. `StopTheWorld`/`ResumeTheWorld` may be called from any thread; the
// slot's task parks in `WaitForWorld` (or the machine loop's park) before
// its next statement or instruction, and `StopTheWorld` waits until it has.
//
// Cost: `RunStatement` and `WaitForWorld` run once per statement; their
// common path takes no lock and allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/interfaces/call_stack.h"
#include "core/interfaces/command_state.h"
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
#include "core/interpreter/recordings.h"
#include "core/interpreter/remote.h"
#include "core/interpreter/triggers.h"
#include "core/types/registers.h"
#include "runestring/runestring.h"
#include "tethra/clock.h"

namespace ambrel::host {
class Clipboard;
}

namespace ambrel::interpreter {

class SlotMusic;
using interfaces::Dialecter;
using types::CodeRef;
using types::EntityState;

// Words of the slot that the interpreter itself owns.
inline constexpr int kSpeedWord = 241;         // 256 - speed
inline constexpr int kProgramStartLo = 103;    // start of BASIC text, $0801
inline constexpr int kProgramStartHi = 104;
inline constexpr int kWindowLeft = 32, kWindowWidth = 33, kWindowTop = 34, kWindowBottom = 35;
// The words a thaw keeps: the slot's camera records, the camera
// configuration word and the colour tint.
inline constexpr int kThawKeepFirst = 699393, kThawKeepLast = 700114, kThawKeepTint = 760647;
// The memory image: every word of a slot, 8 bytes each, high byte first.
inline constexpr std::size_t kSlotImageBytes = std::size_t{0x100000} * 8;

// Every role of a slot. `ProcessorHost` is the first base, so the
// processor's calls need no adjustment of the object pointer.
class Interpreter : public interfaces::ProcessorHost,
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
  // `NewInterpreter`: a slot's interpreter (a root when parent is none).
  // Without a memory map it throws UnwindingFailure("memory is nil!").
  Interpreter(const std::string& name, std::shared_ptr<Dialecter> dialect, Interpreter* parent,
              memory::MemoryMap* mm, int slot, interfaces::VM* vm,
              tethra::Clock* clock = nullptr);
  ~Interpreter() override;
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // --- Wiring of this runtime (not part of the contract).
  // The clipboard the paste keys read; the process's one when none is set.
  void SetClipboard(std::shared_ptr<host::Clipboard> c) { clipboard_ = std::move(c); }
  tethra::Clock& Clock() { return *clock_; }
  // Replaces what waits to be typed with the text, each CR LF as one CR.
  void Paste(const std::string& text);
  TriggerTable& Triggers() { return triggers_; }
  void AddTrigger(int slot, const types::TokenList& condition, std::int64_t line) override {
    triggers_.Add(slot, condition, line);
  }
  const std::vector<runestring::RuneString>& History() const { return history_; }
  int HistIndex() const { return histIndex_; }
  int InsertPos() const { return insertPos_; }
  // The grey suggestion shown behind the cursor, empty when none.
  std::string Suggestion() const;
  EntityState PreCPUState() const { return preCPUState_; }
  // `ThawStreamInterpreterMemory`: restores the slot's words from an image;
  // an image of the wrong size is refused and changes nothing.
  Error ThawImage(const std::vector<std::uint8_t>& data);
  // `GetNextStatement` as a position: line -1 when there is none.
  CodeRef NextStatementRef(const CodeRef& r);
  void RedoLine(bool showCursor, const runestring::RuneString& line, int cursor, int hlStart,
                int hlEnd);
  void DoPrompt();
  void LED0(bool on);
  void LED1(bool on);
  // The interpreter this one forwards to: the innermost attached child, or
  // itself.
  Interpreter* Innermost();
  // The interpreter behind a slot's roles; none for a slot that is no
  // interpreter (a test's fake). A cross-cast: per link, never per statement.
  static Interpreter* Of(const interfaces::SlotRoles& slot) {
    return dynamic_cast<Interpreter*>(slot.Get<interfaces::SlotWiring>());
  }

  // --- Identity and wiring.
  std::string GetName() override { return name_; }
  std::string GetUUID() override { return uuid_; }
  int GetMemIndex() override { return slot_; }
  memory::MemoryMap* GetMemoryMap() override { return mm_; }
  interfaces::VM* VM() override;
  void SetVM(interfaces::VM* vm) override { vm_ = vm; }
  interfaces::Producable* GetProducer() override { return producer_; }
  void SetProducer(interfaces::Producable* p) override { producer_ = p; }
  // Parents and children are interpreters: a slot that is none is taken as
  // no slot.
  interfaces::SlotRoles GetParent() override { return parent_.load(std::memory_order_acquire); }
  void SetParent(interfaces::SlotRoles p) override { parent_.store(Of(p), std::memory_order_release); }
  interfaces::SlotRoles GetChild() override { return child_.load(std::memory_order_acquire); }
  interfaces::SlotRoles GetSelf() override { return this; }
  void SetChild(interfaces::SlotRoles c) override;
  interfaces::SlotRoles NewChild(const std::string& name) override;
  interfaces::SlotRoles NewChildWithParamsAndTask(const std::string& name, const std::string& dialect,
                                                  const types::TokenList& params,
                                                  const std::string& task) override;
  void Bind(interfaces::SlotRoles other) override;
  // Any thread may ask for the dialect; the slot's task, the only one that
  // changes it, reads its own pointer without the lock.
  std::shared_ptr<Dialecter> GetDialect() override {
    std::lock_guard l(dialectMu_);
    return dialect_;
  }
  void SetDialect(std::shared_ptr<Dialecter> d, bool preserve, bool silent) override;
  std::string GetSpec() override;
  void SetSpec(const std::string& spec) override;
  Error LoadSpec(const std::string& spec) override;
  std::string GetWorkDir() override;
  void SetWorkDir(const std::string& dir) override;
  std::string GetProgramDir() override;
  void SetProgramDir(const std::string& dir) override;
  bool IsLumoControl() override { return lumoControl_; }
  void SetLumoControl(bool b) override { lumoControl_ = b; }
  bool IsDisabled() override;
  void SetDisabled(bool b) override;

  // --- State and execution.
  EntityState GetState() override;
  void SetState(EntityState s) override;
  types::EntitySubState GetSubState() override;
  void SetSubState(types::EntitySubState s) override;
  bool IsRunning() override;
  bool IsRunningDirect() override;
  bool IsEmpty() override { return OwnState() == EntityState::kEmpty; }
  bool IsPaused() override { return OwnState() == EntityState::kPaused; }
  bool IsWaiting() override;
  bool IsBreakable() override { return breakable_; }
  void SetBreakable(bool b) override { breakable_ = b; }
  bool IsDebug() override { return debugMe_; }
  void SetDebug(bool b) override { debugMe_ = b; }
  void Run(bool keepVariables) override;
  void RunStatement() override;
  void RunStatementDirect() override;
  void Interactive() override;
  void EndProgram() override;
  Error Halt() override;
  void Reset() override;
  void Zero(bool clearVariables) override;
  void Clear() override;
  Error Bootstrap(const std::string& dialect, bool silent) override;
  void Post() override;
  void Wait(std::chrono::nanoseconds d) override;
  void WaitAdd(std::chrono::nanoseconds d) override;
  std::chrono::steady_clock::time_point GetWaitUntil() override;
  std::int64_t GetStartTime() override { return startTime_; }
  // Returns once the slot's task is parked (at most a second; at once on
  // the task itself, or when no loop runs the slot).
  void StopTheWorld() override;
  void ResumeTheWorld() override;
  bool WaitForWorld() override;
  // The slot's task, parked where it stays until the world resumes, tells
  // the stops it has seen so.
  void AcknowledgeStop();
  // Whether the slot's task has said it is parked for the last stop.
  bool ParkedForLastStop();
  // The start-up's once-per-run check on slot 0 (the installed hook).
  void BootCheck() override;
  bool IsWaitingForWorld() override;
  void ParkWhileStopped() override;
  bool NeedsClock() override;
  int GetSpeed() override;
  void SetSpeed(int s) override;
  bool HandleError() override;
  void HandleEvent(const std::string& kind, const std::vector<std::string>& args) override;
  void PeripheralReset() override;
  void RestorePrevState() override { SetOwnState(preCPUState_); }
  void PreOptimizer() override;
  void SystemMessage(const std::string& text) override;
  void Log(const std::string& category, const std::string& text) override;

  // --- Program, positions and parsing.
  types::Algorithm& GetCode() override { return code_; }
  void SetCode(const types::Algorithm& a) override { code_ = a; }
  types::Algorithm& GetDirectAlgorithm() override { return direct_; }
  void SetDirectAlgorithm(const types::Algorithm& a) override { direct_ = a; }
  CodeRef& GetPC() override { return pc_; }
  void SetPC(const CodeRef& r) override { pc_ = r; }
  CodeRef& GetLPC() override { return lpc_; }
  void SetLPC(const CodeRef& r) override { lpc_ = r; }
  // Moves r to the next statement (line -1 when there is none) and gives
  // that statement, or none.
  types::Statement* GetNextStatement(CodeRef& r) override;
  types::TokenPtr GetNextToken(CodeRef& r) override;
  types::TokenPtr GetTokenAtCodeRef(const CodeRef& r) override;
  // The position of the next token of that type and content (case ignored,
  // empty content matches any); line -1 when none follows.
  CodeRef NextTokenInstance(const CodeRef& from, types::TokenType type,
                            const std::string& content) override;
  bool IsCodeRefValid(const CodeRef& r) override;
  CodeRef& GetBreakpoint() override { return breakpoint_; }
  CodeRef& GetErrorTrap() override { return errorTrap_; }
  CodeRef& GetDataRef() override { return data_; }
  Error Parse(const std::string& text) override;
  Error ParseImm(const std::string& text) override;
  Result<types::TokenPtr> ParseTokensForResult(const types::TokenList& tokens) override;
  types::TokenListArray SplitOnToken(const types::TokenList& tokens,
                                     const types::Token& on) override;
  types::TokenListArray SplitOnTokenWithBrackets(const types::TokenList& tokens,
                                                 const types::Token& on) override;
  std::string TokenListAsString(const types::TokenList& tokens) override;
  Result<std::vector<int>> IndicesFromTokens(const types::TokenList& tokens,
                                             const std::string& open,
                                             const std::string& close) override;
  types::TokenListPtr GetTokenStack() override { return tokenStack_; }
  types::TokenList& GetParams() override { return params_; }
  int GetLabel(const std::string& name) override;
  void SetLabel(const std::string& name, int value) override;
  void ClearLabels() override { labels_.clear(); }
  types::TokenPtr GetData(const std::string& name) override;
  std::vector<std::string> GetDataKeys() override;
  void SetData(const std::string& name, types::TokenPtr value, bool local) override;
  interfaces::MafMap& GetMultiArgFunc() override { return multiArgFunc_; }
  void SetMultiArgFunc(const std::string& name,
                       const interfaces::MultiArgumentFunction& f) override;
  std::shared_ptr<interfaces::CommandState> GetCommandState() override;
  void SetCommandState(std::shared_ptr<interfaces::CommandState> s) override;
  std::string GetFirstString() override { return firstString_; }
  void SetFirstString(const std::string& s) override { firstString_ = s; }
  types::VariableType VariableTypeFromString(const std::string& name) override;

  // --- Calls and loops.
  void Call(const CodeRef& target, const types::Algorithm& code, EntityState state,
            bool shareRegisters, const std::string& varPrefix, types::TokenListPtr tokenStack,
            std::shared_ptr<Dialecter> dialect) override;
  // `Call`, resuming at the calling statement itself (a trigger's call).
  void CallTrigger(const CodeRef& target, const types::Algorithm& code, EntityState state,
                   bool shareRegisters, const std::string& varPrefix,
                   types::TokenListPtr tokenStack, std::shared_ptr<Dialecter> dialect);
  Error Return(bool dropLoops) override;
  // Discards the current call level without resuming the caller; gives
  // the discarded entry, none when the stack is empty (the caller reports
  // "RETURN WITHOUT GOSUB ERROR").
  interfaces::StackEntryPtr Pop(bool dropLoops) override;
  interfaces::CallStack& GetStack() override { return stack_; }
  void SetStack(const interfaces::CallStack& s) override { stack_.Content = s.Content; }
  types::LoopStack& GetLoopStack() override { return loopStack_; }
  int GetLoopBase() override;
  int IndexOfLoop(const std::string& name) override;
  int IndexOfLoopFromBase(const std::string& name) override;
  std::string GetLoopVariable() override { return loopVariable_; }
  void SetLoopVariable(const std::string& name) override { loopVariable_ = name; }
  void SetLoopStep(float step) override { loopStep_ = step; }
  double GetLoopStep() const { return loopStep_; }
  std::string GetCurrentSubroutine() const { return currentSubroutine_; }

  // --- Variables.
  std::shared_ptr<types::VarManager> GetLocal() override { return local_; }
  void SetLocal(std::shared_ptr<types::VarManager> v) override { local_ = std::move(v); }
  std::optional<types::Variable> GetVar(const std::string& name) override;
  std::optional<types::Variable> GetVarLower(const std::string& name) override;
  bool ExistsVar(const std::string& name) override;
  bool ExistsVarLower(const std::string& name) override;
  Error CreateVarLower(const std::string& name, const types::Variable& v) override;
  std::string GetVarPrefix() override { return varPrefix_; }
  void PurgeOwnedVariables() override;
  void SetIsolateVars(bool b) { isolateVars_ = b; }
  void SetOuterVars(bool b) { outerVars_ = b; }

  // --- Text input and output.
  void PutStr(const std::string& text) override;
  void RealPut(std::int32_t ch) override;
  void Backspace() override;
  // Any thread may read the line being edited; the slot's task changes it
  // under bufferMu_.
  runestring::RuneString GetBuffer() override {
    std::lock_guard l(bufferMu_);
    return commandBuffer_;
  }
  void SetBuffer(const runestring::RuneString& s) override {
    std::lock_guard l(bufferMu_);
    commandBuffer_ = s;
  }
  runestring::RuneString GetPasteBuffer() override;
  void SetPasteBuffer(const runestring::RuneString& s) override;
  // Whether a key or a paste waits for the line editor (of the innermost
  // interpreter).
  bool InputPending();
  void PBPaste() override;
  void AddToHistory(const runestring::RuneString& line) override;
  std::string GetFeedBuffer() override { return feedBuffer_; }
  void SetFeedBuffer(const std::string& s) override { feedBuffer_ = s; }
  std::string GetPrompt() override { return prompt_; }
  void SetPrompt(const std::string& p) override { prompt_ = p; }
  void SetPromptColor(int c) override { promptColor_ = c & 15; }
  void SetUsePromptColor(bool b) override { usePromptColor_ = b; }
  void SetNeedsPrompt(bool b) override { needsPrompt_ = b; }
  bool NeedsPrompt() const { return needsPrompt_; }
  // A direct line typed for the interpreter once what runs now has ended,
  // before the next prompt (the lines of one command after a RUN).
  void QueueLine(const std::string& line) { queuedLines_.push_back(line); }
  int GetColumns() override;
  int GetCursorX() override;
  int GetTabWidth() override { return tabWidth_; }
  void SetTabWidth(int w) override { tabWidth_ = w; }
  std::int32_t GetLastChar() override { return lastChar_; }
  void SetLastChar(std::int32_t ch) override { lastChar_ = ch; }
  bool IsNextByteColor() override { return nextByteColor_; }
  void SetNextByteColor(bool b) override { nextByteColor_ = b; }
  void SetSuppressFormat(bool b) override { suppressFormat_ = b; }
  void SetSilent(bool b) override { silent_ = b; }
  std::string GetInChannel() override { return inChannel_; }
  void SetInChannel(const std::string& name) override { inChannel_ = name; }
  std::string GetOutChannel() override { return outChannel_; }
  void SetOutChannel(const std::string& name) override { outChannel_ = name; }
  void SaveCPOS() override;
  bool ShouldSaveAndRestoreText() override;
  void SetSaveAndRestoreText(bool b) override;
  bool IsIgnoreSpecial() override { return ignoreSpecial_; }
  void SetIgnoreSpecial(bool b) override { ignoreSpecial_ = b; }
  std::string GetStatusText() override;
  void SetStatusText(const std::string& s) override;
  std::string GetVideoStatusText() override;
  void SetVideoStatusText(const std::string& s) override;

  // --- Disk operating system and files.
  bool IsDosCommand() override { return dosCommand_; }
  void SetDosCommand(bool b) override { dosCommand_ = b; }
  std::string GetDosBuffer() override { return dosBuffer_; }
  void SetDosBuffer(const std::string& s) override { dosBuffer_ = s; }
  std::map<std::string, std::string> GetFileRecord() override { return metaData_; }
  void SetFileRecord(const std::map<std::string, std::string>& r) override { metaData_ = r; }
  // The image last chosen in the file catalog, else the one in the slot's
  // first drive; empty when none.
  std::string GetDiskImage() override;
  void SetDiskImage(const std::string& path) override { diskImage_ = path; }
  std::string GetSemaphore() override;
  void SetSemaphore(const std::string& s) override;

  // --- Memory, layers and display.
  std::uint64_t GetMemory(int address) override;
  void SetMemory(int address, std::uint64_t value) override;
  std::string GetCurrentPage() override { return currentPage_; }
  void SetCurrentPage(const std::string& id) override { currentPage_ = id; }
  void SetDisplayPage(const std::string& id) override { displayPage_ = id; }
  types::LayerSpecMapped* GetGFXLayerByID(const std::string& id) override;
  std::vector<types::LayerSpecMapped*> GetGFXLayerSet() override;
  std::map<std::string, bool> GetGFXLayerState() override;
  void SetGFXLayerState(const std::map<std::string, bool>& s) override;
  types::LayerSpecMapped* GetHUDLayerByID(const std::string& id) override;
  std::vector<types::LayerSpecMapped*> GetHUDLayerSet() override;
  void GFXLayerMovePos(const std::string& id, double dx, double dy, double dz) override;
  void HUDLayerMovePos(const std::string& id, double dx, double dy, double dz) override;
  void MoveAllLayers(double dx, double dy, double dz) override;
  void PositionAllLayers(double x, double y, double z) override;
  void MarkLayersDirty(const std::vector<std::string>& ids) override;

  // --- Machine code.
  void Start6502(int pc, int x, int y, int a, int p, int sp) override;
  void Halt6502(int code) override;
  void HaltZ80(int code) override;
  void DoCycles6502() override;
  bool Is6502Executing() override;
  bool IsZ80Executing() override;
  void DoCyclesZ80() override;
  void SetCycleCounter(interfaces::Countable*) override {}
  void ClearCycleCounter(interfaces::Countable* c) override;
  void PostJumpEvent(std::int64_t from, std::int64_t to, std::string_view kind) override;

  // --- Sound (audio.cpp): the slot's voice-port table (kept by the root
  // interpreter, so a child finds the machine's voices) and the sample
  // buffers the machine's speaker and cassette hand to the host.
  int GetAudioPort(const std::string& name) override;
  void SetAudioPort(const std::string& name, int port) override;
  void ClearAudioPorts() override;
  bool IgnoreMyAudio() override;
  void SetIgnoreMyAudio(bool b) override;
  void PassWaveBuffer(int channel, const std::vector<float>& data, bool loop, int rate) override;
  void PassWaveBufferNB(int channel, const std::vector<float>& data, bool loop, int rate) override;
  void PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& data, bool loop,
                                int rate, bool flag) override;
  void PassWaveBufferUncompressed(int channel, const std::vector<std::uint64_t>& data, bool loop,
                                  int rate, bool flag) override;
  // Background music: Ogg Vorbis and WAV files ("ogg", "wav" as written);
  // other extensions play nothing.
  Error PlayMusic(const std::string& path, int leadIn, int fadeIn) override;
  void StopMusic() override;
  void SetMusicPaused(bool b) override;

  // --- Service bus: requests left for this interpreter's own loop.
  void InjectServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload) override;
  void ServiceBusProcessPending() override;

  // --- Freeze and thaw.
  std::vector<std::uint8_t> FreezeBytes() override;
  Error ThawBytesNoPost(const std::vector<std::uint8_t>& data) override;

  // --- Recording, playback and rewind (recording.cpp), through the root
  // interpreter's `SlotRecordings`.
  void StartRecording(const std::string& path, bool debug) override;
  void StartRecordingWithBlocks(const std::vector<std::string>& blocks, bool debug) override;
  void StopRecording() override;
  void StopRecordingHard() override;
  void ResumeRecording(const std::string& path, const std::vector<std::string>& blocks, bool debug) override;
  void RecordToggle(bool debug) override;
  void IncrementRecording(std::int64_t cycles) override;
  bool IsRecordingVideo() override;
  bool IsRecordingDiscVideo() override;
  bool IsPlayingVideo() override;
  Error PlayRecording(const std::string& path) override;
  Error PlayRecordingCustom(const std::string& path, bool backwards) override;
  Error PlayBlocks(const std::vector<std::string>& blocks, bool backwards, int startBlock) override;
  std::vector<std::string> GetLiveBlocks() override;
  Error AnalyzeRecording(const std::string& path,
                         const std::map<std::string, interfaces::AnalyzerFunc>& analyzers) override;
  Error SliceRecording(const std::string& path, const std::string& out, std::int64_t start,
                       std::int64_t end) override;
  // Saves the live blocks as a new recording (the path is not used: the
  // folder is the next free one below "/local").
  Error WriteBlocks(const std::string& path) override;
  void BackVideo() override;
  void BackstepVideo(int ms) override;
  void ForwardVideo() override;
  void ForwardVideo1x() override;
  void BreakIntoVideo() override;
  void ReplayVideo() override;
  interfaces::Playable* GetPlayer() override;
  void SetMemMode(std::uint64_t flags) override;
  void SetVidMode(std::uint64_t flags) override;

  // --- Following a shared slot of another instance (remote.cpp): the link
  // belongs to the innermost interpreter; the senders act on this one and
  // send only while its link is connected.
  Error ConnectRemote(const std::string& host, const std::string& service,
                      const std::string& remoteIndex) override;
  void EndRemote() override;
  bool IsRemote() override;
  void SendRemoteCommand(const std::string& command) override;
  void SendRemoteText(const std::string& text) override;
  void TransferRemoteControl(const std::string& user) override;
  void SetControlProfile(const std::string& user, const std::string& device) override;

  // The machine loop: runs a playback the rewind controls left pending.
  bool RunPendingPlayback();
  // The machine loop's common turn, a program's next statement, in one
  // test: running, with no child, not disabled, paused or following a
  // remote slot (anything else takes the loop's full walk of the states).
  bool ReadyForStatement() const {
    return state_.load(std::memory_order_relaxed) == EntityState::kRunning &&
           child_.load(std::memory_order_acquire) == nullptr &&
           !disabled_.load(std::memory_order_relaxed) &&
           !paused_.load(std::memory_order_acquire) &&
           !remoteAttached_.load(std::memory_order_acquire);
  }

 private:
  // The root interpreter's recordings, made on first use; null when no
  // maker is registered.
  SlotRecordings* Recordings();
  // Replaces the dialect under its lock (the slot's task only).
  void ChangeDialect(std::shared_ptr<Dialecter> d);
  EntityState OwnState() const { return EntityState(state_.load(std::memory_order_relaxed)); }
  void SetOwnState(EntityState s) { state_.store(s.value, std::memory_order_relaxed); }
  Interpreter* ChildImpl() { return child_.load(std::memory_order_acquire); }
  Interpreter* ParentImpl() { return parent_.load(std::memory_order_acquire); }
  Interpreter* Root();
  std::chrono::steady_clock::time_point Now() const { return clock_->Now(); }

  // Stepping.
  void StepStatement(types::Algorithm& prog, CodeRef& pos, bool direct);
  void RunCommandPhase(CodeRef& pos, bool direct);
  bool BreakRequested();
  // The first steps of both statement steps: the world check, then the
  // child's step, or a pending break; true when the step ends there.
  bool StepChildOrBreak();
  // Lookups in a program (the optimiser's replacement line first for
  // `LineOf`). The stepping passes its memos, so stepping through a line
  // takes no lock; other callers look up afresh. A few lines keep a memo
  // each, so that a loop or a subroutine jumping between lines takes none
  // either.
  struct LineMemos {
    static constexpr std::size_t kLines = 8;
    std::array<types::Algorithm::LineMemo, kLines> Programs, Optimizations;
    types::Algorithm::LineMemo& Program(std::int64_t line) { return Programs[Slot(line)]; }
    types::Algorithm::LineMemo& Optimized(std::int64_t line) { return Optimizations[Slot(line)]; }
    static std::size_t Slot(std::int64_t line) {
      return static_cast<std::size_t>(line ^ (line >> 3)) % kLines;
    }
  };
  const types::LinePtr& LineOf(const types::Algorithm& prog, std::int64_t line, LineMemos& m);
  bool ValidIn(const types::Algorithm& prog, const CodeRef& r, LineMemos& m);
  CodeRef NextIn(const types::Algorithm& prog, const CodeRef& r, LineMemos& m);
  types::Algorithm& CurrentProgram();
  void CallWithResume(const CodeRef& target, const types::Algorithm& code, EntityState state,
                      bool shareRegisters, const std::string& varPrefix,
                      types::TokenListPtr tokenStack, std::shared_ptr<Dialecter> dialect,
                      bool resumeHere);
  // Puts the caller's run state back from its entry; an entry `retiring`
  // (a return's, reused by later calls) keeps the callee's state instead of
  // its own copy of the caller's.
  void RestoreFromEntry(interfaces::StackEntry& e, bool dropLoops, bool retiring);
  // Keeps a popped entry for reuse when nothing else holds it, with whether
  // its register banks are all zero.
  void Retire(interfaces::StackEntryPtr e, bool banksBlank);
  void DetachFromParent(bool restoreText);
  void ClearTriggers();
  void HaltCPU();
  void CloseDOSFiles();

  // Line editor.
  bool TakeCode(std::int32_t& code);
  bool PasteIntervalPassed();
  void UpdateCompletions();
  void DoCompletion();
  void RedrawWithSuggestion();
  void Redraw() { RedoLine(true, commandBuffer_, insertPos_, -1, -1); }
  void HistoryBack();
  void HistoryForward();
  void EnterLine(bool promptFirst);
  void ReadClipboardIntoPaste();

  // World.
  bool WaitForWorldOwn();
  void FetchLayers();
  // `orRestart`: a restart request ends the sleep too (a tool's key wait
  // leaves on it; the statement loop serves it before the park).
  void SleepWhilePaused(bool orRestart = false);

  std::string name_;
  // This slot's roles as a statement takes them, gathered once.
  const interfaces::Caller caller_{*this};
  std::shared_ptr<Dialecter> dialect_;
  // Held where the slot's task replaces dialect_ and where another thread
  // copies it (GetDialect).
  mutable std::mutex dialectMu_;
  memory::MemoryMap* mm_;
  int slot_;
  interfaces::VM* vm_;
  tethra::Clock* clock_;
  std::shared_ptr<host::Clipboard> clipboard_;
  std::atomic<Interpreter*> parent_{nullptr};
  std::atomic<Interpreter*> child_{nullptr};
  // Children this interpreter made; a detached one is freed at the next
  // child creation or with this interpreter, never inside its own call.
  std::vector<std::unique_ptr<Interpreter>> ownedChildren_;
  interfaces::Producable* producer_ = nullptr;
  std::string uuid_ = "0";

  std::atomic<int> state_{EntityState::kEmpty};
  types::EntitySubState subState_{0};
  std::shared_ptr<interfaces::CommandState> commandState_;
  EntityState preCPUState_{0};
  std::atomic<bool> paused_{false};
  // Stops asked so far, and the last of them the slot's task parked for.
  std::atomic<std::uint64_t> stops_{0}, parkedFor_{0};
  std::atomic<bool> parkLateLogged_{false};
  std::atomic<bool> disabled_{false};
  bool lumoControl_ = false;

  types::Algorithm code_, direct_, codeOptimizations_;
  LineMemos stepMemos_;  // the stepping's (the slot's task only)
  CodeRef pc_, lpc_, breakpoint_, errorTrap_, data_;
  std::atomic<std::int64_t> waitUntil_{0};  // clock nanoseconds since epoch
  std::atomic<bool> waitFromNow_{false};     // a wait of no time is pending
  std::atomic<std::int64_t> lastNow_{0};     // the clock's time last read by IsWaiting
  // The wait's end with a pending wait of no time taken in.
  std::int64_t WaitEnd();
  interfaces::CallStack stack_;
  // Returned entries (the slot's task only), each with whether its register
  // banks are all zero: a spare is no one else's, so what was known when it
  // was retired holds until a call takes it.
  struct SpareEntry {
    interfaces::StackEntryPtr entry;
    bool banksBlank;
  };
  std::vector<SpareEntry> spareEntries_;
  types::LoopStack loopStack_;
  types::BRegisters registers_;
  // Whether the banks of `registers_` are all zero, kept by every
  // assignment of them: a call and its return then test only the entry's.
  bool registerBanksBlank_ = true;
  types::TokenListPtr tokenStack_, createdTokens_;
  std::shared_ptr<types::TokenMap> dataMap_;
  std::shared_ptr<types::VarManager> local_;
  interfaces::MafMap multiArgFunc_;
  std::map<std::string, int> labels_;
  types::TokenList params_;
  std::string varPrefix_, loopVariable_, currentSubroutine_, firstString_;
  double loopStep_ = 1.0;
  bool isolateVars_ = false, outerVars_ = false;
  TriggerTable triggers_;

  std::string workDir_, programDir_, spec_, prompt_, feedBuffer_, currentPage_ = "HGR1",
      displayPage_ = "HGR1", inChannel_, outChannel_, dosBuffer_, diskImage_;
  std::map<std::string, std::string> metaData_;
  bool breakable_ = true, debugMe_ = false, exitOnEnd_ = false, saveRestoreText_ = false,
       dosCommand_ = false, nextByteColor_ = false, suppressFormat_ = false, silent_ = false,
       ignoreSpecial_ = false;
  int tabWidth_ = 0;
  std::int32_t lastChar_ = 0;
  std::int64_t startTime_ = 0, runStart_ = 0;

  // Texts other threads set and read (the I/O chip, the monitor, programs).
  std::string ReadText(const std::string& field) const;
  void WriteText(std::string& field, const std::string& value);
  mutable std::mutex textMu_;
  std::string statusText_, videoStatusText_, semaphore_;

  // Line editor.
  runestring::RuneString commandBuffer_;
  mutable std::mutex bufferMu_;  // held where commandBuffer_ changes or another thread reads it
  // The slot's output lock, held while the line editor draws: a language's
  // own threads (Logo's routines) print on the same screen.
  std::shared_ptr<std::recursive_mutex> outputLock_;
  int insertPos_ = 0;
  int px_ = 0, py_ = 0;
  // Runes the line editor drew after the prompt last time: a redraw blanks
  // what of them the new line leaves, and nothing else on the screen.
  int shownRunes_ = 0;
  bool needsPrompt_ = true;
  std::vector<std::string> queuedLines_;
  std::vector<runestring::RuneString> history_;
  int histIndex_ = 0;
  types::TokenList clist_;
  int cprefix_ = 0, cptr_ = 0;
  bool compUpper_ = false, usePromptColor_ = false;
  int promptColor_ = 15;
  mutable std::mutex pasteMu_;  // guards pasteBuffer_ and lastPaste_
  runestring::RuneString pasteBuffer_;
  std::atomic<bool> pastePending_{false};
  tethra::TimePoint lastPaste_{};

  // Voice ports by name (read by the machine's chips and the bell on the
  // slot's task, written by the machine builder).
  mutable std::mutex audioMu_;
  std::map<std::string, int> audioPorts_;
  std::atomic<bool> ignoreMyAudio_{false};
  std::mutex musicMu_;
  std::shared_ptr<SlotMusic> music_;

  // Layers, fetched from the machine on first use and again when it is
  // reloaded (on the slot's task), read from any thread (the status page).
  std::mutex layersMu_;
  std::vector<types::LayerSpecMapped*> hudLayers_, gfxLayers_;
  // Whether the HUD (else the graphics) list is not fetched yet.
  bool LayersUnknown(bool hud);

  // Injected service-bus requests, drained by the slot's own loop.
  struct BusRequest {
    int kind;
    std::vector<std::uint64_t> payload;
  };
  std::mutex busMu_;
  std::vector<BusRequest> injected_;
  std::atomic<bool> injectedAny_{false};

  std::mutex recordingsMu_;
  std::unique_ptr<SlotRecordings> recordings_;
  std::atomic<SlotRecordings*> recordingsPtr_{nullptr};

  // The remote link, held while attached (connected or reconnecting).
  void SendRemote(std::uint8_t kind, const std::string& text);
  std::mutex remoteMu_;
  std::shared_ptr<SlotRemote> remote_;
  std::atomic<bool> remoteAttached_{false};
};

}  // namespace ambrel::interpreter
