// Work split over a few threads: for large, independent pieces of one job
// the user waits for (compressing and decoding big documents).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace ambrel::utils {

namespace detail {
void RunParallel(std::size_t n, void (*call)(void*, std::size_t), void* fn);
}  // namespace detail

// Calls fn(i) for every i below n, on up to eight threads (the caller's
// among them); returns when all are done. fn must not throw. The helpers
// are a pool started on first use and kept, waiting, for the next job:
// each thread takes the next piece left when it is free, so a helper the
// system runs late (a busy machine) holds up nothing, the caller doing its
// share. Jobs may run at the same time and inside one another.
template <class F>
void ParallelFor(std::size_t n, F&& fn) {
  using Fn = std::remove_reference_t<F>;
  detail::RunParallel(
      n, [](void* f, std::size_t i) { (*static_cast<Fn*>(f))(i); },
      const_cast<void*>(static_cast<const void*>(std::addressof(fn))));
}

}  // namespace ambrel::utils
