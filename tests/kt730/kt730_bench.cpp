// The KT730 bench and the test program's entry: the simulated KT730 is served before the first
// test and the library keeps one link for the whole process.
#include "kt730_bench.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devsim/catalog.h"
#include "oskelo.h"
#include "platform/clock.h"

namespace oskelo::kt730::testing {

void PostedEvents::record(std::int64_t port, std::string text) {
  std::lock_guard lock(mutex_);
  posts_.emplace_back(port, std::move(text));
}

std::vector<Json> PostedEvents::on_port(std::int64_t port) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& [p, text] : posts_) {
    if (p == port) out.push_back(Json::parse(text));
  }
  return out;
}

void PostedEvents::clear() {
  std::lock_guard lock(mutex_);
  posts_.clear();
}

Bench& bench() {
  static Bench b;
  return b;
}

devsim::Kt730Device& device() { return bench().sim->device(); }
devsim::Kt730Sim& sim() { return *bench().sim; }

Json call(std::uint32_t op, const Json& request) {
  char* reply = a2(op, print_json(request).c_str());
  Json out = Json::parse(reply);
  a0(reply);
  return out;
}

Json ok(const Json& data) { return Json{{"data", data}, {"success", true}}; }
Json fail(const std::string& error) { return Json{{"error", error}, {"success", false}}; }

std::vector<DevBytes> sent(std::uint8_t command) {
  std::vector<DevBytes> out;
  for (const auto& r : device().received()) {
    if (r.command == command) out.push_back(r.payload);
  }
  return out;
}

std::string write_file(const std::string& name, const DevBytes& bytes) {
  const std::string path = bench().folder + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void Kt730Test::SetUp() {
  sim().reset();
  // Linked before the test starts: a test sees only its own requests (and probes it caused).
  ASSERT_TRUE(call(61)["success"]);
  device().clear_received();
  bench().events.clear();
}

namespace {

bool record_post(void* context, std::int64_t port, const char* text) {
  static_cast<PostedEvents*>(context)->record(port, text);
  return true;
}

}  // namespace

bool start_bench(bool with_loader) {
  Bench& b = bench();
  b.clock = new AutoClock();
  platform::set_clock_for_testing(b.clock);

  char dir_template[] = "/tmp/oskelo-kt730-test-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return false;
  b.folder = dir_template;
  if (with_loader) {
    // Any 23,040 bytes serve: the simulated loader runs whatever was written in full.
    b.loader.resize(devsim::Kt730Loader::kLoaderBytes);
    for (std::size_t i = 0; i < b.loader.size(); ++i) b.loader[i] = static_cast<std::uint8_t>(i * 7 + 3);
    b.loader_path = write_file("loader.bin", b.loader);
    setenv("OSKELO_KT730_LOADER", b.loader_path.c_str(), 1);
  } else {
    unsetenv("OSKELO_KT730_LOADER");
  }

  const std::filesystem::path socket = std::filesystem::path(dir_template) / "devsim.sock";
  b.simulator = new devsim::Simulator();
  b.clock->watch([sim = b.simulator] { return sim->traffic(); });
  auto asked = devsim::parse_device_spec("kt730");
  if (!asked) return false;
  auto made = devsim::make_device(*asked);
  if (!made) return false;
  b.sim = std::dynamic_pointer_cast<devsim::Kt730Sim>(*made);
  if (!b.sim) return false;
  b.simulator->add(b.sim);
  if (!b.simulator->start(socket)) return false;
  setenv("OSKELO_DEVSIM", socket.c_str(), 1);

  static OskeloHostApi host{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), &b.events, record_post};
  a1(&host);
  const auto before = b.clock->now();
  if (!call(62).value("success", false)) return false;
  b.first_connect = b.clock->now() - before;
  b.first_received = b.sim->device().received();
  return true;
}

}  // namespace oskelo::kt730::testing
