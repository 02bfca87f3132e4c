// How many allocations the benchmark process has made: the bench binary
// replaces operator new with one that counts, so that a benchmark can give
// its allocations per item.
#ifndef VESKA_BENCH_ALLOC_COUNT_H_
#define VESKA_BENCH_ALLOC_COUNT_H_

#include <cstddef>

namespace veska::bench {

// Calls of operator new (every form) so far, on every thread.
std::size_t allocations();

// The bytes the C library's heap holds now (glibc), or 0 where unknown.
std::size_t heap_bytes();

}  // namespace veska::bench
#endif  // VESKA_BENCH_ALLOC_COUNT_H_
