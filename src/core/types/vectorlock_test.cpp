#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/types/turtle.h"
#include "core/types/vectors.h"

namespace ambrel::types {
namespace {

// The renderer decodes the region under the buffer's vector lock while the
// machine's task renders: it must never see a half-written list.
TEST(VectorLockConcurrency, ReaderNeverSeesHalfWrittenList) {
  auto mem = std::make_shared<WordVector>(0x10000);
  auto vb = NewVectorBufferMapped(0x20000, 0x10000, mem);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread writer([&] {
    // The writes begin once the reader reads, so the two meet even where
    // the writer would otherwise be done before the reader first ran.
    while (reads.load() == 0) std::this_thread::yield();
    Turtle& t = vb->SelectedTurtle();
    for (int i = 0; i < 200; ++i) {
      t.AddCommand(i % 2 ? 10 : 5, 7);
      ASSERT_FALSE(vb->Render());
    }
    done = true;
  });
  do {
    std::lock_guard lock(VectorLock(0x20000));
    VectorList list;
    ASSERT_FALSE(list.UnmarshalBinary(mem->words()));
    ASSERT_EQ(list.items.size(), mem->words()[0]);
    ++reads;
  } while (!done.load());
  writer.join();
}

}  // namespace
}  // namespace ambrel::types
