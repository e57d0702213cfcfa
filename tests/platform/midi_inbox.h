// Collects MIDI deliveries for a seam test to wait on. Real time, bounded: a test only waits for
// input the simulator has already been made to send.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/midi.h"

namespace oskelo::platform {

struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::uint8_t>> got;
  MidiInputCallback callback() {
    return [this](std::span<const std::uint8_t> b) {
      std::lock_guard lock(mu);
      got.emplace_back(b.begin(), b.end());
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
  }
};

}  // namespace oskelo::platform
