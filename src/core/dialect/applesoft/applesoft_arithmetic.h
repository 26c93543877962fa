// Arithmetic without tokens between the steps: an assignment of plain
// arithmetic (A = B + 2 * C) reduces doubles as the evaluator reduces its
// NUMBER tokens, whose text reads back as the same double, and stores the
// result as a number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/interfaces/calls_and_variables.h"

namespace ambrel::applesoft {

// The five-byte form's limits: no value reaches the largest magnitude, and
// magnitudes below the smallest (2^-128) read as 0, as on the machine.
inline constexpr double kLargestNumber = 1.7014118346046923e38;
inline constexpr double kSmallestNumber = 2.938735877055719e-39;

// The value of plain arithmetic from token `from` on: numbers and numeric
// variables joined by + - * /, reduced as the evaluator reduces them. None
// for any other expression and for one whose evaluation fails: the
// evaluator then takes it, and gives its error.
std::optional<double> PlainArithmetic(interfaces::CallsAndVariables* e, const types::TokenList& tokens,
                                      int from);

// Stores a number in a numeric variable or array element, as WriteVar
// stores a NUMBER token of it (an array used before DIM made first).
Error WriteNumber(interfaces::CallsAndVariables* e, const std::string& name,
                  const std::vector<int>* subs, double x);

}  // namespace ambrel::applesoft
