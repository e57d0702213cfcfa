// The hub's end-to-end test bench: one simulated Pirodaxe served in-process over the devsim
// socket, the library's a2 and a1 as the application calls them, a host table that records
// every posted event, and a virtual clock that moves by itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auto_clock.h"
#include "devsim/pirodaxe_sim.h"
#include "devsim/simulator.h"
#include "base/json.h"

namespace oskelo::pirodaxe::testing {

// What the host received through post_text.
class EventRecorder {
 public:
  struct Post {
    std::int64_t port;
    std::string text;
  };
  void record(std::int64_t port, std::string text);
  std::vector<Post> posts() const;
  void clear();
  // Waits (real time, bounded) until at least `n` posts have arrived.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // The posted texts that contain `needle`, in arrival order.
  std::vector<std::string> texts_with(std::string_view needle) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Post> posts_;
};

struct Bench {
  AutoClock* clock = nullptr;  // leaked on purpose: the hub's detached threads use it to the end
  devsim::Simulator* simulator = nullptr;
  std::shared_ptr<devsim::PirodaxeSim> sim;
  // Listed before the Pirodaxe, never answering: a MIDI interface whose name has no hub word,
  // and a port with a hub word. Every connection probes the second before the Pirodaxe's own
  // ports and never needs the first.
  std::shared_ptr<devsim::PirodaxeSim> other_port;
  std::shared_ptr<devsim::PirodaxeSim> silent_hub_port;
  EventRecorder events;
  std::uint16_t first_seq = 0;  // the seq of the first request after loading
  std::string folder;           // holds the socket; removed when the tests end
};

Bench& bench();
devsim::PirodaxeDevice& device();

// a2 as the application calls it: the request printed, the reply parsed and given back to a0.
Json call(std::uint32_t op, const Json& request = Json::object());
Json call_text(std::uint32_t op, const char* request);

// Waits (real time, bounded) until a request to the device succeeds and no state-reading thread
// runs: the link is up and quiet.
bool wait_until_linked();

// The common fixture: the device back to factory content, the link up, nothing recorded.
class HubTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace oskelo::pirodaxe::testing
