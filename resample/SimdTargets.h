#pragma once

// Where the engine's hand-written SIMD passes can be built, and the
// attributes that build one function for an instruction set.
//
// Each function that uses AVX2 or AVX-512 names its target in its own
// attribute rather than its file being built with -mavx2: inline functions
// of the standard headers compiled there must stay runnable on any x86-64,
// since the linker may keep that file's copy of them for the whole program.
// Nothing is picked by the loader: the engine chooses each pass at run time
// (see FastResize::Simd).

#if defined(__x86_64__) && defined(__GNUC__)
#define PIXMORA_AVX2 1
#define PIXMORA_AVX512 1
#define PIXMORA_TARGET_AVX2 __attribute__((target("avx2")))
#define PIXMORA_TARGET_AVX512                                                                      \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))
#endif

// A body shared by builds for several instruction sets: inlined, it is
// compiled for the instruction set of each caller.
#define PIXMORA_INLINE inline __attribute__((always_inline))
