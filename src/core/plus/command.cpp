/*
 * Runs an extended command from argument clean-up through the base handling to the command's own
 * Work, and gives commands their tools for reading arguments, pushing results and reaching other
 * slots. FunctionExecute drives each call; Work then reads its values by position or by name and
 * leaves results through the Push methods. Redirection may change Interpreter on the way, so code
 * that must reach the caller uses Origin first and falls back to Interpreter. OnMachine and Sleep
 * are the two places where a command waits.
 */
#include "core/plus/command.h"

#include <charconv>
#include <memory>
#include <thread>

#include "core/interfaces/vm.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::plus {

Error PlusCommand::FunctionExecute(types::TokenList* params) {
  // Fetched before the base handling, which may redirect Interpreter to another slot; the error
  // text must go to the caller's screen.
  interfaces::TextOutput* caller = Interpreter.Get<interfaces::TextOutput>();
  const bool statement = !Query;
  TokenList none;
  // A null list is replaced by an empty local one, so the steps below need no further null check.
  TokenList& args = params ? *params : none;
  if (QueryMayOmit && Query && args.Size() == 0) args.Push(types::NewToken(TokenType::NONE, ""));
  // Empty braces of a statement reach a command as one empty argument: to
  // a command that takes none, they are no argument.
  if (!Raw && MaxParams == 0 && args.Size() == 1 && args.Content[0] &&
      args.Content[0]->Content.empty() && args.Content[0]->Type != TokenType::STRING)
    args.Clear();
  Error err;
  // With SkipBase the stack is emptied here, and Work receives the arguments exactly as they were
  // passed.
  if (SkipBase) Stack->Clear();
  else err = CoreFunction::FunctionExecute(&args);
  // Work runs only when the base handling succeeded, so it can rely on the argument checks made
  // there.
  if (!err) err = Work(args);
  // The dialects drop what a statement returns: the user sees it here.
  if (err && statement && caller != nullptr) caller->PutStr(err.message() + "\r\n");
  return err;
}

void PlusCommand::Configure(std::string name, std::string usage, std::int64_t min,
                            std::int64_t max) {
  Name = std::move(name);
  usage_ = std::move(usage);
  MinParams = min;
  MaxParams = max;
}

// Replaces any earlier declaration. Names and defaults are filled in step, so index k means the
// same parameter in both lists. Setting Raw also turns off the empty-brace clean-up in
// FunctionExecute.
void PlusCommand::Named(std::initializer_list<Param> params) {
  NamedParams.clear();
  NamedDefaults.clear();
  for (const Param& p : params) {
    NamedParams.emplace_back(p.name);
    NamedDefaults.push_back(types::NewToken(p.kind, p.def));
  }
  Raw = true;
}

// Takes the token off the list, so the order of calls is the order of the arguments: with 3 and 4
// given, the first call returns 3, the second 4 and a third 0.
std::int64_t PlusCommand::Int(TokenList& args) {
  auto t = args.Shift();
  return t ? t->AsInteger() : 0;
}

double PlusCommand::Real(TokenList& args) {
  auto t = args.Shift();
  return t ? t->AsFloat() : 0;
}

std::string PlusCommand::Text(TokenList& args) {
  auto t = args.Shift();
  return t ? t->Content : std::string();
}

// Gives an empty token for a missing value, so callers can dereference the result without a check.
TokenPtr PlusCommand::Value(std::string_view name) const {
  if (TokenPtr v = NamedValue(name)) return v;
  return types::NewToken(TokenType::NONE, "");
}

// The declared name's token is read in place: a shared copy would cost
// two atomic counts a read.
std::int64_t PlusCommand::IntOf(std::string_view name) const {
  if (types::Token* t = NamedToken(name)) return t->AsInteger();
  return Value(name)->AsInteger();
}
// The index follows the order of the Named declaration; reordering the parameters there changes
// what a caller of IntAt reads.
std::int64_t PlusCommand::IntAt(std::size_t k) const {
  return k < NamedValues.size() && NamedValues[k] ? NamedValues[k]->AsInteger() : 0;
}
double PlusCommand::RealOf(std::string_view name) const {
  if (const types::Token* t = NamedToken(name)) return t->AsFloat();
  return Value(name)->AsFloat();
}
std::string PlusCommand::TextOf(std::string_view name) const {
  if (const types::Token* t = NamedToken(name)) return t->Content;
  return Value(name)->Content;
}

void PlusCommand::PushNumber(std::int64_t v) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  const std::string_view text(digits, static_cast<std::size_t>(end - digits));
  // The latest call's number is written over when nothing else kept it
  // (the caller read it and let it go): a setter called in a loop makes
  // no token a call.
  if (!number_ || number_.use_count() != 1 || number_->List) {
    number_ = types::NewToken(TokenType::NUMBER, std::string(text));
  } else {
    // A reader may have altered the token while it held it, so its type, text and flags are all
    // set afresh.
    types::Token& t = *number_;
    t.Type = TokenType::NUMBER;
    t.Content.assign(text);
    t.IsPropList = false;
    t.Hidden = false;
    t.WSPrefix.clear();
    t.WSSuffix.clear();
  }
  PushResult(number_);
}

void PlusCommand::PushReal(double v) {
  PushResult(types::NewToken(TokenType::NUMBER, utils::FormatFloat(v)));
}

void PlusCommand::PushText(std::string s) {
  PushResult(types::NewToken(TokenType::STRING, std::move(s)));
}

// Only an expression prints here, because FunctionExecute prints a statement's error; printing in
// both would show it twice.
Error PlusCommand::Fail(const std::string& message) const {
  interfaces::TextOutput* caller = (Origin ? Origin : Interpreter).Get<interfaces::TextOutput>();
  if (Query && caller != nullptr) caller->PutStr(message + "\r\n");
  return Error(message);
}

// An absolute name is returned unchanged, as is a relative one without a working directory. With
// the directory "games", "a.txt" becomes "/games/a.txt"; a directory that trims to nothing gives
// "/a.txt".
std::string JoinWorkDir(const std::string& name, interfaces::SlotWiring* caller) {
  if (!name.empty() && name.front() == '/') return name;
  if (caller == nullptr || caller->GetWorkDir().empty()) return name;
  const std::string dir = utils::Trim(caller->GetWorkDir(), "/");
  return dir.empty() ? "/" + name : "/" + dir + "/" + name;
}

int PlusCommand::Slot() const {
  auto* host = Interpreter.Get<interfaces::ProcessorHost>();
  return host ? host->GetMemIndex() : 0;
}

memory::MemoryMap* PlusCommand::Mem() const {
  auto* host = Interpreter.Get<interfaces::ProcessorHost>();
  return host ? host->GetMemoryMap() : nullptr;
}

namespace {

// What an inbox request shares with the caller, who may give up waiting.
struct Handover {
  // A copy of the work, since the queued request may outlive the call that made it.
  std::function<Error(const interfaces::SlotRoles&)> work;
  std::atomic<bool> abandoned{false};
};

}  // namespace

// Returns the work's own error, or the request's error when the machine could not be asked or did
// not answer in time.
Error PlusCommand::OnMachine(const interfaces::SlotRoles& target,
                             const std::function<Error(const interfaces::SlotRoles&)>& work) const {
  auto* host = target.Get<interfaces::ProcessorHost>();
  if (host == nullptr) return Error("invalid slot");
  interfaces::ProcessorHost* caller = (Origin ? Origin : Interpreter).Get<interfaces::ProcessorHost>();
  interfaces::VM* vm = host->VM();
  // On the caller's own slot the work runs directly, since a request would wait for the very task
  // that is waiting. It also runs directly when there is no calling host or no machine to ask.
  if (caller == nullptr || vm == nullptr || caller->GetMemIndex() == host->GetMemIndex())
    return work(target);
  auto h = std::make_shared<Handover>();
  h->work = work;
  // The machine's loop work ("vm.plus.run" takes the interpreter's LoopWork).
  std::function<Error(const interfaces::SlotRoles&)> run = [h](const interfaces::SlotRoles& e) -> Error {
    // Checked once, before the work starts; work already under way when the wait ends is not
    // interrupted.
    if (h->abandoned.load()) return Error("abandoned");
    return h->work(e);
  };
  auto [value, err] = vm->ExecuteRequestWithin("vm.plus.run", {std::any(run)}, kMachineTimeout);
  if (err) {
    h->abandoned = true;
    return err;
  }
  // The reply carries the work's Error inside a std::any; a reply of another type counts as
  // success.
  if (auto* e = std::any_cast<Error>(&value)) return *e;
  return {};
}

bool PlusCommand::Sleep(std::chrono::milliseconds d) const {
  auto* e = (Origin ? Origin : Interpreter).Get<interfaces::ProcessorHost>();
  // The deadline is fixed once on the steady clock, so neither the polling nor a change of the
  // system time stretches the wait.
  const auto until = std::chrono::steady_clock::now() + d;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    if (e != nullptr) {
      if (auto* mm = e->GetMemoryMap();
          mm && memory::InputView(*mm).KeyBufferHasBreak(e->GetMemIndex()))
        return false;
      if (auto* vm = e->VM(); vm && vm->IsDying()) return false;
    }
    // Waits in slices of at most 5 ms, so a break is noticed soon: 12 ms is slept as about 5, 5
    // and 2.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - now, std::chrono::milliseconds(5)));
  }
}

PlusPlaceholder::PlusPlaceholder(std::string_view ns, std::string_view name)
    : ns_(ns), name_(name) {
  Configure("unknown", "");
  // Without the base handling no argument count is checked, so a call with any arguments gets the
  // same message.
  SkipBase = true;
}

Error PlusPlaceholder::Work(TokenList&) {
  std::string message(ns_);
  message += '.';
  message += name_;
  message += " is not part of this build";
  return Error(message);
}

}  // namespace ambrel::plus
