/*
 * Checks the printed name of each named state number and the fallback for numbers without a name.
 */
#include "core/types/entity_state.h"

#include <gtest/gtest.h>

namespace ambrel::types {
namespace {

TEST(EntityStateTest, PrintedNames) {
  struct Case {
    int value;
    const char* name;
  } cases[] = {{1, "running"},        {2, "running interactive"},
               {3, "stopped"},        {4, "empty"},
               {5, "running function"}, {6, "paused"},
               {7, "input"},          {8, "break"},
               {9, "exec 6502"},      {10, "exec 6502 interactive"},
               {11, "remote"},        {12, "player starting"},
               {13, "playing"},       {14, "exec Z80"},
               {15, "exec Z80 interactive"}, {0, "unknown"},
               {16, "unknown"},       {-1, "unknown"}};
  // The rows 0 and 16 sit directly beside the valid range, so a shifted table or a wrong bound in
  // the guard fails here.
  for (const auto& c : cases) {
    EXPECT_EQ(EntityState(c.value).String(), c.name) << c.value;
  }
}

}  // namespace
}  // namespace ambrel::types
