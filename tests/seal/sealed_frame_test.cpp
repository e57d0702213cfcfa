// Sealed frames: the HMAC against RFC 4231, the frame layout and keystream against a reference
// built from the HMAC alone, and the full check against tampered frames.
#include <gtest/gtest.h>

#include <string>

#include "seal/sealed_frame.h"

namespace oskelo::seal {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Comparing i + 1 with the size keeps an empty string from wrapping around and drops an odd last
  // digit: "abc" gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes pattern(std::size_t n) {
  Bytes out(n);
  // Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, values repeat only after 256 bytes, so a
  // shifted byte or a swapped keystream block shows up in a comparison.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

Bytes sealed(ByteView payload) {
  Bytes frame;
  // EXPECT rather than ASSERT, because ASSERT_ macros return without a value and cannot be used in
  // a function that returns one. The keys are those of the process setting.
  EXPECT_EQ(seal_frame(payload, frame), SealStatus::ok);
  return frame;
}

TEST(Hmac, Rfc4231Vectors) {
  struct Case {
    Bytes key;
    Bytes data;
    std::string_view digest;  // case 5 is compared truncated to 128 bits, as published
  };
  const Bytes key25 = [] {
    Bytes k;
    for (std::uint8_t b = 1; b <= 25; ++b) k.push_back(b);
    return k;
  }();
  const Case cases[] = {
      {Bytes(20, 0x0b), bytes_of("Hi There"),
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702"
       "e696c203a126854"},
      {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4"
       "b636e070a38bce737"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd),
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee89426"
       "74278859e13292fb"},
      {key25, Bytes(50, 0xcd),
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2d"
       "e2adebeb10a298dd"},
      {Bytes(20, 0x0c), bytes_of("Test With Truncation"), "415fad6271580a531d4179bc891d87a6"},
      {Bytes(131, 0xaa), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec"
       "8b915a985d786598"},
      {Bytes(131, 0xaa),
       bytes_of("This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
                "be hashed before being used by the HMAC algorithm."),
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de04460"
       "65c97440fa8c6a58"},
  };
  for (const Case& c : cases) {
    const Bytes want = from_hex(c.digest);
    const ByteView data(c.data);
    const Digest whole = hmac_sha512_parts(c.key, {data});
    // Runs over the length of `want`, not of the digest, so the truncated case compares its 16
    // bytes and the others all 64.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), whole.begin())) << c.digest;
    // The same message in three parts, one of them empty, gives the same digest.
    const std::size_t third = data.size() / 3;
    // For the 8 bytes of "Hi There", `third` is 2 and the parts are 2, 0 and 6 bytes long.
    const Digest parted = hmac_sha512_parts(c.key, {data.first(third), {}, data.subspan(third)});
    EXPECT_EQ(parted, whole) << c.digest;
  }
}

// The frame rebuilt from the documented derivation, with the frame's own nonce.
struct Reference {
  Bytes cipher;
  Bytes tag;
};
Reference reference(const FrameKeys& keys, ByteView frame, ByteView payload) {
  // The same material under two labels gives two separate 64-byte subkeys, one for the keystream
  // and one for the tag.
  const Digest enc = hmac_sha512_parts(keys.material, {keys.encryption_label});
  const Digest mac = hmac_sha512_parts(keys.material, {keys.mac_label});
  // The nonce is new for each seal, so the reference can only be rebuilt with the one stored at
  // bytes 8 to 23 of the frame.
  const ByteView nonce = frame.subspan(8, 16);
  Reference r;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // The keystream comes in 64-byte blocks, numbered from 0 with the number stored low byte
    // first. For i = 65, b is 1, the counter is {1, 0, 0, 0} and byte 1 of that block is used.
    const auto b = static_cast<std::uint32_t>(i / 64);
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8),
                                     static_cast<std::uint8_t>(b >> 16), static_cast<std::uint8_t>(b >> 24)};
    // Works out the whole block anew for every byte: slow, but with no buffering or block-edge
    // handling that could share a mistake with the code under test.
    r.cipher.push_back(payload[i] ^ hmac_sha512_parts(enc, {nonce, counter})[i % 64]);
  }
  // The tag covers the 28 header bytes (magic, version, reserved bytes, nonce, length) and the
  // enciphered payload, not the plain one; the 64-byte digest is then cut to 32.
  const Digest tag = hmac_sha512_parts(mac, {frame.first(28), r.cipher});
  r.tag.assign(tag.begin(), tag.begin() + 32);
  return r;
}

TEST(SealedFrame, LayoutKeystreamAndTag) {
  // Empty, one byte, exactly one keystream block, one byte into the second, and several blocks.
  for (const std::size_t n : {0u, 1u, 64u, 65u, 300u}) {
    const Bytes payload = pattern(n);
    const Bytes frame = sealed(payload);
    // 28 bytes of header before the payload and 32 of tag after it make 60.
    ASSERT_EQ(frame.size(), n + 60) << n;
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{'Q', 'J', 'P', 'F', 1, 0, 0, 0})) << n;
    // The length is stored low byte first: 300 is 256 + 44, so the field reads 44, 1, 0, 0.
    EXPECT_EQ(Bytes(frame.begin() + 24, frame.begin() + 28),
              (Bytes{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0}))
        << n;
    const Reference ref = reference(builtin_frame_keys(), frame, payload);
    EXPECT_EQ(Bytes(frame.begin() + 28, frame.end() - 32), ref.cipher) << n;
    EXPECT_EQ(Bytes(frame.end() - 32, frame.end()), ref.tag) << n;
    EXPECT_EQ(check_frame(frame), SealStatus::ok) << n;
    EXPECT_TRUE(is_sealed_frame(frame)) << n;
    // Starts with old content, so opening must replace it rather than append to it.
    Bytes opened{1, 2, 3};
    EXPECT_EQ(open_frame(frame, opened), SealStatus::ok) << n;
    EXPECT_EQ(opened, payload) << n;
  }
}

TEST(SealedFrame, EveryFrameHasItsOwnNonce) {
  const Bytes payload = pattern(100);
  const Bytes a = sealed(payload);
  const Bytes b = sealed(payload);
  const auto part = [](const Bytes& f, std::size_t from, std::size_t to) {
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(from), f.begin() + static_cast<std::ptrdiff_t>(to));
  };
  EXPECT_NE(part(a, 8, 24), part(b, 8, 24));
  // Payload and keys are the same, so only the nonce can make the ciphertext (28 to 127) and the
  // tag (128 to 159) differ.
  EXPECT_NE(part(a, 28, 128), part(b, 28, 128));
  EXPECT_NE(part(a, 128, 160), part(b, 128, 160));
}

TEST(SealedFrame, FullCheckOfTamperedFrames) {
  const Bytes good = sealed(pattern(70));
  const auto changed = [&](auto edit) {
    Bytes f = good;
    edit(f);
    return f;
  };
  struct Case {
    const char* what;
    Bytes frame;
    SealStatus status;
  };
  Bytes short_with_magic = good;
  // One byte less than the smallest frame, with the magic intact, so the size has to be what
  // refuses it.
  short_with_magic.resize(59);
  // Its length field of 0 fits its 60 bytes, so the layout passes and only the tag is left to
  // fail.
  const Bytes empty_sixty = [] {
    Bytes f(60, 0);
    f[0] = 'Q', f[1] = 'J', f[2] = 'P', f[3] = 'F', f[4] = 1;
    return f;
  }();
  // Frames with two faults fix the order of the checks: version comes before length, and length
  // before tag. In the high-byte case the field claims 16,777,216 bytes more than the 70 there
  // are.
  const Case cases[] = {
      {"59 bytes beginning with the magic", short_with_magic, SealStatus::too_short},
      {"nothing", {}, SealStatus::too_short},
      {"magic", changed([](Bytes& f) { f[3] = 'G'; }), SealStatus::bad_magic},
      {"version 2", changed([](Bytes& f) { f[4] = 2; }), SealStatus::bad_version},
      {"version 0 with a wrong length too", changed([](Bytes& f) { f[4] = 0, f[24] = 1; }), SealStatus::bad_version},
      {"length field 10 on 60 bytes", changed([](Bytes& f) { f.resize(60), f[24] = 10, f[25] = 0; }),
       SealStatus::bad_length},
      {"a byte appended", changed([](Bytes& f) { f.push_back(0); }), SealStatus::bad_length},
      {"a byte missing", changed([](Bytes& f) { f.pop_back(); }), SealStatus::bad_length},
      {"length field in its high byte", changed([](Bytes& f) { f[27] = 1; }), SealStatus::bad_length},
      {"empty payload, zero tag", empty_sixty, SealStatus::bad_tag},
  };
  for (const Case& c : cases) EXPECT_EQ(check_frame(c.frame), c.status) << c.what;

  // Any change in the reserved bytes, the nonce, the enciphered payload or the tag breaks the tag.
  for (std::size_t at = 5; at < good.size(); ++at) {
    if (at >= 24 && at < 28) continue;  // the length field has its own code
    const Bytes f = changed([&](Bytes& g) { g[at] ^= 0x01; });
    EXPECT_EQ(check_frame(f), SealStatus::bad_tag) << at;
    // Filled beforehand, so the check for empty shows that a failed open clears the output and
    // leaves no old or unverified bytes to the caller.
    Bytes payload{9};
    EXPECT_EQ(open_frame(f, payload), SealStatus::bad_tag) << at;
    EXPECT_TRUE(payload.empty()) << at;
    EXPECT_TRUE(is_sealed_frame(f)) << at;  // recognition looks at magic and version only
  }

  // Frames of other keys do not pass.
  FrameKeys other = builtin_frame_keys();
  other.material[0] ^= 1;
  EXPECT_EQ(check_frame(good, other), SealStatus::bad_tag);
  // Starts again from the builtin keys, so that the second failure comes from the label alone.
  // Material and mac_label are the parts of the keys that the tag's subkey is derived from.
  other = builtin_frame_keys();
  other.mac_label[2] = 'x';
  EXPECT_EQ(check_frame(good, other), SealStatus::bad_tag);
}

TEST(SealedFrame, RecognitionAndTexts) {
  Bytes frame(60, 0);
  frame[0] = 'Q', frame[1] = 'J', frame[2] = 'P', frame[3] = 'F', frame[4] = 1;
  // The tag here is all zeros and check_frame() refuses such a frame, yet it is recognised:
  // recognition does not vouch for the content.
  EXPECT_TRUE(is_sealed_frame(frame));
  frame[4] = 2;
  EXPECT_FALSE(is_sealed_frame(frame));
  frame[4] = 1;
  // The version is put back first, so the missing byte alone decides: 59 bytes are too few even
  // for recognition.
  frame.pop_back();
  EXPECT_FALSE(is_sealed_frame(frame));

  const std::pair<SealStatus, std::string_view> texts[] = {
      {SealStatus::ok, ""},           {SealStatus::too_short, "E_3005"}, {SealStatus::bad_magic, "E_3006"},
      {SealStatus::bad_version, "E_3007"}, {SealStatus::bad_length, "E_3009"}, {SealStatus::bad_tag, "E_3003"},
      {SealStatus::too_large, "E_3010"},
  };
  for (const auto& [status, text] : texts) EXPECT_EQ(status_text(status), text);
  // Only the name of the variable is required in this text; the rest of the wording may change.
  EXPECT_NE(status_text(SealStatus::bad_setting).find("OSKELO_SEAL_KEYS"), std::string_view::npos);
}

TEST(FrameKeys, SettingValues) {
  // Holds both 0a to 0f and 1A to 1F, so digits of either case must be accepted.
  const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";
  const auto good = parse_frame_keys(hex + ":abc:x-z");
  ASSERT_TRUE(good);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(good->material[i], i);
  EXPECT_EQ(good->encryption_label, (std::array<std::uint8_t, 3>{'a', 'b', 'c'}));
  EXPECT_EQ(good->mac_label, (std::array<std::uint8_t, 3>{'x', '-', 'z'}));

  // A good value has 64 + 1 + 3 + 1 + 3 = 72 characters. Several of these have exactly 72 as well,
  // such as the one with labels "ab" and "xyzw", so checking the length alone would let them
  // through.
  const std::string refused[] = {
      "",
      hex,                                  // no labels
      hex.substr(2) + ":abc:xyz",           // 31 bytes of material
      hex + "00:abc:xyz",                   // 33 bytes
      "g" + hex.substr(1) + ":abc:xyz",     // not a digit
      hex + ":ab:xyzw",                     // labels split in the wrong place
      hex + ":abcd:xyz",                    // a label of four characters
      hex + ":a:c:xyz",                     // a separator inside a label
      hex + ":a c:xyz",                     // a blank
      hex + ":abc;xyz",                     // the wrong separator
      hex + ":ab\xC3\xA9:xyz",              // not ASCII
      " " + hex + ":abc:xy",                // white space is not trimmed
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_frame_keys(text)) << text;
}

// The other tests rely on this: sealed() uses the process setting, while reference() is given the
// builtin keys, and the two agree only if frame_keys() falls back to them.
TEST(FrameKeys, BuiltinKeysAreStableAndUsedWithoutTheSetting) {
  EXPECT_EQ(builtin_frame_keys(), builtin_frame_keys());
  EXPECT_NE(builtin_frame_keys().material, (std::array<std::uint8_t, 32>{}));
  ASSERT_NE(frame_keys(), nullptr);  // this program runs with the setting empty
  EXPECT_EQ(*frame_keys(), builtin_frame_keys());
}

}  // namespace
}  // namespace oskelo::seal
