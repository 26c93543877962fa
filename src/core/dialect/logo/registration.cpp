#include "core/dialect/logo/registration.h"

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/sound.h"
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
    // The notes song plays through the slot's interpreter, which goes now.
    DropNotesSong(root.GetMemIndex());
  });
}

}  // namespace ambrel::logo
