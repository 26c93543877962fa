// RND of Integer BASIC, which Logo binds as "random": a whole number below
// its argument (RND(6) gives 0 to 5, RND(-6) -5 to 0), or for 0 a fraction
// in [0, 1). The fractions come from one process-wide generator, seeded
// differently at every start and safe for the tasks of every slot at once.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dialect/corefunction.h"

namespace ambrel::dialect {

// A uniformly distributed fraction in [0, 1) from the shared generator.
double RandomFraction();
// Restarts the shared generator from a seed (tests).
void ReseedRandom(std::uint64_t seed);

class StandardFunctionRND : public CoreFunction {
 public:
  StandardFunctionRND();
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "RND(<number>)"; }
};

std::shared_ptr<StandardFunctionRND> NewStandardFunctionRND();

}  // namespace ambrel::dialect
