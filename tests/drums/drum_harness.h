// The drum machine's end-to-end tests on the device bench: one simulated drum machine served
// in-process, reached through the hub link; a2 as the application calls it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "device_bench.h"
#include "devsim/tolbar_venna_sim.h"

namespace oskelo::drums::testing {

using oskelo::testing::call;
using oskelo::testing::DeviceBench;
using oskelo::testing::fail;
using oskelo::testing::ok;

inline DeviceBench& bench() { return DeviceBench::get(); }
devsim::TolbarVennaSim& drum();

// Payloads of the requests for `command` that reached the device, in order.
std::vector<std::vector<std::uint8_t>> sent(std::uint8_t command);

// The device back to its factory state, the link up and quiet, nothing recorded.
class DrumTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace oskelo::drums::testing
