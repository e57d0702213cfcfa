// The key setting as a process sees it: each case runs in a process whose environment holds one
// value of OSKELO_SEAL_KEYS (see CMakeLists.txt).
#include <gtest/gtest.h>

#include "seal/sealed_frame.h"

namespace oskelo::seal {
namespace {

const Bytes kPayload{1, 2, 3, 4, 5};

// OSKELO_SEAL_KEYS=000102...1F:abc:xyz
TEST(KeySetting, Honoured) {
  const auto keys = parse_frame_keys("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f:abc:xyz");
  ASSERT_TRUE(keys);
  ASSERT_NE(frame_keys(), nullptr);
  EXPECT_EQ(*frame_keys(), *keys);
  Bytes frame;
  ASSERT_EQ(seal_frame(kPayload, frame), SealStatus::ok);
  EXPECT_EQ(check_frame(frame, *keys), SealStatus::ok);
  EXPECT_EQ(check_frame(frame, builtin_frame_keys()), SealStatus::bad_tag);
  Bytes opened;
  EXPECT_EQ(open_frame(frame, opened), SealStatus::ok);
  EXPECT_EQ(opened, kPayload);
}

// OSKELO_SEAL_KEYS=00112233:abc:xyz: nothing is sealed or checked with other keys instead.
TEST(KeySetting, Malformed) {
  EXPECT_EQ(frame_keys(), nullptr);
  Bytes frame{1};
  EXPECT_EQ(seal_frame(kPayload, frame), SealStatus::bad_setting);
  EXPECT_TRUE(frame.empty());
  ASSERT_EQ(seal_frame(kPayload, frame, builtin_frame_keys()), SealStatus::ok);
  EXPECT_EQ(check_frame(frame), SealStatus::bad_setting);
  Bytes payload;
  EXPECT_EQ(open_frame(frame, payload), SealStatus::bad_setting);
  // The layout is judged without keys.
  frame.resize(59);
  EXPECT_EQ(check_frame(frame), SealStatus::too_short);
}

}  // namespace
}  // namespace oskelo::seal
