// The drum machine on the bench and the test program's entry: the simulated drum machine is
// served before the first test and the library keeps one hub for the whole process.
#include "drum_harness.h"

#include <filesystem>

#include "pirodaxe/runtime.h"

namespace oskelo::drums::testing {
namespace {

std::shared_ptr<devsim::TolbarVennaSim>& device() {
  static std::shared_ptr<devsim::TolbarVennaSim> sim;
  return sim;
}

// Waits (virtual time, bounded) until a drum request succeeds and the state-reading thread that
// every new link starts has finished: the link is up and quiet.
bool wait_until_linked() {
  for (int attempt = 0; attempt < 80; ++attempt) {
    if (call(44).value("success", false)) {
      return bench().wait_until([] { return !pirodaxe::effect_variant_query_running(); });
    }
    // Virtual time must pass for the hub's next connection attempt (2 s after the last).
    bench().sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

bool prepare(DeviceBench& b) {
  device() = b.add<devsim::TolbarVennaSim>("tolbarvenna");
  return device() != nullptr && wait_until_linked();
}

}  // namespace

devsim::TolbarVennaSim& drum() { return *device(); }

std::vector<std::vector<std::uint8_t>> sent(std::uint8_t command) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& r : drum().received()) {
    if (r.command == command) out.push_back(r.payload);
  }
  return out;
}

void DrumTest::SetUp() {
  drum().reset();
  call(60, {{"p", 0}});
  ASSERT_TRUE(wait_until_linked());
  drum().clear_received();
  bench().events().clear();
}

}  // namespace oskelo::drums::testing

int main(int argc, char** argv) {
  // The simulator lives to the end of the process, so its drive's folder is removed here.
  return oskelo::testing::run_bench_tests(argc, argv, oskelo::drums::testing::prepare, [] {
    std::error_code ignored;
    std::filesystem::remove_all(oskelo::drums::testing::drum().storage_root().parent_path(), ignored);
  });
}
