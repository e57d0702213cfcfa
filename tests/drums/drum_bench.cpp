// The drum machine's bench and the test program's entry: one simulator and one hub per process.
#include "drum_bench.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "devsim/catalog.h"
#include "oskelo.h"
#include "platform/clock.h"

namespace oskelo::drums::testing {

void EventRecorder::record(std::int64_t, std::string text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(std::move(text));
}
std::vector<std::string> EventRecorder::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}
void EventRecorder::clear() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

Bench& bench() {
  static Bench b;
  return b;
}

devsim::TolbarVennaSim& drum() { return *bench().sim; }

// The reply text has to be handed back through a0. It is parsed first, because the Json value
// keeps its own copy of the content.
Json call(std::uint32_t op, const Json& request) {
  char* reply = a2(op, print_json(request).c_str());
  Json out = Json::parse(reply);
  a0(reply);
  return out;
}

Json ok(const Json& data) { return Json{{"data", data}, {"success", true}}; }
Json fail(const std::string& error) { return Json{{"error", error}, {"success", false}}; }

std::vector<std::vector<std::uint8_t>> sent(std::uint8_t command) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& r : drum().received()) {
    if (r.command == command) out.push_back(r.payload);
  }
  return out;
}

namespace {

// The limit is 20 s of real time while the pauses are virtual, so a link that does not come up
// ends the start with false instead of looping for ever.
bool wait_until_linked() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (call(44).value("success", false)) return true;
    platform::clock().sleep_for(std::chrono::milliseconds(250));  // the hub's next attempt
  }
  return false;
}

bool record_post(void* context, std::int64_t port, const char* text) {
  static_cast<EventRecorder*>(context)->record(port, text);
  return true;
}

bool start_bench() {
  Bench& b = bench();
  b.clock = new pirodaxe::testing::AutoClock();
  platform::set_clock_for_testing(b.clock);
  char dir_template[] = "/tmp/oskelo-drum-test-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return false;
  b.folder = dir_template;
  const std::filesystem::path socket = std::filesystem::path(dir_template) / "devsim.sock";
  b.simulator = new devsim::Simulator();
  b.clock->watch([sim = b.simulator] { return sim->traffic(); });
  auto wanted = devsim::parse_device_spec("tolbarvenna");
  if (!wanted) return false;
  auto made = devsim::make_device(*wanted);
  if (!made) return false;
  b.sim = std::dynamic_pointer_cast<devsim::TolbarVennaSim>(*made);
  if (!b.sim) return false;
  b.simulator->add(b.sim);
  if (!b.simulator->start(socket)) return false;
  // The variable selects the simulator in place of the system backends, so it is set once the
  // socket is served and before the library is first called through a1.
  setenv("OSKELO_DEVSIM", socket.c_str(), 1);
  // Static, so the pointer given to a1 outlives this function. Its context is the recorder that
  // record_post casts back.
  static OskeloHostApi host{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), &b.events, record_post};
  a1(&host);
  return wait_until_linked();
}

}  // namespace

void DrumTest::SetUp() {
  drum().reset();
  call(60, {{"p", 0}});
  ASSERT_TRUE(wait_until_linked());
  // Cleared only now, because waiting for the link sends state requests (operation 44) that would
  // otherwise show up in sent().
  drum().clear_received();
  bench().events.clear();
}

}  // namespace oskelo::drums::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no device, so nothing is started. folder and sim then stay empty,
  // hence the checks before the clean-up below.
  if (!::testing::GTEST_FLAG(list_tests) && !oskelo::drums::testing::start_bench()) {
    std::fprintf(stderr, "the simulated drum machine could not be served\n");
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  const auto& b = oskelo::drums::testing::bench();
  std::error_code ignored;
  if (!b.folder.empty()) std::filesystem::remove_all(b.folder, ignored);
  // The simulator lives to the end of the process, so its drive folder is removed here.
  if (b.sim) std::filesystem::remove_all(b.sim->storage_root().parent_path(), ignored);
  // std::_Exit runs no static destructors, so detached hub threads do not lose the bench under
  // them. It does not promise to flush either, so the output is written out first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}
