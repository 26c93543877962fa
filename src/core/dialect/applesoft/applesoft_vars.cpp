/*
 * Reads, writes, steps and dimensions Applesoft variables in the slot's variable store, with the
 * last character of a name deciding its kind. Values come in and go out as tokens or as plain
 * doubles; the double paths spare the trip through text. Numeric writes pass through WriteNumber
 * and StoreNumber, which check the range and round, except for the in-place step in
 * StepNumericVar, which makes the same checks itself. Reading leaves a missing variable unmade,
 * while writing creates it, arrays included. Errors from the store go through AppleError to take
 * Applesoft's wording.
 */
#include "core/dialect/applesoft/applesoft_vars.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/dialect/applesoft/applesoft_arithmetic.h"
#include "core/dialect/applesoft/applesoft_number.h"
#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/types/cpu_view.h"
#include "core/types/variable.h"
#include "core/types/varmanager_msbin.h"
#include "utils/text.h"

namespace ambrel::applesoft {

using types::NewToken;
using types::TokenType;
using types::VariableType;

// A name with neither suffix, even an empty one, counts as FLOAT.
types::VariableType KindOfName(const std::string& name) {
  if (!name.empty() && name.back() == '$') return VariableType::STRING;
  if (!name.empty() && name.back() == '%') return VariableType::INTEGER;
  return VariableType::FLOAT;
}

bool IsStringName(const std::string& name) { return KindOfName(name) == VariableType::STRING; }

Error AppleError(const Error& err) {
  if (!err) return err;
  const std::string& m = err.message();
  // These texts are matched whole, so a message that already ends in ERROR passes through
  // unchanged and may be translated twice without harm.
  if (m == "BAD SUBSCRIPT" || m == "REDIM'D ARRAY" || m == "OUT OF MEMORY" ||
      m == "STRING TOO LONG")
    return Error(m + " ERROR");
  if (utils::HasPrefix(m, "TYPE MISMATCH")) return Error("TYPE MISMATCH ERROR");
  return err;
}

namespace {

// The slot's store when it is the machine's own variable table (its exact
// type, asked without a cast's walk of the hierarchy): it reads a name in
// any case, so the lowered copy another store needs is not made for it.
types::VarManagerMSBIN* TableStore(types::VarManager* vm) {
  // The exact type match is what makes the static_cast valid. A null store or one of another type,
  // even a derived one, gives null, and the callers then take the general path with a lowered
  // name.
  return vm != nullptr && typeid(*vm) == typeid(types::VarManagerMSBIN)
             ? static_cast<types::VarManagerMSBIN*>(vm)
             : nullptr;
}

types::Variable Handle(types::VarManager* vm, const std::string& key) {
  types::Variable v;
  v.Name = key;
  v.Driver = types::VarDriver::MSBIN;
  // The handle keeps a bare pointer, so the caller must hold the store for as long as it uses the
  // handle.
  v.Map = vm;
  v.Kind = KindOfName(key);
  return v;
}

Error StoreNumber(types::VarManager& vm, const std::string& key, VariableType kind,
                  const std::vector<int>* subs, double x);

types::TokenPtr Default(const std::string& key) {
  return IsStringName(key) ? NewToken(TokenType::STRING, "") : NewToken(TokenType::NUMBER, "0");
}

// An array used before DIM has ten elements in each dimension.
Error DimOnFirstUse(interfaces::CallsAndVariables* e, types::VarManager& vm, const std::string& key,
                    const std::vector<int>* subs) {
  // The write paths come here and ReadVar does not, so reading an unknown array makes nothing. A
  // first write to A(3,4) passes {10, 10} to DimVar, one limit per subscript.
  if (!subs || vm.ExistsIndexed(key)) return {};
  return DimVar(e, key, std::vector<int>(subs->size(), 10));
}

}  // namespace

Result<types::TokenPtr> ReadVar(interfaces::CallsAndVariables* e, const std::string& name,
                                const std::vector<int>* subs) {
  auto vm = e->GetLocal();
  const std::string key = utils::ToLower(name);
  if (!vm) return Default(key);
  const bool exists = subs ? vm->ExistsIndexed(key) : vm->Exists(key);
  // This comes before any look at the subscripts, so an array not yet made reads as its default
  // whatever they are.
  if (!exists) return Default(key);
  const VariableType kind = KindOfName(key);
  if (kind == VariableType::STRING) {
    auto h = Handle(vm.get(), key);
    auto text = subs ? h.GetContentByIndex(*subs) : h.GetContentScalar();
    if (!text.ok()) return AppleError(text.error());
    return NewToken(TokenType::STRING, *text);
  }
  auto cell = subs ? vm->GetValueIndexed(key, *subs) : vm->GetValue(key);
  if (!cell.ok()) return AppleError(cell.error());
  // The token follows the cell's own type: an integer cell gives INTEGER, a float cell gives
  // NUMBER with its exact text.
  if (auto* i = std::get_if<types::Integer2b>(&*cell))
    return NewToken(TokenType::INTEGER, std::to_string(i->Value()));
  if (auto* f = std::get_if<types::Float5b>(&*cell))
    return NewToken(TokenType::NUMBER, NumberText(f->GetValue()));
  return Default(key);
}

Error WriteVar(interfaces::CallsAndVariables* e, const std::string& name,
               const std::vector<int>* subs, const types::Token& value) {
  auto vm = e->GetLocal();
  if (!vm) return Error("OUT OF MEMORY ERROR");
  const std::string key = utils::ToLower(name);
  const VariableType kind = KindOfName(key);
  const bool numeric = value.IsIn({TokenType::NUMBER, TokenType::INTEGER, TokenType::BOOLEAN});
  // Both sides equal means a clash: a string name with a numeric value (true, true), or a numeric
  // name with text (false, false). It is tested before DimOnFirstUse, so a mismatch does not leave
  // a new array behind.
  if ((kind == VariableType::STRING) == numeric) return Error("TYPE MISMATCH ERROR");

  if (numeric) return WriteNumber(e, name, subs, value.AsNumeric64());

  if (auto err = DimOnFirstUse(e, *vm, key, subs)) return err;
  // ASCII text has a character per byte; only other text needs decoding
  // to be measured.
  const std::string& text = value.Content;
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  // The limit counts characters, not bytes: an accented letter of two bytes in UTF-8 counts once.
  const std::size_t length = ascii ? text.size() : runestring::Cast(text).Runes.size();
  if (length > static_cast<std::size_t>(kMaxStringLength)) return Error("STRING TOO LONG ERROR");
  auto h = Handle(vm.get(), key);
  return AppleError(subs ? h.SetContentByIndex(*subs, value.Content)
                         : h.SetContentScalar(value.Content));
}

Result<double> ReadNumericVar(interfaces::CallsAndVariables* e, const std::string& name) {
  auto vm = e->GetLocal();
  // A variable not yet made reads as the zero of its kind, as ReadVar's.
  if (vm && KindOfName(name) != VariableType::STRING) {
    auto cell = TableStore(vm.get()) ? vm->GetValue(name) : vm->GetValue(utils::ToLower(name));
    if (!cell.ok()) return AppleError(cell.error());
    if (auto* i = std::get_if<types::Integer2b>(&*cell)) return static_cast<double>(i->Value());
    if (auto* f = std::get_if<types::Float5b>(&*cell)) return f->GetValue();
  }
  // Reached with no store, a string name or another type of cell; ReadVar's token is then
  // converted.
  auto t = ReadVar(e, name, nullptr);
  if (!t.ok()) return t.error();
  return (*t)->AsNumeric64();
}

Error WriteNumericVar(interfaces::CallsAndVariables* e, const std::string& name, double x) {
  return WriteNumber(e, name, nullptr, x);
}

// Adds step to a variable and returns the sum in full double precision, while the variable keeps
// the rounded form. A float already in the machine's table is changed in place after a single
// look-up.
Result<double> StepNumericVar(interfaces::CallsAndVariables* e, const std::string& name,
                              double step) {
  const auto vm = e->GetLocal();
  types::VarManagerMSBIN* store = TableStore(vm.get());
  if (store != nullptr && store->GetMM() != nullptr) {
    // The store's own look-up: the name in any case, its cache trusted as
    // GetValue and SetValue trust it.
    const auto f = store->getAddressOfVar(name);
    const types::CpuView w(store->GetMM(), store->GetIndex());
    // The record: the name's two bytes, then the cell.
    std::uint8_t rec[7] = {};
    const bool found = f.address >= 0 && f.kind == VariableType::FLOAT;
    if (found) w.Bytes(f.address, rec, 7);
    // The name's two bytes also carry the kind, so the record itself is checked before its next
    // five bytes are read as a float.
    if (found && types::VarManagerMSBIN::KindOf(rec[0], rec[1]) == VariableType::FLOAT) {
      const double sum = types::Float5b::FromBytes(rec + 2).GetValue() + step;
      // A float variable's string space is untouched: the store's string
      // bookkeeping needs no turn here.
      if (!std::isfinite(sum) || std::fabs(RoundToFiveByte(sum)) >= kLargestNumber)
        return Error("OVERFLOW ERROR");
      ToFiveByte(sum).ToBytes(rec + 2);
      // Writes just the five value bytes, after the two of the name.
      w.SetBytes(f.address + 2, rec + 2, 5);
      return sum;
    }
  }
  // Integers, variables not yet made and other stores take this path. With I% at 1 and a step of
  // 0.5, the result is 1.5 but the variable stores 1.
  auto cur = ReadNumericVar(e, name);
  if (!cur.ok()) return cur.error();
  const double sum = *cur + step;
  if (auto err = WriteNumericVar(e, name, sum)) return err;
  return sum;
}

Error WriteNumber(interfaces::CallsAndVariables* e, const std::string& name,
                  const std::vector<int>* subs, double x) {
  auto vm = e->GetLocal();
  if (!vm) return Error("OUT OF MEMORY ERROR");
  const VariableType kind = KindOfName(name);
  if (kind == VariableType::STRING) return Error("TYPE MISMATCH ERROR");
  // The table store takes the name in any case, so a scalar skips the lowered copy; arrays and
  // other stores go on below.
  if (!subs && TableStore(vm.get())) return StoreNumber(*vm, name, kind, nullptr, x);
  const std::string key = utils::ToLower(name);
  if (auto err = DimOnFirstUse(e, *vm, key, subs)) return err;
  return StoreNumber(*vm, key, kind, subs, x);
}

namespace {

Error StoreNumber(types::VarManager& vm, const std::string& key, VariableType kind,
                  const std::vector<int>* subs, double x) {
  types::VarValue cell;
  if (kind == VariableType::INTEGER) {
    const double t = std::trunc(x);
    // Truncation comes first, so 32767.9 is stored as 32767, while -32768 is refused. Written as a
    // negated range, the test also refuses NaN, which fails both comparisons.
    if (!(t >= -32767 && t <= 32767)) return Error("ILLEGAL QUANTITY ERROR");
    cell = types::Integer2b::Of(static_cast<int>(t));
  } else {
    // Infinity and NaN are caught first, because RoundToFiveByte hands them back unchanged and a
    // NaN would pass the comparison with the limit.
    if (!std::isfinite(x) || std::fabs(RoundToFiveByte(x)) >= kLargestNumber)
      return Error("OVERFLOW ERROR");
    cell = ToFiveByte(x);
  }
  if (subs) return AppleError(vm.SetValueIndexed(key, *subs, cell));
  // One search of the variable table when the variable exists: the store
  // refuses a name it does not find, and only then is it made.
  Error err = vm.SetValue(key, cell);
  if (!err) return err;
  // If the name does exist, the failure had another cause and is reported instead of a second
  // variable being made.
  if (!vm.Exists(key)) return AppleError(vm.Create(key, kind, cell));
  return AppleError(err);
}

}  // namespace

Error DimVar(interfaces::CallsAndVariables* e, const std::string& name,
             const std::vector<int>& maxSubs) {
  auto vm = e->GetLocal();
  if (!vm) return Error("OUT OF MEMORY ERROR");
  const std::string key = utils::ToLower(name);
  if (vm->ExistsIndexed(key)) return Error("REDIM'D ARRAY ERROR");
  // Every limit is checked before anything is created, so a refused DIM leaves no array. A limit
  // of 0 is allowed.
  for (int m : maxSubs)
    if (m < 0) return Error("ILLEGAL QUANTITY ERROR");
  const VariableType kind = KindOfName(key);
  // New elements start as the empty string or as a zero cell of the array's kind.
  switch (kind) {
    case VariableType::STRING: return AppleError(vm->CreateStringIndexed(key, maxSubs, ""));
    case VariableType::INTEGER:
      return AppleError(vm->CreateIndexed(key, kind, maxSubs, types::Integer2b{}));
    default: return AppleError(vm->CreateIndexed(key, kind, maxSubs, types::Float5b{}));
  }
}

}  // namespace ambrel::applesoft
