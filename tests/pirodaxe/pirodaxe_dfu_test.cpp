// The Pirodaxe's firmware update through a2 (operation 17 with a hub kind) against the simulated
// Pirodaxe: its runtime face takes the MIDI detach and re-enumerates as its boot loader, which is
// erased, addressed and written over DFU 1.1 and reports its own progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "devsim/pirodaxe_loader_sim.h"
#include "pirodaxe/pirodaxe_dfu.h"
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

// Without the loader's own progress every event is the host's: its phases, texts and fractions.
TEST_F(PirodaxeDfuUpdate, TheHostsEventsOfAWholeUpdate) {
  add_pirodaxe(false, {devsim::kFaultNoVendorProgress});
  ASSERT_EQ(update(write_file("events.fmu", pattern(9000))), kCompleted);
  const WantedEvent want[] = {
      {"Detaching", "Sending Pirodaxe DFU detach", 0.1f, 0, 0},
      {"Waiting", "Waiting for Pirodaxe DFU", 0.2f, 0, 0},
      {"Preparing", "Preparing DFU transfer", 0.0f, 0, 9000},
      {"Erasing", "Erasing flash", 0.0f, 0, 65536},
      {"Erasing", "Erased 65536 bytes", 1.0f, 65536, 65536},
      {"Downloading", "Sent 4096 bytes", 4096.0f / 9000.0f, 4096, 9000},
      {"Downloading", "Sent 8192 bytes", 8192.0f / 9000.0f, 8192, 9000},
      {"Downloading", "Sent 9000 bytes", 1.0f, 9000, 9000},
      {"Completing", "", 1.0f, 0, 0},
  };
  const auto events = firmware_events();
  ASSERT_NO_FATAL_FAILURE(expect_events(events, want));
  for (const PostedEvent& e : events) EXPECT_TRUE(e.firmware_version.is_null());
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

// Only a "k" text naming a hub kind, in any case, takes the Pirodaxe's road; anything else runs
// the DFU-family update, which finds no device of its own here.
TEST_F(PirodaxeDfuUpdate, TheKindKeyChoosesTheRoad) {
  const std::string path = write_file("road.fmu", pattern(3000));
  const struct {
    const char* name;
    Json request;
    bool pirodaxe;
  } rows[] = {
      {"a hub kind in capitals", {{"p", path}, {"k", "PIRODAXE"}}, true},
      {"no kind", {{"p", path}}, false},
      {"a kind that is not a text", {{"p", path}, {"k", 5}}, false},
      {"a DFU-family kind", {{"p", path}, {"k", "darnok"}}, false},
  };
  for (const auto& r : rows) {
    simulator().clear();
    bench().events().clear();
    const Pirodaxe p = add_pirodaxe(true);
    const Json reply = oskelo::testing::call(17, r.request);
    EXPECT_EQ(reply.value("success", false), r.pirodaxe) << r.name;
    EXPECT_EQ(p.loader->written_bytes() != 0, r.pirodaxe) << r.name;
    ASSERT_FALSE(firmware_phases().empty()) << r.name;
    EXPECT_EQ(firmware_phases().front(), r.pirodaxe ? "Preparing" : "Connecting") << r.name;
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

// The loader's progress answer as an event: its phase by code, the two stages' counters summed.
TEST(PirodaxeVendorProgress, AnswerToEvent) {
  const auto answer = [](std::uint8_t phase, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3, std::uint32_t c4,
                         std::uint8_t status) {
    Bytes a{phase};
    for (const std::uint32_t c : {c1, c2, c3, c4}) {
      for (int i = 0; i < 4; ++i) a.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
    }
    a.push_back(status);
    return a;
  };
  const struct {
    const char* name;
    Bytes answer;
    const char* phase;
    const char* message;
    float progress;
    std::uint64_t done, total;
  } rows[] = {
      {"erasing", answer(1, 10, 40, 0, 0, 0), "Erasing", "", 0.25f, 10, 40},
      {"two stages summed", answer(2, 100, 200, 50, 100, 0), "Downloading", "", 0.5f, 150, 300},
      {"manifesting", answer(3, 1, 1, 1, 1, 0), "Manifesting", "", 1.0f, 2, 2},
      {"completing", answer(4, 0, 0, 0, 0, 0), "Completing", "", 0.0f, 0, 0},
      {"error with a status", answer(5, 3, 4, 0, 0, 7), "Error", "DFU status 7", 0.75f, 3, 4},
      {"code 0 is preparing", answer(0, 0, 10, 0, 0, 0), "Preparing", "", 0.0f, 0, 10},
      {"an unknown code is preparing", answer(9, 0, 10, 0, 0, 255), "Preparing", "DFU status 255", 0.0f, 0, 10},
      {"more done than to do is 1", answer(2, 30, 10, 0, 0, 0), "Downloading", "", 1.0f, 30, 10},
      {"counters beyond 32 bits", answer(2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0), "Downloading", "",
       1.0f, 0x1FFFFFFFEull, 0x1FFFFFFFEull},
  };
  for (const auto& r : rows) {
    const auto decoded = decode_vendor_progress(r.answer);
    ASSERT_TRUE(decoded) << r.name;
    const auto e = vendor_progress_event(*decoded);
    EXPECT_EQ(e.phase, r.phase) << r.name;
    EXPECT_EQ(e.message, r.message) << r.name;
    EXPECT_FLOAT_EQ(e.progress, r.progress) << r.name;
    EXPECT_EQ(e.bytes_transferred, r.done) << r.name;
    EXPECT_EQ(e.total_bytes, r.total) << r.name;
    EXPECT_FALSE(e.firmware_version.has_value()) << r.name;
  }
  EXPECT_FALSE(decode_vendor_progress(Bytes(17, 0)));
  EXPECT_FALSE(decode_vendor_progress(Bytes(19, 0)));
}

TEST(PirodaxeDfu, DeviceGoneErrors) {
  using platform::UsbErrorKind;
  const struct {
    const char* name;
    Error error;
    bool gone;
  } rows[] = {
      {"I/O", usb_dfu::usb_display_error(platform::usb_error(UsbErrorKind::kIo, "status")), true},
      {"no device", usb_dfu::usb_display_error(platform::usb_error(UsbErrorKind::kNoDevice, "status")), true},
      {"pipe", usb_dfu::usb_display_error(platform::usb_error(UsbErrorKind::kPipe, "status")), true},
      {"time-out", usb_dfu::usb_display_error(platform::usb_error(UsbErrorKind::kTimeout, "status")), false},
      {"not found", usb_dfu::usb_display_error(platform::usb_error(UsbErrorKind::kNotFound, "status")), false},
      {"a text naming a pipe", Error(ErrorKind::other, "Broken PIPE"), true},
      {"a text naming no device", Error(ErrorKind::other, "No Device here"), true},
      {"a text naming an I/O error", Error(ErrorKind::other, "read: I/O error"), true},
      {"a text naming an input/output error", Error(ErrorKind::other, "Input/Output Error"), true},
      {"a text naming a disconnection", Error(ErrorKind::other, "device DISCONNECTED"), true},
      {"another text", Error(ErrorKind::other, "e"), false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_device_gone_error(r.error), r.gone) << r.name;
}

}  // namespace
}  // namespace oskelo::pirodaxe

int main(int argc, char** argv) { return oskelo::dfu_family::testing::run_firmware_tests(argc, argv, true); }
