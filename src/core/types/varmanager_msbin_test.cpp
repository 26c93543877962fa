/*
 * Checks the variable store from outside, comparing words and zero-page pointers in emulated
 * memory with values worked out by hand. The fixture gives each of its tests a new memory map and
 * store, so tables grow up from 2051 and strings grow down from 38400 unless a test moves the
 * bounds. Values go in through the store, through a Variable bound to it, or by direct pokes, and
 * come back as raw words or decoded values. An Error tests true when it holds a failure, so
 * ASSERT_FALSE around a call demands success. Expected addresses follow from the statements before
 * them, so reordering a test changes its numbers.
 */
#include "core/types/varmanager_msbin.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/memory/memorymap.h"
#include "testsupport/memory.h"
#include "core/types/variable.h"

namespace ambrel::types {
namespace {

using Bytes = std::vector<int>;
using VT = VariableType;

Float5b F(double v) {
  Float5b f;
  f.SetValue(v);
  return f;
}

// A slot with RAM over the CPU space and an Applesoft store whose tables
// start at 2051 with string space up to 38400.
class MSBINTest : public ::testing::Test {
 protected:
  // Both bounds must be set before a test creates anything: the upper one places the string space,
  // the lower one the empty tables. Caching is switched on because it is off by default, and
  // several tests depend on cached addresses being dropped in time.
  void SetUp() override {
    mm = memory::NewMemoryMap();
    testsupport::MapRAM(*mm, 0);
    store = std::make_unique<VarManagerMSBIN>(mm.get(), 0);
    store->UseCache = true;
    store->SetHiBound(38400);
    store->SetLoBound(2051);
  }
  int Vec(int zp) { return store->GetVector(zp); }
  int VARTAB() { return Vec(VarManagerMSBIN::kVARTAB); }
  int ARRTAB() { return Vec(VarManagerMSBIN::kARRTAB); }
  int STREND() { return Vec(VarManagerMSBIN::kSTREND); }
  int FRETOP() { return Vec(VarManagerMSBIN::kFRETOP); }
  // Returns whole memory words, not bytes, so a character above 255 would show up here unclipped.
  Bytes Read(int at, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<int>(mm->ReadInterpreterMemory(0, at + i)));
    return out;
  }
  // Writes to the memory map directly, so the store is not told and anything it remembers about
  // those addresses stays as it was.
  void Poke(int at, Bytes b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      mm->WriteInterpreterMemory(0, at + static_cast<int>(i), static_cast<std::uint64_t>(b[i]));
    }
  }
  // Absence and read errors come back in angle brackets, so a failed comparison prints the cause
  // instead of ending the test.
  std::string Text(const std::string& name) {
    auto v = store->Get(name);
    if (!v) return "<none>";
    auto t = v->GetContentScalar();
    return t.ok() ? *t : "<" + t.error().message() + ">";
  }
  // Takes the path of an assignment through Variable rather than calling the store's setters: the
  // variable is created when absent, and the text is placed in string space before the descriptor
  // changes. The kind must be derived from the name here, since a bare Variable does not know it.
  Error Assign(const std::string& name, const std::string& text) {
    Variable v;
    v.Name = name;
    v.Map = store.get();
    v.Kind = VarManagerMSBIN::getShortVarName(name).kind;
    return v.SetContentScalar(text);
  }
  // The store keeps a raw pointer to the map, so the map is declared first and thus destroyed
  // last.
  std::unique_ptr<memory::MemoryMap> mm;
  std::unique_ptr<VarManagerMSBIN> store;
};

// The marks are added to the letters: "AB%" gives 0x41+0x80=0xC1 and 0x42+0x80=0xC2. Case is
// folded and only two characters count, so "apple" and "AP" are one variable. In "a%$" the first
// suffix decides, giving an integer.
TEST(MSBINNameTest, NameBytes) {
  struct Case {
    const char* name;
    int b1, b2;
    VT kind;
  } cases[] = {
      {"A", 0x41, 0x00, VT::FLOAT},    {"A$", 0x41, 0x80, VT::STRING},
      {"A%", 0xC1, 0x80, VT::INTEGER}, {"AB", 0x41, 0x42, VT::FLOAT},
      {"AB$", 0x41, 0xC2, VT::STRING}, {"AB%", 0xC1, 0xC2, VT::INTEGER},
      {"apple", 0x41, 0x50, VT::FLOAT}, {"AP", 0x41, 0x50, VT::FLOAT},
      {"a%$", 0xC1, 0x80, VT::INTEGER},
  };
  for (const auto& c : cases) {
    auto n = VarManagerMSBIN::getShortVarName(c.name);
    EXPECT_EQ(n.b1, c.b1) << c.name;
    EXPECT_EQ(n.b2, c.b2) << c.name;
    EXPECT_EQ(n.kind, c.kind) << c.name;
    EXPECT_EQ(VarManagerMSBIN::KindOf(n.b1, n.b2), c.kind) << c.name;
  }
  EXPECT_EQ(VarManagerMSBIN::KindOf(0xC1, 0x00), VT::EXPRESSION);
}

TEST_F(MSBINTest, SimpleVariableRecords) {
  EXPECT_EQ(ARRTAB(), 2051);
  EXPECT_EQ(STREND(), 2051);  // no arrays: the array table is empty
  // The float 1 is stored as 0.5 times 2 to the power 0x81-0x80. The leading mantissa bit is
  // implied and its place holds the sign, which leaves four zero bytes.
  ASSERT_FALSE(store->Create("a", VT::FLOAT, F(1)));
  EXPECT_EQ(Read(2051, 7), (Bytes{0x41, 0x00, 0x81, 0, 0, 0, 0}));
  EXPECT_EQ(ARRTAB(), 2058);
  EXPECT_EQ(STREND(), 2058);

  ASSERT_FALSE(store->Create("i%", VT::INTEGER, Integer2b::Of(-2)));
  EXPECT_EQ(Read(2058, 7), (Bytes{0xC9, 0x80, 0xFF, 0xFE, 0, 0, 0}));
  // StringPtr3b lists length, high, low, while the record holds length, low, high, so 0x95 and
  // 0xFB change places. Together they are address 38395.
  ASSERT_FALSE(store->Create("s$", VT::STRING, StringPtr3b{5, 0x95, 0xFB}));
  EXPECT_EQ(Read(2065, 7), (Bytes{0x53, 0x80, 5, 0xFB, 0x95, 0, 0}));
  // The kind has to be passed explicitly, because no suffix in a name asks for a function record.
  // Its mark turns 'F' (0x46) into 0xC6 and leaves the second byte 0.
  ASSERT_FALSE(store->Create("f", VT::EXPRESSION, FuncPtr5b{1, 2, 3, 4, 5}));
  EXPECT_EQ(Read(2072, 7), (Bytes{0xC6, 0x00, 1, 2, 3, 4, 5}));

  // Three refusals: the folded name is already taken, the value's type does not match the kind,
  // and the kind has no record form.
  EXPECT_EQ(store->Create("A", VT::FLOAT, F(2)).message(), "VAR EXISTS");
  EXPECT_EQ(store->Create("b", VT::FLOAT, Integer2b{}).message(), "TYPE MISMATCH Integer2b");
  EXPECT_EQ(store->Create("b", VT::BOOLEAN, F(1)).message(), "UNKNOWN TYPE");

  ASSERT_FALSE(store->SetValue("a", F(10)));
  EXPECT_EQ(std::get<Float5b>(*store->GetValue("A")).GetValue(), 10);
  // Setting a value never makes a simple variable; an absent name is an error.
  EXPECT_EQ(store->SetValue("zz", F(1)).message(), "SYNTAX ERROR");
  EXPECT_EQ(store->SetValue("a", Integer2b{}).message(), "TYPE MISMATCH Integer2b");
  EXPECT_EQ(store->Dimensions("a"), std::vector<int>{1});
  auto v = store->Get("I%");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Kind, VT::INTEGER);
  EXPECT_EQ(v->Context, 0);
}

// Reading an absent name gives the zero value of the kind its suffix implies. The table ends must
// stay put, as a read that created records would shift arrays and use up memory.
TEST_F(MSBINTest, UndefinedReadsCreateNothing) {
  EXPECT_EQ(std::get<Float5b>(*store->GetValue("x")), Float5b{});
  EXPECT_EQ(std::get<Integer2b>(*store->GetValue("x%")), Integer2b{});
  EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("x$")), StringPtr3b{});
  EXPECT_EQ(std::get<Integer2b>(*store->GetValueIndexed("x%", {3})), Integer2b{});
  EXPECT_EQ(ARRTAB(), 2051);
  EXPECT_EQ(STREND(), 2051);
  EXPECT_FALSE(store->Contains("x"));
  EXPECT_FALSE(store->Get("x"));
}

TEST_F(MSBINTest, ArrayLayout) {
  // DIM A(10): element count 11, high byte first.
  ASSERT_FALSE(store->CreateIndexed("a", VT::FLOAT, {10}, F(0)));
  // Record size is 5 header bytes, 2 for the one count and 11 elements of 5 bytes: 62, or 0x3E.
  EXPECT_EQ(Read(2051, 7), (Bytes{0x41, 0x00, 0x3E, 0x00, 0x01, 0x00, 0x0B}));
  EXPECT_EQ(STREND(), 2051 + 62);
  EXPECT_EQ(store->Dimensions("a"), std::vector<int>{10});

  // DIM B%(2,3): counts stored last dimension first; the first subscript
  // varies fastest, so (1,2) is element 1 + 2*3 = 7.
  int b = STREND();
  // Maxima 2 and 3 mean 3*4=12 elements of 2 bytes; with 5 header bytes and two 2-byte counts the
  // record takes 33 bytes and its data starts at offset 9.
  ASSERT_FALSE(store->CreateIndexed("b%", VT::INTEGER, {2, 3}, Integer2b{}));
  EXPECT_EQ(Read(b, 9), (Bytes{0xC2, 0x80, 33, 0, 2, 0x00, 0x04, 0x00, 0x03}));
  ASSERT_FALSE(store->SetValueIndexed("b%", {1, 2}, Integer2b::Of(0x1234)));
  EXPECT_EQ(Read(b + 9 + 14, 2), (Bytes{0x12, 0x34}));
  ASSERT_FALSE(store->SetValueIndexed("b%", {2, 0}, Integer2b::Of(7)));
  EXPECT_EQ(Read(b + 9 + 4, 2), (Bytes{0, 7}));
  EXPECT_EQ(std::get<Integer2b>(*store->GetValueIndexed("b%", {1, 2})).Value(), 0x1234);
  EXPECT_EQ(store->Dimensions("b%"), (std::vector<int>{2, 3}));
  auto v = store->Get("B%");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Context, 1);

  // In order: too few subscripts, first one above 2, second one above 3, a negative one, one above
  // 10, and an array that does not exist. The last shows that a store-level write does not
  // dimension an array by itself.
  struct Bad {
    const char* name;
    std::vector<int> subs;
  } bad[] = {{"b%", {1}}, {"b%", {3, 0}}, {"b%", {0, 4}}, {"a", {-1}}, {"a", {11}},
             {"q", {0}}};
  for (const auto& c : bad) {
    // The value must match the array's kind, so that a type mismatch cannot stand in for the
    // subscript error being tested.
    EXPECT_EQ(store->SetValueIndexed(c.name, c.subs, c.name[0] == 'b' ? VarValue(Integer2b{})
                                                                         : VarValue(F(1)))
                  .message(),
              "BAD SUBSCRIPT")
        << c.name;
  }
  EXPECT_EQ(store->GetValueIndexed("a", {11}).error().message(), "BAD SUBSCRIPT");
  EXPECT_EQ(store->CreateIndexed("a", VT::FLOAT, {3}, F(0)).message(), "REDIM'D ARRAY");
  EXPECT_EQ(store->CreateIndexed("n", VT::FLOAT, {-1}, F(0)).message(), "BAD SUBSCRIPT");
}

TEST_F(MSBINTest, NewScalarMovesArraysUp) {
  // The initial value fills every element, which is why element 1 still reads 9 at the end. The
  // record is 5+2+2*2=11 bytes.
  ASSERT_FALSE(store->CreateIndexed("a%", VT::INTEGER, {1}, Integer2b::Of(9)));
  Bytes array = Read(2051, 11);
  (void)store->GetValueIndexed("a%", {0});  // cache the array's address
  // The 7-byte record goes in at 2051, where the array was, and pushes the array to 2058. A cached
  // address of 2051 would now point into X, so the later indexed read succeeds only if the cache
  // was dropped.
  ASSERT_FALSE(store->Create("x", VT::FLOAT, F(3)));
  EXPECT_EQ(ARRTAB(), 2058);
  EXPECT_EQ(STREND(), 2058 + 11);
  EXPECT_EQ(Read(2058, 11), array);
  EXPECT_EQ(std::get<Integer2b>(*store->GetValueIndexed("a%", {1})).Value(), 9);
}

TEST_F(MSBINTest, OutOfMemoryChangesNothing) {
  // Leaves 14 bytes between the tables and the string space, exactly two simple records.
  store->SetHiBound(2051 + 14);
  ASSERT_FALSE(store->Create("a", VT::FLOAT, F(1)));
  ASSERT_FALSE(store->Create("b", VT::FLOAT, F(2)));  // STREND + 7 == FRETOP: fits
  EXPECT_EQ(store->Create("c", VT::FLOAT, F(3)).message(), "OUT OF MEMORY");
  // Even a one-element float array needs 5+2+5=12 bytes. Neither failed creation may leave a
  // pointer moved.
  EXPECT_EQ(store->CreateIndexed("d", VT::FLOAT, {0}, F(3)).message(), "OUT OF MEMORY");
  EXPECT_EQ(ARRTAB(), 2065);
  EXPECT_EQ(STREND(), 2065);
  EXPECT_EQ(store->GetFree(), 0);
}

TEST_F(MSBINTest, ClearDropsCaches) {
  ASSERT_FALSE(store->Create("a", VT::FLOAT, F(1)));
  ASSERT_FALSE(store->CreateIndexed("b", VT::FLOAT, {2}, F(1)));
  // These look-ups can leave both addresses cached. Clearing must forget them, or the names would
  // still be found in tables that are now empty.
  EXPECT_TRUE(store->Exists("a"));
  EXPECT_TRUE(store->ExistsIndexed("b"));
  store->Clear();
  EXPECT_FALSE(store->Exists("a"));
  EXPECT_FALSE(store->ExistsIndexed("b"));
  EXPECT_EQ(ARRTAB(), VARTAB());
  EXPECT_EQ(STREND(), VARTAB());
  EXPECT_EQ(FRETOP(), 38400);
}

TEST_F(MSBINTest, DamagedTablesEndWalks) {
  ASSERT_FALSE(store->CreateIndexed("a", VT::FLOAT, {2}, F(1)));
  ASSERT_FALSE(store->CreateIndexed("b$", VT::STRING, {2}, StringPtr3b{}));
  // A's record is 22 bytes and b$ follows at 2073. A bad size field leaves no way to step to b$,
  // so it is lost. With a bad dimension or element count the size is still 22, so b$ is found, but
  // a's own elements must be refused because the counts do not fit the record.
  struct Damage {
    const char* what;
    int at;
    Bytes bytes;
    bool laterFound;  // the walk passes a record by its size field alone
  } cases[] = {
      {"size 0", 2051 + 2, {0, 0}, false},
      {"size past STREND", 2051 + 2, {0xFF, 0x7F}, false},
      {"dimension count past record", 2051 + 4, {200}, true},
      {"element count past record", 2051 + 5, {0x7F, 0xFF}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store->UseCache = false;
    Bytes saved = Read(c.at, static_cast<int>(c.bytes.size()));
    Poke(c.at, c.bytes);
    // A new store has nothing cached and so must walk the damaged tables; the fixture's store
    // could answer from memory of the intact ones.
    VarManagerMSBIN fresh(mm.get(), 0);
    EXPECT_EQ(fresh.ExistsIndexed("b$"), c.laterFound);
    if (c.laterFound) {
      EXPECT_EQ(fresh.GetValueIndexed("a", {1}).error().message(), "BAD SUBSCRIPT");
    }
    (void)fresh.CleanStrings();  // moves nothing on a damaged table
    auto d = fresh.allocStringMemory("OK");  // still placed in free memory
    EXPECT_TRUE(d.ok());
    // Undo the damage so that each case starts from the same intact tables.
    Poke(c.at, saved);
  }
  // Crossed and extreme pointers: nothing runs away or leaves the CPU space.
  VarManagerMSBIN wild(mm.get(), 0);
  // The simple table now ends below its start, and the array table runs up to the last address, so
  // an unchecked walk or move would wrap or run on. Creation must report an error.
  wild.SetVector(VarManagerMSBIN::kVARTAB, 0xFFF0);
  wild.SetVector(VarManagerMSBIN::kARRTAB, 0x0100);
  wild.SetVector(VarManagerMSBIN::kSTREND, 0xFFFF);
  wild.SetVector(VarManagerMSBIN::kFRETOP, 0xFFFF);
  wild.SetVector(VarManagerMSBIN::kMEMSIZ, 0xFFFF);
  EXPECT_FALSE(wild.Exists("q"));
  EXPECT_FALSE(wild.ExistsIndexed("q"));
  EXPECT_TRUE(wild.Create("q", VT::FLOAT, F(1)));
  (void)wild.CleanStrings();
  (void)wild.allocStringMemory("X");
  EXPECT_THROW(wild.SetVector(VarManagerMSBIN::kVARTAB, -1), Failure);
}

// --- String space.

TEST_F(MSBINTest, PlacingStrings) {
  auto d = store->allocStringMemory("HELLO");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, (StringPtr3b{5, 0x95, 0xFB}));
  EXPECT_EQ(Read(38395, 5), (Bytes{72, 69, 76, 76, 79}));
  EXPECT_EQ(FRETOP(), 38395);

  // Covers 38140 to 38394 and so crosses the page boundary at 38144. The five words of HELLO,
  // which no variable names, are too few to hold it, so it goes below.
  auto x = store->allocStringMemory(std::string(255, 'x'));  // across a page boundary
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(x->Address(), 38395 - 255);
  EXPECT_EQ(x->FetchString(*mm, 0), std::string(255, 'x'));
  EXPECT_EQ(store->allocStringMemory(std::string(256, 'x')).error().message(),
            "STRING TOO LONG");

  // Three UTF-8 bytes are one character, so the length is 1 and a single word holds 0x263A.
  auto smile = store->allocStringMemory("\xE2\x98\xBA");  // one character above 255
  ASSERT_TRUE(smile.ok());
  EXPECT_EQ(smile->length, 1);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, smile->Address()), 0x263Au);
  EXPECT_EQ(smile->FetchString(*mm, 0), "\xE2\x98\xBA");

  store->Clear();
  // The marker shows that an empty string writes nothing, even though FRETOP still drops by one
  // word to give it an address.
  Poke(38399, {99});
  auto empty = store->allocStringMemory("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->length, 0);
  EXPECT_EQ(empty->Address(), 38399);
  EXPECT_EQ(Read(38399, 1), Bytes{99});  // no word written
  EXPECT_EQ(FRETOP(), 38399);
}

TEST_F(MSBINTest, GapsAreReused) {
  ASSERT_FALSE(Assign("a$", "X"));
  ASSERT_FALSE(Assign("b$", "Y"));
  EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("a$")).Address(), 38399);
  EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("b$")).Address(), 38398);
  // X still belongs to a$ while ZZ is being placed, so ZZ goes below Y. Only after the descriptor
  // changes does 38399 become free.
  ASSERT_FALSE(Assign("a$", "ZZ"));
  EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("a$")).Address(), 38396);
  EXPECT_EQ(FRETOP(), 38396);
  // FRETOP stays at 38396 because the reused word lies above it.
  ASSERT_FALSE(Assign("b$", "Q"));  // the free word at 38399 is reused
  EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("b$")).Address(), 38399);
  EXPECT_EQ(FRETOP(), 38396);
  EXPECT_EQ(Text("a$"), "ZZ");
  EXPECT_EQ(Text("b$"), "Q");
}

// Two descriptors at one string: the longer decides how much of it is
// live, and it stays live until the last of them is gone.
TEST_F(MSBINTest, SharedStringsStayLive) {
  for (int len : {5, 2}) {
    SCOPED_TRACE(len);
    store->Clear();
    ASSERT_FALSE(Assign("a$", "HELLO"));  // 38395..38399
    // Makes b$ point at the text of a$ without allocating anything. 0x95FB is 38395, and len
    // decides how many of the five words b$ keeps live.
    ASSERT_FALSE(store->Create("b$", VT::STRING, StringPtr3b{static_cast<std::uint8_t>(len), 0x95, 0xFB}));
    ASSERT_FALSE(Assign("a$", "Q"));  // below: HELLO is still a$'s while Q is placed
    ASSERT_FALSE(Assign("a$", "R"));
    // Q sits at 38394 and is still live while R is placed. With length 5, b$ holds 38395 to 38399,
    // so R goes to 38393. With length 2 it holds only the first two words, and R takes the highest
    // free one, 38399.
    EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("a$")).Address(), len == 5 ? 38393 : 38399);
    EXPECT_EQ(Text("b$"), len == 5 ? "HELLO" : "HE");
    EXPECT_EQ(Text("a$"), "R");
  }
}

TEST_F(MSBINTest, CollectionPacksLiveStrings) {
  // X at 38399, garbage at 38398, Y at 38397, and a second variable sharing
  // Y's descriptor.
  ASSERT_FALSE(store->Create("a$", VT::STRING, StringPtr3b{1, 0x95, 0xFF}));
  ASSERT_FALSE(store->Create("b$", VT::STRING, StringPtr3b{1, 0x95, 0xFD}));
  ASSERT_FALSE(store->Create("c$", VT::STRING, StringPtr3b{1, 0x95, 0xFD}));
  Poke(38397, {'Y', '#', 'X'});
  // Creating a variable from a ready-made descriptor does not lower FRETOP, so the test sets it to
  // the lowest string itself.
  store->SetVector(VarManagerMSBIN::kFRETOP, 38397);
  int free = store->CleanStrings();
  EXPECT_EQ(FRETOP(), 38398);
  EXPECT_EQ(free, 38398 - STREND());
  // Y moves up one word over the garbage. Both descriptors naming it must be rewritten, or one
  // would point at the wrong text.
  EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("b$")).Address(), 38398);
  EXPECT_EQ(std::get<StringPtr3b>(*store->GetValue("c$")).Address(), 38398);
  EXPECT_EQ(Text("a$"), "X");
  EXPECT_EQ(Text("c$"), "Y");

  // Packed already: nothing moves and FRETOP stays.
  store->SetVector(VarManagerMSBIN::kFRETOP, 38300);
  // The lowest live string is at 38398, yet FRETOP is not raised to it: it is updated only when a
  // string moves.
  store->CleanStrings();
  EXPECT_EQ(FRETOP(), 38300);
}

TEST_F(MSBINTest, CollectionWithoutStringsMovesNothing) {
  store->SetVector(VarManagerMSBIN::kFRETOP, 38000);
  EXPECT_EQ(store->CleanStrings(), 38000 - STREND());
  EXPECT_EQ(FRETOP(), 38000);
}

TEST_F(MSBINTest, FullStringSpaceCollects) {
  // A tiny string space: 2 simple string variables and a 3-element array.
  store->SetHiBound(2051 + 14 + 14 + 40);
  ASSERT_FALSE(Assign("a$", "AAAA"));
  ASSERT_FALSE(Assign("b$", "BBBB"));
  Variable arr;
  arr.Name = "c$";
  arr.Map = store.get();
  arr.Kind = VT::STRING;
  ASSERT_FALSE(arr.SetContentByIndex({1}, "CC"));  // creates C$(10)
  for (int i = 0; i < 200; ++i) {
    // C$(10) takes 40 bytes, which leaves 14 words for strings. The old value stays live while the
    // new one is placed, so the worst step holds lengths 3, 4 and 5 plus CC, which is 14 words: it
    // fits exactly, but only if collection closes every gap.
    ASSERT_FALSE(Assign(i % 2 ? "a$" : "b$", std::string(1 + i % 5, static_cast<char>('a' + i % 26))))
        << i;
  }
  // The last two steps, 199 and 198, give lengths 1+4=5 and 1+3=4.
  EXPECT_EQ(Text("a$"), std::string(5, 'a' + 199 % 26));
  EXPECT_EQ(Text("b$"), std::string(4, 'a' + 198 % 26));
  EXPECT_EQ(*arr.GetContentByIndex({1}), "CC");
  // A string that can never fit reports it and keeps the old value.
  EXPECT_EQ(Assign("a$", std::string(60, 'z')).message(), "OUT OF MEMORY");
  EXPECT_EQ(Text("a$"), std::string(5, 'a' + 199 % 26));
}

// Raw memory before and after an assignment that finds no room until the
// collection has packed the live strings.
TEST_F(MSBINTest, CollectionWhenSpaceRunsOut) {
  // Creating both variables empty first fixes STREND at 2065, so the later assignments change only
  // descriptors and the seven words up to 2072.
  ASSERT_FALSE(store->Create("a$", VT::STRING, StringPtr3b{}));
  ASSERT_FALSE(store->Create("b$", VT::STRING, StringPtr3b{}));
  ASSERT_EQ(STREND(), 2065);
  store->SetHiBound(2072);
  ASSERT_FALSE(Assign("a$", "AA"));  // 2070
  ASSERT_FALSE(Assign("b$", "BB"));  // 2068
  // BB is still live while CC is placed, so CC goes below it and leaves one free word at 2065.
  ASSERT_FALSE(Assign("b$", "CC"));  // 2066; BB is garbage now
  EXPECT_EQ(Read(2065, 7), (Bytes{0, 'C', 'C', 'B', 'B', 'A', 'A'}));
  EXPECT_EQ(FRETOP(), 2066);

  // Three words are free, 2065 and the pair left by BB, but not side by side. AA must survive the
  // packing because a$ still names it until DDD is stored.
  ASSERT_FALSE(Assign("a$", "DDD"));
  // CC moved up against AA, then DDD placed below it.
  EXPECT_EQ(Read(2065, 7), (Bytes{'D', 'D', 'D', 'C', 'C', 'A', 'A'}));
  // Low byte first, 0x0811 is 2065 and 0x0814 is 2068. The descriptor of b$ was changed by the
  // collection, not by an assignment.
  EXPECT_EQ(Read(2051 + 2, 3), (Bytes{3, 0x11, 0x08}));  // a$ -> 2065
  EXPECT_EQ(Read(2058 + 2, 3), (Bytes{2, 0x14, 0x08}));  // b$ -> 2068
  EXPECT_EQ(FRETOP(), 2065);
  EXPECT_EQ(Text("a$"), "DDD");
  EXPECT_EQ(Text("b$"), "CC");
}

// Random assignments against a plain model: every value must survive the
// gap reuse and the collections, whatever their order.
TEST_F(MSBINTest, RandomAssignmentsKeepValues) {
  // The four records and E$(10) take 28+40 bytes, leaving 232 words. At most 15 strings of 11
  // characters plus one being placed need 176, so no assignment may run out of memory.
  store->SetHiBound(2051 + 300);
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  std::map<std::string, std::string> model;
  const char* names[] = {"a$", "b$", "c$", "d$"};
  Variable arr;
  arr.Name = "e$";
  arr.Map = store.get();
  arr.Kind = VT::STRING;
  std::map<int, std::string> amodel;
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 0 to 11, so empty strings are mixed in as well.
    std::string text(rng() % 12, static_cast<char>('A' + rng() % 26));
    if (rng() % 3 == 0) {
      // Indexes 0 to 10 stay within the default dimension that the first indexed assignment
      // creates.
      int k = static_cast<int>(rng() % 11);
      ASSERT_FALSE(arr.SetContentByIndex({k}, text)) << i;
      amodel[k] = text;
    } else {
      std::string n = names[rng() % 4];
      ASSERT_FALSE(Assign(n, text)) << i;
      model[n] = text;
    }
    // Forced collections at odd moments add packings that a shortage of space would not cause.
    if (i % 97 == 0) store->CleanStrings();
  }
  // Comparing only at the end also catches a string overwritten long after its own assignment.
  for (const auto& [n, t] : model) EXPECT_EQ(Text(n), t) << n;
  for (const auto& [k, t] : amodel) EXPECT_EQ(*arr.GetContentByIndex({k}), t) << k;
}

// A table changed behind the store's back (by machine code or POKE) is
// walked afresh once a pointer has changed.
TEST_F(MSBINTest, ChangesBehindTheStoreAreSeen) {
  ASSERT_FALSE(Assign("a$", "HELLO"));
  // Machine code appends a string variable X$ pointing just below it.
  Poke(38392, {'M', 'C'});
  // The record for X$ has length 2 and address 0x95F8, which is 38392. With no arrays the simple
  // table's end is also STREND, so both pointers must move up by 7 for the record to count.
  Poke(ARRTAB(), {0x58, 0x80, 2, 0xF8, 0x95, 0, 0});
  store->SetVector(VarManagerMSBIN::kARRTAB, ARRTAB() + 7);
  store->SetVector(VarManagerMSBIN::kSTREND, STREND() + 7);
  store->SetVector(VarManagerMSBIN::kFRETOP, 38392);
  // A placement that knew only of HELLO at 38395 would put BYE at 38392 to 38394, on top of MC.
  // Reading MC back shows that the tables were walked again.
  ASSERT_FALSE(Assign("a$", "BYE"));
  EXPECT_EQ(Text("x$"), "MC");
  EXPECT_EQ(Text("a$"), "BYE");
}

}  // namespace
}  // namespace ambrel::types
