// Primitives of logo-routines (LOGO, LOGOID, ROUTINE, ROUTINES, KILL,
// KILLALL, DAWDLE), channels (CHANNEL, TRANSMIT, RECEIVE) and the semaphore
// text (SETSEMAPHORE, SEMAPHORE).
#include <cstdio>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/interfaces/role_set.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

// Routines are started, listed, killed and awaited through the slot's driver, which also owns the
// table of channels that routines exchange values over. The ID that LOGOID answers is the text
// ROUTINE and KILL look a routine up by. Commands answer an empty Error for success, and reporters
// answer a token or an error. TRANSMIT and RECEIVE pass the channel table a callback that asks the
// driver whether the wait is cancelled. The semaphore text is kept by the slot's interpreter, not
// by the driver.
Error StandardCommandLOGO::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  if (args.Content.empty()) return {};
  const TokenPtr first = args.Get(0);
  // The list is used as typed, without evaluation. Anything that is not a list reaches the driver
  // as a null pointer.
  auto id = d.Driver->SpawnCoroutine(first->Type == TokenType::LIST && first->List ? first->List.get()
                                                                                   : nullptr);
  return id ? Error() : id.error();
}

Result<TokenPtr> StandardFunctionLOGOID::Compute(const TokenList& in) {
  const TokenPtr l = in.Get(0);
  if (!l || l->Type != TokenType::LIST) return Error("FUNCTION EXPECTS A LIST");
  // The driver gets a copy, not the caller's own list, and a token without a list becomes an empty
  // one, so null is not passed here.
  TokenList copy = l->List ? l->List->Copy() : TokenList();
  auto id = D->Driver->SpawnCoroutine(&copy);
  if (!id) return id.error();
  return NewToken(TokenType::NUMBER, *id);
}

Result<TokenPtr> StandardFunctionROUTINE::Compute(const TokenList& in) {
  const TokenPtr id = in.Get(0);
  auto [c, found] = D->Driver->GetCoroutine(id ? id->Content : "");
  // An unknown ID and a routine that has stopped both answer 0; found is tested first because c
  // counts only when it is true.
  return NewToken(TokenType::NUMBER, found && c->IsRunning() ? "1" : "0");
}

namespace {

std::string Row(const std::string& a, const std::string& b, const std::string& c) {
  char buf[128];
  // The widths are minimums: a short text is padded, and a longer error runs past its 40 columns
  // until the buffer ends the row.
  std::snprintf(buf, sizeof buf, "%6s  %-10s %-40s\r", a.c_str(), b.c_str(), c.c_str());
  return buf;
}

}  // namespace

Error StandardCommandLOGOLIST::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  std::string out = Row("ID", "STATE", "ERR") + Row("==", "=====", "===");
  std::vector<std::shared_ptr<LogoCoroutine>> all;
  {
    // The lock covers only the copying of the pointers. States are read and the text printed
    // without it, and the shared pointers keep each routine alive even if it leaves the map
    // meanwhile.
    std::lock_guard lock(d.Driver->Coroutines->crt);
    for (const auto& [id, c] : d.Driver->Coroutines->m) all.push_back(c);
  }
  for (const auto& c : all) out += Row(c->CoroutineID, String(c->State()), c->Err().message());
  d.Driver->PutStr(out);
  return {};
}

Error StandardCommandLOGOKILL::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  // The ID is compared as text, so a number from LOGOID and a typed word work alike.
  return d.Driver->KillCoroutine((*v)->Content);
}

Error StandardCommandLOGOKILLALL::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  return d.Driver->KillAllCoroutines();
}

Error StandardCommandLOGODAWDLE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  return d.Driver->WaitAllCoroutines();
}

Error StandardCommandCHANNEL::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  // A failed evaluation is answered with this command's own message, where KILL and TRANSMIT pass
  // the original error on.
  if (!v || (*v)->Type == TokenType::LIST) return Error("I NEED A VALUE");
  d.Driver->ChannelTable->Make((*v)->Content);
  return {};
}

Error StandardCommandCHANNELTRANSMIT::Run(DialectLogo& d, const interfaces::Caller& e,
                                          const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const TokenList parts = Members(*v);
  // Name and value arrive as one list of two members: transmit "c 5 gives c and 5. The value may
  // itself be a list, since only the outer one is counted.
  if ((*v)->Type != TokenType::LIST || parts.Size() != 2) return Error("I NEED 2 VALUES");
  LogoDriver* drv = d.Driver.get();
  return drv->ChannelTable->Transmit(parts.Get(0)->Content, parts.Get(1),
                                     [drv] { return drv->WaitCancelled(); });
}

Result<TokenPtr> StandardFunctionCHANNELRECEIVE::Compute(const TokenList& in) {
  const TokenPtr name = in.Get(0);
  if (!name || name->Type == TokenType::LIST) return Error("FUNCTION EXPECTS 1 VALUE");
  LogoDriver* drv = D->Driver.get();
  return drv->ChannelTable->Receive(name->Content, [drv] { return drv->WaitCancelled(); });
}

Error StandardCommandSEMA::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return Error("I NEED A VALUE");
  // Without a caller there is no slot to write to, and the command still succeeds.
  if (e) e.As<interfaces::SlotFiles>().SetSemaphore((*v)->Content);
  return {};
}

Result<TokenPtr> StandardFunctionSEMA::Compute(const TokenList&) {
  auto* files = Interpreter.Get<interfaces::SlotFiles>();
  // With no slot files at hand the answer is an empty word, not an error.
  return NewToken(TokenType::STRING, files ? files->GetSemaphore() : std::string());
}

}  // namespace ambrel::logo
