// FDU1 packets and replies.
#include "dfu_family/fdu1.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

namespace oskelo::dfu_family {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'F', 'D', 'U', '1'};

void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The time left as a transfer time-out: at least 1 ms, since 0 would mean "wait for ever".
platform::UsbTimeout transfer_timeout(platform::Clock::duration d) {
  return std::max(platform::UsbTimeout(1), std::chrono::duration_cast<platform::UsbTimeout>(d));
}

}  // namespace

Result<std::vector<std::uint8_t>> fdu1_packet(Fdu1Command command, std::span<const std::uint8_t> payload,
                                              std::uint32_t value, bool pad, std::size_t padded_length) {
  if (payload.size() > std::numeric_limits<std::uint16_t>::max()) return err_e();
  if (pad && payload.size() > padded_length) return err_e();
  std::vector<std::uint8_t> out(kFdu1HeaderLength + (pad ? padded_length : payload.size()), 0);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  out[4] = static_cast<std::uint8_t>(command);
  put_le(out, 6, static_cast<std::uint32_t>(payload.size()), 2);
  put_le(out, 8, value, 4);
  std::copy(payload.begin(), payload.end(), out.begin() + kFdu1HeaderLength);
  return out;
}

Result<Fdu1Reply> decode_fdu1_reply(std::span<const std::uint8_t> b) {
  if (b.size() < kFdu1ReplyLength || !std::equal(kMagic.begin(), kMagic.end(), b.begin())) {
    return err_e(ErrorKind::bad_reply);
  }
  Fdu1Reply r;
  r.command = b[4];
  r.status = b[5];
  r.value = static_cast<std::uint32_t>(b[8]) | (static_cast<std::uint32_t>(b[9]) << 8) |
            (static_cast<std::uint32_t>(b[10]) << 16) | (static_cast<std::uint32_t>(b[11]) << 24);
  return r;
}

Status send_fdu1_packet(platform::UsbDeviceHandle& handle, const DfuFamilyUsbContext& context,
                        std::span<const std::uint8_t> packet, platform::UsbTimeout timeout) {
  // The device reads the packet's length from its header, so a short write is left to the reply
  // to reveal.
  if (!handle.bulk_out(context.bulk_out_endpoint, packet, timeout)) return err_e();
  return {};
}

Result<Fdu1Reply> read_fdu1_reply(const DfuFamilyUsbContext& context, platform::UsbDeviceHandle& handle,
                                  platform::UsbTimeout timeout) {
  if (!context.has_bulk_in || (context.bulk_in_endpoint & 0x80) == 0) return err_e();
  auto bytes = handle.bulk_in(context.bulk_in_endpoint, kFdu1ReplyLength, timeout);
  if (!bytes) return err_e();
  return decode_fdu1_reply(*bytes);
}

Result<std::uint32_t> await_fdu1_reply(const DfuFamilyUsbContext& context, platform::UsbDeviceHandle& handle,
                                       Fdu1Command expected, platform::Clock::duration limit) {
  platform::Clock& clock = platform::clock();
  const auto deadline = clock.now() + limit;
  for (;;) {
    const auto now = clock.now();
    if (now >= deadline) return err_e(ErrorKind::timeout);
    OSK_TRY(const Fdu1Reply reply, read_fdu1_reply(context, handle, transfer_timeout(deadline - now)));
    if (reply.command != static_cast<std::uint8_t>(expected)) continue;  // a stray reply
    if (reply.status != 0) return err_e(ErrorKind::refused);
    return reply.value;
  }
}

void drain_fdu1_replies(const DfuFamilyUsbContext& context, platform::UsbDeviceHandle& handle) {
  using namespace std::chrono_literals;
  // A loader holds a reply or two from an interrupted attempt; one that keeps sending them is
  // broken, and the bound keeps it from holding the update for ever.
  constexpr int kMostStaleReplies = 256;
  for (int i = 0; i < kMostStaleReplies && read_fdu1_reply(context, handle, 50ms); ++i) {
  }
}

}  // namespace oskelo::dfu_family
