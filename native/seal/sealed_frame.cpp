// Sealing, checking and opening of sealed frames over libsodium's HMAC-SHA-512 and random source.
#include "seal/sealed_frame.h"

#include <sodium.h>

#include <algorithm>

namespace oskelo::seal {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'Q', 'J', 'P', 'F'};
constexpr std::size_t kNonceAt = 8;
constexpr std::size_t kLengthAt = 24;
constexpr std::size_t kBlockSize = 64;

// Wipes a secret when it goes out of scope, on every return path.
template <class T>
struct Wiped {
  T value{};
  ~Wiped() { sodium_memzero(value.data(), value.size() * sizeof(value[0])); }
};

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Stores `v` least significant byte first at `at`, which holds four bytes.
void store_u32le(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void derive(const FrameKeys& keys, const std::array<std::uint8_t, kLabelSize>& label, Digest& out) {
  out = hmac_sha512_parts(keys.material, {label});
}

// XORs `data` in place with the keystream of `nonce`. The same call enciphers and deciphers.
void keystream_xor(const Digest& encryption_key, ByteView nonce, std::span<std::uint8_t> data) {
  Wiped<Digest> block;
  std::array<std::uint8_t, 4> counter{};
  for (std::size_t at = 0, b = 0; at < data.size(); at += kBlockSize, ++b) {
    // Payloads are below 2^32 bytes, so block numbers stay well inside 32 bits.
    store_u32le(counter.data(), static_cast<std::uint32_t>(b));
    block.value = hmac_sha512_parts(encryption_key, {nonce, counter});
    const std::size_t n = std::min(kBlockSize, data.size() - at);
    for (std::size_t i = 0; i < n; ++i) data[at + i] ^= block.value[i];
  }
}

// The tag over a frame's first `size - 32` bytes, as it must appear in its last 32.
Digest tag_of(const Digest& mac_key, ByteView covered) { return hmac_sha512_parts(mac_key, {covered}); }

SealStatus check_layout(ByteView frame) {
  if (frame.size() < kOverhead) return SealStatus::too_short;
  if (!std::equal(kMagic.begin(), kMagic.end(), frame.begin())) return SealStatus::bad_magic;
  if (frame[4] != kVersion) return SealStatus::bad_version;
  if (frame.size() != std::uint64_t{get_u32le(frame, kLengthAt)} + kOverhead) return SealStatus::bad_length;
  return SealStatus::ok;
}

}  // namespace

std::string_view status_text(SealStatus status) {
  switch (status) {
    case SealStatus::ok: return "";
    case SealStatus::too_short: return "E_3005";
    case SealStatus::bad_magic: return "E_3006";
    case SealStatus::bad_version: return "E_3007";
    case SealStatus::bad_length: return "E_3009";
    case SealStatus::bad_tag: return "E_3003";
    case SealStatus::too_large: return "E_3010";
    case SealStatus::no_random: return "The system's random source is not available";
    case SealStatus::bad_setting:
      return "OSKELO_SEAL_KEYS must be 64 hexadecimal digits, ':', a three-character encryption label, ':' "
             "and a three-character MAC label";
  }
  return "sealed frame failure";
}

bool is_sealed_frame(ByteView bytes) {
  return bytes.size() >= kOverhead && std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) &&
         bytes[4] == kVersion;
}

Digest hmac_sha512_parts(ByteView key, std::initializer_list<ByteView> parts) {
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, key.data(), key.size());
  for (ByteView part : parts) crypto_auth_hmacsha512_update(&state, part.data(), part.size());
  Digest out{};
  crypto_auth_hmacsha512_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

SealStatus seal_frame(ByteView payload, Bytes& frame, const FrameKeys& keys) {
  frame.clear();
  if (payload.size() > kMaxPayload) return SealStatus::too_large;
  if (!sodium_ready()) return SealStatus::no_random;
  Wiped<Digest> encryption_key;
  Wiped<Digest> mac_key;
  derive(keys, keys.encryption_label, encryption_key.value);
  derive(keys, keys.mac_label, mac_key.value);

  frame.assign(payload.size() + kOverhead, 0);
  std::copy(kMagic.begin(), kMagic.end(), frame.begin());
  frame[4] = kVersion;
  randombytes_buf(frame.data() + kNonceAt, kNonceSize);
  store_u32le(frame.data() + kLengthAt, static_cast<std::uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), frame.begin() + kHeaderSize);
  const std::span<std::uint8_t> body(frame.data() + kHeaderSize, payload.size());
  keystream_xor(encryption_key.value, ByteView(frame).subspan(kNonceAt, kNonceSize), body);
  const std::size_t covered = kHeaderSize + payload.size();
  Wiped<Digest> tag;
  tag.value = tag_of(mac_key.value, ByteView(frame).first(covered));
  std::copy_n(tag.value.begin(), kTagSize, frame.begin() + static_cast<std::ptrdiff_t>(covered));
  return SealStatus::ok;
}

SealStatus check_frame(ByteView frame, const FrameKeys& keys) {
  if (const SealStatus layout = check_layout(frame); layout != SealStatus::ok) return layout;
  Wiped<Digest> mac_key;
  derive(keys, keys.mac_label, mac_key.value);
  const std::size_t covered = frame.size() - kTagSize;
  const Digest tag = tag_of(mac_key.value, frame.first(covered));
  if (sodium_memcmp(tag.data(), frame.data() + covered, kTagSize) != 0) return SealStatus::bad_tag;
  return SealStatus::ok;
}

SealStatus open_frame(ByteView frame, Bytes& payload, const FrameKeys& keys) {
  payload.clear();
  if (const SealStatus checked = check_frame(frame, keys); checked != SealStatus::ok) return checked;
  Wiped<Digest> encryption_key;
  derive(keys, keys.encryption_label, encryption_key.value);
  payload.assign(frame.begin() + kHeaderSize, frame.end() - kTagSize);
  keystream_xor(encryption_key.value, frame.subspan(kNonceAt, kNonceSize), payload);
  return SealStatus::ok;
}

SealStatus seal_frame(ByteView payload, Bytes& frame) {
  const FrameKeys* keys = frame_keys();
  if (keys == nullptr) {
    frame.clear();
    return SealStatus::bad_setting;
  }
  return seal_frame(payload, frame, *keys);
}

SealStatus check_frame(ByteView frame) {
  // The layout needs no keys: a malformed frame is reported as such whatever the setting.
  if (const SealStatus layout = check_layout(frame); layout != SealStatus::ok) return layout;
  const FrameKeys* keys = frame_keys();
  return keys == nullptr ? SealStatus::bad_setting : check_frame(frame, *keys);
}

SealStatus open_frame(ByteView frame, Bytes& payload) {
  const FrameKeys* keys = frame_keys();
  if (keys == nullptr) {
    payload.clear();
    return SealStatus::bad_setting;
  }
  return open_frame(frame, payload, *keys);
}

}  // namespace oskelo::seal
