// How Applesoft numbers keep their precision. Arithmetic runs in double
// precision between statements; a value stored in a variable takes the
// five-byte form's 32-bit mantissa, rounded to nearest as the ROM does; only
// printing (and STR$) rounds to nine significant digits. Values travel
// between the evaluator's steps as NUMBER tokens in the shortest text that
// reads back as the same double, so nothing is lost on the way.
#pragma once

#include <string>
#include <string_view>

#include "core/types/value_cells.h"

namespace ambrel::applesoft {

// The nearest value the five-byte form holds (ties away from zero);
// magnitudes beyond the form are left to `Float5b::SetValue`'s clamping.
double RoundToFiveByte(double x);
// The five-byte cell of a value, rounded to nearest.
types::Float5b ToFiveByte(double x);

// The exact text of an intermediate value.
std::string NumberText(double x);
// The number as PRINT shows it: nine significant digits, no zero before the
// point, "1e+09" and "1e-03" beyond the plain range.
std::string DisplayNumber(double x);
// Reads number text at full precision: blanks skipped, the leading run of
// digits, signs, points and exponent letters; 0 when it does not parse.
double ReadNumber(std::string_view text);
// Whether a typed answer or DATA item reads as a number, as the machine
// reads one: blanks anywhere, a sign, digits with one point, an exponent;
// nothing at all reads as 0.
bool ReadsAsNumber(std::string_view text);

}  // namespace ambrel::applesoft
