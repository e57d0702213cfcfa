// The entry of the KT730 end-to-end programs; KT730_TEST_WITH_LOADER says whether the loader
// setting is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kt730_bench.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests) && !oskelo::kt730::testing::start_bench(KT730_TEST_WITH_LOADER)) {
    std::fprintf(stderr, "the simulated KT730 could not be served\n");
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  const std::string& folder = oskelo::kt730::testing::bench().folder;
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // The simulator's threads run until the process ends; skip static destruction so they never
  // see their objects torn down under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}
