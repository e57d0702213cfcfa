// The drum machine's end-to-end bench: the simulated drum machine served in-process over the
// devsim socket (so a2 -> the hub -> the MIDI and drive seams -> the simulator), the library's
// a2 and a1 as a host calls them, a recorder of posted events, and a virtual clock that moves
// by itself whenever every thread waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../pirodaxe/auto_clock.h"
#include "devsim/simulator.h"
#include "devsim/tolbar_venna_sim.h"
#include "json.h"

namespace oskelo::drums::testing {

class EventRecorder {
 public:
  void record(std::int64_t port, std::string text);
  std::vector<std::string> texts() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

struct Bench {
  pirodaxe::testing::AutoClock* clock = nullptr;  // leaked on purpose: detached hub threads use it
  devsim::Simulator* simulator = nullptr;
  std::shared_ptr<devsim::TolbarVennaSim> sim;
  EventRecorder events;
  std::string folder;  // holds the socket
};

Bench& bench();
devsim::TolbarVennaSim& drum();

Json call(std::uint32_t op, const Json& request = Json::object());

// The reply envelopes the tests compare against.
Json ok(const Json& data);
Json fail(const std::string& error);

// Payloads of the requests for `command` that reached the device, in order.
std::vector<std::vector<std::uint8_t>> sent(std::uint8_t command);

// The device back to its factory state, the link up, nothing recorded.
class DrumTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace oskelo::drums::testing
