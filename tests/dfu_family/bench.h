// The DFU-family end-to-end bench: simulated DFU-family devices served in-process over the
// devsim socket, the library's a2 and a1 as the application calls them, a host table that
// records every posted event, and a virtual clock that moves by itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auto_clock.h"
#include "devsim/dfu_family_sim.h"
#include "devsim/simulator.h"
#include "base/json.h"

namespace oskelo::dfu_family::testing {

using pirodaxe::testing::AutoClock;
using Kind = devsim::DfuFamilyDevice::Kind;
using Fault = devsim::DfuFamilyDevice::Fault;

// What the host received through post_text.
class EventRecorder {
 public:
  void record(std::int64_t port, std::string text);
  std::vector<std::string> texts(std::int64_t port) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::int64_t, std::string>> posts_;
};

// The upload-progress port the fixture registers with operation 15.
inline constexpr std::int64_t kUploadPort = 1515;

struct Bench {
  AutoClock* clock = nullptr;  // leaked on purpose: detached library threads may use it to the end
  devsim::Simulator* simulator = nullptr;
  std::shared_ptr<devsim::DfuFamilySim> sim;  // the Darnok every test starts with
  EventRecorder events;
  std::string folder;  // holds the socket and the test files; removed when the tests end
};

Bench& bench();
devsim::DfuFamilyDevice& device();

// A device from the simulator catalog ("belsim", "darnok,port=...") added to the simulator.
std::shared_ptr<devsim::SimDevice> attach(const std::string& wanted);
void detach(const std::shared_ptr<devsim::SimDevice>& device);

// a2 as the application calls it: the request printed, the reply parsed and given back to a0.
Json call(std::uint32_t op, const Json& request = Json::object());

// Virtual time now, as the simulated device stamps what it receives.
std::chrono::nanoseconds virtual_now();

// A file of `bytes` in the bench's folder.
std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes);

// The fixture: the Darnok alone, with factory content and no faults; nothing received or
// posted; operation 15's port registered.
class DfuFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace oskelo::dfu_family::testing
