// The Logo driver: the engine under the Logo dialect. It reads lines with
// the dialect's grammar lexer into token lists (names resolved against the
// procedure table and the primitive tables as they are read), evaluates
// expressions right to left, and runs statements one at a time out of the
// scope on top of its scope stack: procedure calls, blocks of REPEAT, IF,
// WHILE, FOR and RUN, and the typed line itself. Between statements it
// paces itself (1 ms unless the slot's fast flag is set), watches the break
// key, a restart of the slot and the control words other tasks queue.
//
// A driver belongs to the task that runs it: the slot's machine task, or a
// logo-routine's own task. The procedure table, the globals, the routine
// registry and the channels are shared with the driver's routines and lock
// themselves; the scope stack is the driver's own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/dialect/logo/vars.h"
#include "core/dialect/parcel/lexer.h"
#include "core/interfaces/role_set.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {
class ProcessorHost;
}

namespace ambrel::logo {

class DialectLogo;
class LogoDriver;
class LogoCoroutine;

// Token kinds only Logo makes.
inline constexpr types::TokenType kOpenBracket = types::TokenType::OPENPAREN;
inline constexpr types::TokenType kCloseBracket = types::TokenType::CLOSEPAREN;
inline constexpr types::TokenType kParenStatement = static_cast<types::TokenType>(30);
inline constexpr types::TokenType kParenExpression = static_cast<types::TokenType>(31);
inline constexpr types::TokenType kUnresolved = static_cast<types::TokenType>(32);
inline constexpr types::TokenType kTable = static_cast<types::TokenType>(33);

// Scopes one stack holds; also the deepest bracket nesting a line may have.
inline constexpr int kMaxScopes = 512;

// The whole number a value stands for, read without changing it: a piece
// is 1 when it holds text and 0 when empty; anything else is its number
// rounded down, held within the 64-bit range.
std::int64_t IntegerReading(const types::Token* t);
// Routines one slot may run at once.
inline constexpr int kMaxRoutines = 64;
// LOADs running one inside another.
inline constexpr int kMaxLoads = 32;
// The sentinel position of a scope that returned.
inline constexpr int kReturned = 99999999;

// --- Procedures.

struct LogoLine {
  std::vector<types::TokenList> Statements;
};

struct LogoProc {
  std::string Name;
  std::vector<std::string> Arguments;  // as written, colon included
  std::vector<std::string> RawDef;     // the body's source lines
  std::vector<LogoLine> Lines;
  bool ContainsOutput = false;
  bool Buried = false;
  // Some statement calls a name that named nothing when it was read.
  bool Unresolved = false;

  // "TO name args", the body lines, "END".
  std::vector<std::string> GetCode() const;
};
using LogoProcPtr = std::shared_ptr<const LogoProc>;

// The procedure table by lower-cased name. Procedures are never changed
// once stored (burying stores a changed copy), so a reader holds a whole,
// stable procedure while another task redefines it.
class ProcTable {
 public:
  LogoProcPtr Get(const std::string& name) const;
  void Put(const std::string& name, LogoProcPtr p);
  void Erase(const std::string& name);
  void SetBuried(const std::string& name, bool buried);
  void Clear();
  // The table's keys, in ascending byte order.
  std::vector<std::string> Keys() const;
  // The keys of the procedures that call names unknown when they were read.
  std::vector<std::string> UnresolvedKeys() const;

 private:
  mutable std::shared_mutex m_;
  std::map<std::string, LogoProcPtr> procs_;
  std::set<std::string> unresolved_;  // keys of procedures calling unknown names
};

// --- Scopes.

struct LogoScope {
  LogoProcPtr ProcRef;
  int ProcLine = 0;
  int ProcStmt = 0;
  std::int64_t StmtIterCount = 1;
  std::int64_t StmtIterMax = 1;
  std::optional<types::TokenList> StmtIterExpr;
  std::optional<double> StmtIterTarget;
  std::optional<double> StmtIterDir;
  std::optional<std::string> StmtIterVar;
  types::TokenPtr ReturnValue;
  std::shared_ptr<LogoVarTable> Vars = std::make_shared<LogoVarTable>();
  bool Virtual = false;
  double StmtIterStep = 1.0;

  // The next position, (0, 0) for another pass, (-1, -1) when finished.
  std::pair<int, int> GetNext();
  // Whether the scope designates a statement it can run.
  bool Runnable() const;
  // Whether nothing is left to run after the current statement: it is the
  // last of the body and this is the last pass.
  bool AtLastStatement() const;
};
using ScopePtr = std::shared_ptr<LogoScope>;

struct LogoStack {
  std::vector<ScopePtr> s;
  int Size() const { return static_cast<int>(s.size()); }
  ScopePtr Get(int i) const {
    return i < 0 || i >= Size() ? nullptr : s[static_cast<std::size_t>(i)];
  }
};

struct LogoRunState {
  LogoStack Stack;
  ScopePtr S;
  types::TokenPtr LastReturn;
};

// --- Pacing, control words, camera tracking.

// The driver's clock: real time by default, replaceable in tests.
class LogoClock {
 public:
  virtual ~LogoClock() = default;
  virtual std::chrono::steady_clock::time_point Now();
  virtual void Sleep(std::chrono::nanoseconds d);
};
std::shared_ptr<LogoClock> RealClock();

// Control words from other tasks. It holds three; a word sent to a full
// queue replaces the oldest, so a sender never waits.
class ControlQueue {
 public:
  void Push(const std::string& word);
  std::optional<std::string> TryPop();

 private:
  std::mutex m_;
  std::deque<std::string> q_;
};

struct TrackingParams {
  bool FollowPosition = false;
  bool FollowBehind = false;
  bool MaintainPerspective = false;
  double RelativePerspective[3] = {0, 0, 0};
};

// --- Routines and channels.

enum class LogoCoroutineState : int {
  kCreated = 0,
  kRunning = 1,
  kPaused = 2,
  kStopping = 3,
  kStopped = 4,
  kError = 5,
};
std::string String(LogoCoroutineState s);

// One routine's task: a thread with an 8 MiB stack, a stop source whose
// token is the dying signal, and a wait for the task's end.
class RoutineGroup {
 public:
  // Starts `body` on a new thread; false when no thread could be made.
  bool Start(std::function<void(std::stop_token)> body);
  void Kill(const std::string& reason);
  bool Dying() const { return stop_.stop_requested(); }
  std::string Reason() const;
  // Waits until the task has ended (at once when it never started).
  void Wait();
  // Whether the calling thread is this group's task.
  bool IsCurrent() const;

 private:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  std::stop_source stop_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  mutable std::mutex reasonM_;
  std::string reason_;
};

// The routines of one slot, shared by every driver of the slot.
struct CoroutineRegistry {
  std::mutex crt;
  // The routines the slot lists: a stopped one leaves at once.
  std::map<std::string, std::shared_ptr<LogoCoroutine>> m;
  // Every routine whose task has not ended yet, listed or not: one stopped
  // by KILL may still be inside a statement that reads the slot (a wait
  // asks the slot whether it is restarting), so a teardown waits for all of
  // these. A task leaves this itself, before its end signal.
  std::map<std::string, std::shared_ptr<LogoCoroutine>> tasks;
};

// The channels of one slot: bounded queues of values between routines.
class Channels {
 public:
  static constexpr std::size_t kCapacity = 1024;
  // Makes the channel unless it exists.
  void Make(const std::string& name);
  // Asked while a sender or receiver waits: true ends the wait.
  using Cancelled = std::function<bool()>;
  // Appends, waiting while the channel is full.
  Error Transmit(const std::string& name, types::TokenPtr value, const Cancelled& cancelled);
  // The oldest value, waiting while the channel is empty.
  Result<types::TokenPtr> Receive(const std::string& name, const Cancelled& cancelled);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<types::TokenPtr>> q_;
};

class LogoCoroutine : public std::enable_shared_from_this<LogoCoroutine> {
 public:
  std::shared_ptr<DialectLogo> dialect;  // owns `driver`
  LogoDriver* driver = nullptr;
  LogoDriver* parent = nullptr;  // informational: the starter may end first
  // The slot's registry, which outlives every driver of the slot.
  std::shared_ptr<CoroutineRegistry> registry;
  RoutineGroup t;
  std::string CoroutineID;
  types::TokenList Command;

  LogoCoroutineState State() const { return state_.load(); }
  void SetState(LogoCoroutineState s) { state_.store(s); }
  // Created to running, unless a stop came first.
  bool BeginRunning() {
    auto created = LogoCoroutineState::kCreated;
    return state_.compare_exchange_strong(created, LogoCoroutineState::kRunning);
  }
  Error Err() const;
  bool IsRunning() const;
  Error Start(const types::TokenList& command);
  Error Run(std::stop_token stop);
  void Stop();
  Error Purge();
  void Deregister();
  // The task's last step: it leaves the registry's tasks.
  void EndTask();

 private:
  std::atomic<LogoCoroutineState> state_{LogoCoroutineState::kCreated};
  mutable std::mutex errM_;
  Error err_;
};

// --- The driver.

struct LogoExec {
  bool moved = false;
  Error error;
};

struct LogoValue {
  types::TokenPtr value;
  Error error;
};

class LogoDriver {
 public:
  explicit LogoDriver(DialectLogo* d);
  // A driver for a routine of `parent`: a fresh one that shares the
  // parent's procedures, globals, registry, channels and output lock.
  void Inherit(const LogoDriver& parent);

  DialectLogo* d;
  // The slot the driver runs for (none for a driver of no slot), kept
  // until a line comes from another one.
  interfaces::Caller ent;
  std::shared_ptr<ProcTable> Procs = std::make_shared<ProcTable>();
  std::shared_ptr<LogoVarTable> Globals = std::make_shared<LogoVarTable>();
  LogoStack Stack;
  ScopePtr S;
  ScopePtr ErrScope;
  types::TokenPtr LastReturn;
  int State = 0;
  std::string PendingProcName;
  std::vector<std::string> PendingProcArgs;
  std::vector<std::string> PendingProcStatements;
  bool NoResolveProcEntry = false;
  int Loading = 0;  // LOADs running now, one inside another
  int RunLevel = 0;  // the stack level the innermost running loop runs down to
  bool SuppressConsole = false;
  std::function<bool()> BreakFunc;
  std::chrono::nanoseconds InstDelay{1000000};
  std::chrono::steady_clock::time_point lastExec{};
  std::optional<LogoRunState> savedRunState;
  bool hasResumed = false;
  ControlQueue Commands;
  bool Paused = false;
  bool DisableDefineMsgs = false;
  TrackingParams Tracking;
  std::string CoroutineId;
  std::shared_ptr<CoroutineRegistry> Coroutines = std::make_shared<CoroutineRegistry>();
  std::shared_ptr<logo::Channels> ChannelTable = std::make_shared<logo::Channels>();
  std::int64_t turtle = 1;
  std::string lastRem;
  std::shared_ptr<LogoClock> Clock = RealClock();
  // Serialises the slot's output between the driver and its routines.
  std::shared_ptr<std::recursive_mutex> OutputLock = std::make_shared<std::recursive_mutex>();
  // Set on a routine's driver: the routine's group (its dying signal); the
  // driver then never services the slot's host requests itself.
  RoutineGroup* Group = nullptr;

  // --- Reader.
  Result<types::TokenList> Parse(const parcel::Lexer& lexer, const std::string& text) const;
  Result<types::TokenList> MatchesToTokenList(const std::vector<parcel::MatchPtr>& matches) const;
  static types::TokenList CrunchLists(const types::TokenList& flat);
  static std::vector<types::TokenList> SplitMulti(const types::TokenList& line);
  static std::vector<types::TokenList> SplitOnTokenTypeList(
      const types::TokenList& line, const std::vector<types::TokenType>& kinds);
  Result<std::vector<types::TokenList>> ParseMulti(const parcel::Lexer& lexer,
                                                   const std::string& text) const;

  // --- Evaluator.
  Result<types::TokenList> ParseExprRLCollapse(const types::TokenList& tokens, bool allowMore);
  Result<types::TokenList> CollapseSimpleExpr(const types::TokenList& tokens);
  // (equal, order -1/0/1).
  static std::pair<bool, int> Compare(const types::Token* a, const types::Token* b);
  static std::string tokenStr(const std::string& prefix, const types::Token& t);
  static std::string tlistStr(const std::string& prefix, const types::TokenList& l);

  // --- Execution.
  // Waits until the next statement is due, unless the slot runs fast.
  void Pace();
  Error ExecuteStmt(const types::TokenList& stmt);
  types::TokenList PrepareParams(const types::TokenList& rest);
  LogoExec Exec();
  LogoValue ExecTillStackLevelReached(int level);
  // `mayReuse`: a self-call may take over the caller's frame (a call that
  // runs as a statement; never one made for a value).
  Error CreateProcScope(const LogoProcPtr& proc, const types::TokenList& inputs,
                        bool mayReuse = true);
  LogoValue ExecProc(const LogoProcPtr& proc, const types::TokenList& inputs);
  void ReturnFromProc(types::TokenPtr value);
  struct Position {
    int line, stmt;
    Error error;
  };
  Position ProcessWhileIter(int a, int b);
  Position ProcessForIter(int a, int b);
  void CheckCommands();
  void CheckPaused();
  void PauseExecution();
  void Reset();
  bool HasCBreak();
  // Whether a Ctrl-C waits in that slot's key buffer.
  static bool HasCBreak(interfaces::ProcessorHost& slot);
  bool HasReboot();
  // Whether a wait inside a statement should give up: the routine is being
  // killed, the slot is torn down or restarted, or the break key waits.
  bool WaitCancelled();
  // One turn of such a wait: the slot's own driver serves what the host
  // asks of the slot meanwhile; true when the wait must give up.
  bool WaitTurn();
  // Sleeps in turns of at most 10 ms; false when the wait was given up.
  bool SleepFor(std::chrono::nanoseconds d);
  // A wait that took the break key from the keyboard puts it back, so that
  // every run of the slot (this one and its routines) ends on it as on a
  // break typed between statements; the line's end takes it away.
  void KeepBreak();
  // Restores a saved run (control word "cont", CONT, the dialect).
  void Resume();
  bool FastMode() const;
  // Writes through the slot's output, serialised with the routines.
  void PutStr(const std::string& text);

  // --- Procedures.
  Result<LogoProcPtr> CreateProc(const parcel::Lexer& lexer, const std::string& name,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& lines) const;
  Result<LogoProcPtr> StoreProc(const parcel::Lexer& lexer, const std::string& name,
                                const std::vector<std::string>& args,
                                const std::vector<std::string>& lines);
  static LogoProcPtr CreateBlock(const std::string& name, const types::TokenList& tokens);
  bool HasProc(const std::string& name) const;
  bool HasFunc(const std::string& name) const;
  Error ReparseProc(const parcel::Lexer& lexer, const std::string& name);
  std::vector<std::string> FindProcsWithUnresolvedSymbols() const;
  static int CountUnresolvedInObject(const types::Token& t, int count);
  void ReresolveSymbols(const parcel::Lexer& lexer);
  void EraseProc(const std::string& name);
  void SetBuryProc(const std::string& name, bool buried);

  // --- Scopes and variables.
  Error Push(ScopePtr scope);
  ScopePtr NewBlockScope(LogoProcPtr proc, std::int64_t count) const;
  Error CreateCommandScope(const parcel::Lexer& lexer, const std::vector<std::string>& lines);
  Error CreateRepeatBlockScope(std::int64_t count, const types::TokenList& body);
  Error CreateWhileBlockScope(const types::TokenList& cond, const types::TokenList& body);
  Error CreateForBlockScope(const std::string& var, const types::TokenList& body, double target,
                            double dir);
  Error CreateCoroutineScope(const types::TokenList& body, const std::string& id);
  Result<ScopePtr> DestroyScope();
  ScopePtr GetProcScope() const;
  // The value (shared: never changed in place) and the scope it was found in (none for the globals
  // and the shared table).
  std::pair<types::TokenPtr, ScopePtr> GetVar(const std::string& name) const;
  // Stores where the name lives: its scope, else the globals. A copy of
  // the value goes in, or, when `fresh` (a value just made that no one
  // else holds), the value itself.
  void SetVar(const std::string& name, const types::TokenPtr& value, bool fresh = false);
  void SetVarLocal(const std::string& name, const types::TokenPtr& value);
  void SetBuryVar(const std::string& name, bool buried);
  void SetBuryAllVars(bool buried);

  // --- Workspace.
  std::vector<std::string> GetWorkspaceBody(bool procs, bool vars) const;
  // The lines one global lists as: its MAKE (or PPROP) line, or for a table
  // the TABLE line and a SETCELL line per cell that holds something.
  static void ListVariable(std::vector<std::string>& out, const std::string& name,
                           const types::Token& v);
  static std::string DumpObjectStruct(const types::Token& t, bool bare, const std::string& prefix);

  // --- Routines.
  Result<std::string> SpawnCoroutine(const types::TokenList* command);
  void RegisterCoroutine(const std::shared_ptr<LogoCoroutine>& c);
  void DeregisterCoroutine(const std::string& id);
  std::pair<std::shared_ptr<LogoCoroutine>, bool> GetCoroutine(const std::string& id);
  Error KillCoroutine(const std::string& id);
  // Stops every routine of the slot and waits until their tasks have ended,
  // also those of routines stopped before that are still ending (a
  // routine's own task is not waited for).
  Error KillAllCoroutines();
  Error WaitAllCoroutines();
  LogoValue ExecTillStackLevelReachedWithTomb(int level, RoutineGroup* group);

  // --- Camera tracking.
  void Track();
  void TrackBehind();
  void TrackTurtle();
};

// Routine ids: one process-wide counter, the first routine gets 2.
std::string NextCoroutineId();
// For tests: the counter back to its start.
void ResetCoroutineIdsForTest();

}  // namespace ambrel::logo
