/*
 * Hands over a factory instead of a dialect, so nothing is built until one is asked for.
 */
#include "core/dialect/applesoft/registration.h"

#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/interpreter/dialects.h"

namespace ambrel::applesoft {

void RegisterApplesoft() {
  interpreter::RegisterDialect("fp", [] { return NewDialectApplesoft(); });
}

}  // namespace ambrel::applesoft
