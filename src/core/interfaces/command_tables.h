// The tables that hold a dialect's statements and functions, and the
// extended functions called by namespace and name (plus.name). Keys are
// compared exactly as passed.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/interfaces/commander.h"
#include "core/interfaces/functioner.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class CommandList {
 public:
  std::map<std::string, std::shared_ptr<Commander>> Content;
  bool ContainsKey(const std::string& k) const { return Content.count(k) != 0; }
};

inline CommandList NewCommandList() { return {}; }

class FunctionList {
 public:
  std::map<std::string, std::shared_ptr<Functioner>> Content;
  bool ContainsKey(const std::string& k) const { return Content.count(k) != 0; }
  // The function, or none.
  std::shared_ptr<Functioner> Get(const std::string& name) const {
    auto it = Content.find(name);
    return it == Content.end() ? nullptr : it->second;
  }
};

inline FunctionList NewFunctionList() { return {}; }

struct FunctionLookup {
  std::shared_ptr<Functioner> function;
  bool found = false;
  std::string nameSpace;
  Error error;
};

class NameSpaceFunctionList {
 public:
  std::map<std::string, FunctionList> Content;
  bool ContainsKey(const std::string& k) const { return Content.count(k) != 0; }
  // The namespace's list, or none.
  const FunctionList* Get(const std::string& ns) const {
    auto it = Content.find(ns);
    return it == Content.end() ? nullptr : &it->second;
  }
  // Looks up a dotted name: all parts but the last name the namespace (a.b
  // in a.b.c). A name without a dot is "UNDEFINED FUNCTION". The current
  // namespace is not consulted: a call always names its namespace.
  FunctionLookup GetFunctionByNameContext(const std::string& current,
                                          const std::string& dotted) const;
};

inline NameSpaceFunctionList NewNameSpaceFunctionList() { return {}; }

}  // namespace ambrel::interfaces
