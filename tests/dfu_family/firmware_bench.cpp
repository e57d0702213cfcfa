// The firmware update tests' additions to the device bench.
#include "firmware_bench.h"

#include <cstdlib>

#include "test_files.h"

namespace oskelo::dfu_family::testing {

// The pair is made at the first call and kept for the whole process. The key put into the
// environment and the key that signs the test images must come from this one pair, or a
// well-formed image would fail its signature check.
const TestKeyPair& signing_key() {
  static const TestKeyPair key = make_test_key_pair();
  return key;
}

std::vector<PostedEvent> firmware_events() {
  std::vector<PostedEvent> out;
  for (const std::string& text : DeviceBench::get().events().texts_to(kFirmwarePort)) {
    const Json j = Json::parse(text);
    // at() throws when a field is absent, so an event with a missing field fails the test instead
    // of passing as a default. A null progress becomes -1, which lies outside the 0 to 1 range the
    // tests expect.
    out.push_back(PostedEvent{j.at("phase").get<std::string>(), j.at("message").get<std::string>(),
                              j.at("progress").is_null() ? -1.0 : j.at("progress").get<double>(),
                              j.at("bytes_transferred").get<std::uint64_t>(), j.at("total_bytes").get<std::uint64_t>(),
                              j.at("firmware_version")});
  }
  return out;
}

std::vector<std::string> firmware_phases() {
  std::vector<std::string> out;
  for (const PostedEvent& e : firmware_events()) {
    // Only neighbours are merged: Connecting, Upgrading, Upgrading, Connecting gives three
    // entries, so a return to an earlier phase stays visible.
    if (out.empty() || out.back() != e.phase) out.push_back(e.phase);
  }
  return out;
}

void expect_events(const std::vector<PostedEvent>& events, std::span<const WantedEvent> want) {
  // A failed ASSERT leaves only this function, which also keeps the loop from indexing past the
  // shorter list. A caller that goes on to use the events has to wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(events.size(), want.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].phase, want[i].phase) << i;
    EXPECT_EQ(events[i].message, want[i].message) << i;
    // The JSON number is read as a double while the wanted value is computed in float, so both are
    // compared in float with a tolerance of a few units in the last place.
    EXPECT_FLOAT_EQ(static_cast<float>(events[i].progress), want[i].progress) << i;
    EXPECT_EQ(events[i].bytes_transferred, want[i].done) << i;
    EXPECT_EQ(events[i].total_bytes, want[i].total) << i;
  }
}

std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  return oskelo::testing::write_test_file(DeviceBench::get().folder(), name, bytes);
}

std::string write_file(const std::string& name, const std::string& text) {
  return write_file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

double seconds_since(platform::Clock::time_point since) {
  return std::chrono::duration<double>(platform::clock().now() - since).count();
}

void UpdateTest::SetUp() {
  simulator().clear();
  simulator().clear_faults();
  ASSERT_TRUE(call(1, {{"p", kFirmwarePort}}).value("success", false));
  // Cleared last, so that events posted while the port was being registered do not count as the
  // test's own.
  bench().events().clear();
}

void UpdateTest::TearDown() {
  // The bench is shared by the tests of the program, so a device or fault left behind would still
  // be there for whatever runs next.
  simulator().clear();
  simulator().clear_faults();
}

int run_firmware_tests(int argc, char** argv, bool configure_key) {
  // The library reads the setting once, at the first signed file: before any test runs.
  if (configure_key) {
    // The last argument replaces a value inherited from the shell, which would not match the key
    // made here.
    setenv("OSKELO_FIRMWARE_PUBLIC_KEY", signing_key().public_hex().c_str(), 1);
  } else {
    unsetenv("OSKELO_FIRMWARE_PUBLIC_KEY");
  }
  return oskelo::testing::run_bench_tests(argc, argv, [](DeviceBench&) { return true; });
}

}  // namespace oskelo::dfu_family::testing
