// Without a configured signing key a signed file is refused before any device is looked for,
// with a message that names the setting; an Intel HEX file needs no key.
#include <gtest/gtest.h>

#include "devsim/dfu_family_loader_sim.h"
#include "firmware_bench.h"

namespace oskelo::dfu_family {
namespace {

using namespace testing;

class WithoutSigningKey : public UpdateTest {};

TEST_F(WithoutSigningKey, ASignedFileIsRefusedBeforeAnyDeviceIsTouched) {
  if (std::string_view(OSKELO_BUILD_FIRMWARE_KEY).size() != 0) GTEST_SKIP() << "this build has a default key";
  auto loader = devsim::make_dfu_family_loader_sim(*devsim::parse_device_description("gormel:dfu"));
  ASSERT_TRUE(loader);
  simulator().add(*loader);
  const std::uint64_t lists = simulator().request_count("usb.list");

  const Json reply = call(13, {{"p", write_file("image.fmu", signed_image(ImageFields{}, signing_key()))}});
  EXPECT_FALSE(reply.value("success", true));
  EXPECT_NE(reply.value("error", "").find("OSKELO_FIRMWARE_PUBLIC_KEY"), std::string::npos) << reply;
  EXPECT_EQ(simulator().request_count("usb.list"), lists);
  EXPECT_TRUE(firmware_events().empty());

  EXPECT_TRUE(call(17, {{"p", write_file("image.hex", std::string(":0100000042BD\n"))}}).value("success", false));
  EXPECT_EQ((*loader)->flash(), (std::vector<std::uint8_t>{0x42}));
}

}  // namespace
}  // namespace oskelo::dfu_family

int main(int argc, char** argv) { return oskelo::dfu_family::testing::run_firmware_tests(argc, argv, false); }
