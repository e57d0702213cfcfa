// The DFU-family devices on the bench and the test program's entry.
#include "bench.h"

#include "platform/clock.h"

namespace oskelo::dfu_family::testing {
namespace {

std::shared_ptr<devsim::DfuFamilySim>& darnok_ptr() {
  static std::shared_ptr<devsim::DfuFamilySim> sim;
  return sim;
}

}  // namespace

devsim::DfuFamilySim& darnok() { return *darnok_ptr(); }
devsim::DfuFamilyDevice& device() { return darnok().device(); }

std::shared_ptr<devsim::DfuFamilySim> attach(const std::string& description) {
  return bench().add<devsim::DfuFamilySim>(description);
}

void detach(const std::shared_ptr<devsim::SimDevice>& device) { bench().simulator().remove(device); }
void detach_darnok() { detach(darnok_ptr()); }
void attach_darnok() { bench().simulator().add(darnok_ptr()); }

std::chrono::nanoseconds virtual_now() { return platform::clock().now().time_since_epoch(); }

void DfuFamilyTest::SetUp() {
  bench().simulator().clear();
  bench().simulator().clear_faults();
  device().reset();
  darnok().attach();
  attach_darnok();
  bench().events().clear();
  ASSERT_TRUE(call(15, {{"p", kUploadPort}}).value("success", false));
}

void DfuFamilyTest::TearDown() { call(15, {{"p", 0}}); }

namespace {

bool prepare(DeviceBench& b) {
  darnok_ptr() = b.add<devsim::DfuFamilySim>("darnok");
  return darnok_ptr() != nullptr;
}

}  // namespace
}  // namespace oskelo::dfu_family::testing

int main(int argc, char** argv) {
  return oskelo::testing::run_bench_tests(argc, argv, oskelo::dfu_family::testing::prepare);
}
