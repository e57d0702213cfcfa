// What the firmware update tests add to the device bench: a key pair whose public half is the
// library's signing key, files written into the bench's folder, and the firmware progress events
// the library posts, decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "device_bench.h"
#include "firmware_fixtures.h"

namespace oskelo::dfu_family::testing {

using oskelo::testing::DeviceBench;

// The firmware progress port the fixture registers.
inline constexpr std::int64_t kFirmwarePort = 71;

// One firmware progress event as posted.
struct PostedEvent {
  std::string phase;
  std::string message;
  double progress = 0;
  std::uint64_t bytes_transferred = 0;
  std::uint64_t total_bytes = 0;
  Json firmware_version;  // a text or null
};

// One event a test expects, its firmware version apart (the tests that care check it alone).
struct WantedEvent {
  const char* phase;
  const char* message;
  float progress;
  std::uint64_t done, total;
};

// Expects exactly `want`, in order.
void expect_events(const std::vector<PostedEvent>& events, std::span<const WantedEvent> want);

// The signing key pair (its public key configured unless the program runs without one).
const TestKeyPair& signing_key();

// The events posted to the firmware progress port, and their phases with each run of equal
// phases once.
std::vector<PostedEvent> firmware_events();
std::vector<std::string> firmware_phases();

// A file of `bytes` (or `text`) in the bench's folder; its path.
std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes);
std::string write_file(const std::string& name, const std::string& text);

// Virtual seconds since `since`.
double seconds_since(platform::Clock::time_point since);

// The fixture: no devices and no faults, no events, the firmware progress port registered.
class UpdateTest : public ::testing::Test {
 protected:
  DeviceBench& bench() { return DeviceBench::get(); }
  devsim::Simulator& simulator() { return bench().simulator(); }
  Json call(std::uint32_t op, const Json& request) { return bench().call(op, request); }
  void SetUp() override;
  void TearDown() override;
};

// The main of a firmware test program: the bench, with the test key configured as the signing
// key when `configure_key`.
int run_firmware_tests(int argc, char** argv, bool configure_key);

}  // namespace oskelo::dfu_family::testing
