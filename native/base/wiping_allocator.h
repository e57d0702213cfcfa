// Memory that is overwritten with zeros before it is released: audio samples and model
// parameters never linger in freed memory.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace oskelo {

// Zeroes `bytes` at `p` in a way the optimiser may not drop as a dead store: the empty
// assembly statement tells the compiler the zeroed memory is read afterwards.
inline void wipe_bytes(void* p, std::size_t bytes) {
  if (!p || bytes == 0) return;
  std::memset(p, 0, bytes);
  asm volatile("" : : "r"(p) : "memory");
}

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe_bytes(p, n * sizeof(T));
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// 32-bit floats wiped on release (audio samples, model parameters).
using WipedFloats = std::vector<float, WipingAllocator<float>>;

}  // namespace oskelo
