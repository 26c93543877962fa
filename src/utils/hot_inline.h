// AMBREL_HOT_INLINE forces the processors' small hot functions (the bus
// accesses, the cycle count, the addressing modes, each instruction routine
// into its step, and the memory map's plain store they end in) inline: the
// processors' speed depends on it.
//
// Builds under the address or thread sanitizer (the tests and the fuzz
// targets) leave inlining to the compiler instead: forced into each of the
// several hundred instrumented instruction routines, the accessors made the
// routines' sources take many minutes to compile.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AMBREL_HOT_INLINE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AMBREL_HOT_INLINE
#endif
#endif
#ifndef AMBREL_HOT_INLINE
#define AMBREL_HOT_INLINE [[gnu::always_inline]]
#endif
