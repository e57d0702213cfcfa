// The DFU-family firmware update through a2 (operations 13 and 17) against a simulated loader in
// DFU mode: both transfer roads with the flashed bytes read back, the fall-back from FDU1 to
// DFU 1.1, the progress events of a whole update, and every refusal of a bad file before a
// block is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "devsim/dfu_family_loader_sim.h"
#include "firmware_bench.h"
#include "library_calls.h"

namespace oskelo::dfu_family {
namespace {

using namespace testing;
using devsim::DfuFamilyLoaderSim;
using Bytes = std::vector<std::uint8_t>;

std::shared_ptr<DfuFamilyLoaderSim> add_loader(std::vector<std::string_view> faults = {},
                                                const char* described = "darnok:dfu") {
  auto wanted = devsim::parse_device_description(described);
  EXPECT_TRUE(wanted);
  wanted->faults.assign(faults.begin(), faults.end());
  auto loader = devsim::make_dfu_family_loader_sim(*wanted);
  EXPECT_TRUE(loader);
  DeviceBench::get().simulator().add(*loader);
  return *loader;
}

// A signed file of exactly `total` bytes (header with "2.1.5", payload, trailer, signature).
Bytes signed_of_length(std::size_t total, std::uint8_t seed = 0) {
  ImageFields f;
  f.payload = pattern(total - (37 + f.version.size()) - 68, seed);
  return signed_image(f, signing_key());
}

Json completed(const Json& version) {
  return {{"data", {{"firmware_version", version}, {"message", "Firmware update completed"}}}, {"success", true}};
}

const Json kFailed = {{"error", "e"}, {"success", false}};

std::size_t blocks_of(std::size_t length, std::size_t block) { return (length + block - 1) / block; }

class DfuFamilyUpdate : public UpdateTest {};

TEST_F(DfuFamilyUpdate, Fdu1WritesTheSignedFileWhole) {
  const auto loader = add_loader();
  const Bytes file = signed_of_length(5000);
  EXPECT_EQ(call(17, {{"p", write_file("image.fmu", file)}}), completed("2.1.5"));
  EXPECT_EQ(loader->flash(), file);
  EXPECT_EQ(loader->fdu1_data_packets(), blocks_of(file.size(), 2048));
  EXPECT_EQ(loader->dfu_data_blocks(), 0u);
}

TEST_F(DfuFamilyUpdate, DfuClassRequestsWriteTheFileWhenTheLoaderOffersNoBulkEndpoints) {
  const auto loader = add_loader({devsim::kFaultFdu1Off});
  const Bytes file = signed_of_length(1000);
  EXPECT_EQ(call(13, {{"p", write_file("image.OUM", file)}}), completed("2.1.5"));
  EXPECT_EQ(loader->flash(), file);
  EXPECT_EQ(loader->dfu_data_blocks(), blocks_of(file.size(), 64));
  EXPECT_EQ(loader->fdu1_data_packets(), 0u);
}

TEST_F(DfuFamilyUpdate, AFailedFdu1TransferFallsBackToDfuClassRequests) {
  const std::string_view faults[] = {devsim::kFaultFdu1WrongAck, devsim::kFaultFdu1Stall,
                                     devsim::kFaultFdu1ShortReply, devsim::kFaultFdu1StatusError};
  const Bytes file = signed_of_length(3000);
  const std::string path = write_file("fallback.fmu", file);
  for (const std::string_view fault : faults) {
    simulator().clear();
    bench().events().clear();
    const auto loader = add_loader({fault});
    EXPECT_EQ(call(17, {{"p", path}}), completed("2.1.5")) << fault;
    EXPECT_EQ(loader->flash(), file) << fault;
    EXPECT_EQ(loader->dfu_data_blocks(), blocks_of(file.size(), 64)) << fault;
  }
}

TEST_F(DfuFamilyUpdate, AStrayFdu1ReplyIsSkipped) {
  const auto loader = add_loader({devsim::kFaultFdu1StrayReply});
  const Bytes file = signed_of_length(5000);
  EXPECT_EQ(call(13, {{"p", write_file("stray.fmu", file)}}), completed("2.1.5"));
  EXPECT_EQ(loader->flash(), file);
  EXPECT_EQ(loader->dfu_data_blocks(), 0u);  // no fall-back
}

// The loader's DFU class side turned off: FDU1 alone writes the image, and when FDU1 fails too
// the fall-back's failure is the update's.
TEST_F(DfuFamilyUpdate, Fdu1NeedsNoClassRequestsAndAFailedFallBackFails) {
  const Bytes file = signed_of_length(3000);
  const std::string path = write_file("no-class.fmu", file);
  auto loader = add_loader({devsim::kFaultDfuOff});
  EXPECT_EQ(call(17, {{"p", path}}), completed("2.1.5"));
  EXPECT_EQ(loader->flash(), file);

  simulator().clear();
  loader = add_loader({devsim::kFaultDfuOff, devsim::kFaultFdu1WrongAck});
  EXPECT_EQ(call(17, {{"p", path}}), kFailed);
  EXPECT_TRUE(loader->flash().empty());
}

TEST_F(DfuFamilyUpdate, TheWrongAcknowledgementPreparesTwice) {
  const auto loader = add_loader({devsim::kFaultFdu1WrongAck});
  const Bytes file = signed_of_length(3000);
  EXPECT_EQ(call(17, {{"p", write_file("twice.fmu", file)}}), completed("2.1.5"));
  std::vector<std::string> messages;
  for (const PostedEvent& e : firmware_events()) messages.push_back(e.message);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Checking for existing DFU device");
  EXPECT_EQ(messages[1], "Preparing firmware upgrade");  // FDU1, refused at its first block
  EXPECT_EQ(messages[2], "Preparing firmware upgrade");  // the class transfer from block 0
  EXPECT_EQ(loader->flash(), file);
}

TEST_F(DfuFamilyUpdate, TheEventsOfAWholeUpdate) {
  add_loader();
  const Bytes file = signed_of_length(2049);  // two FDU1 packets, the second with one byte
  ASSERT_TRUE(call(17, {{"p", write_file("events.fmu", file)}}).value("success", false));
  const auto events = firmware_events();
  const WantedEvent want[] = {
      {"Connecting", "Checking for existing DFU device", 0.0f, 0, 0},
      {"Upgrading", "Preparing firmware upgrade", 0.25f, 0, 2049},
      {"Upgrading", "Transferring firmware to device", 0.25f + 0.65f * (2048.0f / 2049.0f), 2048, 2049},
      {"Upgrading", "Transferring firmware to device", 0.9f, 2049, 2049},
      {"Completing", "Waiting for device to reboot", 0.98f, 0, 0},
      {"Done", "Firmware update completed", 1.0f, 0, 0},
  };
  ASSERT_NO_FATAL_FAILURE(expect_events(events, want));
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The version is known once the file is read, after the device was found.
    EXPECT_EQ(events[i].firmware_version, i == 0 ? Json(nullptr) : Json("2.1.5")) << i;
  }
}

// The class transfer posts one event per 64-byte block and, unlike FDU1, finalizes the
// manifestation with an event of its own.
TEST_F(DfuFamilyUpdate, TheEventsOfAWholeClassTransfer) {
  add_loader({devsim::kFaultFdu1Off});
  const Bytes file = signed_of_length(200);  // blocks of 64, 64, 64 and 8 bytes
  ASSERT_TRUE(call(13, {{"p", write_file("class-events.fmu", file)}}).value("success", false));
  const auto events = firmware_events();
  const auto share = [](float done) { return 0.25f + 0.65f * (done / 200.0f); };
  const WantedEvent want[] = {
      {"Connecting", "Checking for existing DFU device", 0.0f, 0, 0},
      {"Upgrading", "Preparing firmware upgrade", 0.25f, 0, 200},
      {"Upgrading", "Transferring firmware to device", share(64), 64, 200},
      {"Upgrading", "Transferring firmware to device", share(128), 128, 200},
      {"Upgrading", "Transferring firmware to device", share(192), 192, 200},
      {"Upgrading", "Transferring firmware to device", 0.9f, 200, 200},
      {"Finalizing", "Finalizing firmware update", 0.95f, 200, 200},
      {"Completing", "Waiting for device to reboot", 0.98f, 0, 0},
      {"Done", "Firmware update completed", 1.0f, 0, 0},
  };
  expect_events(events, want);
}

TEST_F(DfuFamilyUpdate, AnIntelHexImageIsWrittenFlatWithoutAVersion) {
  const auto loader = add_loader({devsim::kFaultFdu1Off});
  // Two records with a gap between them.
  const std::string hex = ":020000040800F2\n:0400000001020304F2\n:02000600AABB93\n:00000001FF\n";
  EXPECT_EQ(call(13, {{"p", write_file("image.hex", hex)}}), completed(nullptr));
  EXPECT_EQ(loader->flash(), (Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xAA, 0xBB}));
  for (const PostedEvent& e : firmware_events()) EXPECT_TRUE(e.firmware_version.is_null());
}

TEST_F(DfuFamilyUpdate, ABadFileIsRefusedBeforeAnyBlockIsWritten) {
  ImageFields unflagged;
  unflagged.flags = 0;
  Bytes tampered = signed_of_length(3000);
  tampered[500] ^= 0x01;
  Bytes longer = signed_of_length(3000);
  longer.push_back(0);
  const Bytes good = signed_of_length(3000);
  const struct {
    const char* name;
    std::string path;
  } rows[] = {
      {"a bad signature", write_file("tampered.fmu", tampered)},
      {"a length the header does not give", write_file("longer.fmu", longer)},
      {"an image not flagged as signed", write_file("unflagged.fmu", signed_image(unflagged, signing_key()))},
      {"a HEX record with a wrong checksum", write_file("bad.hex", std::string(":0400000001020304F3\n"))},
      {"another extension", write_file("image.bin", good)},
      {"no extension", write_file("image", good)},
      {"a missing file", "/nonexistent/image.fmu"},
  };
  for (const auto& r : rows) {
    for (const bool fdu1 : {true, false}) {
      simulator().clear();
      bench().events().clear();
      const auto loader = fdu1 ? add_loader() : add_loader({devsim::kFaultFdu1Off});
      EXPECT_EQ(call(13, {{"p", r.path}}), kFailed) << r.name;
      EXPECT_EQ(loader->fdu1_data_packets(), 0u) << r.name;
      EXPECT_EQ(loader->dfu_data_blocks(), 0u) << r.name;
      // The device was looked for first, and nothing was prepared.
      EXPECT_EQ(firmware_phases(), std::vector<std::string>{"Connecting"}) << r.name;
    }
  }
}

TEST_F(DfuFamilyUpdate, LoaderFaultsOfTheClassTransfer) {
  const Bytes file = signed_of_length(1000);
  const std::string path = write_file("faults.fmu", file);
  const std::string_view faults[] = {devsim::kFaultDfuStatusError, devsim::kFaultDfuStuckError,
                                     devsim::kFaultDfuBusyForever,  devsim::kFaultDfuShortStatus,
                                     devsim::kFaultDfuDnloadStall,  devsim::kFaultDfuShortDnload};
  for (const std::string_view fault : faults) {
    simulator().clear();
    const auto loader = add_loader({devsim::kFaultFdu1Off, fault});
    const auto start = platform::clock().now();
    EXPECT_EQ(call(13, {{"p", path}}), kFailed) << fault;
    EXPECT_TRUE(loader->flash().empty()) << fault;
    // A loader busy with no poll time-out is polled its 200 times without a pause.
    if (fault == devsim::kFaultDfuBusyForever) {
      EXPECT_LT(seconds_since(start), 1.0);
    }
  }
}

TEST_F(DfuFamilyUpdate, ALoaderLeftMidTransferIsMadeIdleFirst) {
  for (const auto state : {devsim::DfuMachine::kError, devsim::DfuMachine::kDnloadIdle,
                           devsim::DfuMachine::kManifestSync}) {
    simulator().clear();
    const auto loader = add_loader({devsim::kFaultFdu1Off});
    loader->dfu().set_state(state, state == devsim::DfuMachine::kError ? devsim::DfuMachine::kErrWrite
                                                                        : devsim::DfuMachine::kOk);
    const Bytes file = signed_of_length(500);
    EXPECT_EQ(call(13, {{"p", write_file("idle.fmu", file)}}), completed("2.1.5")) << int(state);
    EXPECT_EQ(loader->flash(), file) << int(state);
  }
}

TEST_F(DfuFamilyUpdate, TheBusAndAddressPreferOneLoader) {
  const auto first = add_loader({}, "darnok:dfu,bus=1,address=30");
  const auto second = add_loader({}, "fantur:dfu,bus=3,address=31");
  const Bytes file = signed_of_length(700);
  const std::string path = write_file("pick.fmu", file);
  EXPECT_EQ(call(13, {{"p", path}, {"b", 3}, {"a", 31}}), completed("2.1.5"));
  EXPECT_EQ(second->flash(), file);
  EXPECT_TRUE(first->flash().empty());
  // A preference no device matches still finds the first loader.
  EXPECT_EQ(call(13, {{"p", path}, {"b", 9}}), completed("2.1.5"));
  EXPECT_EQ(first->flash(), file);
}

TEST_F(DfuFamilyUpdate, ALoaderThatNeverOpensIsGivenUp) {
  const auto loader = add_loader({devsim::kFaultUsbOpenNotFound});
  const auto start = platform::clock().now();
  EXPECT_EQ(call(13, {{"p", write_file("closed.fmu", signed_of_length(500))}}), kFailed);
  // Each search waits 100 ms and tries to open the loader 40 times, 250 ms apart; the loader is
  // listed, so it is searched for 20 times more, 500 ms apart, before a running device is looked for.
  EXPECT_NEAR(seconds_since(start), 10.1 + 20 * (10.1 + 0.5), 0.5);
  EXPECT_EQ(firmware_events().size(), 2u);
  EXPECT_EQ(loader->fdu1_data_packets() + loader->dfu_data_blocks(), 0u);
}

TEST_F(DfuFamilyUpdate, NoDeviceAtAllFailsAfterTheRuntimeSearch) {
  EXPECT_EQ(call(13, {{"p", write_file("none.fmu", signed_of_length(500))}}), kFailed);
  EXPECT_EQ(firmware_phases(), std::vector<std::string>{"Connecting"});
  EXPECT_EQ(firmware_events().size(), 2u);  // checking for a loader, then for a running device
}

}  // namespace
}  // namespace oskelo::dfu_family

namespace oskelo::dfu_family {
namespace {

// Operation 14 reads a header without a device and without checking the signature.
TEST(ReadFirmwareFileInfo, AnswersTheHeaderThroughA2) {
  ImageFields f;
  f.flags = 0;  // not flagged as signed, and signed by a key nobody configured
  f.product_id = 0x3522;
  f.fw_version = 7;
  const std::string path = write_file("info.FMU", signed_image(f, make_test_key_pair()));
  EXPECT_EQ(oskelo::testing::call_text(14, print_json(Json{{"p", path}}).c_str()),
            R"({"data":{"fw_version":7,"product_id":13602,"version":"2.1.5"},"success":true})");
  EXPECT_EQ(oskelo::testing::call(14, {{"p", write_file("info.bin", signed_image(f, signing_key()))}}),
            (Json{{"error", "e"}, {"success", false}}));
  EXPECT_EQ(oskelo::testing::call(14, Json::object()), (Json{{"error", "e"}, {"success", false}}));
}

}  // namespace
}  // namespace oskelo::dfu_family

int main(int argc, char** argv) { return oskelo::dfu_family::testing::run_firmware_tests(argc, argv, true); }
