// The library as the application calls it, against a simulator whose every reply and event
// breaks the protocol: each operation answers with a failure reply or a plain result, never an
// internal error, and no thread of the library (the reader, the event dispatcher, the hub
// thread) takes the process down.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "library_calls.h"
#include "scripted_peer.h"

namespace {

using oskelo::Json;
using oskelo::testing::reply_to;
using oskelo::testing::ScriptedPeer;

ScriptedPeer* g_peer = nullptr;
std::atomic<unsigned> usb_lists{0};

// Hostile answers in turn: every list a request may ask for, each of the wrong shape.
std::vector<std::string> hostile(const Json& request) {
  static std::atomic<unsigned> turn{0};
  const Json answers[] = {
      {{"ok", 1}},
      {{"ok", "true"}},
      {{"ok", true},
       {"devices", {{{"id", 1}, {"descriptor_error", 5}}, {{"id", 2}, {"descriptor", {{"idVendor", "x"}}}}}},
       {"ports", {{{"name", 5}}, 7}},
       {"disks", {{{"path", 5}, {"product", {1}}}}},
       {"drives", {{{"root", 5}}}},
       {"handle", "h"},
       {"configuration", {{"interfaces", 5}}},
       {"data", 12}},
      {{"ok", false}, {"error", 5}, {"message", nullptr}},
  };
  std::vector<std::string> lines{R"({"event":"midi.input","handle":"x"})", R"({"event":5,"handle":77})",
                                 R"({"event":null})"};
  if (request.value("op", "") == "usb.list") {
    // The hub thread's presence check lists USB devices on its own: every other list it gets
    // holds a device entry with an error name that is a number.
    const bool odd = usb_lists++ % 2 != 0;
    lines.push_back(reply_to(request, odd ? answers[2] : answers[turn++ % std::size(answers)]));
    return lines;
  }
  lines.push_back(reply_to(request, answers[turn++ % std::size(answers)]));
  return lines;
}

TEST(DevsimHostileLibrary, OperationsAnswerWithoutInternalErrors) {
  ASSERT_NE(g_peer, nullptr);
  // The device list, the DFU probe and a hub operation (which starts the hub thread, whose
  // presence check lists USB devices on its own).
  for (int round = 0; round < 8; ++round) {
    for (std::uint32_t op : {16u, 3u, 25u, 16u}) {
      const Json reply = oskelo::testing::call(op);
      ASSERT_TRUE(reply.contains("success")) << op << ": " << reply.dump();
      const std::string error = reply.value("error", "");
      EXPECT_EQ(error.find("Internal error"), std::string::npos) << op << ": " << reply.dump();
    }
  }
  EXPECT_GT(g_peer->requests(), 8);
  EXPECT_GE(usb_lists.load(), 16u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ScriptedPeer peer(oskelo::testing::kGoodHandshake, hostile);
  if (!peer.listening()) return 1;
  g_peer = &peer;
  setenv("OSKELO_DEVSIM", peer.path().c_str(), 1);
  const int status = RUN_ALL_TESTS();
  // The library's threads run to the end of the process; leave without tearing them down.
  std::error_code ec;
  std::filesystem::remove_all(peer.path().parent_path(), ec);
  std::fflush(nullptr);
  _exit(status);
}
