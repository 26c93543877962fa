/*
 * Checks the Integer BASIC variable store against the exact bytes it leaves in emulated memory,
 * and then through its own calls. The fixture sets up RAM with the table starting at 2048 and a
 * limit of 38400, so expected addresses are worked out from 2048. An Error tests true on failure,
 * which is why successful creations stand under ASSERT_FALSE. Several tests write into memory or
 * move VARTOP themselves, to show that remembered record addresses do not hide such changes.
 */
#include "core/types/varmanager_krv.h"

#include <gtest/gtest.h>

#include "core/memory/memorymap.h"
#include "testsupport/memory.h"

namespace ambrel::types {
namespace {

using Bytes = std::vector<int>;
using VT = VariableType;

class KRVTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = memory::NewMemoryMap();
    testsupport::MapRAM(*mm, 0);
    store = std::make_unique<VarManagerKRV>(mm.get(), 0);
    store->SetLoBound(2048);
    store->SetHiBound(38400);
  }
  Bytes Read(int at, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<int>(mm->ReadInterpreterMemory(0, at + i)));
    return out;
  }
  // Goes around the store, so its cache is not told of the change; the tests on damaged records
  // depend on that.
  void Poke(int at, Bytes b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      mm->WriteInterpreterMemory(0, at + static_cast<int>(i), static_cast<std::uint64_t>(b[i]));
    }
  }
  int VARTOP() { return store->GetVector(VarManagerKRV::kVARTOP); }
  std::unique_ptr<memory::MemoryMap> mm;
  std::unique_ptr<VarManagerKRV> store;
};

TEST_F(KRVTest, Records) {
  ASSERT_FALSE(store->Create("i", VT::INTEGER, Integer2b::Of(5)));
  // One name byte, the flag, the next address 0x0806 and two data bytes. 2048 + 6 = 2054 is both
  // that next address and the new VARTOP.
  EXPECT_EQ(Read(2048, 6), (Bytes{0xC9, 0x00, 0x06, 0x08, 0x05, 0x00}));
  EXPECT_EQ(VARTOP(), 2054);

  store->Clear();
  ASSERT_FALSE(store->Create("a$", VT::STRING, std::string("HI")));
  // A string created from text gets just that text's length as its maximum: 5 header bytes, two
  // characters and the terminator. "OK" below fits the same record, so VARTOP stays at 2056.
  EXPECT_EQ(Read(2048, 8), (Bytes{0xC1, 0x40, 0x00, 0x08, 0x08, 0xC8, 0xC9, 0x1E}));
  EXPECT_EQ(std::get<std::string>(*store->GetValue("A$")), "HI");

  // Creating a name that exists assigns it.
  ASSERT_FALSE(store->Create("a$", VT::STRING, std::string("OK")));
  EXPECT_EQ(VARTOP(), 2056);
  EXPECT_EQ(std::get<std::string>(*store->GetValue("a$")), "OK");
  EXPECT_EQ(store->Create("f", VT::FLOAT, Integer2b{}).message(), "SYNTAX ERR");

  auto v = store->Get("a$");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Kind, VT::STRING);
  EXPECT_EQ(v->Driver, VarDriver::KRV);
  EXPECT_EQ(store->GetFree(), 38400 - 2056);
}

TEST_F(KRVTest, StringsWithMaximumLength) {
  ASSERT_FALSE(store->CreateIndexed("a$", VT::STRING, {10}, std::string()));
  ASSERT_FALSE(store->SetValue("a$", std::string("HELLO")));
  EXPECT_EQ(Read(2048 + 5, 6), (Bytes{0xC8, 0xC5, 0xCC, 0xCC, 0xCF, 0x1E}));
  EXPECT_EQ(VARTOP(), 2048 + 5 + 11);
  EXPECT_EQ(store->SetValue("a$", std::string(11, 'x')).message(), "STR OVFL ERR");
  EXPECT_EQ(std::get<std::string>(*store->GetValue("a$")), "HELLO");
  EXPECT_EQ(store->Dimensions("a$"), std::vector<int>{1});

  EXPECT_EQ(store->CreateIndexed("b$", VT::STRING, {256}, std::string()).message(),
            "STR OVFL ERR");
  EXPECT_FALSE(store->CreateIndexed("b$", VT::STRING, {255}, std::string()));
  EXPECT_EQ(store->CreateIndexed("a$", VT::STRING, {3}, std::string()).message(), "DIM ERR");
  // A string that was never dimensioned cannot take a character, yet reading it gives empty text
  // and no error. Integers differ: assignment creates them.
  EXPECT_EQ(store->SetValue("n$", std::string("X")).message(), "STR OVFL ERR");
  EXPECT_EQ(std::get<std::string>(*store->GetValue("n$")), "");
  EXPECT_EQ(store->CreateStringIndexed("z$", {3}, "").message(), "SYNTAX ERR");
  EXPECT_EQ(store->SetValueIndexed("a$", {0}, Integer2b{}).message(), "SYNTAX ERR");
}

TEST_F(KRVTest, IntegerArrays) {
  ASSERT_FALSE(store->CreateIndexed("x", VT::INTEGER, {5}, Integer2b::Of(-1)));
  // The bound 5 is the highest subscript, so there are six elements: 4 header bytes and 6 * 2 data
  // bytes. Dimensions reports the count, 6, not the bound.
  EXPECT_EQ(VARTOP(), 2048 + 4 + 12);
  EXPECT_EQ(store->Dimensions("x"), std::vector<int>{6});
  EXPECT_TRUE(store->ExistsIndexed("x"));
  ASSERT_FALSE(store->SetValueIndexed("x", {5}, Integer2b::Of(0x1234)));
  EXPECT_EQ(Read(2048 + 4 + 10, 2), (Bytes{0x34, 0x12}));
  EXPECT_EQ(std::get<Integer2b>(*store->GetValueIndexed("x", {0})).Value(), -1);
  struct Case {
    std::vector<int> subs;
    const char* error;
  } cases[] = {{{6}, "RANGE ERR"}, {{-1}, "RANGE ERR"}, {{1, 2}, "SYNTAX ERR"}};
  for (const auto& c : cases) {
    EXPECT_EQ(store->SetValueIndexed("x", c.subs, Integer2b{}).message(), c.error);
    EXPECT_EQ(store->GetValueIndexed("x", c.subs).error().message(), c.error);
  }
  EXPECT_EQ(store->SetValueIndexed("y", {0}, Integer2b{}).message(), "RANGE ERR");
  EXPECT_EQ(store->SetValueIndexed("y$", {0}, std::string()).message(), "SYNTAX ERR");
  EXPECT_EQ(store->CreateIndexed("z", VT::INTEGER, {1, 1}, Integer2b{}).message(), "SYNTAX ERR");

  // A missing integer scalar is created by assignment.
  ASSERT_FALSE(store->SetValue("n", Integer2b::Of(3)));
  EXPECT_TRUE(store->Exists("n"));
  EXPECT_FALSE(store->ExistsIndexed("n"));
}

TEST_F(KRVTest, IntegerScalarsReadAndWriteTheirRecord) {
  ASSERT_FALSE(store->Create("i", VT::INTEGER, Integer2b::Of(-2)));
  ASSERT_FALSE(store->Create("s$", VT::STRING, std::string("AB")));
  ASSERT_FALSE(store->CreateIndexed("x", VT::INTEGER, {3}, Integer2b::Of(4)));
  ASSERT_FALSE(store->CreateIndexed("one", VT::INTEGER, {0}, Integer2b::Of(9)));
  EXPECT_EQ(store->GetIntegerScalar("I"), -2);
  EXPECT_EQ(store->GetIntegerScalar("one"), 9);  // one element reads as a scalar
  const int top = VARTOP();
  const Bytes table = Read(2048, top - 2048);
  for (const char* other : {"s$", "x", "missing"}) {
    EXPECT_FALSE(store->GetIntegerScalar(other)) << other;
    EXPECT_FALSE(store->SetIntegerScalar(other, 1)) << other;
  }
  EXPECT_EQ(Read(2048, top - 2048), table);  // nothing written, nothing made
  ASSERT_TRUE(store->SetIntegerScalar("i", 32768));
  // 32768 is 0x8000. Its low 16 bits are stored low byte first and read back as signed, giving
  // -32768.
  EXPECT_EQ(Read(2048 + 4, 2), (Bytes{0x00, 0x80}));
  EXPECT_EQ(std::get<Integer2b>(*store->GetValue("i")).Value(), -32768);

  // A poke into the record is seen; a record damaged after lookup is not read.
  Poke(2048 + 4, {0x07, 0x00});
  EXPECT_EQ(store->GetIntegerScalar("i"), 7);
  // 0x0800 is the record's own address, so its next address no longer lies above its data start
  // and the header is refused, although the name was looked up before.
  Poke(2048 + 2, {0x00, 0x08});
  EXPECT_FALSE(store->GetIntegerScalar("i"));
  EXPECT_FALSE(store->SetIntegerScalar("i", 1));
}

// A looked-up record is read again once the table's top has moved: a table
// cut short above it no longer holds it.
TEST_F(KRVTest, ARecordCutOffByTheTopIsNotRead) {
  ASSERT_FALSE(store->Create("k", VT::INTEGER, Integer2b::Of(3)));
  EXPECT_EQ(store->GetIntegerScalar("k"), 3);
  const int top = VARTOP();
  // The record fills 2048 to 2053, so a top of 2053 leaves its last data byte outside the table.
  // Restoring the top makes the unchanged bytes readable again.
  store->SetVector(VarManagerKRV::kVARTOP, top - 1);
  EXPECT_FALSE(store->GetIntegerScalar("k"));
  EXPECT_FALSE(store->SetIntegerScalar("k", 1));
  store->SetVector(VarManagerKRV::kVARTOP, top);
  EXPECT_EQ(store->GetIntegerScalar("k"), 3);
}

TEST_F(KRVTest, ClearDropsCache) {
  ASSERT_FALSE(store->Create("i", VT::INTEGER, Integer2b::Of(5)));
  // This lookup makes sure the address is remembered; otherwise the check after Clear would prove
  // nothing about the cache.
  EXPECT_TRUE(store->Exists("i"));
  store->Clear();
  EXPECT_FALSE(store->Exists("i"));
  EXPECT_EQ(VARTOP(), 2048);
}

TEST_F(KRVTest, DamagedAndFullTables) {
  // A record whose data length computes above 49152 reads with one byte.
  Poke(0x1000, {0xC1, 0, 0xFF, 0xFF, 7});
  KRVVarRecord r;
  CpuView w(mm.get(), 0);
  // The next address 0xFFFF lies 61435 bytes above the data start at 0x1004, well over that mark.
  ASSERT_TRUE(r.ReadMemory(w, 0x1000, 0x10000));
  EXPECT_EQ(r.Data.size(), 1u);

  // A next-record address pointing back ends the walk.
  ASSERT_FALSE(store->Create("a", VT::INTEGER, Integer2b::Of(1)));
  ASSERT_FALSE(store->Create("b", VT::INTEGER, Integer2b::Of(2)));
  Poke(2048 + 2, {0x00, 0x08});  // A's next record is A itself
  // A second store on the same memory starts with no remembered addresses, so it has to walk the
  // damaged table.
  VarManagerKRV fresh(mm.get(), 0);
  EXPECT_FALSE(fresh.Exists("b"));
  EXPECT_FALSE(fresh.Exists("a"));  // a record that does not advance is unreadable
  EXPECT_FALSE(fresh.Create("c", VT::INTEGER, Integer2b::Of(3)));  // appending still works

  // A record that would reach BASBOT is refused and nothing is written.
  store->Clear();
  // The limit is 2058: the first record ends at 2054, and the second would end at 2060.
  store->SetHiBound(2048 + 10);
  ASSERT_FALSE(store->Create("i", VT::INTEGER, Integer2b::Of(1)));  // 6 bytes
  EXPECT_EQ(store->Create("j", VT::INTEGER, Integer2b::Of(1)).message(), "MEM FULL ERR");
  EXPECT_EQ(VARTOP(), 2054);
}

}  // namespace
}  // namespace ambrel::types
