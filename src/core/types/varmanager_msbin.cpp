#include "core/types/varmanager_msbin.h"

#include <algorithm>

#include "core/types/token.h"
#include "utils/text.h"

namespace ambrel::types {

namespace {

StringPtr3b Descriptor(int length, int address) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>((address >> 8) & 0xFF),
          static_cast<std::uint8_t>(address & 0xFF)};
}

// A descriptor as Applesoft stores it: length, address low, address high.
StringPtr3b ReadDescriptor(const CpuView& w, int at) {
  return {w.Byte(at), w.Byte(at + 2), w.Byte(at + 1)};
}

void WriteDescriptor(const CpuView& w, int at, const StringPtr3b& d) {
  w.SetByte(at, d.length);
  w.SetByte(at + 1, d.lo);
  w.SetByte(at + 2, d.hi);
}

std::uint8_t KindBitsB1(VariableType k) {
  return (k == VariableType::INTEGER || k == VariableType::EXPRESSION) ? 0x80 : 0;
}
std::uint8_t KindBitsB2(VariableType k) {
  return (k == VariableType::INTEGER || k == VariableType::STRING) ? 0x80 : 0;
}

// Name bytes with the kind bits taken from `kind` instead of the suffix.
MSBINName WithKind(MSBINName n, VariableType kind) {
  n.b1 = static_cast<std::uint8_t>((n.b1 & 0x7F) | KindBitsB1(kind));
  n.b2 = static_cast<std::uint8_t>((n.b2 & 0x7F) | KindBitsB2(kind));
  n.kind = kind;
  return n;
}

// The cell a kind keeps, or the error for a mismatch.
Error CheckCell(VariableType kind, const VarValue& v) {
  int want = 0;
  switch (kind) {
    case VariableType::STRING: want = 3; break;
    case VariableType::INTEGER: want = 2; break;
    case VariableType::FLOAT: want = 1; break;
    case VariableType::EXPRESSION: want = 4; break;
    default: return Error("UNKNOWN TYPE");
  }
  if (static_cast<int>(v.index()) != want) return Error("TYPE MISMATCH " + TypeName(v));
  return {};
}

VarValue ZeroCell(VariableType kind) {
  switch (kind) {
    case VariableType::STRING: return StringPtr3b{};
    case VariableType::INTEGER: return Integer2b{};
    default: return Float5b{};
  }
}

}  // namespace

VarManagerMSBIN::VarManagerMSBIN(memory::MemoryMap* mm, int slot) : w_(mm, slot) {}

MSBINName VarManagerMSBIN::getShortVarName(const std::string& name) {
  // An ASCII name, as every name a program types is, is read in place:
  // its upper case is the ASCII one.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    auto upper = [](char c) { return static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    std::size_t n = name.size();
    MSBINName out;
    if (n > 0 && name[n - 1] == '$') {
      out.kind = VariableType::STRING;
      --n;
    }
    if (n > 0 && name[n - 1] == '%') {
      out.kind = VariableType::INTEGER;
      --n;
    }
    out.b1 = static_cast<std::uint8_t>((n == 0 ? 0 : upper(name[0])) | KindBitsB1(out.kind));
    out.b2 = static_cast<std::uint8_t>((n < 2 ? 0 : upper(name[1])) | KindBitsB2(out.kind));
    return out;
  }
  std::string n = ToUpper(name);
  MSBINName out;
  out.kind = VariableType::FLOAT;
  if (!n.empty() && n.back() == '$') {
    out.kind = VariableType::STRING;
    n.pop_back();
  }
  if (!n.empty() && n.back() == '%') {
    out.kind = VariableType::INTEGER;
    n.pop_back();
  }
  out.b1 = n.empty() ? 0 : static_cast<std::uint8_t>(n[0] & 0x7F);
  out.b2 = n.size() < 2 ? 0 : static_cast<std::uint8_t>(n[1] & 0x7F);
  out.b1 |= KindBitsB1(out.kind);
  out.b2 |= KindBitsB2(out.kind);
  return out;
}

VariableType VarManagerMSBIN::KindOf(std::uint8_t b1, std::uint8_t b2) {
  bool h1 = b1 & 0x80, h2 = b2 & 0x80;
  if (!h1 && !h2) return VariableType::FLOAT;
  if (!h1 && h2) return VariableType::STRING;
  if (h1 && h2) return VariableType::INTEGER;
  return VariableType::EXPRESSION;
}

void VarManagerMSBIN::SetVector(int address, int value) {
  if (value < 0 || value > 0xFFFF) throw Failure("bad msbin vector");
  w_.SetVector(address, value);
}

VarManagerMSBIN::Pointers VarManagerMSBIN::ReadPointers() const {
  return {w_.Vector(kVARTAB), w_.Vector(kARRTAB), w_.Vector(kSTREND), w_.Vector(kFRETOP),
          w_.Vector(kMEMSIZ)};
}

void VarManagerMSBIN::DropCaches() {
  Cache.clear();
  CacheIndexed.clear();
}

// --- Lookup.

VarManagerMSBIN::Found VarManagerMSBIN::getAddressOfVar(const std::string& name) {
  MSBINName n = getShortVarName(name);
  if (auto it = Cache.find(n.Key()); it != Cache.end()) return {it->second, n.kind, 0};
  int arrtab = w_.Vector(kARRTAB);
  int a = w_.Vector(kVARTAB);
  for (; a + 7 <= arrtab; a += 7) {
    if (w_.Byte(a) == n.b1 && w_.Byte(a + 1) == n.b2) {
      if (UseCache) Cache[n.Key()] = a;
      return {a, n.kind, arrtab};
    }
  }
  return {-1, n.kind, std::max(a, w_.Vector(kVARTAB))};
}

VarManagerMSBIN::Found VarManagerMSBIN::getAddressOfArray(const std::string& name) {
  MSBINName n = getShortVarName(name);
  if (auto it = CacheIndexed.find(n.Key()); it != CacheIndexed.end()) return {it->second, n.kind, 0};
  int strend = w_.Vector(kSTREND);
  int a = w_.Vector(kARRTAB);
  // Each step advances by at least 5 bytes within a 64K space, so the walk
  // ends; a record reaching past STREND ends it as "not found".
  while (a + 5 <= strend) {
    int size = w_.Byte(a + 2) | (w_.Byte(a + 3) << 8);
    if (w_.Byte(a) == n.b1 && w_.Byte(a + 1) == n.b2) {
      if (UseCache) CacheIndexed[n.Key()] = a;
      return {a, n.kind, strend};
    }
    if (size < 5 || a + size > strend) return {-1, n.kind, strend};
    a += size;
  }
  return {-1, n.kind, a};
}

bool VarManagerMSBIN::Exists(const std::string& name) { return getAddressOfVar(name).address >= 0; }

bool VarManagerMSBIN::ExistsIndexed(const std::string& name) {
  return getAddressOfArray(name).address >= 0;
}

bool VarManagerMSBIN::Contains(const std::string& name) {
  return Exists(name) || ExistsIndexed(name);
}

int VarManagerMSBIN::ItemSize(VariableType kind) {
  switch (kind) {
    case VariableType::STRING: return 3;
    case VariableType::INTEGER: return 2;
    default: return 5;
  }
}

bool VarManagerMSBIN::ReadArrayHeader(int address, int limit, ArrayHeader& h) const {
  if (address < 0 || address + 5 > limit) return false;
  h.kind = KindOf(w_.Byte(address), w_.Byte(address + 1));
  h.size = w_.Byte(address + 2) | (w_.Byte(address + 3) << 8);
  int n = w_.Byte(address + 4);
  if (n == 0 || address + 5 + 2 * n > limit) return false;
  h.maxSubs.assign(static_cast<std::size_t>(n), 0);
  h.elements = 1;
  // Counts are stored last dimension first.
  for (int i = 0; i < n; ++i) {
    int count = (w_.Byte(address + 5 + 2 * i) << 8) | w_.Byte(address + 6 + 2 * i);
    h.maxSubs[static_cast<std::size_t>(n - 1 - i)] = count - 1;
    h.elements *= count;
    if (h.elements > 0x10000) return false;
  }
  h.dataStart = address + 5 + 2 * n;
  long end = h.dataStart + h.elements * ItemSize(h.kind);
  return h.size >= 5 && end <= address + h.size && address + h.size <= limit;
}

Result<int> VarManagerMSBIN::ElementAddress(int record, const ArrayHeader& h,
                                            const std::vector<int>& subs) const {
  if (subs.size() != h.maxSubs.size()) return Error("BAD SUBSCRIPT");
  long flat = 0;
  // First subscript varies fastest.
  for (std::size_t k = subs.size(); k-- > 0;) {
    if (subs[k] < 0 || subs[k] > h.maxSubs[k]) return Error("BAD SUBSCRIPT");
    flat = flat * (h.maxSubs[k] + 1) + subs[k];
  }
  (void)record;
  return static_cast<int>(h.dataStart + flat * ItemSize(h.kind));
}

std::vector<int> VarManagerMSBIN::Dimensions(const std::string& name) {
  if (Exists(name)) return {1};
  auto f = getAddressOfArray(name);
  ArrayHeader h;
  if (f.address < 0 || !ReadArrayHeader(f.address, w_.Vector(kSTREND), h)) return {};
  return h.maxSubs;
}

std::optional<Variable> VarManagerMSBIN::Get(const std::string& name) {
  Variable v;
  v.Name = name;
  v.Driver = VarDriver::MSBIN;
  v.Map = this;
  v.AssumeLowIndex = true;
  if (auto f = getAddressOfVar(name); f.address >= 0) {
    v.Context = 0;
    v.Kind = KindOf(w_.Byte(f.address), w_.Byte(f.address + 1));
    return v;
  }
  if (auto f = getAddressOfArray(name); f.address >= 0) {
    v.Context = 1;
    v.Kind = KindOf(w_.Byte(f.address), w_.Byte(f.address + 1));
    return v;
  }
  return std::nullopt;
}

// --- Creation.

Error VarManagerMSBIN::extendVarMemory(int n) {
  Pointers p = ReadPointers();
  if (p.strend + n > p.fretop || p.arrtab > p.strend || p.vartab > p.arrtab) {
    return Error("OUT OF MEMORY");
  }
  for (int a = p.strend - 1; a >= p.arrtab; --a) w_.SetWord(a + n, w_.Word(a));
  SetVector(kARRTAB, p.arrtab + n);
  SetVector(kSTREND, p.strend + n);
  DropCaches();
  return {};
}

Error VarManagerMSBIN::Create(const std::string& name, VariableType kind, const VarValue& value) {
  Found f = getAddressOfVar(name);
  if (f.address >= 0) return Error("VAR EXISTS");
  if (Error e = CheckCell(kind, value)) return e;
  MSBINName n = WithKind(getShortVarName(name), kind);
  std::uint8_t rec[7] = {n.b1, n.b2, 0, 0, 0, 0, 0};
  switch (value.index()) {
    case 1: {
      const auto& c = std::get<Float5b>(value);
      rec[2] = c.exp, rec[3] = c.m4, rec[4] = c.m3, rec[5] = c.m2, rec[6] = c.m1;
      break;
    }
    case 2: {
      const auto& c = std::get<Integer2b>(value);
      rec[2] = c.hi, rec[3] = c.lo;
      break;
    }
    case 3: {
      const auto& c = std::get<StringPtr3b>(value);
      rec[2] = c.length, rec[3] = c.lo, rec[4] = c.hi;
      break;
    }
    case 4: {
      const auto& c = std::get<FuncPtr5b>(value);
      rec[2] = c.hi, rec[3] = c.lo, rec[4] = c.vhi, rec[5] = c.vlo, rec[6] = c.fb;
      break;
    }
    default: break;
  }
  LiveBegin();
  if (Error e = extendVarMemory(7)) {
    LiveEnd();
    return e;
  }
  for (int i = 0; i < 7; ++i) w_.SetByte(f.insertAt + i, rec[i]);
  if (kind == VariableType::STRING) NoteStoredDescriptor({}, std::get<StringPtr3b>(value));
  LiveEnd();
  return {};
}

Error VarManagerMSBIN::CreateIndexed(const std::string& name, VariableType kind,
                                     const std::vector<int>& maxSubs, const VarValue& value) {
  Found f = getAddressOfArray(name);
  if (f.address >= 0) return Error("REDIM'D ARRAY");
  if (kind != VariableType::STRING && kind != VariableType::INTEGER &&
      kind != VariableType::FLOAT) {
    return Error("UNKNOWN TYPE");
  }
  if (Error e = CheckCell(kind, value)) return e;
  if (maxSubs.empty() || maxSubs.size() > 255) return Error("BAD SUBSCRIPT");
  long elements = 1;
  for (int m : maxSubs) {
    if (m < 0 || m > 0xFFFE) return Error("BAD SUBSCRIPT");
    elements *= m + 1;
    if (elements > 0x10000) return Error("OUT OF MEMORY");
  }
  int n = static_cast<int>(maxSubs.size());
  int item = ItemSize(kind);
  long size = 5 + 2L * n + elements * item;
  Pointers p = ReadPointers();
  if (size > 0xFFFF || f.insertAt + size > p.fretop || p.arrtab > f.insertAt) {
    return Error("OUT OF MEMORY");
  }
  MSBINName nm = WithKind(getShortVarName(name), kind);
  int a = f.insertAt;
  LiveBegin();
  w_.SetByte(a, nm.b1);
  w_.SetByte(a + 1, nm.b2);
  w_.SetByte(a + 2, static_cast<std::uint8_t>(size & 0xFF));
  w_.SetByte(a + 3, static_cast<std::uint8_t>(size >> 8));
  w_.SetByte(a + 4, static_cast<std::uint8_t>(n));
  for (int i = 0; i < n; ++i) {  // last dimension first, counts high byte first
    int count = maxSubs[static_cast<std::size_t>(n - 1 - i)] + 1;
    w_.SetByte(a + 5 + 2 * i, static_cast<std::uint8_t>(count >> 8));
    w_.SetByte(a + 6 + 2 * i, static_cast<std::uint8_t>(count & 0xFF));
  }
  int data = a + 5 + 2 * n;
  for (long e = 0; e < elements; ++e) {
    int at = static_cast<int>(data + e * item);
    switch (value.index()) {
      case 1: std::get<Float5b>(value).WriteMemory(*w_.mm(), w_.slot(), at); break;
      case 2: std::get<Integer2b>(value).WriteMemory(*w_.mm(), w_.slot(), at); break;
      case 3: WriteDescriptor(w_, at, std::get<StringPtr3b>(value)); break;
      default: break;
    }
  }
  SetVector(kSTREND, static_cast<int>(a + size));
  if (kind == VariableType::STRING && liveValid_) {
    const auto& d = std::get<StringPtr3b>(value);
    if (d.length > 0) live_[{d.Address(), d.length}] += static_cast<int>(elements);
  }
  LiveEnd();
  return {};
}

Error VarManagerMSBIN::CreateString(const std::string& name, const std::string& text) {
  auto d = allocStringMemory(text);
  if (!d.ok()) return d.error();
  return Create(name, VariableType::STRING, *d);
}

Error VarManagerMSBIN::CreateStringIndexed(const std::string& name,
                                           const std::vector<int>& maxSubs,
                                           const std::string& text) {
  auto d = allocStringMemory(text);
  if (!d.ok()) return d.error();
  return CreateIndexed(name, VariableType::STRING, maxSubs, *d);
}

// --- Access.

Result<VarValue> VarManagerMSBIN::GetValue(const std::string& name) {
  Found f = getAddressOfVar(name);
  if (f.address < 0) return ZeroCell(f.kind);
  // The whole record in one read: the name's two bytes, then the cell.
  std::uint8_t r[7];
  w_.Bytes(f.address, r, 7);
  switch (KindOf(r[0], r[1])) {
    case VariableType::STRING: return VarValue(ReadDescriptor(w_, f.address + 2));
    case VariableType::INTEGER: return VarValue(Integer2b{r[2], r[3]});
    case VariableType::EXPRESSION: return VarValue(FuncPtr5b{r[2], r[3], r[4], r[5], r[6]});
    default: return VarValue(Float5b::FromBytes(r + 2));
  }
}

Error VarManagerMSBIN::SetValue(const std::string& name, const VarValue& value) {
  Found f = getAddressOfVar(name);
  if (f.address < 0) return Error("SYNTAX ERROR");
  int a = f.address;
  std::uint8_t r[2];
  w_.Bytes(a, r, 2);
  VariableType kind = KindOf(r[0], r[1]);
  if (kind == VariableType::EXPRESSION) return Error("SYNTAX ERROR");
  if (Error e = CheckCell(kind, value)) return e;
  LiveBegin();
  switch (kind) {
    case VariableType::STRING: {
      StringPtr3b old = ReadDescriptor(w_, a + 2);
      WriteDescriptor(w_, a + 2, std::get<StringPtr3b>(value));
      NoteStoredDescriptor(old, std::get<StringPtr3b>(value));
      break;
    }
    case VariableType::INTEGER: {
      const auto& c = std::get<Integer2b>(value);
      const std::uint8_t b[2] = {c.hi, c.lo};
      w_.SetBytes(a + 2, b, 2);
      break;
    }
    default: {
      std::uint8_t b[5];
      std::get<Float5b>(value).ToBytes(b);
      w_.SetBytes(a + 2, b, 5);
      break;
    }
  }
  LiveEnd();
  return {};
}

Result<VarValue> VarManagerMSBIN::GetValueIndexed(const std::string& name,
                                                  const std::vector<int>& subs) {
  Found f = getAddressOfArray(name);
  if (f.address < 0) return ZeroCell(f.kind);
  ArrayHeader h;
  if (!ReadArrayHeader(f.address, w_.Vector(kSTREND), h)) return Error("BAD SUBSCRIPT");
  auto at = ElementAddress(f.address, h, subs);
  if (!at.ok()) return at.error();
  switch (h.kind) {
    case VariableType::STRING: return VarValue(ReadDescriptor(w_, *at));
    case VariableType::INTEGER: return VarValue(Integer2b{w_.Byte(*at), w_.Byte(*at + 1)});
    default: {
      Float5b c;
      c.ReadMemory(*w_.mm(), w_.slot(), *at);
      return VarValue(c);
    }
  }
}

Error VarManagerMSBIN::SetValueIndexed(const std::string& name, const std::vector<int>& subs,
                                       const VarValue& value) {
  Found f = getAddressOfArray(name);
  if (f.address < 0) return Error("BAD SUBSCRIPT");
  ArrayHeader h;
  if (!ReadArrayHeader(f.address, w_.Vector(kSTREND), h)) return Error("BAD SUBSCRIPT");
  auto at = ElementAddress(f.address, h, subs);
  if (!at.ok()) return at.error();
  if (Error e = CheckCell(h.kind, value)) return e;
  LiveBegin();
  switch (h.kind) {
    case VariableType::STRING: {
      StringPtr3b old = ReadDescriptor(w_, *at);
      WriteDescriptor(w_, *at, std::get<StringPtr3b>(value));
      NoteStoredDescriptor(old, std::get<StringPtr3b>(value));
      break;
    }
    case VariableType::INTEGER:
      std::get<Integer2b>(value).WriteMemory(*w_.mm(), w_.slot(), *at);
      break;
    default: std::get<Float5b>(value).WriteMemory(*w_.mm(), w_.slot(), *at); break;
  }
  LiveEnd();
  return {};
}

std::vector<std::string> VarManagerMSBIN::GetVarNames() {
  std::vector<std::string> out;
  int arrtab = w_.Vector(kARRTAB);
  for (int a = w_.Vector(kVARTAB); a + 7 <= arrtab; a += 7) {
    std::string n(1, static_cast<char>(w_.Byte(a) & 0x7F));
    if (w_.Byte(a + 1) & 0x7F) n += static_cast<char>(w_.Byte(a + 1) & 0x7F);
    VariableType k = KindOf(w_.Byte(a), w_.Byte(a + 1));
    if (k == VariableType::STRING) n += '$';
    if (k == VariableType::INTEGER) n += '%';
    out.push_back(n);
  }
  return out;
}

std::vector<std::string> VarManagerMSBIN::GetVarNamesIndexed() {
  std::vector<std::string> out;
  int strend = w_.Vector(kSTREND);
  int a = w_.Vector(kARRTAB);
  ArrayHeader h;
  while (ReadArrayHeader(a, strend, h)) {
    std::string n(1, static_cast<char>(w_.Byte(a) & 0x7F));
    if (w_.Byte(a + 1) & 0x7F) n += static_cast<char>(w_.Byte(a + 1) & 0x7F);
    if (h.kind == VariableType::STRING) n += '$';
    if (h.kind == VariableType::INTEGER) n += '%';
    out.push_back(n);
    a += h.size;
  }
  return out;
}

// --- Bounds.

int VarManagerMSBIN::GetFree() { return w_.Vector(kFRETOP) - w_.Vector(kSTREND); }

void VarManagerMSBIN::Clear() {
  int vartab = w_.Vector(kVARTAB);
  SetVector(kARRTAB, vartab);
  SetVector(kSTREND, vartab);
  SetVector(kFRETOP, w_.Vector(kMEMSIZ));
  DropCaches();
  live_.clear();
  packedFrom_ = -1;
  liveValid_ = true;
  liveDamaged_ = false;
  liveAt_ = ReadPointers();
}

void VarManagerMSBIN::SetLoBound(int address) {
  SetVector(kVARTAB, address);
  SetVector(kARRTAB, address);
  SetVector(kSTREND, address);
  DropCaches();
  live_.clear();
  packedFrom_ = -1;
  liveValid_ = true;
  liveDamaged_ = false;
  liveAt_ = ReadPointers();
}

void VarManagerMSBIN::SetHiBound(int address) {
  LiveBegin();
  SetVector(kMEMSIZ, address);
  SetVector(kFRETOP, address);
  LiveEnd();
}

// --- String space.

bool VarManagerMSBIN::GatherStrings(bool includeEmpty, std::vector<LiveString>& out) const {
  std::map<int, LiveString> byAddress;
  auto add = [&](int storedAt) {
    StringPtr3b d = ReadDescriptor(w_, storedAt);
    if (d.length == 0 && !includeEmpty) return;
    LiveString& s = byAddress[d.Address()];
    s.address = d.Address();
    // Of several descriptors at one address the longest decides how much is
    // live, so that no placement overwrites part of a live string.
    s.length = std::max<int>(s.length, d.length);
    s.refs.emplace_back(storedAt, d.length);
  };
  Pointers p = ReadPointers();
  for (int a = p.vartab; a + 7 <= p.arrtab; a += 7) {
    if (KindOf(w_.Byte(a), w_.Byte(a + 1)) == VariableType::STRING) add(a + 2);
  }
  bool sound = true;
  int a = p.arrtab;
  while (a + 5 <= p.strend) {
    ArrayHeader h;
    if (!ReadArrayHeader(a, p.strend, h)) {
      sound = false;
      break;
    }
    if (h.kind == VariableType::STRING) {
      for (long e = 0; e < h.elements; ++e) add(static_cast<int>(h.dataStart + 3 * e));
    }
    a += h.size;
  }
  out.clear();
  for (auto& [addr, s] : byAddress) out.push_back(std::move(s));
  return sound;
}

void VarManagerMSBIN::RebuildLive(const std::vector<LiveString>& strings) {
  live_.clear();
  packedFrom_ = -1;
  for (const auto& s : strings) {
    for (const auto& [at, len] : s.refs) {
      if (len > 0) live_[{s.address, len}] += 1;
    }
  }
  liveValid_ = true;
  liveAt_ = ReadPointers();
}

void VarManagerMSBIN::EnsureLiveSet() {
  if (liveValid_ && ReadPointers() == liveAt_) return;
  std::vector<LiveString> strings;
  liveDamaged_ = !GatherStrings(false, strings);
  RebuildLive(strings);
}

void VarManagerMSBIN::LiveBegin() {
  if (liveValid_ && !(ReadPointers() == liveAt_)) liveValid_ = false;
}

void VarManagerMSBIN::LiveEnd() {
  if (liveValid_) liveAt_ = ReadPointers();
}

void VarManagerMSBIN::NoteStoredDescriptor(const StringPtr3b& old, const StringPtr3b& now) {
  if (!liveValid_) return;
  if (old.length > 0) {
    auto it = live_.find({old.Address(), old.length});
    if (it != live_.end() && --it->second <= 0) live_.erase(it);
    // A gap may open where the old string was.
    if (packedFrom_ >= 0) packedFrom_ = std::max(packedFrom_, old.Address() + old.length);
  }
  if (now.length > 0) live_[{now.Address(), now.length}] += 1;
}

Result<int> VarManagerMSBIN::FindStringChunk(int n) {
  if (n <= 0) n = 1;
  EnsureLiveSet();
  Pointers p = ReadPointers();
  if (!liveDamaged_) {
    // The strings from packedFrom_ up to MEMSIZ leave no gap, so the walk
    // starts below them: filling a fresh array or rebuilding one string in
    // a loop then costs a step per allocation, not one per live string.
    if (packedTop_ != p.memsiz) packedFrom_ = -1;
    int e = packedFrom_ >= 0 ? packedFrom_ : p.memsiz;
    bool packed = true;
    // From the highest string down; for one address the longest length
    // comes last in the map's order, so it is met first.
    for (auto it = std::make_reverse_iterator(live_.lower_bound({e, 0})); it != live_.rend();) {
      int addr = it->first.first;
      int len = it->first.second;
      while (it != live_.rend() && it->first.first == addr) ++it;
      const int gap = e - (addr + len);
      if (gap >= n && e - n >= p.strend) return e - n;
      if (gap > 0) packed = false;
      e = std::min(e, addr);
      if (packed) {
        packedFrom_ = e;
        packedTop_ = p.memsiz;
      }
    }
    if (e - n >= p.fretop && e - n >= p.strend) return e - n;
  }
  if (p.fretop - n >= p.strend) return p.fretop - n;
  return Error("OUT OF MEMORY");
}

Result<StringPtr3b> VarManagerMSBIN::allocStringMemory(const std::string& text) {
  std::u32string codes = utils::DecodeUtf8(text);
  int n = static_cast<int>(codes.size());
  if (n > 255) return Error("STRING TOO LONG");
  LiveBegin();
  int address = 0;
  if (auto at = FindStringChunk(n); at.ok()) {
    address = *at;
  } else {
    CleanStrings();
    Pointers p = ReadPointers();
    if (p.fretop - n < p.strend) {
      LiveEnd();
      return Error("OUT OF MEMORY");
    }
    address = p.fretop - n;
  }
  for (int i = 0; i < n; ++i) w_.SetWord(address + i, codes[static_cast<std::size_t>(i)]);
  if (address < w_.Vector(kFRETOP)) SetVector(kFRETOP, address);
  LiveEnd();
  return Descriptor(n, address);
}

int VarManagerMSBIN::CleanStrings() {
  std::vector<LiveString> strings;
  if (!GatherStrings(true, strings)) {
    // A damaged table: moving strings on partial knowledge could overwrite
    // live ones, so nothing moves.
    liveValid_ = false;
    return GetFree();
  }
  Pointers p = ReadPointers();
  int d = p.memsiz;
  bool moved = false;
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
    int f = it->address, len = it->length;
    if (f + len < d) {
      int to = d - len;
      for (int i = len - 1; i >= 0; --i) w_.SetWord(to + i, w_.Word(f + i));
      for (const auto& [at, l] : it->refs) WriteDescriptor(w_, at, Descriptor(l, to));
      it->address = to;
      moved = true;
      d = to;
    } else {
      d = std::min(d, f);
    }
  }
  if (moved) SetVector(kFRETOP, d);
  liveDamaged_ = false;
  RebuildLive(strings);
  return GetFree();
}

}  // namespace ambrel::types
