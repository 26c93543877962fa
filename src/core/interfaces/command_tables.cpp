/*
 * Resolves a dotted function name in two steps, first its namespace, then the function within it.
 */
#include "core/interfaces/command_tables.h"

namespace ambrel::interfaces {

FunctionLookup NameSpaceFunctionList::GetFunctionByNameContext(const std::string& /*current*/,
                                                               const std::string& dotted) const {
  FunctionLookup out;
  auto dot = dotted.rfind('.');
  if (dot == std::string::npos) {
    out.error = Error("UNDEFINED FUNCTION");
    return out;
  }
  out.nameSpace = dotted.substr(0, dot);
  // An unknown namespace or name leaves `error` unset; callers must look at `found` as well.
  if (const FunctionList* list = Get(out.nameSpace)) {
    std::string name = dotted.substr(dot + 1);
    out.function = list->Get(name);
    out.found = list->ContainsKey(name);
  }
  return out;
}

}  // namespace ambrel::interfaces
