/*
 * Logo joins the interpreter by two hooks: a factory looked up by name, and a teardown callback
 * that walks the chain of slots from the root while their dialects still exist.
 */
#include "core/dialect/logo/registration.h"

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/sound.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/role_of.h"
#include "core/interpreter/dialects.h"
#include "core/interpreter/runtime_cells.h"

namespace ambrel::logo {

void RegisterLogo() {
  interpreter::RegisterDialect("logo", [] { return NewDialectLogo(); });
  interpreter::TeardownHook.Set([](interfaces::SlotWiring& root) {
    for (interfaces::SlotWiring* e = &root; e != nullptr; e = e->GetChild().Get<interfaces::SlotWiring>()) {
      // Other dialects fail the cast and are passed over.
      if (auto* d = dynamic_cast<DialectLogo*>(e->GetDialect().get())) (void)d->Driver->KillAllCoroutines();
    }
    // The notes song plays through the slot's interpreter, which goes now.
    DropNotesSong(interfaces::RoleOf<interfaces::ProcessorHost>(root)->GetMemIndex());
  });
}

}  // namespace ambrel::logo
