// What the host received through post_text, in arrival order, and the host table that records
// it (hand it to a1).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "oskelo.h"
#include "platform/clock.h"

namespace oskelo::testing {

class EventRecorder {
 public:
  struct Post {
    std::int64_t port;
    std::string text;
  };

  // The host table whose post_text records here and accepts every post.
  const OskeloHostApi& host_api();

  void record(std::int64_t port, std::string text);
  std::vector<Post> posts() const;
  // The posted texts that contain `needle`, in arrival order.
  std::vector<std::string> texts_with(std::string_view needle) const;
  // The texts posted to `port`, in arrival order.
  std::vector<std::string> texts_to(std::int64_t port) const;
  void clear();
  // Waits until at least `n` posts have arrived, for at most `timeout` on the clock seam: real
  // time with the system clock, virtual time (which the wait lets pass) with the bench's.
  bool wait_for(std::size_t n, platform::Clock::duration timeout = std::chrono::seconds(5)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Post> posts_;
  OskeloHostApi host_{};
};

}  // namespace oskelo::testing
