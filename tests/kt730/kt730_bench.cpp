// The KT730 bench on the shared device bench.
#include "kt730_bench.h"

#include <cstdlib>

#include "test_files.h"

namespace oskelo::kt730::testing {

Kt730Bench& kt730() {
  static Kt730Bench b;
  return b;
}

DeviceBench& bench() { return DeviceBench::get(); }
devsim::Kt730Device& device() { return kt730().sim->device(); }
devsim::Kt730Sim& sim() { return *kt730().sim; }

Json call(std::uint32_t op, const Json& request) { return bench().call(op, request); }
Json ok(const Json& data) { return Json{{"data", data}, {"success", true}}; }
Json fail(const std::string& error) { return Json{{"error", error}, {"success", false}}; }

std::vector<Json> events_on(std::int64_t port) {
  std::vector<Json> out;
  for (const auto& p : bench().events().posts()) {
    if (p.port == port) out.push_back(Json::parse(p.text));
  }
  return out;
}

std::vector<DevBytes> sent(std::uint8_t command) {
  std::vector<DevBytes> out;
  for (const auto& r : device().received()) {
    if (r.command == command) out.push_back(r.payload);
  }
  return out;
}

std::string write_file(const std::string& name, const DevBytes& bytes) {
  return oskelo::testing::write_test_file(bench().folder(), name, bytes);
}

void Kt730Test::SetUp() {
  sim().reset();
  // Linked before the test starts: a test sees only its own requests (and probes it caused).
  ASSERT_TRUE(call(61)["success"]);
  device().clear_received();
  bench().events().clear();
}

bool prepare(DeviceBench& b, bool with_loader) {
  Kt730Bench& k = kt730();
  if (with_loader) {
    // Any 23,040 bytes serve: the simulated loader runs whatever was written in full.
    k.loader.resize(devsim::Kt730Loader::kLoaderBytes);
    for (std::size_t i = 0; i < k.loader.size(); ++i) k.loader[i] = static_cast<std::uint8_t>(i * 7 + 3);
    setenv("OSKELO_KT730_LOADER", write_file("loader.bin", k.loader).c_str(), 1);
  } else {
    unsetenv("OSKELO_KT730_LOADER");
  }
  k.sim = b.add<devsim::Kt730Sim>("kt730");
  if (!k.sim) return false;
  const auto before = b.clock().now();
  if (!b.call(62).value("success", false)) return false;
  k.first_connect = b.clock().now() - before;
  k.first_received = k.sim->device().received();
  return true;
}

}  // namespace oskelo::kt730::testing
