// Splitting one fuzz input into the pieces a target feeds: a leading selector byte, and the rest
// cut where the input says, so one input can stand for a split delivery or several fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace oskelo::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  bool empty() const { return rest_.empty(); }
  std::span<const std::uint8_t> rest() const { return rest_; }

  // The next byte, or 0 at the end.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }
  // The next `n` bytes, or fewer at the end.
  std::span<const std::uint8_t> take(std::size_t n) {
    n = n < rest_.size() ? n : rest_.size();
    const auto out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace oskelo::fuzz
