// Without OSKELO_DEVSIM the system backends serve: on a machine without a MIDI sequencer and a
// USB bus the device list is empty, comes at once and our code prints nothing.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "captured_stderr.h"

#include "library_calls.h"

namespace {

using oskelo::testing::call_text;

using oskelo::testing::captured_stderr;

TEST(SystemBackends, DeviceListIsEmptyAndSilentWithoutDevices) {
  ASSERT_EQ(getenv("OSKELO_DEVSIM"), nullptr);
  std::string list, probe;
  const std::string err = captured_stderr([&] {
    list = call_text(16, "");
    probe = call_text(3, "");
    list = call_text(16, "");  // and again, with every backend started
  });
  EXPECT_EQ(list, R"({"data":{"devices":[]},"success":true})");
  EXPECT_EQ(probe, R"({"data":{"dfu":false,"midi":false},"success":true})");
  EXPECT_EQ(err, "");
}

}  // namespace

int main(int argc, char** argv) {
  // The system backends are what this test is about.
  unsetenv("OSKELO_DEVSIM");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
