// The Pirodaxe's firmware update through a2 (operation 17 with a hub kind) against the simulated
// Pirodaxe: its runtime face takes the MIDI detach and re-enumerates as its boot loader, which is
// erased, addressed and written over DFU 1.1 and reports its own progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "devsim/pirodaxe_loader_sim.h"
#include "firmware_bench.h"

namespace oskelo::pirodaxe {
namespace {

using namespace dfu_family::testing;
using devsim::PirodaxeLoaderSim;
using devsim::PirodaxeRuntimeFace;
using Bytes = std::vector<std::uint8_t>;

struct Pirodaxe {
  std::shared_ptr<PirodaxeLoaderSim> loader;
  std::shared_ptr<PirodaxeRuntimeFace> runtime;
};

// A Pirodaxe in runtime mode (or already in DFU mode), with `faults` on both faces.
Pirodaxe add_pirodaxe(bool in_dfu_mode, std::vector<std::string_view> faults = {}, const char* described = "pirodaxe") {
  auto wanted = devsim::parse_device_description(described);
  EXPECT_TRUE(wanted);
  wanted->faults.assign(faults.begin(), faults.end());
  auto loader = devsim::make_pirodaxe_loader_sim(*wanted, in_dfu_mode);
  EXPECT_TRUE(loader);
  wanted->mode = "runtime";
  auto config = devsim::builtin_identity(*wanted);
  EXPECT_TRUE(config);
  auto runtime = std::make_shared<PirodaxeRuntimeFace>(*config, *loader);
  for (const auto& f : wanted->faults) runtime->add_fault(f);
  if (in_dfu_mode) runtime->detach();
  DeviceBench::get().simulator().add(runtime);
  DeviceBench::get().simulator().add(*loader);
  return {*loader, runtime};
}

Json update(const std::string& path, Json extra = Json::object()) {
  Json request{{"p", path}, {"k", "pirodaxe"}};
  request.update(extra);
  return oskelo::testing::call(17, request);
}

// What a written flash holds: the file, then erased bytes to the end of its last sector, then the
// old content.
void expect_flashed(const PirodaxeLoaderSim& loader, const Bytes& file) {
  const Bytes flash = loader.flash();
  ASSERT_GE(flash.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin()));
  const std::size_t sectors_end = (file.size() + PirodaxeLoaderSim::kSectorSize - 1) / PirodaxeLoaderSim::kSectorSize *
                                  PirodaxeLoaderSim::kSectorSize;
  EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(file.size()),
                          flash.begin() + static_cast<std::ptrdiff_t>(sectors_end), [](auto b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(sectors_end), flash.end(),
                          [](auto b) { return b == 0x00; }));
}

const Json kCompleted = {{"data", {{"firmware_version", nullptr}, {"message", "Firmware update completed"}}},
                         {"success", true}};

class PirodaxeDfuUpdate : public UpdateTest {};

TEST_F(PirodaxeDfuUpdate, DetachesARunningDeviceAndWritesTheFile) {
  const Pirodaxe p = add_pirodaxe(false);
  ImageFields fields;
  fields.payload = pattern(70000);
  const Bytes file = signed_image(fields, signing_key());
  const std::string path = write_file("pirodaxe.fmu", file);

  EXPECT_EQ(update(path), kCompleted);
  EXPECT_EQ(p.runtime->detaches(), 1u);
  expect_flashed(*p.loader, file);
  EXPECT_EQ(p.loader->erased_sectors(), 2u);
  EXPECT_EQ(p.loader->announced_size(), file.size());

  const auto events = firmware_events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].message, "Sending Pirodaxe DFU detach");
  EXPECT_EQ(events[1].message, "Waiting for Pirodaxe DFU");
  EXPECT_EQ(events[2].message, "Preparing DFU transfer");
  EXPECT_EQ(events[2].total_bytes, file.size());
  EXPECT_EQ(events.back().phase, "Completing");
  EXPECT_EQ(events.back().progress, 1.0);
  // The loader reports its progress, so the host posts no "Sent" events of its own.
  const auto phases = firmware_phases();
  EXPECT_EQ(phases, (std::vector<std::string>{"Detaching", "Waiting", "Preparing", "Erasing", "Downloading",
                                              "Manifesting", "Completing"}));
  for (const PostedEvent& e : events) {
    EXPECT_TRUE(e.firmware_version.is_null());
    EXPECT_EQ(e.message.rfind("Sent ", 0), std::string::npos) << e.message;
    EXPECT_GE(e.progress, 0.0);
    EXPECT_LE(e.progress, 1.0);
  }
}

TEST_F(PirodaxeDfuUpdate, ADeviceInDfuModeIsWrittenWithoutADetach) {
  const Pirodaxe p = add_pirodaxe(true, {devsim::kFaultNoVendorProgress});
  const Bytes file = pattern(65537, 3);
  const std::string path = write_file("raw.oum", file);

  EXPECT_EQ(update(path), kCompleted);
  EXPECT_EQ(p.runtime->detaches(), 0u);
  expect_flashed(*p.loader, file);
  EXPECT_EQ(p.loader->erased_sectors(), 2u);

  // Without the loader's own progress the host counts what it sent: 17 blocks, the last of one byte.
  std::vector<std::string> sent, erased;
  for (const PostedEvent& e : firmware_events()) {
    if (e.phase == "Downloading") sent.push_back(e.message);
    if (e.phase == "Erasing") erased.push_back(e.message);
    EXPECT_NE(e.phase, "Detaching");
    EXPECT_NE(e.phase, "Waiting");
  }
  ASSERT_EQ(sent.size(), 17u);
  EXPECT_EQ(sent.front(), "Sent 4096 bytes");
  EXPECT_EQ(sent[15], "Sent 65536 bytes");
  EXPECT_EQ(sent.back(), "Sent 65537 bytes");
  EXPECT_EQ(erased, (std::vector<std::string>{"Erasing flash", "Erased 65536 bytes", "Erased 131072 bytes"}));
}

TEST_F(PirodaxeDfuUpdate, PrefersTheLoaderOnTheGivenBusAndAddress) {
  const Pirodaxe first = add_pirodaxe(true, {}, "pirodaxe:dfu,bus=1,address=20");
  const Pirodaxe second = add_pirodaxe(true, {}, "pirodaxe:dfu,bus=2,address=21");
  const Bytes file = pattern(5000);
  const std::string path = write_file("pick.fmu", file);
  EXPECT_EQ(update(path, {{"b", 2}, {"a", 21}}), kCompleted);
  expect_flashed(*second.loader, file);
  EXPECT_EQ(first.loader->written_bytes(), 0u);
}

TEST_F(PirodaxeDfuUpdate, AResetDuringTheFinalDownloadIsTheEndOfASuccessfulUpdate) {
  const Pirodaxe p = add_pirodaxe(true, {devsim::kFaultResetOnFinalDownload});
  const Bytes file = pattern(9000);
  EXPECT_EQ(update(write_file("reset.fmu", file)), kCompleted);
  expect_flashed(*p.loader, file);
  EXPECT_FALSE(p.loader->attached());
}

TEST_F(PirodaxeDfuUpdate, ALoaderLeftInAnErrorOrTransferIsMadeIdleFirst) {
  for (const auto state : {devsim::DfuMachine::kError, devsim::DfuMachine::kDnloadIdle}) {
    simulator().clear();
    const Pirodaxe p = add_pirodaxe(true);
    p.loader->dfu().set_state(state, state == devsim::DfuMachine::kError ? devsim::DfuMachine::kErrWrite
                                                                          : devsim::DfuMachine::kOk);
    const Bytes file = pattern(3000);
    EXPECT_EQ(update(write_file("idle.fmu", file)), kCompleted) << int(state);
    expect_flashed(*p.loader, file);
  }
}

TEST_F(PirodaxeDfuUpdate, Refusals) {
  const Bytes file = pattern(3000);
  const std::string good = write_file("good.fmu", file);
  const struct {
    const char* name;
    std::vector<std::string_view> faults;
    bool in_dfu_mode;
    std::string path;
  } rows[] = {
      {"a file of another kind", {}, true, write_file("image.bin", file)},
      {"an empty file", {}, true, write_file("empty.fmu", Bytes{})},
      {"a missing file", {}, true, "/nonexistent/image.fmu"},
      {"a loader that cannot program", {devsim::kFaultDfuStatusError}, true, good},
      {"a loader stuck in dfuERROR", {devsim::kFaultDfuStuckError}, true, good},
      {"a loader that stays busy", {devsim::kFaultDfuBusyForever}, true, good},
      {"a loader that takes part of a block", {devsim::kFaultDfuShortDnload}, true, good},
  };
  for (const auto& r : rows) {
    simulator().clear();
    add_pirodaxe(r.in_dfu_mode, r.faults);
    EXPECT_EQ(update(r.path), (Json{{"error", "e"}, {"success", false}})) << r.name;
  }
}

TEST_F(PirodaxeDfuUpdate, NoDeviceFailsAtOnce) {
  const auto start = platform::clock().now();
  EXPECT_EQ(update(write_file("none.fmu", pattern(100))), (Json{{"error", "e"}, {"success", false}}));
  EXPECT_TRUE(firmware_events().empty());
  EXPECT_LT(seconds_since(start), 1.0);
}

TEST_F(PirodaxeDfuUpdate, ADeviceThatNeverReappearsIsGivenUpAfterTwentySearches) {
  const Pirodaxe p = add_pirodaxe(false, {devsim::kFaultNeverReenumerates});
  const auto start = platform::clock().now();
  EXPECT_EQ(update(write_file("gone.fmu", pattern(100))), (Json{{"error", "e"}, {"success", false}}));
  EXPECT_EQ(p.runtime->detaches(), 1u);
  EXPECT_NEAR(seconds_since(start), 19.0, 0.5);
  EXPECT_EQ(firmware_phases(), (std::vector<std::string>{"Detaching", "Waiting"}));
  EXPECT_EQ(p.loader->written_bytes(), 0u);
}

}  // namespace
}  // namespace oskelo::pirodaxe

int main(int argc, char** argv) { return oskelo::dfu_family::testing::run_firmware_tests(argc, argv, true); }
