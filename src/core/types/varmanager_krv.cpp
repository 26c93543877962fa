#include "core/types/varmanager_krv.h"

#include "core/types/token.h"

namespace ambrel::types {

namespace {
constexpr std::uint8_t kTerminator = 0x1E;
constexpr int kMaxName = 100;

std::string CacheKey(const KRVName& n) { return std::string(n.bytes.begin(), n.bytes.end()); }
}  // namespace

bool KRVVarRecord::IsString() const {
  for (std::uint8_t b : Name) {
    if (b == 0x40) return true;
  }
  return false;
}

bool KRVVarRecord::ReadMemory(const CpuView& w, int address, int limit) {
  Name.clear();
  int a = address;
  while (Name.size() < kMaxName && a < limit) {
    std::uint8_t b = w.Byte(a);
    if (b <= 1) break;
    Name.push_back(b);
    ++a;
  }
  if (a + 3 > limit) return false;
  Flag = w.Byte(a);
  Next = w.Byte(a + 1) | (w.Byte(a + 2) << 8);
  int start = a + 3;
  int length = Next - start;
  if (length > 0xC000) length = 1;
  if (Next <= address || length < 0 || start + length > limit) return false;
  Data.resize(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) Data[static_cast<std::size_t>(i)] = w.Byte(start + i);
  return true;
}

void KRVVarRecord::WriteMemory(const CpuView& w, int address) const {
  int a = address;
  for (std::uint8_t b : Name) w.SetByte(a++, b);
  w.SetByte(a++, Flag & 1);
  w.SetByte(a++, static_cast<std::uint8_t>(Next & 0xFF));
  w.SetByte(a++, static_cast<std::uint8_t>((Next >> 8) & 0xFF));
  for (std::uint8_t b : Data) w.SetByte(a++, b);
}

Result<Integer2b> KRVVarRecord::GetIntValueIndexed(int i) const {
  if (IsString()) return Error("SYNTAX ERR");
  if (i < 0 || i >= DataCount()) return Error("RANGE ERR");
  auto k = static_cast<std::size_t>(2 * i);
  return Integer2b{Data[k + 1], Data[k]};
}

Error KRVVarRecord::SetIntValueIndexed(int i, const Integer2b& v) {
  if (IsString()) return Error("SYNTAX ERR");
  if (i < 0 || i >= DataCount()) return Error("RANGE ERR");
  auto k = static_cast<std::size_t>(2 * i);
  Data[k] = v.lo;
  Data[k + 1] = v.hi;
  return {};
}

Result<std::string> KRVVarRecord::GetStringValue() const {
  if (!IsString()) return Error("SYNTAX ERR");
  std::string out;
  for (std::size_t i = 0; i + 1 < Data.size() && Data[i] != kTerminator; ++i) {
    out += static_cast<char>(Data[i] & 0x7F);
  }
  return out;
}

Error KRVVarRecord::SetStringValue(const std::string& text) {
  if (!IsString()) return Error("SYNTAX ERR");
  if (Data.empty() || text.size() > Data.size() - 1) return Error("STR OVFL ERR");
  for (std::size_t i = 0; i < text.size(); ++i) {
    Data[i] = static_cast<std::uint8_t>(text[i] | 0x80);
  }
  Data[text.size()] = kTerminator;
  return {};
}

VarManagerKRV::VarManagerKRV(memory::MemoryMap* mm, int slot) : w_(mm, slot) {}

KRVName VarManagerKRV::GetKRVVariableName(const std::string& name) {
  KRVName out;
  std::string n = ToUpper(name);
  for (std::size_t i = 0; i < n.size() && i < kMaxName; ++i) {
    char c = n[i];
    if (c == '$') {
      out.bytes.push_back(0x40);
      out.kind = VariableType::STRING;
    } else {
      out.bytes.push_back(static_cast<std::uint8_t>(c | 0x80));
    }
  }
  return out;
}

void VarManagerKRV::SetVector(int address, int value) {
  if (value < 0 || value > 0xFFFF) throw Failure("bad krv vector");
  w_.SetVector(address, value);
}

bool VarManagerKRV::Read(int address, KRVVarRecord& r) const {
  return r.ReadMemory(w_, address, w_.Vector(kVARTOP));
}

int VarManagerKRV::GetVariableAddress(const std::string& name) {
  KRVName n = GetKRVVariableName(name);
  std::string key = CacheKey(n);
  if (auto it = Cache.find(key); it != Cache.end()) return it->second;
  int top = w_.Vector(kVARTOP);
  int a = w_.Vector(kVARBOT);
  KRVVarRecord r;
  // Every record advances the walk (its next address lies above it), so
  // the walk ends within the 64K space.
  while (a < top) {
    if (!r.ReadMemory(w_, a, top)) return -1;
    if (r.Name == n.bytes) {
      Cache[key] = a;
      return a;
    }
    a = r.Next;
  }
  return -1;
}

Error VarManagerKRV::Append(KRVVarRecord r) {
  r.Flag = 0;
  int top = w_.Vector(kVARTOP);
  long next = top + static_cast<long>(r.Name.size()) + 3 + static_cast<long>(r.Data.size());
  if (next > w_.Vector(kBASBOT) || next > 0xFFFF) return Error("MEM FULL ERR");
  r.Next = static_cast<int>(next);
  r.WriteMemory(w_, top);
  SetVector(kVARTOP, r.Next);
  return {};
}

Error VarManagerKRV::Create(const std::string& name, VariableType kind, const VarValue& value) {
  if (Contains(name)) return SetValue(name, value);
  KRVName n = GetKRVVariableName(name);
  KRVVarRecord r;
  r.Name = n.bytes;
  if (kind == VariableType::STRING) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return Error("SYNTAX ERR");
    r.Data.assign(text->size() + 1, 0);
    if (Error e = r.SetStringValue(*text)) return e;
  } else if (kind == VariableType::INTEGER) {
    const auto* v = std::get_if<Integer2b>(&value);
    if (!v) return Error("SYNTAX ERR");
    r.Data.assign(2, 0);
    if (Error e = r.SetIntValue(*v)) return e;
  } else {
    return Error("SYNTAX ERR");
  }
  return Append(std::move(r));
}

Error VarManagerKRV::CreateIndexed(const std::string& name, VariableType kind,
                                   const std::vector<int>& maxSubs, const VarValue& value) {
  if (Contains(name)) return Error("DIM ERR");
  if (maxSubs.size() != 1) return Error("SYNTAX ERR");
  int max = maxSubs[0];
  KRVName n = GetKRVVariableName(name);
  KRVVarRecord r;
  r.Name = n.bytes;
  if (max < 0) return Error("RANGE ERR");
  if (kind == VariableType::STRING) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return Error("SYNTAX ERR");
    if (max > 255) return Error("STR OVFL ERR");
    r.Data.assign(static_cast<std::size_t>(max) + 1, 0);
    if (Error e = r.SetStringValue(*text)) return e;
  } else if (kind == VariableType::INTEGER) {
    const auto* v = std::get_if<Integer2b>(&value);
    if (!v) return Error("SYNTAX ERR");
    if (max > 0x7FFF) return Error("MEM FULL ERR");
    r.Data.assign((static_cast<std::size_t>(max) + 1) * 2, 0);
    for (int i = 0; i <= max; ++i) (void)r.SetIntValueIndexed(i, *v);
  } else {
    return Error("SYNTAX ERR");
  }
  return Append(std::move(r));
}

std::vector<int> VarManagerKRV::Dimensions(const std::string& name) {
  int a = GetVariableAddress(name);
  KRVVarRecord r;
  if (a < 0 || !Read(a, r)) return {};
  return {r.DataCount()};
}

bool VarManagerKRV::ExistsIndexed(const std::string& name) {
  int a = GetVariableAddress(name);
  KRVVarRecord r;
  return a >= 0 && Read(a, r) && r.DataCount() > 1;
}

std::optional<Variable> VarManagerKRV::Get(const std::string& name) {
  int a = GetVariableAddress(name);
  KRVVarRecord r;
  if (a < 0 || !Read(a, r)) return std::nullopt;
  Variable v;
  v.Name = name;
  v.Driver = VarDriver::KRV;
  v.Context = r.DataCount() < 2 ? 0 : 1;
  v.Map = this;
  v.Kind = r.IsString() ? VariableType::STRING : VariableType::INTEGER;
  v.AssumeLowIndex = true;
  return v;
}

Result<VarValue> VarManagerKRV::GetValue(const std::string& name) {
  int a = GetVariableAddress(name);
  KRVVarRecord r;
  if (a < 0 || !Read(a, r)) {
    if (GetKRVVariableName(name).kind == VariableType::STRING) return VarValue(std::string());
    return VarValue(Integer2b{});
  }
  if (r.IsString()) {
    auto s = r.GetStringValue();
    if (!s.ok()) return s.error();
    return VarValue(*s);
  }
  auto v = r.GetIntValue();
  if (!v.ok()) return v.error();
  return VarValue(*v);
}

Error VarManagerKRV::SetValue(const std::string& name, const VarValue& value) {
  int a = GetVariableAddress(name);
  KRVVarRecord r;
  if (a < 0 || !Read(a, r)) {
    if (GetKRVVariableName(name).kind == VariableType::STRING) return Error("STR OVFL ERR");
    return Create(name, VariableType::INTEGER, value);
  }
  if (r.IsString()) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return Error("SYNTAX ERR");
    if (Error e = r.SetStringValue(*text)) return e;
  } else {
    const auto* v = std::get_if<Integer2b>(&value);
    if (!v) return Error("SYNTAX ERR");
    if (Error e = r.SetIntValue(*v)) return e;
  }
  r.WriteMemory(w_, a);
  return {};
}

Result<VarValue> VarManagerKRV::GetValueIndexed(const std::string& name,
                                                const std::vector<int>& subs) {
  if (subs.size() != 1) return Error("SYNTAX ERR");
  int a = GetVariableAddress(name);
  KRVVarRecord r;
  if (a < 0 || !Read(a, r)) {
    if (GetKRVVariableName(name).kind == VariableType::STRING) return VarValue(std::string());
    return VarValue(Integer2b{});
  }
  auto v = r.GetIntValueIndexed(subs[0]);
  if (!v.ok()) return v.error();
  return VarValue(*v);
}

Error VarManagerKRV::SetValueIndexed(const std::string& name, const std::vector<int>& subs,
                                     const VarValue& value) {
  if (subs.size() != 1) return Error("SYNTAX ERR");
  int a = GetVariableAddress(name);
  KRVVarRecord r;
  if (a < 0 || !Read(a, r)) {
    if (GetKRVVariableName(name).kind == VariableType::STRING) return Error("SYNTAX ERR");
    return Error("RANGE ERR");
  }
  const auto* v = std::get_if<Integer2b>(&value);
  if (r.IsString() || !v) return Error("SYNTAX ERR");
  if (Error e = r.SetIntValueIndexed(subs[0], *v)) return e;
  r.WriteMemory(w_, a);
  return {};
}

std::vector<std::string> VarManagerKRV::GetVarNames() {
  std::vector<std::string> out;
  int top = w_.Vector(kVARTOP);
  int a = w_.Vector(kVARBOT);
  KRVVarRecord r;
  while (a < top && r.ReadMemory(w_, a, top)) {
    std::string n;
    for (std::uint8_t b : r.Name) n += b == 0x40 ? '$' : static_cast<char>(b & 0x7F);
    out.push_back(n);
    a = r.Next;
  }
  return out;
}

std::vector<std::string> VarManagerKRV::GetVarNamesIndexed() {
  std::vector<std::string> out;
  for (const auto& n : GetVarNames()) {
    if (ExistsIndexed(n)) out.push_back(n);
  }
  return out;
}

void VarManagerKRV::Clear() {
  SetVector(kVARTOP, w_.Vector(kVARBOT));
  Cache.clear();
}

void VarManagerKRV::SetLoBound(int address) {
  SetVector(kVARBOT, address);
  SetVector(kVARTOP, address);
  Cache.clear();
}

}  // namespace ambrel::types
