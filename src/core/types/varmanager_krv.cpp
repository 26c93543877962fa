/*
 * Keeps Integer BASIC variables as a chain of records in slot memory, from the address in VARBOT
 * up to the one in VARTOP. A record is the name, a flag byte, the next record's address and the
 * data. Lookups turn a name into its stored bytes, walk the chain and cache the hit; reads and
 * assignments then work on the data in place through a KRVSpan. New variables are built as a
 * KRVVarRecord and appended at VARTOP, which fixes their size. Resetting the chain must also empty
 * the cache.
 */
#include "core/types/varmanager_krv.h"

#include "core/types/token.h"

namespace ambrel::types {

namespace {
// Stored characters have bit 7 set, so this value cannot occur among them.
constexpr std::uint8_t kTerminator = 0x1E;
constexpr int kMaxName = 100;

// A name's bytes as its record holds them: upper case with bit 7 set, "$"
// as 0x40, at most 100 of them.
std::string KeyOf(const std::string& name) {
  bool ascii = true;
  for (unsigned char c : name) ascii = ascii && c < 0x80;
  if (ascii) {
    // Upper case in the same pass: the usual one- or two-letter name.
    std::string n(name.size() > kMaxName ? kMaxName : name.size(), '\0');
    for (std::size_t i = 0; i < n.size(); ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      // a$ becomes C1 40. A byte made here is 0x40 or has bit 7 set, so it cannot be taken for the
      // flag byte of 0 or 1 that ends a name.
      n[i] = c == '$' ? static_cast<char>(0x40) : static_cast<char>(c | 0x80);
    }
    return n;
  }
  std::string n = ToUpper(name);
  if (n.size() > kMaxName) n.resize(kMaxName);
  for (char& c : n) c = c == '$' ? static_cast<char>(0x40) : static_cast<char>(c | 0x80);
  return n;
}
}  // namespace

bool KRVVarRecord::IsString() const {
  for (std::uint8_t b : Name) {
    if (b == 0x40) return true;
  }
  return false;
}

// Measures a record without copying it: the name runs to the first byte of 0 or 1, which is the
// flag, or to 100 bytes. An integer A at 0x800 has its flag at 0x801, its next address at 0x802
// and its data at 0x804; next is 0x806, so the length is 2. On false some fields may already be
// overwritten, so the span must not be used.
bool KRVSpan::Read(const CpuView& w, int address, int limit) {
  int a = address;
  string = false;
  int last = -1;  // the byte that ended the name, when it was read
  for (int n = 0; n < kMaxName && a < limit; ++n, ++a) {
    const std::uint8_t b = w.Byte(a);
    if (b <= 1) {
      last = b;
      break;
    }
    if (b == 0x40) string = true;
  }
  if (a + 3 > limit) return false;
  nameEnd = a;
  flag = last >= 0 ? static_cast<std::uint8_t>(last) : w.Byte(a);
  next = w.Byte(a + 1) | (w.Byte(a + 2) << 8);
  data = a + 3;
  length = next - data;
  if (length > 0xC000) length = 1;
  // A next address above the record's own keeps a walk moving forward, and the data must end at or
  // below limit.
  return next > address && length >= 0 && data + length <= limit;
}

bool KRVVarRecord::ReadMemory(const CpuView& w, int address, int limit) {
  KRVSpan s;
  Name.clear();
  if (!s.Read(w, address, limit)) return false;
  for (int a = address; a < s.nameEnd; ++a) Name.push_back(w.Byte(a));
  Flag = s.flag;
  Next = s.next;
  Data.resize(static_cast<std::size_t>(s.length));
  for (int i = 0; i < s.length; ++i) Data[static_cast<std::size_t>(i)] = w.Byte(s.data + i);
  return true;
}

void KRVVarRecord::WriteMemory(const CpuView& w, int address) const {
  int a = address;
  for (std::uint8_t b : Name) w.SetByte(a++, b);
  // Just bit 0 is stored, because Read finds the end of a name by a byte of 0 or 1.
  w.SetByte(a++, Flag & 1);
  w.SetByte(a++, static_cast<std::uint8_t>(Next & 0xFF));
  w.SetByte(a++, static_cast<std::uint8_t>((Next >> 8) & 0xFF));
  for (std::uint8_t b : Data) w.SetByte(a++, b);
}

Error KRVVarRecord::SetIntValueIndexed(int i, const Integer2b& v) {
  if (IsString()) return Error("SYNTAX ERR");
  if (i < 0 || i >= DataCount()) return Error("RANGE ERR");
  auto k = static_cast<std::size_t>(2 * i);
  Data[k] = v.lo;
  Data[k + 1] = v.hi;
  return {};
}

Error KRVVarRecord::SetStringValue(const std::string& text) {
  if (!IsString()) return Error("SYNTAX ERR");
  // The empty case comes first because size() - 1 would wrap to a huge number; the one byte held
  // back is for the terminator.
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
  for (char c : KeyOf(name)) {
    out.bytes.push_back(static_cast<std::uint8_t>(c));
    if (c == 0x40) out.kind = VariableType::STRING;
  }
  return out;
}

void VarManagerKRV::SetVector(int address, int value) {
  if (value < 0 || value > 0xFFFF) throw Failure("bad krv vector");
  w_.SetVector(address, value);
}

int VarManagerKRV::GetVariableAddress(const std::string& name) {
  return AddressOfKey(KeyOf(name), -1);
}

// `top` is VARTOP when the caller has read it, else -1.
VarManagerKRV::CacheEntry* VarManagerKRV::EntryOfKey(const std::string& key, int top) {
  // A hit is returned without a look at memory; Find is the one that checks it against the record.
  if (auto it = Cache.find(key); it != Cache.end()) return &it->second;
  if (top < 0) top = w_.Vector(kVARTOP);
  int a = w_.Vector(kVARBOT);
  KRVSpan s;
  // Every record advances the walk (its next address lies above it), so
  // the walk ends within the 64K space.
  while (a < top) {
    // An unreadable record ends the search, and the name counts as absent even if it stands
    // further on.
    if (!s.Read(w_, a, top)) return nullptr;
    bool same = s.nameEnd - a == static_cast<int>(key.size());
    for (int i = 0; same && i < s.nameEnd - a; ++i)
      same = w_.Byte(a + i) == static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)]);
    if (same) return &(Cache[key] = CacheEntry{a, top, s});
    a = s.next;
  }
  return nullptr;
}

int VarManagerKRV::AddressOfKey(const std::string& key, int top) {
  const CacheEntry* entry = EntryOfKey(key, top);
  return entry ? entry->address : -1;
}

// A record's layout is read whole again after VARTOP moved (the read's
// bound) or its flag byte or next address changed; otherwise those three
// bytes are all that is read of it.
bool VarManagerKRV::Find(const std::string& name, KRVSpan& s) {
  const int top = w_.Vector(kVARTOP);
  CacheEntry* entry = EntryOfKey(KeyOf(name), top);
  if (!entry) return false;
  const KRVSpan& known = entry->span;
  if (entry->top == top && w_.Byte(known.nameEnd) == known.flag &&
      w_.Vector(known.nameEnd + 1) == known.next) {
    s = known;
    return true;
  }
  if (!s.Read(w_, entry->address, top)) return false;
  // Both are updated, so after a new record has moved VARTOP a known variable is read in full once
  // and then takes the short path again.
  entry->span = s;
  entry->top = top;
  return true;
}

Error VarManagerKRV::Append(KRVVarRecord r) {
  r.Flag = 0;
  int top = w_.Vector(kVARTOP);
  // Three bytes stand for the flag and the next address. An integer A added at 0x800 gives 0x800 +
  // 1 + 3 + 2 = 0x806; the record may end right at BASBOT but not beyond it.
  long next = top + static_cast<long>(r.Name.size()) + 3 + static_cast<long>(r.Data.size());
  if (next > w_.Vector(kBASBOT) || next > 0xFFFF) return Error("MEM FULL ERR");
  r.Next = static_cast<int>(next);
  // The record is written before VARTOP moves, so the chain never takes in a half-written one.
  r.WriteMemory(w_, top);
  SetVector(kVARTOP, r.Next);
  return {};
}

Error VarManagerKRV::Create(const std::string& name, VariableType kind, const VarValue& value) {
  // An existing variable is assigned, not made again: its room stays as it is, and a string too
  // long for it is refused.
  if (Contains(name)) return SetValue(name, value);
  KRVName n = GetKRVVariableName(name);
  KRVVarRecord r;
  r.Name = n.bytes;
  if (kind == VariableType::STRING) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return Error("SYNTAX ERR");
    // The room is exactly the text and its terminator: HI gets 3 bytes, and a later text of three
    // characters fails with STR OVFL ERR.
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
  // The highest subscript for integers, the number of characters for a string: 10 gives 11
  // elements in 22 bytes, or a string of 11 bytes with its terminator.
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

namespace {

bool IsStringName(const std::string& name) {
  return VarManagerKRV::GetKRVVariableName(name).kind == VariableType::STRING;
}

Result<Integer2b> IntAt(const CpuView& w, const KRVSpan& s, int i) {
  if (s.string) return Error("SYNTAX ERR");
  if (i < 0 || i >= s.DataCount()) return Error("RANGE ERR");
  const int k = s.data + 2 * i;
  return Integer2b{w.Byte(k + 1), w.Byte(k)};
}

Error SetIntAt(const CpuView& w, const KRVSpan& s, int i, const Integer2b& v) {
  if (s.string) return Error("SYNTAX ERR");
  if (i < 0 || i >= s.DataCount()) return Error("RANGE ERR");
  const int k = s.data + 2 * i;
  w.SetByte(k, v.lo);
  w.SetByte(k + 1, v.hi);
  return {};
}

std::string StringAt(const CpuView& w, const KRVSpan& s) {
  std::string out;
  // The last data byte is left out as the terminator's place, so a string without a terminator
  // gives length - 1 characters.
  for (int i = 0; i + 1 < s.length; ++i) {
    const std::uint8_t b = w.Byte(s.data + i);
    if (b == kTerminator) break;
    out += static_cast<char>(b & 0x7F);
  }
  return out;
}

Error SetStringAt(const CpuView& w, const KRVSpan& s, const std::string& text) {
  if (s.length == 0 || text.size() > static_cast<std::size_t>(s.length) - 1) return Error("STR OVFL ERR");
  for (std::size_t i = 0; i < text.size(); ++i)
    w.SetByte(s.data + static_cast<int>(i), static_cast<std::uint8_t>(text[i] | 0x80));
  // What a longer earlier text left behind stays after the terminator, where StringAt does not
  // look.
  w.SetByte(s.data + static_cast<int>(text.size()), kTerminator);
  return {};
}

}  // namespace

bool VarManagerKRV::FindIntegerScalar(const std::string& name, KRVSpan& s) {
  return Find(name, s) && !s.string && s.DataCount() == 1;
}

// Uses the span as given, with no lookup or check, so it has to come from FindIntegerScalar. The
// bytes FE FF read as FFFE, which is -2.
int VarManagerKRV::IntegerAt(const KRVSpan& s) const {
  return static_cast<std::int16_t>(w_.Vector(s.data));
}

void VarManagerKRV::SetIntegerAt(const KRVSpan& s, int value) {
  (void)SetIntAt(w_, s, 0, Integer2b::Of(value));
}

std::optional<int> VarManagerKRV::GetIntegerScalar(const std::string& name) {
  KRVSpan s;
  if (!FindIntegerScalar(name, s)) return std::nullopt;
  return IntegerAt(s);
}

bool VarManagerKRV::SetIntegerScalar(const std::string& name, int value) {
  KRVSpan s;
  if (!FindIntegerScalar(name, s)) return false;
  SetIntegerAt(s, value);
  return true;
}

std::vector<int> VarManagerKRV::Dimensions(const std::string& name) {
  KRVSpan s;
  if (!Find(name, s)) return {};
  return {s.DataCount()};
}

bool VarManagerKRV::ExistsIndexed(const std::string& name) {
  KRVSpan s;
  return Find(name, s) && s.DataCount() > 1;
}

std::optional<Variable> VarManagerKRV::Get(const std::string& name) {
  KRVSpan s;
  if (!Find(name, s)) return std::nullopt;
  Variable v;
  v.Name = name;
  v.Driver = VarDriver::KRV;
  v.Context = s.DataCount() < 2 ? 0 : 1;
  v.Map = this;
  v.Kind = s.string ? VariableType::STRING : VariableType::INTEGER;
  v.AssumeLowIndex = true;
  return v;
}

Result<VarValue> VarManagerKRV::GetValue(const std::string& name) {
  KRVSpan s;
  if (!Find(name, s)) {
    // A missing variable reads as empty or 0 by the kind its name implies, and no record is made.
    if (IsStringName(name)) return VarValue(std::string());
    return VarValue(Integer2b{});
  }
  if (s.string) return VarValue(StringAt(w_, s));
  auto v = IntAt(w_, s, 0);
  if (!v.ok()) return v.error();
  return VarValue(*v);
}

Error VarManagerKRV::SetValue(const std::string& name, const VarValue& value) {
  KRVSpan s;
  if (!Find(name, s)) {
    // A string needs a size, which is set when it is created, so assignment cannot make one; an
    // integer is made on the spot.
    if (IsStringName(name)) return Error("STR OVFL ERR");
    return Create(name, VariableType::INTEGER, value);
  }
  if (s.string) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return Error("SYNTAX ERR");
    return SetStringAt(w_, s, *text);
  }
  const auto* v = std::get_if<Integer2b>(&value);
  if (!v) return Error("SYNTAX ERR");
  return SetIntAt(w_, s, 0, *v);
}

Result<VarValue> VarManagerKRV::GetValueIndexed(const std::string& name,
                                                const std::vector<int>& subs) {
  if (subs.size() != 1) return Error("SYNTAX ERR");
  KRVSpan s;
  if (!Find(name, s)) {
    if (IsStringName(name)) return VarValue(std::string());
    return VarValue(Integer2b{});
  }
  auto v = IntAt(w_, s, subs[0]);
  if (!v.ok()) return v.error();
  return VarValue(*v);
}

Error VarManagerKRV::SetValueIndexed(const std::string& name, const std::vector<int>& subs,
                                     const VarValue& value) {
  if (subs.size() != 1) return Error("SYNTAX ERR");
  KRVSpan s;
  if (!Find(name, s)) {
    if (IsStringName(name)) return Error("SYNTAX ERR");
    // Unlike a scalar assignment, this makes nothing: the array must have been created first.
    return Error("RANGE ERR");
  }
  const auto* v = std::get_if<Integer2b>(&value);
  if (s.string || !v) return Error("SYNTAX ERR");
  return SetIntAt(w_, s, subs[0], *v);
}

std::vector<std::string> VarManagerKRV::GetVarNames() {
  std::vector<std::string> out;
  int top = w_.Vector(kVARTOP);
  int a = w_.Vector(kVARBOT);
  KRVVarRecord r;
  while (a < top && r.ReadMemory(w_, a, top)) {
    std::string n;
    // Undoes KeyOf except for letter case: C1 40 gives A$.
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
  // The records' bytes stay in memory but now lie outside the chain. The cache has to go too,
  // because EntryOfKey would still return their addresses.
  SetVector(kVARTOP, w_.Vector(kVARBOT));
  Cache.clear();
}

void VarManagerKRV::SetLoBound(int address) {
  SetVector(kVARBOT, address);
  // Equal bounds mean an empty chain, so setting the low bound drops the variables.
  SetVector(kVARTOP, address);
  Cache.clear();
}

}  // namespace ambrel::types
