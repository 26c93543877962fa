/*
 * Keeps one mutex-guarded table from name to constructor. A lookup copies the constructor out and
 * calls it after the lock is released, so a constructor can itself use the table without deadlock.
 */
#include "core/interpreter/dialects.h"

#include <map>
#include <mutex>

namespace ambrel::interpreter {

namespace {

struct Table {
  std::mutex mu;
  std::map<std::string, DialectFactory> factories;
};

Table& TheTable() {
  // Built on first use, so registrations made during static initialisation find it ready.
  static Table t;
  return t;
}

}  // namespace

void RegisterDialect(const std::string& name, DialectFactory factory) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> l(t.mu);
  if (factory) {
    t.factories[name] = std::move(factory);
  } else {
    t.factories.erase(name);
  }
}

std::shared_ptr<interfaces::Dialecter> NewDialect(const std::string& name) {
  DialectFactory f;
  {
    Table& t = TheTable();
    std::lock_guard<std::mutex> l(t.mu);
    auto it = t.factories.find(name);
    if (it == t.factories.end()) return nullptr;
    f = it->second;
  }
  return f();
}

}  // namespace ambrel::interpreter
