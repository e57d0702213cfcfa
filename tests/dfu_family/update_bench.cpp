// The firmware update tests' bench and the test program's entry.
#include "update_bench.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "oskelo.h"

namespace oskelo::dfu_family::testing {

using namespace std::chrono_literals;

// Runs the update tests against simulated devices with virtual time. main calls start_bench, which
// sets the environment, the clock, the simulator and the host callback before any test runs.
// Events posted by the library go through record_post into the one Bench, where tests read them
// back parsed, while UpdateClock watches the simulator's traffic to decide when a wait may end
// early.
UpdateClock::UpdateClock(std::function<std::uint64_t()> activity)
    : now_(time_point(std::chrono::hours(1))), activity_(std::move(activity)) {}

platform::Clock::time_point UpdateClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void UpdateClock::advance_to(time_point t) {
  std::lock_guard lock(mutex_);
  // Taking the larger value keeps time from running backwards when a deadline has already passed
  // or another thread has moved further.
  now_ = std::max(now_, t);
}

void UpdateClock::sleep_until(time_point deadline) { advance_to(deadline); }

// The caller holds lock, and pred runs under it. Waiting on cv releases it briefly so that another
// thread can deliver its result. With a silent device, a 300 ms virtual wait ends after about 30
// ms of real quiet.
bool UpdateClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline,
                             const std::function<bool()>& pred) {
  // Long enough for a message to cross the socket and the simulator to answer it.
  constexpr auto kGrace = 30ms;
  std::uint64_t seen = activity_();
  auto quiet_since = std::chrono::steady_clock::now();
  for (;;) {
    if (pred()) return true;
    if (now() >= deadline) return pred();
    cv.wait_for(lock, 500us);
    const std::uint64_t activity = activity_();
    const auto real = std::chrono::steady_clock::now();
    // Any traffic restarts the quiet period, so a long exchange does not time out while messages
    // still flow.
    if (activity != seen) {
      seen = activity;
      quiet_since = real;
    } else if (real - quiet_since >= kGrace) {
      // The jump does not return by itself: the next pass tests pred once more, so a result that
      // arrived just now still counts.
      advance_to(deadline);
    }
  }
}

std::vector<PostedEvent> Bench::events() const {
  std::vector<std::string> texts;
  {
    // Only the copy is made under the lock; parsing happens after it, so threads that post events
    // are not held up.
    std::lock_guard lock(mutex_);
    texts = posts_;
  }
  std::vector<PostedEvent> out;
  for (const std::string& text : texts) {
    const Json j = Json::parse(text);
    // A null progress becomes -1, which keeps it apart from a real 0. A missing key throws,
    // because at() is used.
    out.push_back(PostedEvent{j.at("phase").get<std::string>(), j.at("message").get<std::string>(),
                              j.at("progress").is_null() ? -1.0 : j.at("progress").get<double>(),
                              j.at("bytes_transferred").get<std::uint64_t>(), j.at("total_bytes").get<std::uint64_t>(),
                              j.at("firmware_version")});
  }
  return out;
}

std::vector<std::string> Bench::phases() const {
  std::vector<std::string> out;
  for (const PostedEvent& e : events()) {
    // Only neighbours are merged: phases A, A, B, A give A, B, A, so a return to an earlier phase
    // stays visible.
    if (out.empty() || out.back() != e.phase) out.push_back(e.phase);
  }
  return out;
}

void Bench::clear_events() {
  std::lock_guard lock(mutex_);
  posts_.clear();
}

void Bench::record(std::int64_t port, const char* text) {
  if (port != 71) return;  // the firmware progress port the fixture registers
  std::lock_guard lock(mutex_);
  posts_.emplace_back(text);
}

Bench& bench() {
  static Bench* b = new Bench();  // the library's threads may use it until the process ends
  return *b;
}

Json call(std::uint32_t op, const Json& request) {
  char* reply = a2(op, print_json(request).c_str());
  Json out = Json::parse(reply);
  // The parsed value holds its own copy of the text, so reply is no longer needed here.
  a0(reply);
  return out;
}

double seconds_since(platform::Clock::time_point since) {
  return std::chrono::duration<double>(platform::clock().now() - since).count();
}

void UpdateTest::SetUp() {
  bench().simulator.clear();
  bench().simulator.clear_faults();
  // 71 must match the port that Bench::record lets through, or no event would be kept. Events are
  // cleared after this call so that a test starts with none.
  ASSERT_TRUE(call(1, {{"p", 71}}).value("success", false));
  bench().clear_events();
}

void UpdateTest::TearDown() {
  bench().simulator.clear();
  bench().simulator.clear_faults();
}

std::string UpdateTest::signed_file(const std::string& name, const std::vector<std::uint8_t>& payload,
                                    const std::string& version) {
  ImageFields f;
  f.payload = payload;
  f.version = version;
  // Signs with the private half of the bench key, whose public half start_bench puts in the
  // environment.
  return bench().files->write(name, signed_image(f, bench().key));
}

namespace {

bool record_post(void* context, std::int64_t port, const char* text) {
  static_cast<Bench*>(context)->record(port, text);
  return true;
}

bool start_bench() {
  Bench& b = bench();
  b.key = make_test_key_pair();
#ifdef OSKELO_TEST_WITHOUT_FIRMWARE_KEY
  // Removes a key that the surrounding environment may have set, so this build really runs without
  // one.
  unsetenv("OSKELO_FIRMWARE_PUBLIC_KEY");
#else
  setenv("OSKELO_FIRMWARE_PUBLIC_KEY", b.key.public_hex().c_str(), 1);
#endif
  b.files = std::make_unique<TempFiles>();
  b.clock = new UpdateClock([] { return bench().simulator.traffic(); });
  platform::set_clock_for_testing(b.clock);
  // Writing an empty file yields a path in the test folder; the file is then removed so that the
  // simulator can create its socket under that name.
  const std::string socket = b.files->write("devsim.sock", std::string());
  std::filesystem::remove(socket);
  if (!b.simulator.start(socket)) return false;
  setenv("OSKELO_DEVSIM", socket.c_str(), 1);
  // Static, because the pointer given to a1 must stay valid after this function returns.
  static OskeloHostApi host{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), &b, record_post};
  a1(&host);
  return true;
}

}  // namespace
}  // namespace oskelo::dfu_family::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no devices, so the bench is not started for it.
  if (!::testing::GTEST_FLAG(list_tests) && !oskelo::dfu_family::testing::start_bench()) {
    std::fprintf(stderr, "the simulated devices could not be served\n");
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  oskelo::dfu_family::testing::bench().simulator.stop();
  // Reset by hand: the Bench is never destroyed, so its members' destructors would not run.
  oskelo::dfu_family::testing::bench().files.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  // Ends the process without static destructors or exit handlers, while library threads may still
  // be running. This skips the usual flushing too, hence the two fflush calls.
  std::_Exit(rc);
}
