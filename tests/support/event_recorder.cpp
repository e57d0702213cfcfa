// The recording host table.
#include "event_recorder.h"

namespace oskelo::testing {
namespace {

bool record_post(void* context, std::int64_t port, const char* text) {
  static_cast<EventRecorder*>(context)->record(port, text);
  return true;
}

}  // namespace

const OskeloHostApi& EventRecorder::host_api() {
  host_ = OskeloHostApi{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), this, record_post};
  return host_;
}

void EventRecorder::record(std::int64_t port, std::string text) {
  {
    std::lock_guard lock(mutex_);
    posts_.push_back({port, std::move(text)});
  }
  cv_.notify_all();
}

std::vector<EventRecorder::Post> EventRecorder::posts() const {
  std::lock_guard lock(mutex_);
  return posts_;
}

std::vector<std::string> EventRecorder::texts_with(std::string_view needle) const {
  std::vector<std::string> out;
  for (const Post& p : posts()) {
    if (p.text.find(needle) != std::string::npos) out.push_back(p.text);
  }
  return out;
}

std::vector<std::string> EventRecorder::texts_to(std::int64_t port) const {
  std::vector<std::string> out;
  for (const Post& p : posts()) {
    if (p.port == port) out.push_back(p.text);
  }
  return out;
}

void EventRecorder::clear() {
  std::lock_guard lock(mutex_);
  posts_.clear();
}

bool EventRecorder::wait_for(std::size_t n, platform::Clock::duration timeout) const {
  std::unique_lock lock(mutex_);
  platform::Clock& clock = platform::clock();
  return clock.wait_until(lock, cv_, clock.now() + timeout, [&] { return posts_.size() >= n; });
}

}  // namespace oskelo::testing
