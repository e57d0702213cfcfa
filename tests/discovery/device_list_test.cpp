// The device list and the DFU-family probe through a2, against simulated devices: served
// in-process, or (OSKELO_TEST_DEVSIM_CHILD) by an oskelo-devsim child process per set-up.
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/catalog.h"
#include "devsim/simulator.h"
#include "library_calls.h"
#include "setups.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using oskelo::testing::ProbeSetup;
using oskelo::testing::DeviceSetup;

fs::path g_socket;

std::string call(std::uint32_t op, const char* request) { return oskelo::testing::call_text(op, request); }

std::string device_list_reply(const std::string& devices) {
  return R"({"data":{"devices":)" + devices + R"(},"success":true})";
}

#ifdef OSKELO_TEST_DEVSIM_CHILD

// One oskelo-devsim process serving the set-up, ended when the object goes.
class ServedSetup {
 public:
  explicit ServedSetup(const std::vector<std::string>& args) {
    std::vector<std::string> argv_s{OSKELO_DEVSIM_PATH, "--socket", g_socket.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    ok_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Ready once it says so; bounded in real time.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (ok_ && line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    ok_ = ok_ && line.rfind("serving ", 0) == 0;
  }
  ~ServedSetup() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

#else

oskelo::devsim::Simulator* g_sim = nullptr;

class ServedSetup {
 public:
  explicit ServedSetup(const std::vector<std::string>& args) {
    g_sim->clear();
    g_sim->clear_faults();
    ok_ = oskelo::devsim::add_from_arguments(*g_sim, args).ok();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

#endif

class DeviceList : public ::testing::TestWithParam<DeviceSetup> {};

TEST_P(DeviceList, Operation16AnswersTheExactList) {
  const DeviceSetup& s = GetParam();
  ServedSetup served(s.args);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(call(16, ""), device_list_reply(s.devices));
}

INSTANTIATE_TEST_SUITE_P(Setups, DeviceList,
                         ::testing::ValuesIn(oskelo::testing::device_list_setups()),
                         [](const auto& p) { return std::string(p.param.name); });

class DfuFamilyProbe : public ::testing::TestWithParam<ProbeSetup> {};

TEST_P(DfuFamilyProbe, Operation3AnswersPresence) {
  const ProbeSetup& s = GetParam();
  ServedSetup served(s.args);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(call(3, ""), std::string(R"({"data":)") + s.data + R"(,"success":true})");
}

INSTANTIATE_TEST_SUITE_P(Setups, DfuFamilyProbe, ::testing::ValuesIn(oskelo::testing::probe_setups()),
                         [](const auto& p) { return std::string(p.param.name); });

#ifndef OSKELO_TEST_DEVSIM_CHILD

// The product string of a hub device with an unknown product id is read once per bus, address
// and product id, and what it classified as (9 included) holds until the process ends.
TEST(ProductKindCache, ReadsTheStringOnceAndKeepsANoMatch) {
  ServedSetup served({"--device", "pirodaxe:other,address=60,product=Mystery Box"});
  ASSERT_TRUE(served.ok());
  const std::string fallback = device_list_reply(R"([{"dfu":false,"kind":"pirodaxe","midi":true}])");
  const std::uint64_t opens = g_sim->request_count("usb.open");
  EXPECT_EQ(call(16, ""), fallback);
  EXPECT_EQ(g_sim->request_count("usb.open"), opens + 1);

  // The device now names a Ruveta, but at the same address the cached 9 still holds.
  g_sim->clear();
  ASSERT_TRUE(oskelo::devsim::add_from_arguments(
                  *g_sim, {"--device", "pirodaxe:other,address=60,product=Ruveta Max"})
                  .ok());
  EXPECT_EQ(call(16, ""), fallback);
  EXPECT_EQ(g_sim->request_count("usb.open"), opens + 1);

  // Re-enumerated at another address, it is read afresh.
  g_sim->clear();
  ASSERT_TRUE(oskelo::devsim::add_from_arguments(
                  *g_sim, {"--device", "pirodaxe:other,address=61,product=Ruveta Max"})
                  .ok());
  EXPECT_EQ(call(16, ""), device_list_reply(R"([{"dfu":false,"kind":"ruveta","midi":true}])"));
  EXPECT_EQ(g_sim->request_count("usb.open"), opens + 2);
}

// Enumerations on several threads at once agree and share one product-string read.
TEST(ProductKindCache, ConcurrentEnumerationsReadTheStringOnce) {
  ServedSetup served({"--device", "pirodaxe:other,address=62,product=Ruveta Max", "--device", "kt730"});
  ASSERT_TRUE(served.ok());
  const std::uint64_t opens = g_sim->request_count("usb.open");
  const std::string expected = device_list_reply(
      R"([{"dfu":false,"kind":"ruveta","midi":true},{"dfu":false,"kind":"kt730","midi":true}])");
  std::atomic<int> matches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (call(16, "") == expected) ++matches;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(matches.load(), 6);
  EXPECT_EQ(g_sim->request_count("usb.open"), opens + 1);
}

// Without a decisive kind key, the connected devices choose between the hub and the
// DFU-family link; the hub side of a restore is a refusal, so the reply shows the route.
TEST(Routing, KindKeyOrDeviceListChoosesThePath) {
  struct Case {
    std::vector<std::string> devices;
    const char* request;
    bool hub;
  };
  const Case cases[] = {
      {{"--device", "pirodaxe:dfu"}, R"({"s":1})", true},
      {{"--device", "pirodaxe:dfu"}, R"({"s":1,"k":"darnok"})", false},
      {{"--device", "pirodaxe:dfu"}, R"({"s":1,"k":"wisko"})", true},
      {{"--device", "pirodaxe:dfu"}, R"({"s":1,"k":" pirodaxe"})", true},
      {{"--device", "pirodaxe:dfu"}, R"({"s":1,"k":5})", true},
      {{"--device", "ruveta:runtime"}, R"({"s":1})", true},
      {{"--device", "darnok:runtime", "--device", "kt730"}, R"({"s":1})", false},
      {{"--device", "darnok:runtime"}, R"({"s":1,"k":"RUVETA"})", true},
      {{}, R"({"s":1})", false},
  };
  for (const Case& c : cases) {
    ServedSetup served(c.devices);
    ASSERT_TRUE(served.ok());
    const std::string reply = call(36, c.request);
    EXPECT_EQ(reply == R"({"error":"E_4011","success":false})", c.hub) << c.request << " -> " << reply;
  }
}

// The model query of a DFU-mode device is not cached: every list opens it once.
TEST(DfuFamilyModelQuery, OpensTheDeviceOncePerList) {
  ServedSetup served({"--device", "fantur:dfu"});
  ASSERT_TRUE(served.ok());
  const std::uint64_t opens = g_sim->request_count("usb.open");
  (void)call(16, "");
  (void)call(16, "");
  EXPECT_EQ(g_sim->request_count("usb.open"), opens + 2);
}

// A connection that drops in the middle of the model query fails that query at once (no
// model); the next step connects afresh and still sees the device in DFU mode.
TEST(DeviceListTransport, ConnectionDroppedDuringTheModelQuery) {
  ServedSetup served({"--device", "darnok:dfu", "--fault", "vanish-on-usb-open"});
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(call(16, ""), device_list_reply(R"([{"dfu":true,"kind":"hestromid","midi":false}])"));
  g_sim->clear();
  ASSERT_TRUE(oskelo::devsim::add_from_arguments(*g_sim, {"--device", "gormel:runtime"}).ok());
  EXPECT_EQ(call(16, ""), device_list_reply(R"([{"dfu":false,"kind":"gormel","midi":true}])"));
}

#endif

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char dir_template[] = "/tmp/oskelo-discovery-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 2;
  const fs::path dir = dir_template;
  g_socket = dir / "devsim.sock";
  // Read once, at the library's first seam use.
  setenv("OSKELO_DEVSIM", g_socket.c_str(), 1);
#ifndef OSKELO_TEST_DEVSIM_CHILD
  oskelo::devsim::Simulator sim;
  if (!sim.start(g_socket)) return 2;
  g_sim = &sim;
#endif
  const int rc = RUN_ALL_TESTS();
#ifndef OSKELO_TEST_DEVSIM_CHILD
  sim.stop();
#endif
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
