#include "kt730/frame.h"

#include <cstdio>

namespace oskelo::kt730 {
namespace {

constexpr std::uint8_t kHeader[] = {kSysexStart, kManufacturer, 'K', 'T'};

bool starts_with_header(ByteView m) {
  return m.size() >= 4 && m[0] == kHeader[0] && m[1] == kHeader[1] && m[2] == kHeader[2] &&
         m[3] == kHeader[3];
}

}  // namespace

bool is_raw_command(std::uint8_t command) {
  return (command >= 0x26 && command <= 0x2C) || (command >= 0x31 && command <= 0x33);
}

std::uint8_t kt730_checksum(ByteView bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>((0u - sum) & 0x7F);
}

Bytes kt730_sysex_encode(std::uint8_t command, std::uint8_t seq, ByteView payload) {
  Bytes out(std::begin(kHeader), std::end(kHeader));
  out.reserve(kRequestOverhead + payload.size());
  out.push_back(kProtocol);
  out.push_back(command & 0x7F);
  out.push_back(seq & 0x7F);
  for (std::uint8_t b : payload) out.push_back(b & 0x7F);
  out.push_back(kt730_checksum(ByteView(out).subspan(4)));
  out.push_back(kSysexEnd);
  return out;
}

Result<Kt730Reply> kt730_sysex_decode(ByteView m) {
  if (m.size() < kMinReplyLength || !starts_with_header(m) || m.back() != kSysexEnd ||
      m[4] != kProtocol) {
    return err_e(ErrorKind::bad_reply);
  }
  // The checksum byte is compared whole: one with bit 7 set is no reply of ours.
  const std::size_t check_at = m.size() - 2;
  if (m[check_at] != kt730_checksum(m.subspan(4, check_at - 4))) return err_e(ErrorKind::bad_reply);
  Kt730Reply r;
  r.cmd = m[5] & 0x7F;
  r.seq = m[6] & 0x7F;
  r.status = m[7] & 0x7F;
  r.data.reserve(check_at - 8);
  for (std::size_t i = 8; i < check_at; ++i) r.data.push_back(m[i] & 0x7F);
  return r;
}

bool has_kt730_header(ByteView m) {
  return m.size() >= 5 && starts_with_header(m) && m.back() == kSysexEnd;
}

std::uint8_t kt730_next_seq(std::atomic<std::uint32_t>& counter) {
  return static_cast<std::uint8_t>(counter.fetch_add(1) % 127 + 1);
}

std::string kt730_timeout_text(std::uint8_t command, std::uint8_t seq) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "Timed out waiting for KT730 response (cmd=0x%02X, seq=0x%02X)",
                static_cast<unsigned>(command), static_cast<unsigned>(seq));
  return buf;
}

}  // namespace oskelo::kt730
