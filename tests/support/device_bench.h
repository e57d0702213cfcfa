// The device bench: end-to-end tests of any device family on one road, a2 -> the library ->
// the devsim seam -> simulated devices served in this process -> back, on virtual time.
//
// It serves a devsim::Simulator on a socket in a temporary folder and points OSKELO_DEVSIM at
// it, installs the one virtual clock (VirtualClock) moving by itself whenever everything is at
// rest (every thread taking part blocked on the clock, the devsim seam's barrier passed), and
// hands the library a host table that records every posted event. The test program's main
// thread takes part: time stands still while it runs, so it waits only through the bench (or
// the clock), never with a real sleep.
//
// A family's test program:
//
//   int main(int argc, char** argv) {
//     return oskelo::testing::run_bench_tests(argc, argv, [](DeviceBench& bench) {
//       return bench.add<devsim::MyDeviceSim>("mykind:runtime") != nullptr;   // catalog setup text
//     });
//   }
//
//   TEST(MyDevice, AnswersItsInfo) {
//     DeviceBench& bench = DeviceBench::get();
//     EXPECT_EQ(bench.call(61)["data"]["name"], "X");       // a2 as the application calls it
//     auto late = bench.start_call(62);                     // a call on a thread of its own
//     ASSERT_TRUE(bench.wait_until([] { return ...; }));    // any condition, on virtual time
//     bench.sleep_for(2s);                                   // let virtual time pass
//     ASSERT_TRUE(bench.settle());                          // everything at rest, time held
//     EXPECT_TRUE(late.get()["success"]);
//     EXPECT_TRUE(bench.events().wait_for(1));               // events posted to ports
//   }
//
// A simulated device (tools/devsim, a SimDevice registered in the catalog) that waits for time
// of its own (a late reply, a device timer) waits on platform::clock() on a thread started with
// platform::start_thread(), so that the bench counts it. Each test runs in a process of its own
// (ctest runs the cases one by one); one bench and one library state serve the whole process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/json.h"
#include "devsim/catalog.h"
#include "devsim/simulator.h"
#include "event_recorder.h"
#include "library_calls.h"
#include "virtual_clock.h"

namespace oskelo::testing {

class DeviceBench {
 public:
  using Duration = platform::Clock::duration;

  // Serves the simulator, installs the clock, enrolls the calling thread and calls a1, once per
  // process (later calls return the same bench); nullptr when the socket cannot be served.
  // Call it before the library's first seam use.
  static DeviceBench* start();
  // The bench start() made.
  static DeviceBench& get();

  devsim::Simulator& simulator() { return *simulator_; }
  VirtualClock& clock() { return *clock_; }
  EventRecorder& events() { return events_; }

  // A device of the simulator's catalog from its setup text ("pirodaxe:runtime,port=X"), added
  // to the simulator; nullptr when the text names no device or the device is not a T.
  template <class T = devsim::SimDevice>
  std::shared_ptr<T> add(std::string_view setup) {
    return std::dynamic_pointer_cast<T>(add_device(setup));
  }

  // a2 as the application calls it, through the library this program links.
  Json call(std::uint32_t op, const Json& request = Json::object()) const { return testing::call(op, request); }
  std::string call_text(std::uint32_t op, const char* request) const { return testing::call_text(op, request); }

  // A call of a2 on a thread of its own that takes part in virtual time, for requests that must
  // overlap; get() waits for its reply on the clock.
  class PendingCall {
   public:
    PendingCall(PendingCall&&) noexcept = default;
    PendingCall& operator=(PendingCall&&) = delete;
    ~PendingCall();
    // The reply; {"error": "no reply", "success": false} when none came within an hour of
    // virtual time.
    Json get();

   private:
    friend class DeviceBench;
    struct State {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<Json> reply;
    };
    PendingCall(std::shared_ptr<State> state, std::thread thread)
        : state_(std::move(state)), thread_(std::move(thread)) {}
    std::shared_ptr<State> state_;
    std::thread thread_;
  };
  PendingCall start_call(std::uint32_t op, Json request = Json::object()) const;

  // Waits until `pred` holds, for at most `timeout` of virtual time (which passes meanwhile).
  // `pred` is checked whenever the system comes to rest, before time moves.
  bool wait_until(const std::function<bool()>& pred, Duration timeout = std::chrono::seconds(20));
  // Lets `d` of virtual time pass.
  void sleep_for(Duration d) { clock_->sleep_for(d); }
  // Returns once everything is at rest (every other participant blocked on the clock, nothing
  // in flight), without moving time.
  bool settle() { return clock_->settle(); }

  const std::filesystem::path& folder() const { return folder_; }

 private:
  DeviceBench() = default;
  std::shared_ptr<devsim::SimDevice> add_device(std::string_view setup);

  VirtualClock* clock_ = nullptr;          // never destroyed: detached library threads use it
  devsim::Simulator* simulator_ = nullptr;  // never destroyed: the library's connection stays
  EventRecorder events_;
  std::filesystem::path folder_;
};

// The main of a bench test program: starts the bench (unless the tests are only listed), runs
// `prepare` once, then every test, then `finish` (for what a device leaves outside the bench's
// folder, such as the folder of a simulated drive); removes the socket folder and ends the
// process without static destruction, since the library's threads and the simulator run to the
// very end.
int run_bench_tests(int argc, char** argv, const std::function<bool(DeviceBench&)>& prepare,
                    const std::function<void()>& finish = {});

}  // namespace oskelo::testing
