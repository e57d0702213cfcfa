// The KT730's end-to-end bench on the shared device bench: one simulated KT730 (two port pairs,
// the second answering) and its loader disk, a2 as the application calls it, the events posted
// to ports and the one virtual clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "device_bench.h"
#include "devsim/kt730_sim.h"

namespace oskelo::kt730::testing {

using oskelo::testing::DeviceBench;
using DevBytes = devsim::Kt730Device::Bytes;
using Fault = devsim::Kt730Device::Fault;
using FaultKind = devsim::Kt730Device::FaultKind;

struct Kt730Bench {
  std::shared_ptr<devsim::Kt730Sim> sim;
  // What the device heard and how much virtual time passed during the very first request.
  std::vector<devsim::Kt730Device::Received> first_received;
  std::chrono::nanoseconds first_connect{};
  DevBytes loader;  // the generated loader image; empty without the loader setting
};

// Adds the KT730 and makes the first request. `with_loader` writes a generated loader image and
// names it in OSKELO_KT730_LOADER first.
bool prepare(DeviceBench& bench, bool with_loader);
Kt730Bench& kt730();
DeviceBench& bench();
devsim::Kt730Device& device();
devsim::Kt730Sim& sim();

Json call(std::uint32_t op, const Json& request = Json::object());
Json ok(const Json& data);
Json fail(const std::string& error);
// The events posted to `port`, parsed, in arrival order.
std::vector<Json> events_on(std::int64_t port);

// Requests of one command that reached the device, in order.
std::vector<DevBytes> sent(std::uint8_t command);

// A file in the bench's folder with these bytes; its path.
std::string write_file(const std::string& name, const DevBytes& bytes);

// The device back to factory content and answering, the link up, nothing recorded.
class Kt730Test : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace oskelo::kt730::testing
