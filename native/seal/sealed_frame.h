// Sealed frames: a payload enciphered with an HMAC-SHA-512 keystream and authenticated with a
// truncated HMAC-SHA-512 tag. Little-endian layout, n = payload length:
//
//   offset  size  field
//   0       4     magic "QJPF"
//   4       1     version, 1
//   5       3     zero
//   8       16    nonce, from the system's random source, new for every frame
//   24      4     n
//   28      n     payload XOR keystream
//   28 + n  32    tag = HMAC-SHA-512(MAC key, bytes 0 .. 28 + n)[0 .. 32]
//
// Keys, from the key material and labels of frame_keys.h:
//   encryption key = HMAC-SHA-512(material, encryption label)
//   MAC key        = HMAC-SHA-512(material, MAC label)
//   keystream block b = HMAC-SHA-512(encryption key, nonce || b as u32), 64 bytes each.
//
// Thread-safe; nothing is kept between calls. Derived keys and keystream are wiped after use;
// the caller owns (and wipes, where it matters) the payload and frame buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/bytes.h"
#include "seal/frame_keys.h"

namespace oskelo::seal {

using oskelo::ByteView;
using oskelo::Bytes;

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 28;
inline constexpr std::size_t kNonceSize = 16;
inline constexpr std::size_t kTagSize = 32;
inline constexpr std::size_t kOverhead = kHeaderSize + kTagSize;  // a frame is n + 60 bytes
inline constexpr std::uint64_t kMaxPayload = 0xFFFFFFFFu;          // the length field is 32 bits

// What a seal, check or open came to. The full check reports the first failing step in the
// order listed here (short, magic, version, length, tag).
enum class SealStatus {
  ok,
  too_short,    // E_3005: fewer than 60 bytes
  bad_magic,    // E_3006
  bad_version,  // E_3007
  bad_length,   // E_3009: frame length is not payload length + 60
  bad_tag,      // E_3003
  too_large,    // E_3010: a payload of 2^32 bytes or more
  no_random,    // the system's random source could not be used
  bad_setting,  // OSKELO_SEAL_KEYS is present but malformed
};

// The failure text a reply shows: the E_3xxx code, or a message for the last two; empty for ok.
std::string_view status_text(SealStatus status);

// Magic and version only: how a slot writer tells a frame, which goes to the device unchanged,
// from raw content. At least 60 bytes, "QJPF", version 1; nothing else is looked at.
bool is_sealed_frame(ByteView bytes);

// Seals `payload` into `frame` (replaced; empty on failure) with a fresh nonce.
[[nodiscard]] SealStatus seal_frame(ByteView payload, Bytes& frame);

// The full check: layout, then the tag over the frame's own header and enciphered payload.
// The frame is not deciphered.
[[nodiscard]] SealStatus check_frame(ByteView frame);

// The full check, then the payload deciphered into `payload` (replaced; empty on failure).
[[nodiscard]] SealStatus open_frame(ByteView frame, Bytes& payload);

// The same three with explicit keys instead of the process's.
[[nodiscard]] SealStatus seal_frame(ByteView payload, Bytes& frame, const FrameKeys& keys);
[[nodiscard]] SealStatus check_frame(ByteView frame, const FrameKeys& keys);
[[nodiscard]] SealStatus open_frame(ByteView frame, Bytes& payload, const FrameKeys& keys);

// HMAC-SHA-512 (RFC 2104) of the concatenation of `parts`, without joining them in memory.
using Digest = std::array<std::uint8_t, 64>;
Digest hmac_sha512_parts(ByteView key, std::initializer_list<ByteView> parts);

}  // namespace oskelo::seal
