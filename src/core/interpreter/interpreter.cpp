// The interpreter record: creation, attaching a language, the run entry
// points, the accessors that pass to an attached child, and children.
#include "core/interpreter/interpreter.h"

#include <chrono>
#include <utility>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/commander.h"
#include "core/interfaces/command_tables.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/producable.h"
#include "core/interpreter/dialects.h"
#include "core/interpreter/failure.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "files/blinkenlights.h"
#include "files/buffer.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::interpreter {

namespace {

// Reads the wall clock, not clock_, so a Clock passed to the constructor changes neither the start
// time nor the log's milliseconds.
std::int64_t UnixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Interpreter::Interpreter(const std::string& name, std::shared_ptr<Dialecter> dialect,
                         Interpreter* parent, memory::MemoryMap* mm, int slot,
                         interfaces::VM* vm, tethra::Clock* clock)
    : name_(name),
      dialect_(std::move(dialect)),
      mm_(mm),
      slot_(slot),
      vm_(vm),
      clock_(clock != nullptr ? clock : &tethra::SystemClock()),
      triggers_(*this) {
  // Both checks come before the slot number is used for the output lock, the light callback and
  // the memory writes. A throw from a constructor skips the destructor, so nothing that needs
  // undoing may be set up before them.
  if (mm_ == nullptr) throw UnwindingFailure("memory is nil!");
  if (slot_ < 0 || slot_ > 9) throw UnwindingFailure(fmt::Sprintf("no such slot: %d", slot_));
  outputLock_ = SlotOutputLock(slot_);
  parent_.store(parent, std::memory_order_relaxed);
  // A child takes over its parent's identity and producer; a root keeps the uuid "0" and has no
  // producer until SetProducer is called.
  if (parent != nullptr) {
    uuid_ = parent->GetUUID();
    producer_ = parent->GetProducer();
  }
  registers_ = types::NewBRegistersBlank();
  tokenStack_ = std::make_shared<types::TokenList>();
  createdTokens_ = std::make_shared<types::TokenList>();
  dataMap_ = std::make_shared<types::TokenMap>();
  // The callback holds a bare pointer to this object, so the destructor must replace it before the
  // object is gone.
  files::LED0Callbacks().Set(slot_, [this](bool on) { LED0(on); });
  startTime_ = UnixNanos();
  needsPrompt_ = true;
  mm_->WriteGlobal(slot_, memory::OActiveState, 1);
  mm_->WriteGlobalSilent(slot_, memory::OLayerState, 1);
  Zero(false);
  // Low byte 1 and high byte 8 give 8 times 256 plus 1, which is 2049 or $0801.
  SetMemory(kProgramStartLo, 1);
  SetMemory(kProgramStartHi, 8);
  if (Offline.load()) workDir_ = "/local/";
}

Interpreter::~Interpreter() {
  // The link's receiving task writes through this interpreter: it ends first.
  std::shared_ptr<SlotRemote> link;
  {
    std::lock_guard l(remoteMu_);
    // The link is taken out under the lock but ended after its release, so a slow end does not
    // block other users of remoteMu_.
    link = std::move(remote_);
  }
  if (link) link->End();
  // The light's callback names this interpreter: a child hands it back to
  // its parent; a root's slot gets its next interpreter's.
  if (Interpreter* p = ParentImpl()) {
    files::LED0Callbacks().Set(slot_, [p](bool on) { p->LED0(on); });
  } else {
    files::LED0Callbacks().Set(slot_, nullptr);
  }
}

Interpreter* Interpreter::Innermost() {
  Interpreter* e = this;
  while (Interpreter* c = e->ChildImpl()) e = c;
  return e;
}

Interpreter* Interpreter::Root() {
  Interpreter* e = this;
  while (Interpreter* p = e->ParentImpl()) e = p;
  return e;
}

// The root's machine answers for the whole chain. A pointer given to a child through SetVM is
// therefore not seen here while that child has a parent.
interfaces::VM* Interpreter::VM() {
  if (Interpreter* p = ParentImpl()) return p->VM();
  return vm_;
}

void Interpreter::Bind(interfaces::SlotRoles other) {
  // A machine binds itself through SetVM; binding to none unbinds.
  if (!other) vm_ = nullptr;
}

void Interpreter::SetChild(interfaces::SlotRoles c) {
  // Sets this side of the link only: the child's own parent pointer comes from its constructor or
  // SetParent. The release store pairs with the acquire load in ChildImpl, so a thread that sees
  // the child also sees it fully built.
  child_.store(Of(c), std::memory_order_release);
}

// Makes and owns a child but does not attach it; the caller does that with SetChild. The next
// NewChild frees every owned child that is not the attached one, so a pointer returned here dies
// then unless it has been attached.
interfaces::SlotRoles Interpreter::NewChild(const std::string& name) {
  // Detached children are no longer reachable from the slot.
  std::erase_if(ownedChildren_, [this](const std::unique_ptr<Interpreter>& c) {
    return c.get() != child_.load(std::memory_order_acquire);
  });
  auto child = std::make_unique<Interpreter>(name, dialect_, this, mm_, slot_, vm_, clock_);
  child->SetProducer(producer_);
  child->clipboard_ = clipboard_;
  Interpreter* raw = child.get();
  ownedChildren_.push_back(std::move(child));
  return raw;
}

interfaces::SlotRoles Interpreter::NewChildWithParamsAndTask(const std::string& name,
                                                             const std::string& dialect,
                                                             const types::TokenList& params,
                                                             const std::string& task) {
  Interpreter* child = Of(NewChild(name));
  child->params_ = params.Copy();
  mm_->BlockMapper(slot_).Reset(false);
  child->Bootstrap(dialect, true);
  Interpreter* innermost = ChildImpl() != nullptr ? ChildImpl() : this;
  const std::string folder = innermost->GetWorkDir();
  auto cmds = child->dialect_ ? &child->dialect_->GetCommands() : nullptr;
  // The task is loaded by the language's own load command, with the task text as its single string
  // argument. A language without that command, or a load that fails, leads to EndProgram instead.
  if (cmds != nullptr && cmds->ContainsKey("load")) {
    types::TokenList args;
    args.Push(types::NewToken(types::TokenType::STRING, task));
    auto [n, err] = cmds->Content["load"]->Execute(nullptr, child->caller_, args, child->direct_, child->lpc_);
    (void)n;
    if (err) child->EndProgram();
  } else {
    child->EndProgram();
  }
  // Put back after the start, because a Bootstrap that does not preserve the program sets the
  // child's folder to "/local/".
  child->workDir_ = folder;
  // Set last: while it is false, a Halt or EndProgram during the start, such as the Halt inside
  // SetDialect, cannot detach the child from this interpreter.
  child->exitOnEnd_ = true;
  return child;
}

// --- Language.

Error Interpreter::Bootstrap(const std::string& nameIn, bool silent) {
  std::string name = nameIn;
  bool preserve = false;
  const std::string title = dialect_ ? dialect_->GetTitle() : std::string();
  // Switches to the plain form of the current language and keeps the program. With the title
  // "INTEGER+" the name becomes "int" and preserve is true; with a title that matches neither test
  // it stays "classic" and is refused below.
  if (name == "classic") {
    if (title == "INTEGER+") name = "int", preserve = true;
    if (title == "Applesoft+") name = "fp", preserve = true;
  } else if (name == "plus") {
    if (title == "INTEGER") name = "int +", preserve = true;
    if (title == "Applesoft") name = "fp +", preserve = true;
  }
  std::shared_ptr<Dialecter> d;
  if (name == "logo" || name == "int" || name == "fp" || name == "shell") d = NewDialect(name);
  // Refused before anything is changed, so the current language, program and variables survive a
  // bad name.
  if (!d) return Error("INVALID DIALECT [" + name + "]");
  SetDialect(d, preserve, silent);
  // Read after SetDialect, since the new language's InitVDU may have moved the cursor.
  auto [x, y] = dialect_->GetRealCursorPos(*this);
  px_ = x;
  py_ = y;
  if (!silent) needsPrompt_ = true;
  return {};
}

void Interpreter::ChangeDialect(std::shared_ptr<Dialecter> d) {
  std::shared_ptr<Dialecter> old;
  {
    std::lock_guard l(dialectMu_);
    old = std::exchange(dialect_, std::move(d));
  }
  // The old dialect, if this was its last owner, goes outside the lock.
}

// The order matters for the final Halt. Without preserve, Clear has already made the state empty,
// so Halt finds no running program here; with preserve, a program still running is stopped and its
// break message is dropped.
void Interpreter::SetDialect(std::shared_ptr<Dialecter> d, bool preserve, bool silent) {
  ChangeDialect(std::move(d));
  if (dialect_) dialect_->InitVDU(*this, silent);
  if (!preserve) {
    Clear();
    PurgeOwnedVariables();
    // No online client exists yet, so the working folder is the local one.
    SetWorkDir("/local/");
  }
  Halt();
}

void Interpreter::Reset() {
  pc_ = CodeRef{code_.GetLowIndex(), 0, 0, 0};
  // Line -1 means that no trap is set, which is how HandleError reads it.
  errorTrap_.Line = -1;
  fmt::Printf("After reset, first line is %d\n", pc_.Line);
}

void Interpreter::Clear() {
  SetOwnState(EntityState::kEmpty);
  code_ = types::NewAlgorithm();
  codeOptimizations_ = types::NewAlgorithm();
}

// Starts the stored program from its first line. Reset comes before the BeforeRun hooks, so each
// command sees the counter already at the start, and variables are purged only when the caller
// does not keep them.
void Interpreter::Run(bool keepVariables) {
  if (!keepVariables) {
    Zero(false);
    PurgeOwnedVariables();
  }
  Reset();
  if (dialect_) {
    for (auto& [k, cmd] : dialect_->GetCommands().Content) {
      if (cmd) cmd->BeforeRun(this);
    }
  }
  // A negative first line means there is nothing to run, and the state stays as it was.
  if (pc_.Line >= 0) SetOwnState(EntityState::kRunning);
  for (int p = 0; p < 4; ++p) memory::InputView(*mm_).IntSetPaddleValue(slot_, p, 127);
  // Must follow the state change: PreOptimizer picks the stored program only if IsRunning is
  // already true.
  PreOptimizer();
  runStart_ = UnixNanos();
}

void Interpreter::PreOptimizer() {
  // Starting from an empty set drops the replacements of lines that have since been edited or
  // deleted; a stale one would be run in place of the current line.
  codeOptimizations_ = types::NewAlgorithm();
  if (!dialect_) return;
  types::Algorithm* prog = nullptr;
  if (IsRunning()) {
    prog = &code_;
  } else if (IsRunningDirect()) {
    prog = &direct_;
  }
  if (prog == nullptr) return;
  for (std::int64_t line : prog->GetSortedKeys()) {
    types::LinePtr l = prog->Get(line);
    if (l) dialect_->CheckOptimize(line, l->String(), codeOptimizations_);
  }
}

void Interpreter::Post() {
  if (producer_ != nullptr) producer_->Post(slot_);
}

void Interpreter::SystemMessage(const std::string& text) {
  // A banner over whatever the slot showed: the largest text mode, bands
  // of colour across the screen and the text on the middle row. A slot
  // without a text layer has nowhere to show it; the console says it.
  try {
    apple2helpers::TextSaveScreen(*this);
    apple2helpers::GFXDisable(*this);
    if (auto* layer = apple2helpers::GetSelectedHUD(*this)) layer->SetActive(true);
    apple2helpers::TEXTMAX(*this);
    types::TextBuffer& t = apple2helpers::TEXT(*this);
    static constexpr int kBands[] = {15, 13, 6, 12, 3, 1, 2};
    for (int i = 0; i < 80; ++i) {
      // Scales 80 columns to 7 bands: column 11 gives 0.96 and so band 0, column 12 gives 1.05 and
      // so band 1, and column 79 gives 6.91, so the index stays within kBands.
      const auto band = static_cast<std::size_t>(static_cast<float>(i) / 80.0f * 7.0f);
      t.Fill(true, i, 0, i, 47, ' ', types::VA_NORMAL, 15, static_cast<std::uint64_t>(kBands[band]), 0);
    }
    t.BGColor = 0;
    t.FGColor = 15;
    // Centres the text by its byte count: 20 bytes start at column 30.
    t.GotoXY((80 - static_cast<std::int64_t>(text.size())) / 2, 23);
    for (unsigned char c : text) t.Put(c);
    t.FullRefresh();
  } catch (const std::exception& e) {
    fmt::Printf("%s (not shown: %s)\n", text, e.what());
  }
}

void Interpreter::Log(const std::string& category, const std::string& text) {
  if (!debugMe_) return;
  // The time counts from the last Run, in whole milliseconds: 2500000 nanoseconds print as 2.
  fmt::Printf("[%d ms] %d:%d %s %s\n", (UnixNanos() - runStart_) / 1000000, pc_.Line,
              pc_.Statement, category, text);
}

// --- State accessors that pass to the child.

EntityState Interpreter::GetState() {
  if (Interpreter* c = ChildImpl()) return c->GetState();
  return OwnState();
}

void Interpreter::SetState(EntityState s) {
  if (Interpreter* c = ChildImpl()) return c->SetState(s);
  SetOwnState(s);
}

types::EntitySubState Interpreter::GetSubState() {
  if (Interpreter* c = ChildImpl()) return c->GetSubState();
  return subState_;
}

void Interpreter::SetSubState(types::EntitySubState s) {
  if (Interpreter* c = ChildImpl()) return c->SetSubState(s);
  subState_ = s;
}

std::shared_ptr<interfaces::CommandState> Interpreter::GetCommandState() {
  if (Interpreter* c = ChildImpl()) return c->GetCommandState();
  return commandState_;
}

void Interpreter::SetCommandState(std::shared_ptr<interfaces::CommandState> s) {
  if (Interpreter* c = ChildImpl()) return c->SetCommandState(std::move(s));
  commandState_ = std::move(s);
}

std::string Interpreter::GetWorkDir() {
  if (Interpreter* c = ChildImpl()) return c->GetWorkDir();
  return workDir_;
}

void Interpreter::SetWorkDir(const std::string& dir) {
  if (Interpreter* c = ChildImpl()) return c->SetWorkDir(dir);
  workDir_ = dir;
}

std::string Interpreter::GetProgramDir() {
  if (Interpreter* c = ChildImpl()) return c->GetProgramDir();
  return programDir_;
}

void Interpreter::SetProgramDir(const std::string& dir) {
  if (Interpreter* c = ChildImpl()) return c->SetProgramDir(dir);
  programDir_ = dir;
}

bool Interpreter::IsRunning() {
  // Unlike GetState, this looks at its own state before the child's, so it is true if any
  // interpreter from here inwards is running, even when the innermost one has stopped.
  if (OwnState() == EntityState::kRunning) return true;
  Interpreter* c = ChildImpl();
  return c != nullptr && c->IsRunning();
}

bool Interpreter::IsRunningDirect() {
  if (OwnState() == EntityState::kRunningInteractive) return true;
  Interpreter* c = ChildImpl();
  return c != nullptr && c->IsRunningDirect();
}

// The flag lives in the root, so a whole chain of children shares one setting and DetachFromParent
// finds it from any level.
bool Interpreter::ShouldSaveAndRestoreText() { return Root()->saveRestoreText_; }
void Interpreter::SetSaveAndRestoreText(bool b) { Root()->saveRestoreText_ = b; }

// Speed 255 is stored as 1 and reads back as 255. Speeds 1 to 256 survive the round trip; 0 is
// stored as the same word as 256 and reads back as 256.
int Interpreter::GetSpeed() { return 256 - static_cast<int>(GetMemory(kSpeedWord) & 0xFF); }
void Interpreter::SetSpeed(int s) { SetMemory(kSpeedWord, static_cast<std::uint64_t>((256 - s) & 0xFF)); }

// --- Small slot state.

bool Interpreter::IsDisabled() {
  if (Interpreter* c = ChildImpl()) return c->IsDisabled();
  return disabled_.load(std::memory_order_relaxed);
}

void Interpreter::SetDisabled(bool b) {
  if (Interpreter* c = ChildImpl()) return c->SetDisabled(b);
  disabled_.store(b, std::memory_order_relaxed);
  // The memory word is the inverse of the flag: 1 while the slot is enabled, as the constructor
  // leaves it.
  mm_->WriteGlobal(slot_, memory::OActiveState, b ? 0 : 1);
}

std::string Interpreter::GetSpec() { return spec_; }
void Interpreter::SetSpec(const std::string& spec) { spec_ = spec; }

int Interpreter::GetLabel(const std::string& name) {
  // Names are stored and looked up in lower case. An unknown name gives 0, which a caller cannot
  // tell from a label whose value is 0.
  auto it = labels_.find(utils::ToLower(name));
  return it == labels_.end() ? 0 : it->second;
}

void Interpreter::SetLabel(const std::string& name, int value) { labels_[utils::ToLower(name)] = value; }

// The field comes in by reference so that the copy is made while the lock is held; taken by value,
// it would be read before the lock.
std::string Interpreter::ReadText(const std::string& field) const {
  std::lock_guard<std::mutex> l(textMu_);
  return field;
}
void Interpreter::WriteText(std::string& field, const std::string& value) {
  std::lock_guard<std::mutex> l(textMu_);
  field = value;
}
std::string Interpreter::GetStatusText() { return ReadText(statusText_); }
void Interpreter::SetStatusText(const std::string& s) { WriteText(statusText_, s); }
std::string Interpreter::GetVideoStatusText() { return ReadText(videoStatusText_); }
void Interpreter::SetVideoStatusText(const std::string& s) { WriteText(videoStatusText_, s); }
std::string Interpreter::GetSemaphore() { return ReadText(semaphore_); }
void Interpreter::SetSemaphore(const std::string& s) { WriteText(semaphore_, s); }

void Interpreter::ClearCycleCounter(interfaces::Countable* c) {
  // This runtime keeps no list of cycle counters: the I/O chip clocks its
  // devices itself, so there is nothing to remove.
  (void)c;
  fmt::Printf("Removing a cycle counter\n");
}

// --- Screen output through the dialect.

void Interpreter::PutStr(const std::string& text) {
  if (dialect_) dialect_->PutStr(*this, text);
}
void Interpreter::RealPut(std::int32_t ch) {
  if (dialect_) dialect_->RealPut(*this, ch);
}
void Interpreter::Backspace() {
  if (dialect_) dialect_->Backspace(*this);
}
void Interpreter::SaveCPOS() {
  if (!dialect_) return;
  auto [x, y] = dialect_->GetRealCursorPos(*this);
  px_ = x;
  py_ = y;
}
int Interpreter::GetColumns() { return dialect_ ? dialect_->GetColumns(*this) : 40; }
int Interpreter::GetCursorX() { return dialect_ ? dialect_->GetCursorX(*this) : 0; }

// --- Halt, end and errors.

void Interpreter::ClearTriggers() { triggers_.Clear(stack_.Size()); }

void Interpreter::HaltCPU() {
  mos6502::Core6502* c = apple2helpers::GetCPU(*this);
  if (c != nullptr && !c->Halted()) {
    fmt::Printf("Attempting to halt CPU\n");
    c->SetHalted(true);
  }
}

void Interpreter::CloseDOSFiles() { files::DOSFiles().DOSCLOSEALL(); }

// Cuts the link in both directions before restoring the screen, so the parent answers for itself
// again by then. The parent still owns this object, so the caller up the stack may go on using its
// members afterwards. A root returns at once.
void Interpreter::DetachFromParent(bool restoreText) {
  Interpreter* p = ParentImpl();
  if (p == nullptr) return;
  p->SaveCPOS();
  const bool restore = restoreText && p->ShouldSaveAndRestoreText();
  p->SetChild(nullptr);
  SetParent(nullptr);
  if (restore) apple2helpers::TextRestoreScreen(*p);
}

// Breaks whatever runs in the slot. Sound and this level's triggers stop first at every level,
// then an attached child takes over the rest and its result is returned. The error carries the
// break message and is empty when no stored program was interrupted.
Error Interpreter::Halt() {
  RenderSuspended = false;
  if (producer_ != nullptr) producer_->StopAudio();
  ClearTriggers();
  if (Interpreter* c = ChildImpl()) return c->Halt();
  HaltCPU();
  Error result;
  // Kept from before the unwinding, because each Return puts its caller's run state back.
  const EntityState s = OwnState();
  if (s == EntityState::kRunning || s == EntityState::kRunningInteractive) {
    SetMemory(kSpeedWord, 1);
    // A counter of -1 has no line to report, so the message names the program's highest line. This
    // must be settled before the Return calls below move the counter back to the callers.
    if (pc_.Line == -1) pc_.Line = code_.GetHighIndex();
    if (s == EntityState::kRunning && pc_.Line != 0) {
      result = Error(fmt::Sprintf("BREAK AT LINE %d", pc_.Line));
    }
    while (stack_.Size() > 0) Return(false);
    // Set after the calls are unwound; otherwise a Return would overwrite it with a caller's
    // running state.
    SetOwnState(EntityState::kStopped);
    if (exitOnEnd_) DetachFromParent(true);
    // Keys typed ahead (while an error shows, say) stay queued for the
    // prompt; a break empties them itself.
    inChannel_.clear();
  }
  return result;
}

// The normal end, as against the break in Halt: it gives no message, acts on this interpreter
// without passing to a child, and drops the loops of each call level. Both counters end at -1, so
// no position remains to continue from.
void Interpreter::EndProgram() {
  SetMemory(kSpeedWord, 1);
  ClearTriggers();
  const EntityState s = OwnState();
  if (s != EntityState::kRunning && s != EntityState::kRunningInteractive) return;
  while (stack_.Size() > 0) Return(true);
  SetOwnState(EntityState::kStopped);
  pc_.Line = -1;
  lpc_.Line = -1;
  if (exitOnEnd_) DetachFromParent(true);
  inChannel_.clear();
}

// Moves a running program to its error handler and tells the caller whether it did. False leaves
// the counter alone, and happens for direct lines, when no trap is set, or when the trap's line is
// no longer in the program. The trap stays set, so a later error jumps there again.
bool Interpreter::HandleError() {
  if (OwnState() != EntityState::kRunning) return false;
  if (errorTrap_.Line == -1 || !code_.ContainsKey(errorTrap_.Line)) return false;
  // The failing position is saved before the counter is overwritten; afterwards it would be lost.
  breakpoint_ = CodeRef{pc_.Line, pc_.Statement, 0, 0};
  pc_ = errorTrap_;
  return true;
}

void Interpreter::HandleEvent(const std::string& kind, const std::vector<std::string>& args) {
  if (kind != "VARCHANGE" || args.size() < 2) return;
  const auto value = static_cast<std::int64_t>(types::NumericValue(args[1]));
  if (args[0] == "SPEED") {
    // The same encoding as SetSpeed: the arguments "SPEED" and "200" store 56.
    SetMemory(kSpeedWord, static_cast<std::uint64_t>((256 - value) & 255));
  }
  // The hi-res colour belongs to the drawing helpers' per-slot state,
  // which a later package keeps; other targets are ignored.
}

void Interpreter::PeripheralReset() {
  auto words = types::NewSlotWords(*mm_, slot_);
  for (int i = 0; i < 8; ++i) {
    types::NewOrbitController(words, i).ResetALL();
  }
  fmt::Printf("Peripheral reset in slot %d\n", slot_);
  memory::DisplayView(*mm_).IntSetBackdrop(slot_, "", 7, false, 1.0, 16.0, 0);
  memory::DisplayView(*mm_).IntSetBackdropPos(slot_, 699.84, 480, -699.84);
  StopMusic();
  PaletteTargets[static_cast<std::size_t>(slot_)].Set({"HGR1", "HGR2"});
}

// --- Service bus injection.

void Interpreter::InjectServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload) {
  std::lock_guard<std::mutex> l(busMu_);
  injected_.push_back({kind, payload});
  // Raised under the lock and after the push, so it cannot be cleared by a drain that missed this
  // request.
  injectedAny_.store(true, std::memory_order_release);
}

void Interpreter::ServiceBusProcessPending() {
  // Lets the slot's loop call this often without taking the lock when nothing is waiting.
  if (!injectedAny_.load(std::memory_order_acquire)) return;
  std::vector<BusRequest> todo;
  {
    std::lock_guard<std::mutex> l(busMu_);
    // The whole queue is swapped out so that handlers run without the lock. A handler may inject
    // another request, which then waits for the next call.
    todo.swap(injected_);
    // Cleared under the lock that also guards the push, so a request added after the swap raises
    // the flag again and is not lost.
    injectedAny_.store(false, std::memory_order_relaxed);
  }
  for (auto& r : todo) HandleServiceBusRequest(r.kind, r.payload);
}

void Interpreter::LED0(bool on) { mm_->WriteGlobal(slot_, memory::OLED0, on ? 1 : 0); }
void Interpreter::LED1(bool on) { mm_->WriteGlobal(slot_, memory::OLED1, on ? 1 : 0); }

}  // namespace ambrel::interpreter
