// Whole-percent progress of one transfer, posted as {"phase":"Uploading","progress":x} to one
// event port: slot uploads (operation 15's port) and theme uploads (operation 18's port).
#pragma once

#include <atomic>
#include <cstdint>

namespace oskelo {

class UploadProgress {
 public:
  // `total` bytes make 1.0. Nothing is posted until the first report.
  UploadProgress(const std::atomic<std::int64_t>& port, double total) : port_(port), total_(total) {}

  // Posts done / total (clamped to 0..1, the exact fraction) when its whole percent differs from
  // the last one posted, so an upload posts at most 101 events, from 0.0 to 1.0.
  void report(std::uint64_t done);

 private:
  const std::atomic<std::int64_t>& port_;
  double total_;
  std::int32_t last_percent_ = -1;
};

}  // namespace oskelo
