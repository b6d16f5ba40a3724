// Large bodies on Windows: from the heap like any other, as Windows has no transparent huge pages
// to offer them to (its large pages need a privilege that ordinary users lack).
#include <cstdlib>

#include "download/body_allocator.h"

void* AllocateLargeBuffer(std::size_t bytes) {
  if (void* buffer = std::malloc(bytes)) {
    return buffer;
  }
  throw std::bad_alloc();
}

void FreeLargeBuffer(void* buffer, std::size_t) {
  std::free(buffer);
}
