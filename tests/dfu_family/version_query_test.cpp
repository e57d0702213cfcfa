// Operation 42 on the direct path: the runtime version over the SysEx link and the loader's
// version record over USB, through a2 against the simulated devices.
#include <gtest/gtest.h>

#include "devsim/dfu_family_sim.h"
#include "firmware_bench.h"

namespace oskelo::dfu_family {
namespace {

using namespace testing;

class VersionQuery : public UpdateTest {};

const Json kLoaderRecord = Json::parse(
    R"({"app_fw_version":131073,"app_version":"app 2.0.1","boot_fw_version":66051,"boot_version":"boot 1.2.3",)"
    R"("flags":1,"product_id":22353})");

TEST_F(VersionQuery, EachWayTheDeviceIsReachable) {
  EXPECT_EQ(call(42, Json::object()), Json::parse(R"({"data":{"dfu":null,"runtime":null},"success":true})"));

  auto darnok = bench().add<devsim::DfuFamilySim>("darnok");
  ASSERT_NE(darnok, nullptr);
  EXPECT_EQ(call(42, Json::object()),
            (Json{{"data", {{"dfu", nullptr}, {"runtime", {{"version", "2.4.1"}}}}}, {"success", true}}));

  simulator().clear();
  ASSERT_NE(bench().add("darnok:dfu"), nullptr);
  EXPECT_EQ(call(42, {{"k", "darnok"}}), (Json{{"data", {{"dfu", kLoaderRecord}, {"runtime", nullptr}}}, {"success", true}}));
}

TEST_F(VersionQuery, FailuresOfEitherQuery) {
  auto loader = bench().add<devsim::DfuFamilyLoaderSim>("darnok:dfu");
  ASSERT_NE(loader, nullptr);
  loader->add_fault(devsim::kFaultShortAnswer);
  EXPECT_EQ(call(42, Json::object()), Json::parse(R"({"error":"Failed to query DFU version: e","success":false})"));

  // A failing runtime query ends the operation before the loader is asked.
  auto silent = bench().add<devsim::DfuFamilySim>("belsim");
  ASSERT_NE(silent, nullptr);
  silent->device().set_mute(true);
  EXPECT_EQ(call(42, Json::object()), Json::parse(R"({"error":"Failed to query runtime version: e","success":false})"));

  EXPECT_EQ(call(42, {{"k", "pirodaxe"}}),
            Json::parse(R"({"error":"Pedal version query is not supported on this device","success":false})"));
}

}  // namespace
}  // namespace oskelo::dfu_family

int main(int argc, char** argv) { return oskelo::dfu_family::testing::run_firmware_tests(argc, argv, true); }
