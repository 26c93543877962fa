/*
 * Keeps Applesoft variables in emulated memory: 7-byte simple variables from VARTAB to ARRTAB,
 * arrays from there to STREND, and string text from FRETOP up to MEMSIZ. A name is cut to two
 * bytes that also carry its kind; the cache or a walk turns them into a record address, where the
 * cell is read or written. Text is placed first, by allocStringMemory, and its descriptor is then
 * stored in a record. LiveBegin and LiveEnd around a change let the sorted set of strings in use,
 * from which gaps are found, be kept without a rescan.
 */
#include "core/types/varmanager_msbin.h"

#include <algorithm>

#include "core/types/token.h"
#include "utils/text.h"

namespace ambrel::types {

namespace {

// The struct takes length, high byte, low byte, while memory keeps low before high: 5 characters
// at 0x95FB are {5, 0x95, 0xFB} here and 05 FB 95 in memory.
StringPtr3b Descriptor(int length, int address) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>((address >> 8) & 0xFF),
          static_cast<std::uint8_t>(address & 0xFF)};
}

// A descriptor as Applesoft stores it: length, address low, address high.
StringPtr3b ReadDescriptor(const CpuView& w, int at) {
  std::uint8_t b[3];
  w.Bytes(at, b, 3);
  return {b[0], b[2], b[1]};
}

void WriteDescriptor(const CpuView& w, int at, const StringPtr3b& d) {
  const std::uint8_t b[3] = {d.length, d.lo, d.hi};
  w.SetBytes(at, b, 3);
}

// Bit 7 of the two name bytes holds the kind: neither set is a float, only the second a string,
// both an integer, only the first an expression. KindOf reverses this.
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
  // The position of the matching alternative in VarValue. Once this check has passed, callers can
  // use std::get for the kind's cell without it throwing.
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

// Only the first two characters count, so COUNT and COST name the same variable. The suffix ends
// up in kind and in bit 7: "ab%" gives 0xC1, 0xC2 and "a$" gives 0x41, 0x80. An empty name leaves
// nothing but the kind bits.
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
  // Here the text's own bytes may have bit 7 set. It is masked off before the kind bits are added,
  // or KindOf would read a wrong kind from the record.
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

// The five pointers lie in one run of the zero page, read in one go: the
// store reads them around every change it makes.
VarManagerMSBIN::Pointers VarManagerMSBIN::ReadPointers() const {
  // The lambda indexes z by distance from VARTAB, so each pointer must lie within these 12 bytes.
  // The five take 10; the other two are read along and ignored.
  static_assert(kMEMSIZ + 2 - kVARTAB == 12);
  std::uint8_t z[12];
  w_.Bytes(kVARTAB, z, 12);
  auto at = [&](int address) {
    const int i = address - kVARTAB;
    return z[i] | (z[i + 1] << 8);
  };
  return {at(kVARTAB), at(kARRTAB), at(kSTREND), at(kFRETOP), at(kMEMSIZ)};
}

// A cached address is used without comparing the name bytes again, so this has to run whenever
// records move or the tables are emptied.
void VarManagerMSBIN::DropCaches() {
  Cache.clear();
  CacheIndexed.clear();
}

// --- Lookup.

VarManagerMSBIN::Found VarManagerMSBIN::getAddressOfVar(const std::string& name) {
  MSBINName n = getShortVarName(name);
  // A hit returns 0 as insertAt, so that field means something only when address is negative.
  // Misses are not cached, which is why adding a record needs no entry corrected.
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

// Array records vary in length, so the walk follows the size in bytes 2 and 3, which covers header
// and data. The name is compared before the size is checked: a match with a damaged header is
// still returned, and ReadArrayHeader or ElementAt refuses it later.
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

// The fields of h are filled in step by step, so they may be used only after a true result. For an
// integer array with highest subscripts {2, 3} the counts are stored as 4, 3; elements is 12,
// dataStart is address + 9 and the size must be at least 33.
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

Result<int> VarManagerMSBIN::ElementAt(int record, int limit, const std::vector<int>& subs,
                                       VariableType& kind) const {
  // The error is made only when there is one: the element path is hot.
  const auto bad = [] { return Error("BAD SUBSCRIPT"); };
  if (record < 0 || record + 5 > limit) return bad();
  // Sized for 255 dimensions, the most a one-byte count can hold, so a damaged count cannot run
  // past the buffer.
  std::uint8_t head[5 + 2 * 255];
  w_.Bytes(record, head, 5);
  kind = KindOf(head[0], head[1]);
  const int size = head[2] | (head[3] << 8);
  const int n = head[4];
  if (n == 0 || record + 5 + 2 * n > limit) return bad();
  if (subs.size() != static_cast<std::size_t>(n)) return bad();
  w_.Bytes(record + 5, head + 5, 2 * n);
  // Counts are stored last dimension first, and the first subscript varies
  // fastest: the walk over the stored counts builds the flat index.
  long elements = 1;
  long flat = 0;
  for (int i = 0; i < n; ++i) {
    const int count = (head[5 + 2 * i] << 8) | head[6 + 2 * i];
    // Example with counts 3 by 4 and subscripts {1, 2}: the loop first sees count 4 and subscript
    // 2, so flat is 2, then count 3 and subscript 1, so flat is 2 * 3 + 1 = 7.
    const int sub = subs[static_cast<std::size_t>(n - 1 - i)];
    elements *= count;
    if (elements > 0x10000 || sub < 0 || sub >= count) return bad();
    flat = flat * count + sub;
  }
  const int item = ItemSize(kind);
  const int dataStart = record + 5 + 2 * n;
  const long end = dataStart + elements * item;
  // The header is checked against the data it claims before an address is given out, because
  // SetValueIndexed writes there: a wrong size must not lead a write past STREND.
  if (size < 5 || end > record + size || record + size > limit) return bad();
  return static_cast<int>(dataStart + flat * item);
}

std::vector<int> VarManagerMSBIN::Dimensions(const std::string& name) {
  // A simple variable takes precedence and reports {1}. For an array these are the highest
  // subscripts, not counts, so 11 elements give {10}; a missing or damaged array gives an empty
  // list.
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
  // Opens n bytes at ARRTAB by moving the arrays up, with FRETOP as the ceiling. The bounds are
  // tested before the first write, so an error leaves memory as it was.
  Pointers p = ReadPointers();
  if (p.strend + n > p.fretop || p.arrtab > p.strend || p.vartab > p.arrtab) {
    return Error("OUT OF MEMORY");
  }
  // From the top down, because source and target overlap: going up, the first cell would land on
  // the cell n further on before that one had been read.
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
  // The arrays and their descriptors are about to move, but the live set survives: it counts
  // strings by address and length, not by where their descriptors lie. Only the pointers recorded
  // with it need renewing, which LiveEnd does on the error path too.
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
  // Walks end at STREND, so the array comes into being with this write, after its header and cells
  // are complete. No older record has moved, so the cached addresses still hold.
  SetVector(kSTREND, static_cast<int>(a + size));
  // The elements share one piece of text: an 11-element array adds 11 to a single entry's count.
  if (kind == VariableType::STRING && liveValid_) {
    const auto& d = std::get<StringPtr3b>(value);
    if (d.length > 0) LiveCount(d.Address(), d.length, static_cast<int>(elements));
  }
  LiveEnd();
  return {};
}

Error VarManagerMSBIN::CreateString(const std::string& name, const std::string& text) {
  // Until Create stores the descriptor, the new text is not in the live set. No other string may
  // be allocated between these two calls, as it could be given the same bytes. FRETOP, at or below
  // the text by now, keeps the growing tables off it.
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
  const Pointers p = LiveBegin();
  switch (kind) {
    case VariableType::STRING: {
      // The old descriptor has to be read before it is overwritten: its count must drop for the
      // space to be found again as a gap.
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
  LiveEnd(p, a + 2, a + 7);
  return {};
}

Result<VarValue> VarManagerMSBIN::GetValueIndexed(const std::string& name,
                                                  const std::vector<int>& subs) {
  Found f = getAddressOfArray(name);
  // A missing array is not dimensioned by reading it, and its subscripts are not checked.
  if (f.address < 0) return ZeroCell(f.kind);
  VariableType kind = VariableType::FLOAT;
  auto at = ElementAt(f.address, w_.Vector(kSTREND), subs, kind);
  if (!at.ok()) return at.error();
  switch (kind) {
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
  const Pointers p = LiveBegin();
  VariableType kind = VariableType::FLOAT;
  auto at = ElementAt(f.address, p.strend, subs, kind);
  if (!at.ok()) return at.error();
  if (Error e = CheckCell(kind, value)) return e;
  switch (kind) {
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
  LiveEnd(p, *at, *at + ItemSize(kind));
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
  // A true result guarantees a size of at least 5, so the walk advances; the first damaged header
  // ends the list.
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
  // With both tables empty the set is known to be empty, so it is marked valid without a scan.
  // liveAt_ is read last, after the vectors have their new values.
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
  // No text is moved and no descriptor changed, so the live set stays usable; FindStringChunk
  // notices the new MEMSIZ and forgets packedFrom_.
  LiveBegin();
  SetVector(kMEMSIZ, address);
  SetVector(kFRETOP, address);
  LiveEnd();
}

// --- String space.

bool VarManagerMSBIN::GatherStrings(bool includeEmpty, std::vector<LiveString>& out) const {
  // The ordered map yields the strings by ascending address, which CleanStrings relies on to work
  // from the top down. A false result means an array header could not be read, and the list then
  // lacks the strings of that array and those behind it.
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
    // One entry per descriptor at first. After sorting, equal neighbours are folded in place, so
    // three variables pointing at the same text end as one entry with count 3.
    for (const auto& [at, len] : s.refs) {
      if (len > 0) live_.push_back({s.address, len, 1});
    }
  }
  std::sort(live_.begin(), live_.end(), [](const LiveEntry& a, const LiveEntry& b) {
    return a.Above(b.address, b.length);
  });
  // One entry per (address, length), counting its descriptors.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < live_.size(); ++i) {
    if (kept > 0 && live_[kept - 1].address == live_[i].address &&
        live_[kept - 1].length == live_[i].length) {
      live_[kept - 1].count += live_[i].count;
    } else {
      live_[kept++] = live_[i];
    }
  }
  live_.resize(kept);
  liveValid_ = true;
  liveAt_ = ReadPointers();
}

void VarManagerMSBIN::EnsureLiveSet(const Pointers& now) {
  if (liveValid_ && now == liveAt_) return;
  std::vector<LiveString> strings;
  liveDamaged_ = !GatherStrings(false, strings);
  RebuildLive(strings);
}

// To be called before the first write of a change. Pointers that differ at this moment were not
// moved by a tracked change, so the set is marked stale; after the write, the difference could not
// be told from the store's own.
VarManagerMSBIN::Pointers VarManagerMSBIN::LiveBegin() {
  const Pointers now = ReadPointers();
  if (liveValid_ && !(now == liveAt_)) liveValid_ = false;
  return now;
}

void VarManagerMSBIN::LiveEnd() {
  if (liveValid_) liveAt_ = ReadPointers();
}

void VarManagerMSBIN::LiveEnd(const Pointers& left, long from, long to) {
  if (!liveValid_) return;
  constexpr long kFirst = kVARTAB, kEnd = kMEMSIZ + 2;
  // The caller passes in left what it expects the pointers to be. They are read again only if the
  // written range, from up to but not including to, overlaps their run in the zero page.
  liveAt_ = from < kEnd && to > kFirst ? ReadPointers() : left;
}

void VarManagerMSBIN::LiveCount(int address, int length, int delta) {
  // The vector is sorted from high to low, so the binary search finds either the entry or the
  // place to insert it. A decrease for a string that is not listed does nothing.
  auto it = std::partition_point(live_.begin(), live_.end(), [&](const LiveEntry& e) {
    return e.Above(address, length);
  });
  if (it != live_.end() && it->address == address && it->length == length) {
    it->count += delta;
    if (it->count <= 0) live_.erase(it);
  } else if (delta > 0) {
    live_.insert(it, {address, length, delta});
  }
}

void VarManagerMSBIN::NoteStoredDescriptor(const StringPtr3b& old, const StringPtr3b& now) {
  if (!liveValid_) return;
  // Example: the strings are packed from 38000 up and a 10-byte one at 38100 is dropped.
  // packedFrom_ becomes 38110, so the next walk starts there and meets the gap below it. A string
  // that ends under packedFrom_ leaves it unchanged.
  if (old.length > 0) {
    LiveCount(old.Address(), old.length, -1);
    // A gap may open where the old string was.
    if (packedFrom_ >= 0) packedFrom_ = std::max(packedFrom_, old.Address() + old.length);
  }
  if (now.length > 0) LiveCount(now.Address(), now.length, 1);
}

Result<int> VarManagerMSBIN::FindStringChunk(int n) { return FindStringChunk(n, ReadPointers()); }

Result<int> VarManagerMSBIN::FindStringChunk(int n, const Pointers& p) {
  if (n <= 0) n = 1;
  EnsureLiveSet(p);
  if (!liveDamaged_) {
    // The strings from packedFrom_ up to MEMSIZ leave no gap, so the walk
    // starts below them: filling a fresh array or rebuilding one string in
    // a loop then costs a step per allocation, not one per live string.
    if (packedTop_ != p.memsiz) packedFrom_ = -1;
    int e = packedFrom_ >= 0 ? packedFrom_ : p.memsiz;
    bool packed = true;
    // From the highest string below e down; for one address the longest
    // length comes first.
    for (auto it = std::partition_point(live_.begin(), live_.end(),
                                        [&](const LiveEntry& x) { return x.address >= e; });
         it != live_.end();) {
      int addr = it->address;
      int len = it->length;
      while (it != live_.end() && it->address == addr) ++it;
      // Example with MEMSIZ 38400, 10-byte strings at 38390 and 38370, and n = 5: the first gap is
      // 0, the second is 38390 - 38380 = 10, so the result is 38385, the upper end of that gap.
      // Overlapping strings give a negative gap, which is passed over.
      const int gap = e - (addr + len);
      if (gap >= n && e - n >= p.strend) return e - n;
      // A gap too small for this request ends the packed run, so packedFrom_ stays above it and a
      // later, shorter string can still be placed there.
      if (gap > 0) packed = false;
      e = std::min(e, addr);
      if (packed) {
        packedFrom_ = e;
        packedTop_ = p.memsiz;
      }
    }
    // Between FRETOP and the lowest string in the set lies only text that no counted descriptor
    // uses, so this space is taken before FRETOP is lowered.
    if (e - n >= p.fretop && e - n >= p.strend) return e - n;
  }
  // This is also the only choice with a damaged table: some strings may then be unknown, so gaps
  // above FRETOP cannot be relied on.
  if (p.fretop - n >= p.strend) return p.fretop - n;
  return Error("OUT OF MEMORY");
}

Result<StringPtr3b> VarManagerMSBIN::allocStringMemory(const std::string& text) {
  // ASCII text, as nearly every string is, is its own code points.
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  std::u32string codes;
  if (!ascii) codes = utils::DecodeUtf8(text);
  int n = static_cast<int>(ascii ? text.size() : codes.size());
  if (n > 255) return Error("STRING TOO LONG");
  const Pointers now = LiveBegin();
  int address = 0;
  bool collected = false;
  if (auto at = FindStringChunk(n, now); at.ok()) {
    address = *at;
  } else {
    CleanStrings();
    collected = true;
    Pointers p = ReadPointers();
    if (p.fretop - n < p.strend) {
      LiveEnd();
      return Error("OUT OF MEMORY");
    }
    address = p.fretop - n;
  }
  if (ascii) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (int i = 0; i < n;) {  // a run per page
      const int run = std::min(n - i, 0x100 - ((address + i) & 0xFF));
      w_.SetBytes(address + i, bytes + i, run);
      i += run;
    }
  } else {
    for (int i = 0; i < n; ++i) w_.SetWord(address + i, codes[static_cast<std::size_t>(i)]);
  }
  Pointers left = now;
  left.fretop = w_.Vector(kFRETOP);
  if (address < left.fretop) {
    SetVector(kFRETOP, address);
    left.fretop = address;
  }
  if (collected) {
    LiveEnd();
  } else {
    LiveEnd(left, address, address + n);
  }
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
  // Working from the highest string down, each one moves up against the one handled before it. A
  // 5-byte string at 38300 under a MEMSIZ of 38400 goes to 38395, and d follows it. Empty strings
  // take no room and are just pointed at d.
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
    int f = it->address, len = it->length;
    if (f + len < d) {
      int to = d - len;
      // Copied from the end, since the target can overlap the source, and by Word because text
      // outside ASCII holds one code point per cell, which may not fit a byte.
      for (int i = len - 1; i >= 0; --i) w_.SetWord(to + i, w_.Word(f + i));
      // Descriptors sharing a start keep their own lengths, so a shorter one still covers the same
      // leading characters after the move.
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
