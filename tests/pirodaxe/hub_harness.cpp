// The hub's end-to-end test bench and the test program's entry: the simulated Pirodaxe is
// served before the first test and the library keeps one hub for the whole process.
#include <gtest/gtest.h>

#include "hub_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "oskelo.h"
#include "devsim/catalog.h"
#include "pirodaxe/runtime.h"
#include "platform/clock.h"

namespace oskelo::pirodaxe::testing {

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

void EventRecorder::clear() {
  std::lock_guard lock(mutex_);
  posts_.clear();
}

bool EventRecorder::wait_for(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return posts_.size() >= n; });
}

std::vector<std::string> EventRecorder::texts_with(std::string_view needle) const {
  std::vector<std::string> out;
  for (const Post& p : posts()) {
    if (p.text.find(needle) != std::string::npos) out.push_back(p.text);
  }
  return out;
}

Bench& bench() {
  static Bench b;
  return b;
}

devsim::PirodaxeDevice& device() { return bench().sim->device(); }

Json call_text(std::uint32_t op, const char* request) {
  char* reply = a2(op, request);
  Json out = Json::parse(reply);
  a0(reply);
  return out;
}

Json call(std::uint32_t op, const Json& request) { return call_text(op, print_json(request).c_str()); }

bool wait_until_linked() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (call(25).value("success", false)) {
      while (effect_variant_query_running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return !effect_variant_query_running();
    }
    // Virtual time must pass for the hub's next connection attempt (2 s after the last).
    platform::clock().sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

Json ok(const Json& data) { return Json{{"data", data}, {"success", true}}; }
Json fail(const std::string& error) { return Json{{"error", error}, {"success", false}}; }

std::vector<devsim::PirodaxeDevice::Received> requests(std::uint16_t command) {
  std::vector<devsim::PirodaxeDevice::Received> out;
  for (const auto& r : device().received()) {
    if (r.command == command) out.push_back(r);
  }
  return out;
}

std::vector<devsim::PirodaxeDevice::Bytes> sent(std::uint16_t command) {
  std::vector<devsim::PirodaxeDevice::Bytes> out;
  for (const auto& r : requests(command)) out.push_back(r.payload);
  return out;
}

std::vector<std::chrono::milliseconds> gaps(const std::vector<devsim::PirodaxeDevice::Received>& rs) {
  std::vector<std::chrono::milliseconds> out;
  for (std::size_t i = 1; i < rs.size(); ++i) {
    out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(rs[i].at - rs[i - 1].at));
  }
  return out;
}

std::string write_test_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = (std::filesystem::path(bench().folder) / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return path;
  if (!bytes.empty()) (void)std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

void HubTest::SetUp() {
  device().reset();
  call(38, {{"e", 0}});
  call(24, {{"p", 0}});
  ASSERT_TRUE(wait_until_linked());
  device().clear_received();
  bench().events.clear();
}

namespace {

bool record_post(void* context, std::int64_t port, const char* text) {
  static_cast<EventRecorder*>(context)->record(port, text);
  return true;
}

// Serves the simulator and brings the link up once, before any test.
bool start_bench() {
  Bench& b = bench();
  b.clock = new AutoClock();
  platform::set_clock_for_testing(b.clock);

  char dir_template[] = "/tmp/oskelo-hub-test-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return false;
  b.folder = dir_template;
  const std::filesystem::path socket = std::filesystem::path(dir_template) / "devsim.sock";
  b.simulator = new devsim::Simulator();
  b.clock->watch([sim = b.simulator] { return sim->traffic(); });
  const auto make = [&](const char* spec) -> std::shared_ptr<devsim::PirodaxeSim> {
    auto parsed = devsim::parse_device_spec(spec);
    if (!parsed) return nullptr;
    auto made = devsim::make_device(*parsed);
    if (!made) return nullptr;
    auto sim = std::dynamic_pointer_cast<devsim::PirodaxeSim>(*made);
    if (sim) b.simulator->add(sim);
    return sim;
  };
  b.other_port = make("pirodaxe:runtime,port=USB MIDI Interface");
  b.silent_hub_port = make("pirodaxe:runtime,port=Ruveta MIDI");
  b.sim = make("pirodaxe");
  if (!b.sim || !b.other_port || !b.silent_hub_port) return false;
  for (auto* decoy : {&b.other_port, &b.silent_hub_port}) {
    (*decoy)->device().set_mute(true);
    (*decoy)->config().usb.reset();  // ports only: the Pirodaxe alone is on USB
  }
  if (!b.simulator->start(socket)) return false;
  setenv("OSKELO_DEVSIM", socket.c_str(), 1);

  static OskeloHostApi host{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), &b.events, record_post};
  a1(&host);
  if (!wait_until_linked()) return false;
  for (const auto& r : b.sim->device().received()) {
    if (r.seq != 0xA501 && r.seq != 0xA502) {
      b.first_seq = r.seq;
      break;
    }
  }
  return true;
}

}  // namespace
}  // namespace oskelo::pirodaxe::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests) && !oskelo::pirodaxe::testing::start_bench()) {
    std::fprintf(stderr, "the simulated Pirodaxe could not be served\n");
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  // The library's connection stays open; the socket's name is no longer needed.
  const std::string& folder = oskelo::pirodaxe::testing::bench().folder;
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // The hub thread and the simulator run until the process ends; skip static destruction so
  // they never see their objects torn down under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}
