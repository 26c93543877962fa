// The base of every extended command (`@ns.name{...}`): a `CoreFunction`
// configured with its legacy name, usage text, counts, named parameters and
// flags, whose `FunctionExecute` runs the base argument handling (counts,
// named parsing, query selection, slot redirection) and then the command's
// own `Work`.
//
// What a caller relies on:
// - a command that fails returns an error whose text is the message and
//   pushes no result; written as a statement it also prints the message on
//   the calling slot's screen, since the dialect drops the error and the
//   program goes on;
// - after redirection `Interpreter` is the target slot's interpreter and
//   `Origin` the caller's; work that acts on another slot's machine goes
//   through that machine's inbox (`OnMachine`), never from this thread;
// - results are NUMBER or STRING tokens; reals are written in the shortest
//   plain decimal that reads back.
//
// One object per key and dialect instance; it runs on the calling slot's
// task and takes no locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialect/corefunction.h"

namespace ambrel::plus {

using types::TokenList;
using types::TokenPtr;
using types::TokenType;

// One named parameter: its name, kind and default text.
struct Param {
  const char* name;
  TokenType kind;
  const char* def;
};

class PlusCommand : public dialect::CoreFunction {
 public:
  Error FunctionExecute(types::TokenList* params) final;
  std::vector<TokenType> FunctionParams() override { return kinds_; }
  bool TakesArguments() override { return !kinds_.empty(); }
  std::string Syntax() override { return usage_; }

 protected:
  // The command's own work, after the base handling: `args` holds the
  // argument copies (in named mode one per parameter, in declared order).
  virtual Error Work(TokenList& args) = 0;

  // Construction.
  void Configure(std::string name, std::string usage, std::int64_t min = -1,
                 std::int64_t max = -1);
  void Named(std::initializer_list<Param> params);
  void Kinds(std::initializer_list<TokenType> kinds) { kinds_ = kinds; }
  // The base handling is skipped: no count check, no redirection, the
  // arguments as the dialect passed them.
  bool SkipBase = false;
  // Inside an expression the dialect passes no argument to a command that
  // declares no kinds: such a call counts as one empty argument.
  bool QueryMayOmit = false;

  // Arguments and results.
  static std::int64_t Int(TokenList& args);    // next argument (front), 0 if none
  static double Real(TokenList& args);
  static std::string Text(TokenList& args);
  TokenPtr Value(std::string_view name) const;  // named value, or an empty token
  std::int64_t IntOf(std::string_view name) const;
  // The value of the k-th declared parameter (0 if none): for commands
  // called in tight loops, without the search by name.
  std::int64_t IntAt(std::size_t k) const;
  double RealOf(std::string_view name) const;
  std::string TextOf(std::string_view name) const;
  void PushNumber(std::int64_t v);
  void PushReal(double v);
  void PushText(std::string s);
  void PushOne() { PushNumber(1); }

  // A failure whose message the user sees once: a statement's error is
  // shown by the base, an expression's is shown here.
  Error Fail(const std::string& message) const;

  // The slot the command acts on, its memory map.
  int Slot() const;
  memory::MemoryMap* Mem() const;
  // Runs the work on the machine of the interpreter `target`: at once when
  // it is the calling slot's, else through that machine's inbox with the
  // time-out; the work is dropped if the time runs out first.
  Error OnMachine(const interfaces::SlotRoles& target,
                  const std::function<Error(const interfaces::SlotRoles&)>& work) const;
  // Sleeps up to the time; stops early (false) on Ctrl-C typed into the
  // calling slot or when its machine is stopping.
  bool Sleep(std::chrono::milliseconds d) const;

 private:
  std::string usage_;
  std::vector<TokenType> kinds_;
  TokenPtr number_;  // the latest number pushed, kept to be written over
};

// A command that reads one setting and, when the call gives a value, sets
// it first: `Take` reads the call's arguments (an index, the value) and
// says whether it sets; `Set` then applies it, `Get` leaves the value.
class PlusSetting : public PlusCommand {
 protected:
  virtual bool Take(TokenList& args) = 0;
  virtual Error Set() = 0;
  virtual void Get() = 0;
  // What the setting needs before either (its slot's memory, say).
  virtual Error Ready() { return {}; }
  // A set leaves the value too; off, a set leaves nothing.
  bool SetLeavesValue = true;

 private:
  Error Work(TokenList& args) final {
    if (Error e = Ready()) return e;
    if (Take(args)) {
      if (Error e = Set()) return e;
      if (!SetLeavesValue) return {};
    }
    Get();
    return {};
  }
};

// How long a command waits for another slot's machine to answer.
inline constexpr std::chrono::milliseconds kMachineTimeout{2000};

// Writes "<namespace>.<name> is not part of this build": the commands of
// subsystems this build does not have yet. The two names are the registry's
// own, which outlive every command.
class PlusPlaceholder final : public PlusCommand {
 public:
  PlusPlaceholder(std::string_view ns, std::string_view name);

 protected:
  Error Work(TokenList&) override;

 private:
  std::string_view ns_, name_;
};

// The constructors of the command types, by type name ("PlusUpTime"); types
// of this build only.
using Constructor = std::shared_ptr<PlusCommand> (*)();
Constructor FindConstructor(std::string_view type);

}  // namespace ambrel::plus
