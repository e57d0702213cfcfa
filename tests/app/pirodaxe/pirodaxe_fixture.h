// Shared pieces of the Pirodaxe page tests: the scripted fake library, reply texts and waits on
// what the page and the library can observe.
#pragma once

#include "fake_library.h"
#include "manual_ui_clock.h"
#include "pirodaxe/pirodaxe_panel.h"
#include "shell/preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oskelo::app::pirodaxe::testing {

using app::testing::FakeLibrary;
using app::testing::ManualUiClock;

inline FakeLibrary& fake() { return FakeLibrary::get(); }

inline std::string ok(const std::string& data) { return R"({"data":)" + data + R"(,"success":true})"; }
inline std::string failure(const std::string& error) { return R"({"error":")" + error + R"(","success":false})"; }

inline std::string deviceList(bool midi, bool dfu, const char* kind = "pirodaxe") {
  return ok(std::string(R"({"devices":[{"kind":")") + kind + R"(","midi":)" + (midi ? "true" : "false") + R"(,"dfu":)" +
            (dfu ? "true" : "false") + "}]}");
}
inline std::string noDevices() { return ok(R"({"devices":[]})"); }

// 64 names, slot 5 named "Lead", slots 60..63 empty; the device plays `active`.
inline std::string presetNames(int active) {
  std::string names;
  for (int slot = 0; slot < 64; ++slot) {
    if (!names.empty()) names += ",";
    const std::string name = slot == 5 ? "Lead" : "Patch " + std::to_string(slot + 1);
    names += R"({"slot":)" + std::to_string(slot) + R"(,"name":")" + name + R"(","valid":)" + (slot < 60 ? "true" : "false") + "}";
  }
  return ok(R"({"activeSlot":)" + std::to_string(active) + R"(,"names":[)" + names + "]}");
}

// A preset reply: the default chain with the Delay time at `delayTime` and the given name.
inline std::string presetReply(const std::string& name, double delayTime = 0.2, int volume = 80) {
  return ok(R"({"version":5,"name":")" + name +
            R"(","chainOrder":[0,1,2,3,4,5,6,7],"slots":[)"
            R"({"effectId":7,"variant":0,"enabled":true,"params":[0.2]},)"
            R"({"effectId":8,"variant":1,"enabled":false,"params":[0.5,0.4,0.8]},)"
            R"({"effectId":1,"variant":0,"enabled":true,"params":[0.9,0.5,0.5,0.5,0.7]},)"
            R"({"effectId":2,"variant":0,"enabled":true,"params":[0.1,1.0]},)"
            R"({"effectId":5,"variant":0,"enabled":true,"params":[)" +
            std::to_string(delayTime) +
            R"(,0.6,0.5,0.6]},)"
            R"({"effectId":4,"variant":0,"enabled":true,"params":[0.5,0.5]},)"
            R"({"effectId":3,"variant":6,"enabled":false,"params":[0.55,0.75,0.4,0.26,0.5]},)"
            R"({"effectId":6,"variant":2,"enabled":true,"params":[0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5]}],)"
            R"("ampSlot":4,"irSlot":2,"presetVolume":)" +
            std::to_string(volume) + "}");
}

inline nlohmann::json parsed(const std::string& request) { return request.empty() ? nlohmann::json() : nlohmann::json::parse(request); }

inline std::size_t count(uint32_t op) { return fake().requestsOf(op).size(); }

// Lets the event loop run until `done` holds (at most 10 s of real time).
template <class F>
::testing::AssertionResult eventually(F done, const char* what = "condition") {
  if (QTest::qWaitFor(done, 10000)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " never held";
}

// Every call queued before now has reached the library and come back: one marker call more
// than `ops` asks for, waited for through the queue.
inline bool requestsReach(uint32_t op, std::size_t n) {
  return QTest::qWaitFor([&] { return count(op) >= n; }, 10000);
}

// The runtime-event port last registered with operation 24 (0 when the last one cleared it).
inline int64_t registeredPort() {
  const auto requests = fake().requestsOf(24);
  if (requests.empty()) return 0;
  return parsed(requests.back())["p"].get<int64_t>();
}

// The op-24 registrations in order: port numbers, 0 for a release.
inline std::vector<int64_t> portRegistrations() {
  std::vector<int64_t> out;
  for (const auto& r : fake().requestsOf(24)) out.push_back(parsed(r)["p"].get<int64_t>());
  return out;
}

// Posts a runtime event from a library thread to the registered port.
inline bool postEvent(const std::string& json) { return fake().postFromThread(registeredPort(), json.c_str()); }

// The fake library holding a preset list (the device plays slot 5, "Lead") and that preset.
class FakePresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    fake().reply(20, presetNames(5).c_str());
    fake().reply(21, presetReply("Lead").c_str());
  }
  // What the test made goes first; then the calls it left in the queue settle.
  void TearDown() override {
    dispose();
    QTest::qWait(0);
  }
  virtual void dispose() = 0;

  ManualUiClock clock;
};

// A Pirodaxe page on the virtual clock with preferences of its own; the fake lists one
// Pirodaxe over MIDI unless a test scripts otherwise before open().
class PanelTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    fake().reply(16, deviceList(true, false).c_str());
  }
  void TearDown() override {
    panel.reset();
    QTest::qWait(0);
  }
  void open(int width = 900) {
    panel = std::make_unique<PirodaxePanel>(DeviceKind::pirodaxe, PirodaxePanel::Options{&clock, &prefs});
    QObject::connect(panel.get(), &PirodaxePanel::pollFinished, [this] { ++polls; });
    panel->resize(width, 640);
    panel->show();
    ASSERT_TRUE(eventually([&] { return polls >= 1 && !panel->applyingLanguage(); }, "the first poll"));
  }
  // Moves the clock by `ms` and waits for the poll that falls due.
  void tick(int ms = PirodaxePanel::kPollIntervalMs) {
    const int before = polls;
    clock.advance(ms);
    ASSERT_TRUE(eventually([&] { return polls > before; }, "a poll"));
  }

  QTemporaryDir dir;
  PreferenceStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
  ManualUiClock clock;
  std::unique_ptr<PirodaxePanel> panel;
  int polls = 0;
};

}  // namespace oskelo::app::pirodaxe::testing
