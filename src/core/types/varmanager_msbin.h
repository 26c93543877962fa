// The Applesoft variable store. Every variable lives in the slot's emulated
// memory in the layout of Applesoft BASIC's own variable area, delimited by
// its zero-page pointers (each stored low byte first):
//
//   VARTAB $69  simple variables, 7-byte records: 2 name bytes + 5 value
//               bytes (float exp,m4..m1; integer hi,lo; string len,lo,hi)
//   ARRTAB $6B  arrays: name(2), record size(2, low first), dimension
//               count(1), then per dimension its element count (max + 1,
//               high byte first) with the LAST dimension first, then the
//               elements with the FIRST subscript varying fastest
//   STREND $6D  end of the arrays (first free byte)
//   FRETOP $6F  lowest string character
//   MEMSIZ $73  top of string space
//
// Name bytes: first two characters; bit 7 of byte 2 for strings, of both
// for integers, of byte 1 for DEF FN records. String characters are one code
// point per word. The store itself keeps only lookup caches: name caches
// (trusted until records move or the tables are emptied) and the set of
// live string descriptors used to place new strings, rebuilt from memory
// whenever a table pointer changed behind the store's back.
//
// Walks over the tables are bounded: a record running past its table or a
// size field below 5 ends the walk as "not found", and nothing is read or
// written outside the CPU address space.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/types/cpu_view.h"
#include "core/types/var_manager.h"
#include "core/types/variable.h"

namespace ambrel::types {

// The encoded form of a name: kind and the two name bytes.
struct MSBINName {
  VariableType kind = VariableType::FLOAT;
  std::uint8_t b1 = 0, b2 = 0;
  std::uint16_t Key() const { return static_cast<std::uint16_t>((b1 << 8) | b2); }
};

class VarManagerMSBIN : public VarManager {
 public:
  // Zero-page addresses of the pointers.
  static constexpr int kVARTAB = 0x69;
  static constexpr int kARRTAB = 0x6B;
  static constexpr int kSTREND = 0x6D;
  static constexpr int kFRETOP = 0x6F;
  static constexpr int kMEMSIZ = 0x73;

  VarManagerMSBIN(memory::MemoryMap* mm, int slot);

  bool UseCache = false;

  // The kind and name bytes of a name ("A%" -> integer C1 80).
  static MSBINName getShortVarName(const std::string& name);
  // The kind stored in two name bytes.
  static VariableType KindOf(std::uint8_t b1, std::uint8_t b2);

  struct Found {
    int address = -1;  // -1 when absent
    VariableType kind = VariableType::FLOAT;
    int insertAt = 0;  // where the record would be made: for an absent name only
  };
  Found getAddressOfVar(const std::string& name);
  Found getAddressOfArray(const std::string& name);

  int GetVector(int address) const { return w_.Vector(address); }
  // Refuses values outside 0..65535 ("bad msbin vector").
  void SetVector(int address, int value);

  // String space.
  Result<StringPtr3b> allocStringMemory(const std::string& text);
  Result<int> FindStringChunk(int n);

  // VarManager.
  int CleanStrings() override;
  void Clear() override;
  bool Contains(const std::string& name) override;
  bool ContainsKey(const std::string& name) override { return Contains(name); }
  Error Create(const std::string& name, VariableType kind, const VarValue& value) override;
  Error CreateIndexed(const std::string& name, VariableType kind,
                      const std::vector<int>& maxSubs, const VarValue& value) override;
  Error CreateString(const std::string& name, const std::string& text) override;
  Error CreateStringIndexed(const std::string& name, const std::vector<int>& maxSubs,
                            const std::string& text) override;
  std::vector<int> Dimensions(const std::string& name) override;
  bool Exists(const std::string& name) override;
  bool ExistsIndexed(const std::string& name) override;
  std::optional<Variable> Get(const std::string& name) override;
  VarDriver GetDriver() override { return VarDriver::MSBIN; }
  int GetFree() override;
  int GetIndex() override { return w_.slot(); }
  memory::MemoryMap* GetMM() override { return w_.mm(); }
  Result<VarValue> GetValue(const std::string& name) override;
  Result<VarValue> GetValueIndexed(const std::string& name,
                                   const std::vector<int>& subs) override;
  std::vector<std::string> GetVarNames() override;
  std::vector<std::string> GetVarNamesIndexed() override;
  void Put(const std::string&, const Variable&) override {}
  void SetHiBound(int address) override;
  void SetLoBound(int address) override;
  Error SetValue(const std::string& name, const VarValue& value) override;
  Error SetValueIndexed(const std::string& name, const std::vector<int>& subs,
                        const VarValue& value) override;

 private:
  struct ArrayHeader {
    VariableType kind = VariableType::FLOAT;
    int size = 0;
    std::vector<int> maxSubs;  // declaration order
    int dataStart = 0;
    long elements = 0;
  };
  struct Pointers {
    int vartab, arrtab, strend, fretop, memsiz;
    bool operator==(const Pointers&) const = default;
  };
  struct LiveString {
    int address = 0;
    int length = 0;  // the longest descriptor pointing here
    std::vector<std::pair<int, int>> refs;  // (where stored, its length)
  };

  // Reads an array header; false when it does not fit within `limit`.
  bool ReadArrayHeader(int address, int limit, ArrayHeader& h) const;
  static int ItemSize(VariableType kind);
  // The element's address in the array record at `record` (and the array's
  // kind), with ReadArrayHeader's checks and a subscript check, reading the
  // counts in place: an element's read or write builds no header.
  Result<int> ElementAt(int record, int limit, const std::vector<int>& subs,
                        VariableType& kind) const;
  Error extendVarMemory(int n);
  void DropCaches();
  Pointers ReadPointers() const;

  // Every live string descriptor, sorted by address; false when the walk met
  // a damaged table (the list then holds what was found before it).
  bool GatherStrings(bool includeEmpty, std::vector<LiveString>& out) const;
  // The descriptor set used for placement, valid while the pointers are as
  // the store last left them.
  void EnsureLiveSet(const Pointers& now);
  // FindStringChunk with the pointers as they are now.
  Result<int> FindStringChunk(int n, const Pointers& now);
  // Called at the start and end of every operation that may change the
  // tables, so that the descriptor set follows the store's own changes but
  // not changes made behind its back. LiveBegin returns the pointers it
  // read.
  Pointers LiveBegin();
  void LiveEnd();
  // LiveEnd after an operation that read `left` at its start (as it left
  // them) and wrote only [from, to) besides: the pointers are read again
  // only when that range holds one of them.
  void LiveEnd(const Pointers& left, long from, long to);
  void RebuildLive(const std::vector<LiveString>& strings);
  // Adds `delta` descriptors of (address, length) to the set, dropping
  // the entry when none is left.
  void LiveCount(int address, int length, int delta);
  void NoteStoredDescriptor(const StringPtr3b& old, const StringPtr3b& now);

  CpuView w_;
  // Like the tables, the name caches belong to the slot's interpreter
  // task, the store's only driver: a look-up takes no lock.
  std::unordered_map<std::uint16_t, int> Cache;
  std::unordered_map<std::uint16_t, int> CacheIndexed;

  bool liveValid_ = false;
  bool liveDamaged_ = false;
  Pointers liveAt_{};
  // The strings' descriptors by (address, length), highest first, with how
  // many descriptors name each; non-empty strings only. New strings go
  // below the others, so an entry is mostly added and dropped at the end.
  struct LiveEntry {
    int address = 0;
    int length = 0;
    int count = 0;
    bool Above(int a, int l) const { return address > a || (address == a && length > l); }
  };
  std::vector<LiveEntry> live_;
  // Live strings cover [packedFrom_, packedTop_) without a gap, packedTop_
  // being MEMSIZ when that was seen; -1 when not known.
  int packedFrom_ = -1;
  int packedTop_ = -1;
};

}  // namespace ambrel::types
