// Without a configured signing key a signed file is refused before any device is looked for,
// with a message that names the setting; an Intel HEX file needs no key.
#include <gtest/gtest.h>

#include "devsim/dfu_family_loader_sim.h"
#include "update_bench.h"

namespace oskelo::dfu_family {
namespace {

using namespace testing;

class WithoutSigningKey : public UpdateTest {};

TEST_F(WithoutSigningKey, ASignedFileIsRefusedBeforeAnyDeviceIsTouched) {
  if (std::string_view(OSKELO_BUILD_FIRMWARE_KEY).size() != 0) GTEST_SKIP() << "this build has a default key";
  auto loader = devsim::make_dfu_family_loader_sim(*devsim::parse_device_spec("gormel:dfu"));
  ASSERT_TRUE(loader);
  bench().simulator.add(*loader);
  const std::uint64_t lists = bench().simulator.request_count("usb.list");

  const Json reply = call(13, {{"p", signed_file("image.fmu", pattern(300))}});
  EXPECT_FALSE(reply.value("success", true));
  EXPECT_NE(reply.value("error", "").find("OSKELO_FIRMWARE_PUBLIC_KEY"), std::string::npos) << reply;
  EXPECT_EQ(bench().simulator.request_count("usb.list"), lists);
  EXPECT_TRUE(bench().events().empty());

  EXPECT_TRUE(call(17, {{"p", bench().files->write("image.hex", std::string(":0100000042BD\n"))}}).value("success", false));
  EXPECT_EQ((*loader)->flash(), (std::vector<std::uint8_t>{0x42}));
}

}  // namespace
}  // namespace oskelo::dfu_family
