// The Pirodaxe's devices on the bench and the test program's entry: the simulated Pirodaxe is
// served before the first test and the library keeps one hub for the whole process.
#include "hub_harness.h"

#include <cstdio>
#include <filesystem>

#include "pirodaxe/runtime.h"

namespace oskelo::pirodaxe::testing {

HubDevices& hub() {
  static HubDevices devices;
  return devices;
}

devsim::PirodaxeDevice& device() { return hub().sim->device(); }

bool wait_until_linked() {
  for (int attempt = 0; attempt < 80; ++attempt) {
    if (call(25).value("success", false)) {
      return bench().wait_until([] { return !effect_variant_query_running(); });
    }
    // Virtual time must pass for the hub's next connection attempt (2 s after the last).
    bench().sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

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
  const std::string path = (bench().folder() / name).string();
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
  bench().events().clear();
}

namespace {

// Serves the devices and brings the link up once, before any test.
bool prepare(DeviceBench& b) {
  HubDevices& h = hub();
  h.other_port = b.add<devsim::PirodaxeSim>("pirodaxe:runtime,port=USB MIDI Interface");
  h.silent_hub_port = b.add<devsim::PirodaxeSim>("pirodaxe:runtime,port=Ruveta MIDI");
  h.sim = b.add<devsim::PirodaxeSim>("pirodaxe");
  if (!h.sim || !h.other_port || !h.silent_hub_port) return false;
  for (auto* decoy : {&h.other_port, &h.silent_hub_port}) {
    (*decoy)->device().set_mute(true);
    (*decoy)->config().usb.reset();  // ports only: the Pirodaxe alone is on USB
  }
  if (!wait_until_linked()) return false;
  for (const auto& r : h.sim->device().received()) {
    if (r.seq != 0xA501 && r.seq != 0xA502) {
      h.first_seq = r.seq;
      break;
    }
  }
  return true;
}

}  // namespace
}  // namespace oskelo::pirodaxe::testing

int main(int argc, char** argv) {
  return oskelo::testing::run_bench_tests(argc, argv, oskelo::pirodaxe::testing::prepare);
}
