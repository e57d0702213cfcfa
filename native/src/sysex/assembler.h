// Reassembling SysEx messages from MIDI input deliveries of any size. Pure: no I/O, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace oskelo::sysex {

inline constexpr std::uint8_t kSysexStart = 0xF0;
inline constexpr std::uint8_t kSysexEnd = 0xF7;
// F8 to FF: MIDI real-time messages (clock, start, stop, active sensing, reset), one byte each.
inline constexpr std::uint8_t kRealTimeFirst = 0xF8;

// The default cap on one message, F0 and F7 included. The longest frame any of our devices
// sends is a hub reply with the largest payload its 16-bit length allows: 6 envelope bytes
// around 8 + 65535 bytes packed 7-in-8, 74 913 bytes in all. 256 KiB stays well above that
// while bounding what a lost F7 can make the assembler hold.
inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;

// Which complete messages (F0 ... F7) a link keeps, by their header; the others are dropped.
using HeaderTest = bool (*)(ByteView message);

// A message starts at F0 and ends at F7; bytes outside a message are ignored. Real-time bytes
// may interleave with a SysEx message, as MIDI allows (a clock, active sensing): they are
// dropped rather than appended, since appending them would corrupt the message. Any other
// status byte ends the message being assembled, as in MIDI: the unfinished message is dropped,
// and an F0 starts the next one, so a message whose F7 was lost never swallows the reply after
// it. A message that grows past `max_bytes` without its F7 is dropped whole and assembly starts
// again at the next F0, so a lost F7 cannot make the buffer grow without bound. Only complete
// messages that pass the header test are handed on. Not thread-safe: the owner serialises
// deliveries.
class Assembler {
 public:
  explicit Assembler(HeaderTest keep, std::size_t max_bytes = kMaxMessageBytes)
      : keep_(keep), max_bytes_(max_bytes) {}

  // Calls on_message(const Bytes&) for every message that `bytes` completes, in order.
  template <class OnMessage>
  void feed(ByteView bytes, OnMessage&& on_message) {
    for (std::uint8_t b : bytes) {
      if (b >= kRealTimeFirst) continue;
      if (b == kSysexStart) {
        buffer_.clear();
        buffer_.push_back(b);
        continue;
      }
      if (buffer_.empty()) continue;
      if (b >= 0x80 && b != kSysexEnd) {
        buffer_.clear();
        continue;
      }
      if (buffer_.size() >= max_bytes_) {
        // Too long to be any message we read: drop it and wait for the next start.
        buffer_.clear();
        continue;
      }
      buffer_.push_back(b);
      if (b != kSysexEnd) continue;
      if (keep_(buffer_)) on_message(static_cast<const Bytes&>(buffer_));
      buffer_.clear();
    }
  }

  // Bytes of the message being assembled (0 between messages).
  std::size_t pending() const { return buffer_.size(); }

 private:
  HeaderTest keep_;
  std::size_t max_bytes_;
  Bytes buffer_;
};

}  // namespace oskelo::sysex
