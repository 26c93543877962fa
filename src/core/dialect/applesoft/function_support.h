// What the built-in functions share: the result token of a number, the
// full-precision reading of VAL, the process-wide random source of RND, and
// the two machine reads (screen colour, USR call).
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "core/dialect/applesoft/applesoft_number.h"
#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/dialect/applesoft/standardfunctions.h"
#include "core/interfaces/role_set.h"
#include "core/memory/memorymap.h"
#include "runestring/runestring.h"

namespace ambrel::applesoft {

types::TokenPtr NumberToken(double x);

// VAL's reading: blanks skipped, then the leading digits, signs, points and
// exponent letters, parsed at full precision; 0 when that does not parse.
double ValueOfText(std::string_view text);

// The one random source of the process, shared by every slot (RND), safe
// from any thread. Reseeding with a value restarts the same sequence.
class RandomSource {
 public:
  static RandomSource& Process();
  double Next();
  void Seed(std::int64_t seed);

 private:
  RandomSource();
  std::mutex m_;
  std::mt19937_64 gen_;
};

// The colour of lo-res block (x, y) when a lo-res layer is the only one
// shown, else 0.
int ScreenColour(const interfaces::Display& e, int x, int y);
// Runs the machine code at $000A with the value in the floating
// accumulator and gives the accumulator afterwards.
double CallUsr(const interfaces::Console& e, double x);

}  // namespace ambrel::applesoft
