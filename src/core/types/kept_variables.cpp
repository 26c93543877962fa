/*
 * Copies the values of a store out as text and writes them back into a store later. The
 * constructor and Restore both walk an array with EachIndex, so a flat list of texts is enough to
 * find each cell again.
 */
#include "core/types/kept_variables.h"

#include <functional>

#include "core/types/variable.h"

namespace ambrel::types {

namespace {

// Every subscript list from all zeros to the maximum subscripts.
void EachIndex(const std::vector<int>& dims, const std::function<void(const std::vector<int>&)>& fn) {
  if (dims.empty()) return;
  std::vector<int> at(dims.size(), 0);
  for (;;) {
    fn(at);
    // Counts like an odometer with the first subscript fastest: dims {1, 2} give (0,0), (1,0),
    // (0,1), (1,1), (0,2), (1,2).
    std::size_t d = 0;
    while (d < dims.size() && ++at[d] > dims[d]) at[d++] = 0;
    if (d == dims.size()) return;
  }
}

}  // namespace

KeptVariables::KeptVariables(VarManager* store) {
  if (!store) return;
  for (const auto& name : store->GetVarNames()) {
    auto v = store->Get(name);
    if (!v) continue;
    auto text = v->GetContentScalar();
    if (text.ok()) scalars_.push_back({name, v->Kind, *text, {}, {}});
  }
  for (const auto& name : store->GetVarNamesIndexed()) {
    auto v = store->Get(name);
    if (!v) continue;
    Kept k{name, v->Kind, {}, store->Dimensions(name), {}};
    EachIndex(k.dims, [&](const std::vector<int>& at) {
      auto text = v->GetContentByIndex(at);
      // An unreadable cell is kept as empty text, since leaving it out would shift all later cells
      // on restore.
      k.cells.push_back(text.ok() ? *text : std::string());
    });
    arrays_.push_back(std::move(k));
  }
}

void KeptVariables::Restore(VarManager* store) const {
  if (!store) return;
  for (const auto& k : scalars_) (void)NewVariableP(*store, k.name, k.kind, k.text);
  for (const auto& k : arrays_) {
    auto made = NewVariablePA(*store, k.name, k.kind, "", k.dims);
    // An array that could not be made is skipped and the others are still restored.
    if (!made.variable) continue;
    std::size_t i = 0;
    EachIndex(k.dims, [&](const std::vector<int>& at) {
      if (i < k.cells.size()) (void)made.variable->SetContentByIndex(at, k.cells[i]);
      ++i;
    });
  }
}

}  // namespace ambrel::types
