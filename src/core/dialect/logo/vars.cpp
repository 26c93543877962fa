/*
 * Each call that takes a name turns it into a key before it locks, so the lock covers map work and
 * not string work. Reads share the lock and writes hold it alone. Values and buried marks live in
 * separate maps, so burying a name neither needs a value nor creates one.
 */
#include "core/dialect/logo/vars.h"

#include <mutex>

namespace ambrel::logo {

// The colons go before the quotes, in that order only: :"Size becomes size, but ":size keeps its
// colon, as the first loop has already ended.
std::string LogoVarTable::Normalise(std::string_view name) {
  while (!name.empty() && name.front() == ':') name.remove_prefix(1);
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  return types::ToLower(name);
}

types::TokenPtr LogoVarTable::Get(std::string_view name) const {
  const std::string key = Normalise(name);
  std::shared_lock lock(s_);
  auto it = m_.find(key);
  // A key can be present with a null value, stored by Set or Adopt; that reads as absent here, in
  // Exists and in Names.
  if (it == m_.end() || !it->second) return nullptr;
  return it->second;
}

void LogoVarTable::Set(std::string_view name, const types::TokenPtr& value) {
  const std::string key = Normalise(name);
  // The copy is made before the lock is taken, so a large value does not hold up other tasks while
  // it is copied.
  types::TokenPtr copy = value ? value->Copy() : nullptr;
  std::unique_lock lock(s_);
  m_[key] = std::move(copy);
}

void LogoVarTable::Adopt(std::string_view name, types::TokenPtr value) {
  const std::string key = Normalise(name);
  std::unique_lock lock(s_);
  m_[key] = std::move(value);
}

bool LogoVarTable::Exists(std::string_view name) const {
  const std::string key = Normalise(name);
  std::shared_lock lock(s_);
  auto it = m_.find(key);
  return it != m_.end() && it->second;
}

void LogoVarTable::Bury(std::string_view name) {
  const std::string key = Normalise(name);
  std::unique_lock lock(s_);
  buried_[key] = true;
}

void LogoVarTable::Unbury(std::string_view name) {
  const std::string key = Normalise(name);
  std::unique_lock lock(s_);
  buried_[key] = false;
}

bool LogoVarTable::IsBuried(std::string_view name) const {
  const std::string key = Normalise(name);
  std::shared_lock lock(s_);
  auto it = buried_.find(key);
  return it != buried_.end() && it->second;
}

Error LogoVarTable::Update(std::string_view name,
                           const std::function<Error(types::TokenPtr&)>& change) {
  const std::string key = Normalise(name);
  // The lock is held while `change` runs and is not recursive, so `change` must not call back into
  // this table.
  std::unique_lock lock(s_);
  auto it = m_.find(key);
  if (it == m_.end()) {
    // For a name with no entry `change` gets a local slot, and what it puts there is dropped:
    // Update never adds a name.
    types::TokenPtr none;
    return change(none);
  }
  return change(it->second);
}

std::vector<std::string> LogoVarTable::Names() const {
  std::shared_lock lock(s_);
  std::vector<std::string> out;
  for (const auto& [k, v] : m_)
    if (v) out.push_back(k);
  return out;
}

LogoVarTable& SharedVars() {
  static LogoVarTable table;
  return table;
}

}  // namespace ambrel::logo
