// The hook through which a BASIC dialect fills its extended-command tables.
// The dialects link no command: the program installs the registrar once at
// start-up (before the first machine is built), and every dialect's `Init`
// calls `RegisterPlusFunctions` on itself. Without a registrar the tables
// stay empty and no extended command resolves.
#pragma once

#include <memory>
#include <string_view>

namespace ambrel::interfaces {
class Dialecter;
class Functioner;
}

namespace ambrel::dialect {

using PlusRegistrar = void (*)(interfaces::Dialecter&);

// Installs (or, with none, removes) the registrar; any thread.
void SetPlusRegistrar(PlusRegistrar r);
// Runs the installed registrar on the dialect, if there is one.
void RegisterPlusFunctions(interfaces::Dialecter& d);

// The same for the shell, whose set is its own, and a fresh command object
// by its type name ("PlusDir"), for the shell words that wrap one.
using PlusFactory = std::shared_ptr<interfaces::Functioner> (*)(std::string_view type);
void SetShellPlusRegistrar(PlusRegistrar r);
void RegisterShellPlusFunctions(interfaces::Dialecter& d);
void SetPlusFactory(PlusFactory f);
// None without a factory or for a type the factory does not know.
std::shared_ptr<interfaces::Functioner> NewPlusCommand(std::string_view type);

}  // namespace ambrel::dialect
