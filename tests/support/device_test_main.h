// The entry of a test program that serves simulated devices in-process for all its tests: the
// bench starts before the first test (not when only listing them), its folder is removed after
// the last, and the process ends without static destruction, since the simulator's threads and
// the library's links run until the end and must never see their objects torn down.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace oskelo::testing {

// `start` serves the devices (false: they could not be, and `what` names them in the message);
// `folder` gives the bench's temporary folder once the tests have run.
inline int run_device_tests(int argc, char** argv, const char* what, const std::function<bool()>& start,
                            const std::function<std::string()>& folder) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests) && !start()) {
    std::fprintf(stderr, "%s could not be served\n", what);
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  if (const std::string dir = folder(); !dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}

}  // namespace oskelo::testing
