// The firmware update tests' bench: simulated devices served in-process over the devsim socket,
// a2 and a1 as the application calls them, the firmware progress events the library posts, a
// key pair whose public half is the configured signing key, and a clock on which the update's
// many seconds of waiting pass at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "devsim/simulator.h"
#include "firmware_fixtures.h"
#include "platform/clock.h"

namespace oskelo::dfu_family::testing {

// Virtual time for a test that drives the library on its own thread. A sleep moves time to its
// end at once; a wait for something another thread does (a MIDI reply) waits in real time while
// the simulator is busy and jumps to its deadline once nothing has happened for a short grace.
class UpdateClock final : public platform::Clock {
 public:
  explicit UpdateClock(std::function<std::uint64_t()> activity);

  time_point now() const override;
  void sleep_until(time_point deadline) override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline,
                  const std::function<bool()>& pred) override;

 private:
  void advance_to(time_point t);

  mutable std::mutex mutex_;
  time_point now_;
  std::function<std::uint64_t()> activity_;
};

// One firmware progress event as posted.
struct PostedEvent {
  std::string phase;
  std::string message;
  double progress = 0;
  std::uint64_t bytes_transferred = 0;
  std::uint64_t total_bytes = 0;
  Json firmware_version;  // a text or null
};

struct Bench {
  devsim::Simulator simulator;
  UpdateClock* clock = nullptr;
  TestKeyPair key;  // its public key is the library's signing key
  std::unique_ptr<TempFiles> files;

  // The events posted to the firmware progress port since the last clear().
  std::vector<PostedEvent> events() const;
  // Their phases, each run of equal phases once.
  std::vector<std::string> phases() const;
  void clear_events();
  void record(std::int64_t port, const char* text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> posts_;
};

Bench& bench();

// a2 as the application calls it; the reply parsed.
Json call(std::uint32_t op, const Json& request);

// Virtual seconds that have passed since `since`.
double seconds_since(platform::Clock::time_point since);

// The fixture: no devices, no events, the firmware progress port registered.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A signed file of `payload` in the test's folder.
  std::string signed_file(const std::string& name, const std::vector<std::uint8_t>& payload,
                          const std::string& version = "2.1.5");
};

}  // namespace oskelo::dfu_family::testing
