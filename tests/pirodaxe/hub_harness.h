// The Pirodaxe's end-to-end tests on the device bench: one simulated Pirodaxe, and two ports
// listed before it that never answer, served in-process; a2 as the application calls it.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "device_bench.h"
#include "devsim/pirodaxe_sim.h"

namespace oskelo::pirodaxe::testing {

using oskelo::testing::call;
using oskelo::testing::call_text;
using oskelo::testing::DeviceBench;
using oskelo::testing::fail;
using oskelo::testing::ok;

struct HubDevices {
  std::shared_ptr<devsim::PirodaxeSim> sim;
  // Listed before the Pirodaxe, never answering: a MIDI interface whose name has no hub word,
  // and a port with a hub word. Every connection probes the second before the Pirodaxe's own
  // ports and never needs the first.
  std::shared_ptr<devsim::PirodaxeSim> other_port;
  std::shared_ptr<devsim::PirodaxeSim> silent_hub_port;
  std::uint16_t first_seq = 0;  // the seq of the first request after loading
};

HubDevices& hub();
inline DeviceBench& bench() { return DeviceBench::get(); }
devsim::PirodaxeDevice& device();

// Waits (virtual time, bounded) until a request to the device succeeds and no state-reading
// thread runs: the link is up and quiet.
bool wait_until_linked();

// The requests of one command that reached the device, in order; their payloads; and the
// virtual time between each and the next.
std::vector<devsim::PirodaxeDevice::Received> requests(std::uint16_t command);
std::vector<devsim::PirodaxeDevice::Bytes> sent(std::uint16_t command);
std::vector<std::chrono::milliseconds> gaps(const std::vector<devsim::PirodaxeDevice::Received>& rs);

// A file of `bytes` in the bench's folder, replaced when it exists; its path.
std::string write_test_file(const std::string& name, const std::vector<std::uint8_t>& bytes);

// The common fixture: the device back to factory content, the link up, nothing recorded.
class HubTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace oskelo::pirodaxe::testing
