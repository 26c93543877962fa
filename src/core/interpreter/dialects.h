// The languages a slot can attach by name ("fp", "int", "logo", "shell"):
// each dialect package registers its constructor at start-up, and
// `Bootstrap` makes a new dialect from it. One process-wide table, like the
// CPU registry's Z80 factory; names are compared exactly.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ambrel::interfaces {
class Dialecter;
}

namespace ambrel::interpreter {

using DialectFactory = std::function<std::shared_ptr<interfaces::Dialecter>()>;

// Stores (or, with an empty factory, removes) the constructor of a name.
void RegisterDialect(const std::string& name, DialectFactory factory);
// A new dialect of that name, or none when nothing is registered for it.
std::shared_ptr<interfaces::Dialecter> NewDialect(const std::string& name);

}  // namespace ambrel::interpreter
