// Counts every heap allocation of a benchmark program, to show that a hot
// path makes none. Link allocation_count.cpp into the benchmark: it replaces
// the global operator new and delete of that program.
#pragma once

#include <cstdint>

namespace ambrel::bench {

// Allocations made so far by the whole process.
std::int64_t AllocationCount();

}  // namespace ambrel::bench
