// The device bench: the simulator in process, the virtual clock with the devsim barrier, the
// recording host table, and the test program's main.
#include "device_bench.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/devsim_backends.h"
#include "platform/thread.h"

namespace oskelo::testing {
namespace {

DeviceBench* g_bench = nullptr;

}  // namespace

DeviceBench* DeviceBench::start() {
  if (g_bench != nullptr) return g_bench;
  auto* bench = new DeviceBench();  // never destroyed, as the threads that use it
  char dir_template[] = "/tmp/oskelo-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return nullptr;
  bench->folder_ = dir_template;
  const std::filesystem::path socket = bench->folder_ / "devsim.sock";
  bench->simulator_ = new devsim::Simulator();
  if (!bench->simulator_->start(socket)) return nullptr;
  // Read once, at the library's first seam use.
  setenv("OSKELO_DEVSIM", socket.c_str(), 1);

  bench->clock_ = new VirtualClock();
  platform::set_clock_for_testing(bench->clock_);
  bench->clock_->enroll_current_thread();
  bench->clock_->set_transport_barrier([] { platform::devsim_settle(); });
  bench->clock_->run_automatically();

  Library::linked().set_host(&bench->events_.host_api());
  g_bench = bench;
  return bench;
}

DeviceBench& DeviceBench::get() { return *g_bench; }

std::shared_ptr<devsim::SimDevice> DeviceBench::add_device(std::string_view text) {
  auto description = devsim::parse_device_description(text);
  if (!description) return nullptr;
  auto made = devsim::make_device(*description);
  if (!made) return nullptr;
  simulator_->add(*made);
  return *made;
}

DeviceBench::PendingCall DeviceBench::start_call(std::uint32_t op, Json request) const {
  auto state = std::make_shared<PendingCall::State>();
  std::thread thread = platform::start_thread("", [state, op, request = std::move(request)] {
    Json reply = testing::call(op, request);
    {
      std::lock_guard lock(state->mutex);
      state->reply = std::move(reply);
    }
    state->cv.notify_all();
  });
  return PendingCall(std::move(state), std::move(thread));
}

Json DeviceBench::PendingCall::get() {
  std::unique_lock lock(state_->mutex);
  platform::Clock& clock = platform::clock();
  if (!clock.wait_until(lock, state_->cv, clock.now() + std::chrono::hours(1), [&] { return state_->reply.has_value(); })) {
    return Json{{"error", "no reply"}, {"success", false}};
  }
  return *state_->reply;
}

DeviceBench::PendingCall::~PendingCall() {
  // The call has answered, or an hour of virtual time passed over it; either way it returns
  // without needing time to move.
  if (thread_.joinable()) thread_.join();
}

bool DeviceBench::wait_until(const std::function<bool()>& pred, Duration timeout) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  return clock_->wait_for(lock, cv, timeout, pred);
}

int run_bench_tests(int argc, char** argv, const std::function<bool(DeviceBench&)>& prepare,
                    const std::function<void()>& finish) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  DeviceBench* bench = listing ? nullptr : DeviceBench::start();
  if (!listing && (bench == nullptr || !prepare(*bench))) {
    std::fprintf(stderr, "the device bench could not be set up\n");
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  if (bench != nullptr && finish) finish();
  if (bench != nullptr) {
    // The library's connection stays open; the socket's name is no longer needed.
    std::error_code ignored;
    std::filesystem::remove_all(bench->folder(), ignored);
  }
  // The library's threads and the simulator run until the process ends; skip static
  // destruction so they never see their objects torn down under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}

}  // namespace oskelo::testing
