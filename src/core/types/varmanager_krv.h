// The Integer BASIC variable store. Every variable is a record in one table
// in the slot's emulated memory, in Integer BASIC's layout:
//
//   name bytes (bit 7 set; "$" is 0x40), flag byte (0 or 1, ends the name),
//   next-record address (low byte first), data
//
// Integers and one-dimensional integer arrays hold 2 bytes per element, low
// byte first; a string holds its declared maximum length + 1 bytes: the
// characters with bit 7 set and a 0x1E terminator. The table runs from
// VARBOT ($4A) to VARTOP ($CC) and may grow up to BASBOT ($CA); BASTOP
// ($4C) is the dialect's. The store keeps only a name cache of record
// addresses, trusted until the table is emptied, and of the records'
// layouts, read again whenever VARTOP or a record's header has changed.
//
// Walks are bounded: a next-record address that does not lie above its
// record, or past VARTOP, ends the walk as "not found"; a new record that
// would reach BASBOT fails with "MEM FULL ERR" and writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types/cpu_view.h"
#include "core/types/var_manager.h"
#include "core/types/variable.h"

namespace ambrel::types {

struct KRVName {
  std::vector<std::uint8_t> bytes;  // at most 100
  VariableType kind = VariableType::INTEGER;
};

// Where the parts of one record lie in memory, read without copying them.
struct KRVSpan {
  int nameEnd = 0;  // the flag byte's address
  std::uint8_t flag = 0;
  int next = 0;
  int data = 0;  // the first data byte's address
  int length = 0;
  bool string = false;

  // False when the record is damaged, as KRVVarRecord::ReadMemory finds it.
  bool Read(const CpuView& w, int address, int limit);
  int DataCount() const { return string ? 1 : length / 2; }
};

// One record as read from or written to memory.
class KRVVarRecord {
 public:
  std::vector<std::uint8_t> Name;
  std::uint8_t Flag = 0;
  int Next = 0;
  std::vector<std::uint8_t> Data;

  // False when the record is damaged (its next address not above its data
  // start, or the data not within `limit`).
  bool ReadMemory(const CpuView& w, int address, int limit);
  void WriteMemory(const CpuView& w, int address) const;

  bool IsString() const;
  int DataCount() const { return IsString() ? 1 : static_cast<int>(Data.size() / 2); }
  Error SetIntValue(const Integer2b& v) { return SetIntValueIndexed(0, v); }
  Error SetIntValueIndexed(int i, const Integer2b& v);
  Error SetStringValue(const std::string& text);
};

class VarManagerKRV : public VarManager {
 public:
  static constexpr int kVARBOT = 0x4A;
  static constexpr int kBASTOP = 0x4C;
  static constexpr int kBASBOT = 0xCA;
  static constexpr int kVARTOP = 0xCC;

  VarManagerKRV(memory::MemoryMap* mm, int slot);

  static KRVName GetKRVVariableName(const std::string& name);
  // The record address or -1.
  int GetVariableAddress(const std::string& name);

  // The record's span for a name, or false when it is missing or damaged.
  bool Find(const std::string& name, KRVSpan& s);
  // The statements' quick path, straight on the record. A one-element
  // integer's span, or false when the name holds no such record.
  bool FindIntegerScalar(const std::string& name, KRVSpan& s);
  // The value in, and the low 16 bits stored to, a span that
  // FindIntegerScalar gave.
  int IntegerAt(const KRVSpan& s) const;
  void SetIntegerAt(const KRVSpan& s, int value);
  // A one-element integer's value, or none when the name holds no such
  // record.
  std::optional<int> GetIntegerScalar(const std::string& name);
  // Stores a one-element integer's low 16 bits; false, with nothing
  // written, when the name holds no such record.
  bool SetIntegerScalar(const std::string& name, int value);

  int GetVector(int address) const { return w_.Vector(address); }
  void SetVector(int address, int value);

  int CleanStrings() override { return GetFree(); }
  void Clear() override;
  bool Contains(const std::string& name) override { return GetVariableAddress(name) >= 0; }
  bool ContainsKey(const std::string& name) override { return Contains(name); }
  Error Create(const std::string& name, VariableType kind, const VarValue& value) override;
  Error CreateIndexed(const std::string& name, VariableType kind,
                      const std::vector<int>& maxSubs, const VarValue& value) override;
  Error CreateString(const std::string& name, const std::string& text) override {
    return Create(name, VariableType::STRING, text);
  }
  Error CreateStringIndexed(const std::string&, const std::vector<int>&,
                            const std::string&) override {
    return Error("SYNTAX ERR");
  }
  std::vector<int> Dimensions(const std::string& name) override;
  bool Exists(const std::string& name) override { return Contains(name); }
  bool ExistsIndexed(const std::string& name) override;
  std::optional<Variable> Get(const std::string& name) override;
  VarDriver GetDriver() override { return VarDriver::KRV; }
  int GetFree() override { return w_.Vector(kBASBOT) - w_.Vector(kVARTOP); }
  int GetIndex() override { return w_.slot(); }
  memory::MemoryMap* GetMM() override { return w_.mm(); }
  Result<VarValue> GetValue(const std::string& name) override;
  Result<VarValue> GetValueIndexed(const std::string& name,
                                   const std::vector<int>& subs) override;
  std::vector<std::string> GetVarNames() override;
  std::vector<std::string> GetVarNamesIndexed() override;
  void Put(const std::string&, const Variable&) override {}
  void SetHiBound(int address) override { SetVector(kBASBOT, address); }
  void SetLoBound(int address) override;
  Error SetValue(const std::string& name, const VarValue& value) override;
  Error SetValueIndexed(const std::string& name, const std::vector<int>& subs,
                        const VarValue& value) override;

 private:
  struct CacheEntry {
    int address = -1;
    int top = -1;  // VARTOP when the span was read; -1: not read
    KRVSpan span;
  };
  // The key's cache entry, found by a walk when missing; null when no
  // record has the name.
  CacheEntry* EntryOfKey(const std::string& key, int top);
  int AddressOfKey(const std::string& key, int top);
  // Writes the record at VARTOP and moves VARTOP past it.
  Error Append(KRVVarRecord r);

  CpuView w_;
  std::unordered_map<std::string, CacheEntry> Cache;
};

}  // namespace ambrel::types
