// The DFU-family end-to-end bench and the test program's entry.
#include "bench.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devsim/catalog.h"
#include "oskelo.h"
#include "platform/clock.h"

namespace oskelo::dfu_family::testing {

void EventRecorder::record(std::int64_t port, std::string text) {
  std::lock_guard lock(mutex_);
  posts_.emplace_back(port, std::move(text));
}

std::vector<std::string> EventRecorder::texts(std::int64_t port) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [p, t] : posts_) {
    if (p == port) out.push_back(t);
  }
  return out;
}

void EventRecorder::clear() {
  std::lock_guard lock(mutex_);
  posts_.clear();
}

Bench& bench() {
  static Bench b;
  return b;
}

devsim::DfuFamilyDevice& device() { return bench().sim->device(); }

std::shared_ptr<devsim::SimDevice> attach(const std::string& wanted) {
  auto parsed = devsim::parse_device_spec(wanted);
  if (!parsed) return nullptr;
  auto made = devsim::make_device(*parsed);
  if (!made) return nullptr;
  bench().simulator->add(*made);
  return *made;
}

void detach(const std::shared_ptr<devsim::SimDevice>& device) { bench().simulator->remove(device); }

Json call(std::uint32_t op, const Json& request) {
  char* reply = a2(op, print_json(request).c_str());
  Json out = Json::parse(reply);
  a0(reply);
  return out;
}

std::chrono::nanoseconds virtual_now() { return platform::clock().now().time_since_epoch(); }

std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = (std::filesystem::path(bench().folder) / name).string();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void DfuFamilyTest::SetUp() {
  Bench& b = bench();
  b.simulator->clear();
  b.simulator->clear_faults();
  b.sim->device().reset();
  b.sim->attach();
  b.simulator->add(b.sim);
  b.events.clear();
  ASSERT_TRUE(call(15, {{"p", kUploadPort}}).value("success", false));
}

void DfuFamilyTest::TearDown() { call(15, {{"p", 0}}); }

namespace {

bool record_post(void* context, std::int64_t port, const char* text) {
  static_cast<EventRecorder*>(context)->record(port, text);
  return true;
}

bool start_bench() {
  Bench& b = bench();
  b.clock = new AutoClock();
  platform::set_clock_for_testing(b.clock);

  char dir_template[] = "/tmp/oskelo-dfu-family-test-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return false;
  b.folder = dir_template;
  b.simulator = new devsim::Simulator();
  b.clock->watch([sim = b.simulator] { return sim->traffic(); });
  auto darnok = attach("darnok");
  b.sim = std::dynamic_pointer_cast<devsim::DfuFamilySim>(darnok);
  if (!b.sim) return false;
  if (!b.simulator->start(std::filesystem::path(dir_template) / "devsim.sock")) return false;
  setenv("OSKELO_DEVSIM", (std::filesystem::path(dir_template) / "devsim.sock").c_str(), 1);

  static OskeloHostApi host{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), &b.events, record_post};
  a1(&host);
  return true;
}

}  // namespace
}  // namespace oskelo::dfu_family::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests) && !oskelo::dfu_family::testing::start_bench()) {
    std::fprintf(stderr, "the simulated DFU-family device could not be served\n");
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  const std::string& folder = oskelo::dfu_family::testing::bench().folder;
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}
