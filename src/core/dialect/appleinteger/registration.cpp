/*
 * Gives the interpreter a factory instead of an instance, so registering builds no dialect yet.
 */
#include "core/dialect/appleinteger/registration.h"

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/interpreter/dialects.h"

namespace ambrel::appleinteger {

void RegisterAppleInteger() {
  interpreter::RegisterDialect("int", [] { return NewDialectAppleInteger(); });
}

}  // namespace ambrel::appleinteger
