// FDU1: the DFU-family loaders' fast download over the bulk endpoints of their DFU interface.
// The host sends packets on the bulk OUT endpoint and the device answers each with a 12-byte
// reply on the bulk IN endpoint (all integers little-endian):
//
//   packet  0 "FDU1" | 4 command | 5 zero | 6 payload length (16) | 8 value (32) | 12 payload
//   reply   0 "FDU1" | 4 command echo | 5 status (0 = success) | 6 unused | 8 value (32)
//
// A download is ABORT (to forget an earlier attempt), BEGIN with the image length, DATA blocks
// with their offsets (each padded to the block size; the reply carries the bytes received so
// far), and END with the image length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "dfu_family/dfu_family_usb.h"
#include "platform/clock.h"
#include "platform/usb.h"

namespace oskelo::dfu_family {

enum class Fdu1Command : std::uint8_t {
  kBegin = 1,
  kData = 2,
  kEnd = 3,
  kAbort = 4,
};

inline constexpr std::size_t kFdu1HeaderLength = 12;
inline constexpr std::size_t kFdu1ReplyLength = 12;

// One packet: the header and `payload`, followed, when `pad` is set, by zero bytes up to
// `padded_length` payload bytes. A payload longer than that, or longer than the 16-bit length
// field holds, is "e".
Result<std::vector<std::uint8_t>> fdu1_packet(Fdu1Command command, std::span<const std::uint8_t> payload,
                                              std::uint32_t value, bool pad = false,
                                              std::size_t padded_length = 0);

struct Fdu1Reply {
  std::uint8_t command = 0;
  std::uint8_t status = 0;
  std::uint32_t value = 0;
};

// A reply as read: fewer than 12 bytes or another magic is "e".
Result<Fdu1Reply> decode_fdu1_reply(std::span<const std::uint8_t> bytes);

// Writes a packet to the context's bulk OUT endpoint.
Status send_fdu1_packet(platform::UsbDeviceHandle& handle, const DfuFamilyUsbContext& context,
                        std::span<const std::uint8_t> packet, platform::UsbTimeout timeout);

// Reads one reply from the context's bulk IN endpoint ("e" when the context has none).
Result<Fdu1Reply> read_fdu1_reply(const DfuFamilyUsbContext& context, platform::UsbDeviceHandle& handle,
                                  platform::UsbTimeout timeout);

// Reads replies until one echoes `expected` within `limit`: replies to other commands are
// skipped; a matching reply with a non-zero status, a failed read or the end of the time is "e".
// Returns the matching reply's value.
Result<std::uint32_t> await_fdu1_reply(const DfuFamilyUsbContext& context, platform::UsbDeviceHandle& handle,
                                       Fdu1Command expected, platform::Clock::duration limit);

// Reads and throws away replies until none comes within 50 ms.
void drain_fdu1_replies(const DfuFamilyUsbContext& context, platform::UsbDeviceHandle& handle);

}  // namespace oskelo::dfu_family
