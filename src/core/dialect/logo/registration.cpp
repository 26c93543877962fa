#include "core/dialect/logo/registration.h"

#include "core/dialect/logo/dialect_logo.h"
#include "core/interfaces/interpretable.h"
#include "core/interpreter/dialects.h"
#include "core/interpreter/runtime_cells.h"

namespace ambrel::logo {

void RegisterLogo() {
  interpreter::RegisterDialect("logo", [] { return NewDialectLogo(); });
  interpreter::TeardownHook.Set([](interfaces::Interpretable& root) {
    for (interfaces::Interpretable* e = &root; e != nullptr; e = e->GetChild()) {
      if (auto* d = dynamic_cast<DialectLogo*>(e->GetDialect().get())) (void)d->Driver->KillAllCoroutines();
    }
  });
}

}  // namespace ambrel::logo
