// The counting operator new of the bench binary.
#include "bench/alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace veska::bench {
namespace {

// The one mutable global of the benchmarks: operator new has nowhere else
// to count.
std::atomic<std::size_t> allocation_count{0};

}  // namespace

std::size_t allocations() {
  return allocation_count.load(std::memory_order_relaxed);
}

std::size_t heap_bytes() {
#ifdef __GLIBC__
  // Blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so the bytes
  // in use are the sum of both.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

}  // namespace veska::bench

void* operator new(std::size_t size) {
  veska::bench::allocation_count.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken here for a lack of memory; asking for 1 byte
  // instead avoids that.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// Counts through the single-object form, so one array allocation adds 1, not 2.
void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  veska::bench::allocation_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}

// The forms of new above take their memory from malloc, so it has to go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
