#include "panic/do.h"

#include <gtest/gtest.h>

namespace ambrel::panic {
namespace {

TEST(Do, HandlerOnlyOnFailure) {
  int calls = 0;
  bool ran = false;
  Do([&] { ran = true; }, [&](const Failure&) { ++calls; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(calls, 0);

  std::string message;
  Do([] { throw ambrel::Failure("DIVIDE BY ZERO ERROR"); },
     [&](const Failure& f) {
       ++calls;
       message = f.message;
     });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(message, "DIVIDE BY ZERO ERROR");

  Do([] { throw 42; }, [&](const Failure& f) {
    ++calls;
    EXPECT_THROW(std::rethrow_exception(f.exception), int);
  });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ambrel::panic
