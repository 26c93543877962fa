// The hook through which a BASIC dialect fills its extended-command tables.
// The dialects link no command: the program installs the registrar once at
// start-up (before the first machine is built), and every dialect's `Init`
// calls `RegisterPlusFunctions` on itself. Without a registrar the tables
// stay empty and no extended command resolves.
#pragma once

namespace ambrel::interfaces {
class Dialecter;
}

namespace ambrel::dialect {

using PlusRegistrar = void (*)(interfaces::Dialecter&);

// Installs (or, with none, removes) the registrar; any thread.
void SetPlusRegistrar(PlusRegistrar r);
// Runs the installed registrar on the dialect, if there is one.
void RegisterPlusFunctions(interfaces::Dialecter& d);

}  // namespace ambrel::dialect
