// Words the library keeps out of its plain data (the model words of the device table): stored
// XOR-scrambled at compile time and unscrambled into a temporary just before each use.
#ifndef OSKELO_SCRAMBLED_H
#define OSKELO_SCRAMBLED_H

#include <array>
#include <cstddef>
#include <string>

namespace oskelo {

class ScrambledWord {
 public:
  static constexpr std::size_t kCapacity = 32;

  // The empty word: the end of a list of words.
  constexpr ScrambledWord() : size_(0) {}

  // The argument is used only during constant evaluation, so the plain text is not emitted.
  template <std::size_t N>
  consteval ScrambledWord(const char (&plain)[N]) : size_(N - 1) {  // NOLINT: implicit by design
    static_assert(N - 1 <= kCapacity, "word too long");
    for (std::size_t i = 0; i + 1 < N; ++i) {
      bytes_[i] = static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ key(i));
    }
  }

  std::string plain() const {
    std::string out(size_, '\0');
    for (std::size_t i = 0; i < size_; ++i) out[i] = static_cast<char>(bytes_[i] ^ key(i));
    return out;
  }
  constexpr std::size_t size() const { return size_; }

 private:
  static constexpr unsigned char key(std::size_t i) {
    return static_cast<unsigned char>(0xA5u ^ ((i * 29u + 7u) & 0xFFu));
  }
  std::array<unsigned char, kCapacity> bytes_{};
  std::size_t size_;
};

}  // namespace oskelo

#endif  // OSKELO_SCRAMBLED_H
