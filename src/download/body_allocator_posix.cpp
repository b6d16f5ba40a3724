// Large bodies on POSIX systems: mapped on their own, so that the kernel may back them with huge
// pages.
#include <sys/mman.h>

#include "download/body_allocator.h"

void* AllocateLargeBuffer(std::size_t bytes) {
  void* buffer = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buffer == MAP_FAILED) {
    throw std::bad_alloc();
  }
  // Only advice: where huge pages are off, this changes nothing.
  (void)madvise(buffer, bytes, MADV_HUGEPAGE);
  return buffer;
}

void FreeLargeBuffer(void* buffer, std::size_t bytes) {
  munmap(buffer, bytes);
}
