// The KT730's end-to-end test bench: one simulated KT730 (two port pairs, the second answering)
// served in-process over the devsim socket, the library's a2 and a1 as the application calls
// them, a host table that records every posted event, and a virtual clock that moves by itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auto_clock.h"
#include "base/json.h"
#include "devsim/kt730_sim.h"
#include "devsim/simulator.h"

namespace oskelo::kt730::testing {

using AutoClock = pirodaxe::testing::AutoClock;
using DevBytes = devsim::Kt730Device::Bytes;
using Fault = devsim::Kt730Device::Fault;
using FaultKind = devsim::Kt730Device::FaultKind;

// What the host received through post_text.
class PostedEvents {
 public:
  void record(std::int64_t port, std::string text);
  std::vector<Json> on_port(std::int64_t port) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::int64_t, std::string>> posts_;
};

struct Bench {
  AutoClock* clock = nullptr;  // leaked on purpose: library globals may use it to the end
  devsim::Simulator* simulator = nullptr;
  std::shared_ptr<devsim::Kt730Sim> sim;
  PostedEvents events;
  // What the device heard and how much virtual time passed during the very first request.
  std::vector<devsim::Kt730Device::Received> first_received;
  std::chrono::nanoseconds first_connect{};
  std::string folder;       // the socket, the loader file and test images; removed at the end
  std::string loader_path;  // empty when the bench runs without the loader setting
  DevBytes loader;
};

// Serves the simulator and makes the first request. `with_loader` writes a generated loader
// image and names it in OSKELO_KT730_LOADER first.
bool start_bench(bool with_loader);
Bench& bench();
devsim::Kt730Device& device();
devsim::Kt730Sim& sim();

// a2 as the application calls it: the request printed, the reply parsed and given back to a0.
Json call(std::uint32_t op, const Json& request = Json::object());
Json ok(const Json& data);
Json fail(const std::string& error);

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
