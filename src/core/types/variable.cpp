/*
 * Turns texts into the cells of a variable store and back, and makes the store's variables on
 * demand. A write runs the text through DeflectValue, which may already take string space in the
 * store, then tries to set the variable and creates it if that fails. A read fetches the cell from
 * the store and passes it to ReflectValue, which for a string descriptor goes back to slot memory
 * for the characters.
 */
#include "core/types/variable.h"

#include <cctype>
#include <limits>

#include "core/types/varmanager_msbin.h"
#include "utils/numbers.h"

namespace ambrel::types {

// The cases follow the order of the alternatives in VarValue, as do those in ReflectValue; a
// change to that order must be made in both switches.
std::string TypeName(const VarValue& v) {
  switch (v.index()) {
    case 1: return "Float5b";
    case 2: return "Integer2b";
    case 3: return "StringPtr3b";
    case 4: return "FuncPtr5b";
    case 5: return "string";
    default: return "nil";
  }
}

std::int64_t ParseIntegerText(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (p == 'x') base = 16;
    if (p == 'b') base = 2;
    if (p == 'o') base = 8;
    if (base != 10) {
      s.remove_prefix(2);
      prefixed = true;
    } else {
      // So 017 is 15 and 08 is 0, because 8 is no octal digit; a lone 0 is too short to get here
      // and is read as decimal.
      base = 8;  // a bare leading 0
      s.remove_prefix(1);
      prefixed = true;
    }
  }
  if (s.empty()) return 0;
  // Underscores stand only between digits, and only after a prefix.
  std::int64_t v = 0;
  // Set once v passes 2^40, after which digits are checked but no longer added: v cannot overflow,
  // and a bad digit late in a long number still makes the result 0.
  bool big = false;
  char prev = '\0';
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      if (!prefixed || i == 0 || i + 1 == s.size() || prev == '_') return 0;
      prev = c;
      continue;
    }
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    if (d < 0 || d >= base) return 0;
    if (!big) {
      v = v * base + d;
      if (v > (std::int64_t{1} << 40)) big = true;
    }
    prev = c;
  }
  if (negative) v = -v;
  if (big) v = negative ? std::numeric_limits<std::int32_t>::min()
                        : std::numeric_limits<std::int32_t>::max();
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) v = std::numeric_limits<std::int32_t>::min();
  return v;
}

Result<VarValue> Variable::DeflectValue(const std::string& text) const {
  if (Kind == VariableType::INTEGER) {
    // The clamped value is cut to 16 bits: 40000 becomes -25536, and 99999999999 clamps to
    // 0x7FFFFFFF, whose low half FFFF reads as -1.
    return VarValue(Integer2b::Of(static_cast<int>(ParseIntegerText(text) & 0xFFFF)));
  }
  if (Driver == VarDriver::MSBIN) {
    if (Kind == VariableType::STRING) {
      auto* store = dynamic_cast<VarManagerMSBIN*>(Map);
      if (!store) return Error("TYPE ERR");
      auto d = store->allocStringMemory(text);
      if (!d.ok()) return d.error();
      return VarValue(*d);
    }
    if (Kind == VariableType::FLOAT) {
      Float5b f;
      f.SetValue(utils::StrToFloat64(text));
      return VarValue(f);
    }
  } else if (Driver == VarDriver::KRV && Kind == VariableType::STRING) {
    return VarValue(text);
  }
  return Error("TYPE ERR");
}

Result<std::string> Variable::ReflectValue(const VarValue& cell) const {
  switch (cell.index()) {
    case 1: return std::get<Float5b>(cell).String();
    case 2: return std::get<Integer2b>(cell).String();
    case 3:
      if (!Map || !Map->GetMM()) return Error("Unknown type: StringPtr3b");
      return std::get<StringPtr3b>(cell).FetchString(*Map->GetMM(), Map->GetIndex());
    case 5: return std::get<std::string>(cell);
    default: return Error("Unknown type: " + TypeName(cell));
  }
}

// An Error that tests true is a failure. Any failed SetValue leads to Create; if that fails too,
// the caller gets SetValue's error, not Create's.
Error Variable::SetContentScalar(const std::string& text) {
  auto cell = DeflectValue(text);
  if (!cell.ok()) return cell.error();
  Error err = Map->SetValue(Name, *cell);
  if (!err) return {};
  if (!Map->Create(Name, Kind, *cell)) return {};
  return err;
}

Error Variable::SetContentByIndex(const std::vector<int>& indices, const std::string& text) {
  auto cell = DeflectValue(text);
  if (!cell.ok()) return cell.error();
  if (!Map->SetValueIndexed(Name, indices, *cell)) return {};
  // Ten is the highest subscript, so elements 0 to 10 exist afterwards. Errors from making the
  // array are dropped, because the second SetValueIndexed reports what is still wrong: subscript
  // 11 on a new Applesoft array gives BAD SUBSCRIPT and leaves the array made.
  const std::vector<int> ten = {10};
  switch (Kind) {
    case VariableType::STRING: (void)Map->CreateStringIndexed(Name, ten, ""); break;
    case VariableType::INTEGER: (void)Map->CreateIndexed(Name, Kind, ten, Integer2b{}); break;
    case VariableType::FLOAT: {
      Float5b zero;
      zero.SetValue(0);
      (void)Map->CreateIndexed(Name, Kind, ten, zero);
      break;
    }
    default: break;
  }
  return Map->SetValueIndexed(Name, indices, *cell);
}

Result<std::string> Variable::GetContentScalar() const {
  auto v = Map->GetValue(Name);
  if (!v.ok()) return v.error();
  return ReflectValue(*v);
}

Result<std::string> Variable::GetContentByIndex(const std::vector<int>& indices) const {
  auto v = Map->GetValueIndexed(Name, indices);
  if (!v.ok()) return v.error();
  return ReflectValue(*v);
}

namespace {
Variable Handle(VarManager& store, const std::string& name, VariableType kind, int context) {
  Variable v;
  v.Name = name;
  v.Driver = store.GetDriver();
  v.Context = context;
  v.Map = &store;
  v.Kind = kind;
  v.AssumeLowIndex = true;
  return v;
}
}  // namespace

// The text is converted first, so a kind the layout cannot hold never reaches Create. If Create
// fails, the handle is returned together with the error; the caller has to test the error, not the
// variable.
NewVariableResult NewVariableP(VarManager& store, const std::string& name, VariableType kind,
                               const std::string& initial) {
  Variable v = Handle(store, name, kind, 0);
  auto cell = v.DeflectValue(initial);
  if (!cell.ok()) return {std::nullopt, cell.error()};
  Error err = store.Create(name, kind, *cell);
  return {v, err};
}

NewVariableResult NewVariablePA(VarManager& store, const std::string& name, VariableType kind,
                                const std::string& initial, const std::vector<int>& dims) {
  Variable v = Handle(store, name, kind, 1);
  auto cell = v.DeflectValue(initial);
  if (!cell.ok()) return {std::nullopt, cell.error()};
  Error err = store.CreateIndexed(name, kind, dims, *cell);
  return {v, err};
}

}  // namespace ambrel::types
