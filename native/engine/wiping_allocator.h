// Memory that is overwritten with zeros before it is released: audio samples and model
// parameters never linger in freed memory.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace oskelo::engine {

// Zeroes `bytes` at `p` in a way the optimiser may not drop as a dead store.
inline void wipe_bytes(void* p, std::size_t bytes) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = 0;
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

// A signal or a list of parameters: 32-bit floats wiped on release.
using Samples = std::vector<float, WipingAllocator<float>>;

}  // namespace oskelo::engine
