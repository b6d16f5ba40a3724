// The allocator of a job's body. A body is kept whole in memory, and the fresh pages it fills
// are most of what a large transfer costs: a page fault for every 4 KiB. Buffers of 2 MiB and
// more are therefore mapped on their own and offered to the kernel for transparent huge pages,
// one fault per 2 MiB where the kernel allows it. Smaller buffers come from the usual heap.
//
// Failure shows as std::bad_alloc, as for any allocator; the body's stream turns that into its
// failed state. Stateless: any two instances are interchangeable, on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

void* AllocateLargeBuffer(std::size_t bytes);
void FreeLargeBuffer(void* buffer, std::size_t bytes);

template <typename T>
struct BodyAllocator {
  using value_type = T;
  static constexpr std::size_t kLargeBytes = std::size_t{2} << 20;

  BodyAllocator() = default;
  template <typename U>
  BodyAllocator(const BodyAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
      throw std::bad_alloc();
    }
    if (n * sizeof(T) < kLargeBytes) {
      return std::allocator<T>().allocate(n);
    }
    return static_cast<T*>(AllocateLargeBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeBytes) {
      std::allocator<T>().deallocate(p, n);
    } else {
      FreeLargeBuffer(p, n * sizeof(T));
    }
  }
  template <typename U>
  bool operator==(const BodyAllocator<U>&) const noexcept {
    return true;
  }
};
