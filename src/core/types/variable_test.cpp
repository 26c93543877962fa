/*
 * Drives variable handles against both stores over the same emulated memory, checking the texts
 * read back, the raw bytes of the first record and the error messages. The fixture sets bounds for
 * the Applesoft store; the Integer BASIC store gets its bounds in the test that writes to it.
 * ParseIntegerText is tested alone, without a store.
 */
#include "core/types/variable.h"

#include <gtest/gtest.h>

#include "core/memory/memorymap.h"
#include "testsupport/memory.h"
#include "core/types/varmanager_krv.h"
#include "core/types/varmanager_msbin.h"

namespace ambrel::types {
namespace {

using VT = VariableType;

class VariableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = memory::NewMemoryMap();
    testsupport::MapRAM(*mm, 0);
    fp = std::make_unique<VarManagerMSBIN>(mm.get(), 0);
    fp->UseCache = true;
    fp->SetHiBound(38400);
    fp->SetLoBound(2051);
    krv = std::make_unique<VarManagerKRV>(mm.get(), 0);
  }
  // Declared first so that it is destroyed last: both stores are built on a pointer to it.
  std::unique_ptr<memory::MemoryMap> mm;
  std::unique_ptr<VarManagerMSBIN> fp;
  std::unique_ptr<VarManagerKRV> krv;
};

TEST(ParseIntegerTextTest, Forms) {
  struct Case {
    const char* text;
    std::int64_t v;
  } cases[] = {{"0x1F", 31}, {"017", 15}, {"0b101", 5}, {"-5", -5}, {"12AB", 0},
               {"0o17", 15}, {"0x_1F", 0}, {"0x1_F", 31}, {"1_0", 0}, {"", 0},
               {"99999999999", 2147483647}, {"-99999999999", -2147483648LL}, {"0", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseIntegerText(c.text), c.v) << c.text;
}

TEST_F(VariableTest, AssignmentWritesTheStore) {
  auto r = NewVariableP(*fp, "a", VT::FLOAT, "1");
  ASSERT_TRUE(r.variable);
  ASSERT_FALSE(r.error);
  // Seven bytes: two for the name, 'A' and 0, then the five of the float cell for 1.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(mm->ReadInterpreterMemory(0, 2051 + i),
              (std::vector<std::uint64_t>{0x41, 0, 0x81, 0, 0, 0, 0}[static_cast<std::size_t>(i)]));
  }
  Variable v = *r.variable;
  ASSERT_FALSE(v.SetContentScalar("2.5"));
  EXPECT_EQ(*v.GetContentScalar(), "2.5");

  Variable s = *NewVariableP(*fp, "s$", VT::STRING, "HI").variable;
  EXPECT_EQ(*s.GetContentScalar(), "HI");
  // A handle filled in by hand, with no variable behind it yet; Driver keeps its default, MSBIN.
  Variable i;
  i.Name = "n%";
  i.Map = fp.get();
  i.Kind = VT::INTEGER;
  ASSERT_FALSE(i.SetContentScalar("40000"));  // created on first write
  EXPECT_EQ(*i.GetContentScalar(), "-25536");
  ASSERT_FALSE(i.SetContentScalar("99999999999"));
  EXPECT_EQ(*i.GetContentScalar(), "-1");
}

TEST_F(VariableTest, ElementsCreateTheArray) {
  Variable v;
  v.Name = "a%";
  v.Map = fp.get();
  v.Kind = VT::INTEGER;
  v.Context = 1;
  ASSERT_FALSE(v.SetContentByIndex({3}, "7"));
  EXPECT_EQ(fp->Dimensions("a%"), std::vector<int>{10});
  EXPECT_EQ(*v.GetContentByIndex({3}), "7");
  Variable w = v;
  w.Name = "b%";
  // The failed write still makes b% with subscripts 0 to 10; 11 lies outside it, so the second try
  // fails too.
  EXPECT_EQ(w.SetContentByIndex({11}, "1").message(), "BAD SUBSCRIPT");
  EXPECT_TRUE(fp->ExistsIndexed("b%"));

  auto arr = NewVariablePA(*fp, "f", VT::FLOAT, "1.5", {2, 2});
  ASSERT_FALSE(arr.error);
  EXPECT_EQ(*arr.variable->GetContentByIndex({2, 1}), "1.5");
}

TEST_F(VariableTest, KindsALayoutCannotHold) {
  struct Case {
    VarManager* store;
    VT kind;
  } cases[] = {{fp.get(), VT::BOOLEAN}, {fp.get(), VT::EXPRESSION}, {krv.get(), VT::FLOAT},
               {krv.get(), VT::BOOLEAN}};
  for (const auto& c : cases) {
    // The conversion fails before the store is asked to create anything, so the Integer BASIC
    // store needs no bounds here.
    auto r = NewVariableP(*c.store, "x", c.kind, "1");
    EXPECT_FALSE(r.variable);
    EXPECT_EQ(r.error.message(), "TYPE ERR");
  }
}

TEST_F(VariableTest, IntegerBasicStrings) {
  krv->SetLoBound(0x4000);
  krv->SetHiBound(0x5000);
  // For a string the dimension is the number of characters it can hold: 11 data bytes, ten
  // characters and the terminator, so eleven x's are refused.
  ASSERT_FALSE(krv->CreateIndexed("a$", VT::STRING, {10}, std::string()));
  auto v = krv->Get("a$");
  ASSERT_TRUE(v);
  ASSERT_FALSE(v->SetContentScalar("HELLO"));
  EXPECT_EQ(*v->GetContentScalar(), "HELLO");
  EXPECT_EQ(v->SetContentScalar(std::string(11, 'x')).message(), "STR OVFL ERR");
}

TEST_F(VariableTest, ReflectAndDeflect) {
  Variable v;
  v.Map = fp.get();
  EXPECT_EQ(*v.ReflectValue(std::string("plain")), "plain");
  EXPECT_EQ(*v.ReflectValue(Integer2b::Of(-2)), "-2");
  EXPECT_EQ(v.ReflectValue(VarValue()).error().message(), "Unknown type: nil");
  v.Kind = VT::STRING;
  auto cell = v.DeflectValue("HELLO");
  ASSERT_TRUE(cell.ok());
  EXPECT_EQ(*v.ReflectValue(*cell), "HELLO");
}

}  // namespace
}  // namespace ambrel::types
