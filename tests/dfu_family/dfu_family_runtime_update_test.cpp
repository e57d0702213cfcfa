// The DFU-family update from a device whose firmware runs: a2 -> the update -> the SysEx switch
// over the devsim MIDI seam -> the simulated device leaves, its boot loader appears on the
// devsim USB seam -> the image is written -> the device comes back running it. On virtual time.
#include <gtest/gtest.h>

#include <memory>

#include "devsim/dfu_family_sim.h"
#include "firmware_bench.h"

namespace oskelo::dfu_family {
namespace {

using namespace testing;
using devsim::DfuFamilySim;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kEnterDfu = 6;

class RuntimeUpdate : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    darnok_ = bench().add<DfuFamilySim>("darnok");
    ASSERT_NE(darnok_, nullptr);
    ASSERT_NE(darnok_->loader(), nullptr);
  }
  // A signed file with `payload` and version "3.1.0"; its bytes.
  Bytes signed_file(std::size_t payload) {
    ImageFields f;
    f.version = "3.1.0";
    f.payload = pattern(payload, 9);
    return signed_image(f, signing_key());
  }
  std::shared_ptr<DfuFamilySim> darnok_;
};

TEST_F(RuntimeUpdate, SwitchesWritesAndRestartsIntoTheNewFirmware) {
  const Bytes file = signed_file(3000);
  const auto start = platform::clock().now();
  EXPECT_EQ(call(17, {{"p", write_file("new.fmu", file)}}),
            (Json{{"data", {{"firmware_version", "3.1.0"}, {"message", "Firmware update completed"}}},
                  {"success", true}}));
  EXPECT_EQ(darnok_->device().received_count(kEnterDfu), 1u);
  EXPECT_EQ(darnok_->loader()->flash(), file);
  EXPECT_EQ(darnok_->loader()->fdu1_data_packets(), 2u);
  // The device restarted into the image: its loader is gone and it runs the new version.
  EXPECT_TRUE(darnok_->attached());
  EXPECT_FALSE(darnok_->loader()->attached());
  EXPECT_EQ(call(42, Json::object())["data"]["runtime"]["version"], "3.1.0");
  // 6 s for the device to restart into its loader, 3 s for it to restart again.
  EXPECT_GE(seconds_since(start), 9.0);

  std::vector<std::string> messages, phases;
  for (const PostedEvent& e : firmware_events()) {
    messages.push_back(e.message);
    phases.push_back(e.phase);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Checking for existing DFU device", "Connecting to device in runtime mode",
                          "Switching to DFU mode", "Waiting for DFU mode", "Preparing firmware upgrade",
                          "Transferring firmware to device", "Transferring firmware to device",
                          "Waiting for device to reboot", "Firmware update completed"}));
  EXPECT_EQ(phases, (std::vector<std::string>{"Connecting", "Connecting", "Detaching", "Waiting", "Upgrading",
                                              "Upgrading", "Upgrading", "Completing", "Done"}));
  const auto events = firmware_events();
  EXPECT_FLOAT_EQ(static_cast<float>(events[1].progress), 0.05f);
  EXPECT_FLOAT_EQ(static_cast<float>(events[2].progress), 0.1f);
  EXPECT_FLOAT_EQ(static_cast<float>(events[3].progress), 0.2f);
}

TEST_F(RuntimeUpdate, TheClassRequestsTakeOverWhenTheLoaderHasNoFdu1) {
  darnok_->loader()->add_fault(devsim::kFaultFdu1Off);
  const Bytes file = signed_file(700);
  EXPECT_TRUE(call(13, {{"p", write_file("class.oum", file)}})["success"].get<bool>());
  EXPECT_EQ(darnok_->loader()->flash(), file);
  EXPECT_EQ(darnok_->loader()->fdu1_data_packets(), 0u);
}

TEST_F(RuntimeUpdate, ADeviceKnownOnlyOverMidiIsSwitchedToo) {
  darnok_->config().usb.reset();  // a runtime identity this library does not know
  const Bytes file = signed_file(500);
  EXPECT_TRUE(call(13, {{"p", write_file("midi.fmu", file)}})["success"].get<bool>());
  EXPECT_EQ(darnok_->loader()->flash(), file);
}

TEST_F(RuntimeUpdate, ADeviceThatNeverComesBackInDfuModeFails) {
  darnok_->add_fault(devsim::kFaultNeverReenumerates);
  const auto start = platform::clock().now();
  EXPECT_EQ(call(13, {{"p", write_file("lost.fmu", signed_file(500))}}), (Json{{"error", "e"}, {"success", false}}));
  // The 6 s wait, then 20 searches (each 100 ms) 1 s apart.
  EXPECT_NEAR(seconds_since(start), 6.0 + 20 * 1.1, 0.5);
  EXPECT_EQ(firmware_phases(), (std::vector<std::string>{"Connecting", "Detaching", "Waiting"}));
  EXPECT_FALSE(darnok_->attached());
}

TEST_F(RuntimeUpdate, AFileOfAnotherKindFailsOnlyAfterTheSwitch) {
  EXPECT_EQ(call(13, {{"p", write_file("image.bin", signed_file(500))}}), (Json{{"error", "e"}, {"success", false}}));
  EXPECT_EQ(firmware_phases(), (std::vector<std::string>{"Connecting", "Detaching", "Waiting"}));
  // The device waits in its loader, untouched.
  EXPECT_TRUE(darnok_->loader()->attached());
  EXPECT_EQ(darnok_->loader()->fdu1_data_packets() + darnok_->loader()->dfu_data_blocks(), 0u);
}

TEST_F(RuntimeUpdate, NoDeviceAnsweringOverMidiAndNoneOnUsbFailsAfterTheRuntimeSearch) {
  simulator().clear();
  EXPECT_EQ(call(13, {{"p", write_file("none.fmu", signed_file(500))}}), (Json{{"error", "e"}, {"success", false}}));
  EXPECT_EQ(firmware_phases(), std::vector<std::string>{"Connecting"});
}

}  // namespace
}  // namespace oskelo::dfu_family

int main(int argc, char** argv) { return oskelo::dfu_family::testing::run_firmware_tests(argc, argv, true); }
