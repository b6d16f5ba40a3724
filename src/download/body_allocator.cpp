/*
 * Hands out and takes back large buffers, from the heap on Windows and as private mappings
 * elsewhere; failure throws std::bad_alloc.
 */
#include "download/body_allocator.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <cstdlib>

#ifdef _WIN32

void* AllocateLargeBuffer(std::size_t bytes) {
  if (void* buffer = std::malloc(bytes)) {
    return buffer;
  }
  throw std::bad_alloc();
}

void FreeLargeBuffer(void* buffer, std::size_t) {
  std::free(buffer);
}

#else

void* AllocateLargeBuffer(std::size_t bytes) {
  void* buffer = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null.
  if (buffer == MAP_FAILED) {
    throw std::bad_alloc();
  }
  // Only advice: where huge pages are off, this changes nothing.
  (void)madvise(buffer, bytes, MADV_HUGEPAGE);
  return buffer;
}

void FreeLargeBuffer(void* buffer, std::size_t bytes) {
  // Needs the size mapped: a smaller one would leave pages behind.
  munmap(buffer, bytes);
}

#endif
