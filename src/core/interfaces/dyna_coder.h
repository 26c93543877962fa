// A command or function defined while a program runs, which a dialect would
// keep in a table by name. Nothing in the program implements it yet, so
// such tables stay empty.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/types/algorithm.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class Dialecter;

class DynaCoder {
 public:
  virtual ~DynaCoder() = default;

  virtual types::Algorithm* GetCode() = 0;
  virtual std::shared_ptr<Dialecter> GetDialect() = 0;
  virtual types::TokenList GetFunctionSpec() = 0;
  virtual int GetParamCount() = 0;
  virtual std::vector<std::string> GetRawCode() = 0;
  virtual bool HasParams() = 0;
  virtual void Init() = 0;
  virtual bool IsHidden() = 0;
  virtual Error Parse(const std::string& text) = 0;
  virtual void SeedParams(const types::TokenList& params) = 0;
  virtual void SeedParamsData(const types::TokenList& params) = 0;
  virtual void SetDialect(std::shared_ptr<Dialecter> d) = 0;
  virtual void SetHidden(bool b) = 0;
};

}  // namespace ambrel::interfaces
