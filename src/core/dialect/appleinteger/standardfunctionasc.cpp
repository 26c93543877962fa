#include "core/dialect/appleinteger/statements.h"

namespace ambrel::appleinteger {

// The code of the first character with bit 7 set, as the machine keeps it.
Error StandardFunctionASC::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const std::string text = PopArg()->Content;
  const int code = text.empty() ? 0 : (static_cast<unsigned char>(text[0]) | 0x80);
  PushResult(types::NewToken(types::TokenType::NUMBER, std::to_string(code)));
  return {};
}

}  // namespace ambrel::appleinteger
