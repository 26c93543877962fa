#include "core/types/list_ref.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/types/token_list.h"

namespace ambrel::types {
namespace {

TokenPtr W(const std::string& s) { return NewToken(TokenType::WORD, s); }

std::string Text(const ListRef& l) {
  std::string out;
  for (int i = 0; i < l.Size(); ++i) out += (i ? " " : "") + l.At(i)->Content;
  return out;
}

// Position 0 of a list, as stored: two lists that share a store share it.
const TokenPtr* Slot0(const ListRef& l) { return &l.At(0); }

TEST(ListRefRuns, AppendingToTheLatestValueGrowsItsStoreOnly) {
  ListRef l = ListRef::Run({W("a")});
  std::vector<ListRef> seen;
  for (int i = 0; i < 100; ++i) {
    seen.push_back(l);
    l = l.Append(W(std::to_string(i)));
  }
  EXPECT_EQ(l.Size(), 101);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(seen[static_cast<std::size_t>(i)].Size(), i + 1);
    EXPECT_EQ(Slot0(seen[static_cast<std::size_t>(i)]), Slot0(l));  // one store, grown in place
  }
  EXPECT_EQ(l.At(100)->Content, "99");
  EXPECT_EQ(l.get()->Size(), 101);
}

TEST(ListRefRuns, AppendingToAnOlderValueCopiesIt) {
  const ListRef base = ListRef::Run({W("a"), W("b")});
  const ListRef first = base.Append(W("c"));
  const ListRef second = base.Append(W("d"));
  EXPECT_EQ(Text(base), "a b");
  EXPECT_EQ(Text(first), "a b c");
  EXPECT_EQ(Text(second), "a b d");
  EXPECT_EQ(Slot0(first), Slot0(base));
  EXPECT_NE(Slot0(second), Slot0(base));
  EXPECT_EQ(first.At(0), second.At(0));  // the members themselves are shared
  // The copy grows in place in its own store.
  EXPECT_EQ(Slot0(second.Append(W("e"))), Slot0(second));
}

TEST(ListRefRuns, SlicesShareTheStoreAndOnlyATailSliceGrowsIt) {
  const ListRef l = ListRef::Run({W("a"), W("b"), W("c")});
  const ListRef tail = l.Slice(1, 99);
  const ListRef head = l.Slice(-5, 2);
  EXPECT_EQ(Text(tail), "b c");
  EXPECT_EQ(Text(head), "a b");
  EXPECT_EQ(l.Slice(2, 1).Size(), 0);
  EXPECT_TRUE(tail.IsRun());

  const ListRef grown = tail.Append(W("d"));
  EXPECT_EQ(Text(grown), "b c d");
  EXPECT_EQ(Slot0(grown), Slot0(tail));
  const ListRef fromHead = head.Append(W("x"));
  EXPECT_EQ(Text(fromHead), "a b x");
  EXPECT_EQ(Text(l), "a b c");
  EXPECT_EQ(Text(l.Append(W("y"))), "a b c y");  // past the tail's append: a copy
  EXPECT_EQ(Text(grown), "b c d");
}

TEST(ListRefRuns, ReadAsATokenListOnceAndShareAcrossCopies) {
  const ListRef l = ListRef::Run({W("a"), W("b")});
  TokenList* form = l.get();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form, l.get());
  EXPECT_EQ(form->AsString(), "a b");
  EXPECT_EQ(l->Get(1), l.At(1));

  auto t = NewToken(TokenType::LIST, "");
  t->List = l;
  const TokenPtr copy = t->Copy();
  EXPECT_EQ(copy->List, t->List);  // nothing can change a run: a copy shares it
  const TokenPtr rest = t->SubListAsToken(1, 2);
  EXPECT_TRUE(rest->List.IsRun());
  EXPECT_EQ(rest->List->AsString(), "b");

  // A plain list stays plain, read and sliced as before.
  const ListRef plain = std::make_shared<TokenList>(TokenList{{W("x"), W("y")}});
  EXPECT_FALSE(plain.IsRun());
  EXPECT_EQ(Text(plain.Slice(1, 2)), "y");
  EXPECT_EQ(Text(plain.Append(W("z"))), "x y z");
  EXPECT_EQ(plain->Size(), 2);
  EXPECT_EQ(ListRef().Size(), 0);
  EXPECT_EQ(ListRef().get(), nullptr);
}

// Threads share the latest value of one list as a Logo variable shares it
// (under a lock), each appending the next number and publishing its result
// when no one else did first; all read every value they hold, as a list
// and in place. Lost races copy; no value ever changes.
TEST(ListRunConcurrency, AppendsAndReadsFromManyThreads) {
  constexpr int kThreads = 4, kItems = 3000;
  std::mutex m;
  ListRef latest = ListRef::Run({});
  auto latestValue = [&] {
    std::lock_guard lock(m);
    return latest;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        const ListRef l = latestValue();
        const int n = l.Size();
        if (n >= kItems) return;
        if (n > 0) {
          ASSERT_EQ(l.At(n - 1)->Content, std::to_string(n - 1));
        }
        if (n % 500 == 499) {
          ASSERT_EQ(l->Size(), n);  // read whole, made once by whichever thread asks first
        }
        const ListRef next = l.Append(W(std::to_string(n)));
        ASSERT_EQ(next.Size(), n + 1);
        ASSERT_EQ(l.Size(), n);
        std::lock_guard lock(m);
        if (latest == l) latest = next;
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(latest.Size(), kItems);
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(latest.At(i)->Content, std::to_string(i));
}

}  // namespace
}  // namespace ambrel::types
