// Whole-number arithmetic, angles, logic and predicates: INTQUOTIENT,
// REMAINDER, ROUND, SIN, COS, TAN, ARCTAN, AND, OR, NOT, TRUE, FALSE,
// EMPTYP, EQUALP, LISTP, WORDP and NUMBERP. Angles are in degrees, turned
// into radians by the six-digit factor Logo has always used.
#include <cmath>
#include <limits>

#include "core/dialect/logo/driver.h"
#include "core/dialect/logo/primitives.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

constexpr double kDegree = 0.0174533;

TokenPtr Integer(std::int64_t v) { return NewToken(TokenType::NUMBER, std::to_string(v)); }
TokenPtr Truth(bool b) { return NewToken(TokenType::NUMBER, b ? "1" : "0"); }

double F(const TokenList& in, int i) { return types::AsExtended(in.Get(i).get()); }
std::int64_t I(const TokenList& in, int i) { return IntegerReading(in.Get(i).get()); }

bool IsList(const TokenPtr& t) { return t && t->Type == TokenType::LIST; }

}  // namespace

Result<TokenPtr> StandardFunctionINTQUOTIENT::Compute(const TokenList& in) {
  const std::int64_t a = I(in, 0), b = I(in, 1);
  if (b == 0) return Error("division by zero");
  // The one quotient beyond the range stays at its edge.
  if (a == INT64_MIN && b == -1) return Integer(INT64_MAX);
  return Integer(a / b);
}

Result<TokenPtr> StandardFunctionREMAINDER::Compute(const TokenList& in) {
  const std::int64_t a = I(in, 0), b = I(in, 1);
  if (b == 0) return Error("division by zero");
  if (b == -1) return Integer(0);
  return Integer(a % b);
}

Result<TokenPtr> StandardFunctionROUND::Compute(const TokenList& in) {
  const double x = types::AsFloat(in.Get(0).get());
  const double r = x >= 0 ? std::floor(x + 0.5) : -std::floor(std::fabs(x) + 0.5);
  // Beyond the 64-bit range a number rounds to the range's edge, and
  // not-a-number to 0.
  if (std::isnan(r)) return Integer(0);
  if (r >= 9223372036854775807.0) return Integer(INT64_MAX);
  if (r <= -9223372036854775808.0) return Integer(INT64_MIN);
  return Integer(static_cast<std::int64_t>(r));
}

Result<TokenPtr> StandardFunctionSIN::Compute(const TokenList& in) { return FloatResult(std::sin(F(in, 0) * kDegree)); }
Result<TokenPtr> StandardFunctionCOS::Compute(const TokenList& in) { return FloatResult(std::cos(F(in, 0) * kDegree)); }
Result<TokenPtr> StandardFunctionTAN::Compute(const TokenList& in) { return FloatResult(std::tan(F(in, 0) * kDegree)); }
Result<TokenPtr> StandardFunctionATAN::Compute(const TokenList& in) {
  return FloatResult(std::atan(F(in, 0)) / kDegree);
}

Result<TokenPtr> StandardFunctionAND::Compute(const TokenList& in) { return Integer(I(in, 0) & I(in, 1)); }
Result<TokenPtr> StandardFunctionOR::Compute(const TokenList& in) { return Integer(I(in, 0) | I(in, 1)); }
Result<TokenPtr> StandardFunctionNOT::Compute(const TokenList& in) { return Truth(I(in, 0) == 0); }

Result<TokenPtr> StandardFunctionTRUE::Compute(const TokenList&) { return NewToken(TokenType::BOOLEAN, "1"); }
Result<TokenPtr> StandardFunctionFALSE::Compute(const TokenList&) { return NewToken(TokenType::BOOLEAN, "0"); }

Result<TokenPtr> StandardFunctionEMPTYP::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (IsList(t)) return Truth(t->List.Size() == 0);
  return Truth(!t || t->Content.empty());
}

// Words compare by their texts, byte for byte; a list has no text of its
// own, so lists compare item by item as "=" compares them.
Result<TokenPtr> StandardFunctionEQUALP::Compute(const TokenList& in) {
  const TokenPtr a = in.Get(0), b = in.Get(1);
  if (IsList(a) || IsList(b)) return Truth(LogoDriver::Compare(a.get(), b.get()).first);
  return Truth((a ? a->Content : std::string()) == (b ? b->Content : std::string()));
}

Result<TokenPtr> StandardFunctionLISTP::Compute(const TokenList& in) { return Truth(IsList(in.Get(0))); }
Result<TokenPtr> StandardFunctionWORDP::Compute(const TokenList& in) { return Truth(!IsList(in.Get(0))); }

Result<TokenPtr> StandardFunctionNUMBERP::Compute(const TokenList& in) {
  const TokenPtr t = in.Get(0);
  if (!t || IsList(t)) return Truth(false);
  if (t->IsIn({TokenType::NUMBER, TokenType::INTEGER, TokenType::BOOLEAN})) return Truth(true);
  if (t->IsIn({TokenType::WORD, TokenType::STRING}))
    return Truth(std::floor(types::NumericValue(t->Content)) != 0);
  return Truth(false);
}

}  // namespace ambrel::logo
