// The entry of the KT730 end-to-end programs; KT730_TEST_WITH_LOADER says whether the loader
// setting is given.
#include "kt730_bench.h"

int main(int argc, char** argv) {
  return oskelo::testing::run_bench_tests(argc, argv, [](oskelo::testing::DeviceBench& bench) {
    return oskelo::kt730::testing::prepare(bench, KT730_TEST_WITH_LOADER);
  });
}
