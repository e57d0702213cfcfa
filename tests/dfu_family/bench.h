// The DFU-family end-to-end tests on the device bench: the simulated Darnok served in-process,
// a2 as the application calls it, the events posted to operation 15's port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "device_bench.h"
#include "test_files.h"
#include "devsim/dfu_family_sim.h"

namespace oskelo::dfu_family::testing {

using oskelo::testing::call;
using oskelo::testing::DeviceBench;
using Kind = devsim::DfuFamilyDevice::Kind;
using Fault = devsim::DfuFamilyDevice::Fault;

// The upload-progress port the fixture registers with operation 15.
inline constexpr std::int64_t kUploadPort = 1515;

inline DeviceBench& bench() { return DeviceBench::get(); }
// The Darnok every test starts with, and its SysEx side.
devsim::DfuFamilySim& darnok();
devsim::DfuFamilyDevice& device();

// A device of the simulator's catalog ("belsim", "darnok,port=...") added beside the Darnok.
std::shared_ptr<devsim::DfuFamilySim> attach(const std::string& description);
void detach(const std::shared_ptr<devsim::SimDevice>& device);
// The Darnok leaves the simulator, and comes back (the fixture brings it back too).
void detach_darnok();
void attach_darnok();

// Virtual time now, as the simulated devices stamp what they receive.
std::chrono::nanoseconds virtual_now();

// A file of `bytes` in the bench's folder; its path.
inline std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  return oskelo::testing::write_test_file(bench().folder(), name, bytes);
}

// The fixture: the Darnok alone, with factory content and no faults; nothing received or
// posted; operation 15's port registered.
class DfuFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace oskelo::dfu_family::testing
