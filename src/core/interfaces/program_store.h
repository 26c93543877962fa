// The slot's program and where it runs: the stored and direct code, the
// program counters (`GetPC`/`GetLPC` and the other positions are the live
// fields, changed in place), parsing, labels, data and the token helpers.
// `ParseTokensForResult` acts on the attached child interpreter when there
// is one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/command_state.h"
#include "core/types/algorithm.h"
#include "core/types/token_list.h"
#include "core/types/variable.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class MafMap;
class MultiArgumentFunction;

class ProgramStore {
 public:
  virtual ~ProgramStore() = default;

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
};

}  // namespace ambrel::interfaces
