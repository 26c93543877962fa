// User-defined functions of several arguments: parameter names and a body
// expression in which the parameters stand as VARIABLE tokens. Evaluating
// one substitutes the arguments into a copy of the body and has the
// interpreter's dialect compute it inside a call of its own.
#pragma once

#include <map>
#include <string>

#include "core/interfaces/role_set.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class MultiArgumentFunction {
 public:
  types::TokenList Arguments;   // one token per parameter name
  types::TokenList Expression;  // the body

  // The result token, or "Function expected N but got M" when the argument
  // count differs (the result then is an empty token of type 0).
  std::pair<types::TokenPtr, Error> Evaluate(const FunctionCall& e,
                                           const types::TokenList& args) const;
};

inline MultiArgumentFunction NewMultiArgumentFunction() { return {}; }

class MafMap {
 public:
  std::map<std::string, MultiArgumentFunction> Content;
  bool ContainsKey(const std::string& k) const { return Content.count(k) != 0; }
  // The function record, empty when absent.
  MultiArgumentFunction Get(const std::string& name) const {
    auto it = Content.find(name);
    return it == Content.end() ? MultiArgumentFunction() : it->second;
  }
};

inline MafMap NewMafMap() { return {}; }

}  // namespace ambrel::interfaces
