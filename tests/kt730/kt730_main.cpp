// The entry of the KT730 end-to-end programs; KT730_TEST_WITH_LOADER says whether the loader
// setting is given.
#include "device_test_main.h"
#include "kt730_bench.h"

int main(int argc, char** argv) {
  return oskelo::testing::run_device_tests(
      argc, argv, "the simulated KT730", [] { return oskelo::kt730::testing::start_bench(KT730_TEST_WITH_LOADER); },
      [] { return oskelo::kt730::testing::bench().folder; });
}
