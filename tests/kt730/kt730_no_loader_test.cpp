// Operation 98 when the loader setting is missing: the file is still checked first, and a good
// one is refused with what to configure before anything reaches the device.
#include "kt730_bench.h"

namespace oskelo::kt730::testing {
namespace {

using Kt730WithoutLoader = Kt730Test;

TEST_F(Kt730WithoutLoader, FlashNamesTheMissingSettingAndTouchesNothing) {
  DevBytes good(64, 0);
  const std::string model = "AC632N";
  std::copy(model.begin(), model.end(), good.begin() + 16);
  EXPECT_EQ(call(98, {{"p", write_file("empty.bin", {})}, {"rawImage", true}}), fail("KT730 raw flash image is empty"));
  EXPECT_EQ(call(98, {{"p", write_file("good.bin", good)}, {"rawImage", true}}),
            fail("KT730 loader image is not configured: set OSKELO_KT730_LOADER to the path of the 23040-byte loader "
                 "file"));
  EXPECT_TRUE(device().received().empty());
  EXPECT_EQ(sim().mode(), devsim::Kt730Sim::Mode::kRuntime);
}

}  // namespace
}  // namespace oskelo::kt730::testing
