// The Pirodaxe page against the real library and the simulated Pirodaxe (oskelo-devsim): a
// preset read, edited, renamed and saved ends up on the device; an unplugged device shows the
// "No device detected" card after the hold and is found again when it comes back.
#include "devsim_process.h"
#include "manual_ui_clock.h"
#include "pirodaxe/pirodaxe_panel.h"
#include "pirodaxe/preset_editor.h"
#include "shell/device_service.h"
#include "shell/native_bridge.h"
#include "shell/preferences.h"
#include "shell/when_done.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace oskelo::app::pirodaxe {
namespace {

class PirodaxeDevsimTest : public ::testing::Test {
 protected:
  void open() {
    panel = std::make_unique<PirodaxePanel>(DeviceKind::pirodaxe, PirodaxePanel::Options{&clock, &prefs});
    panel->resize(1000, 700);
    panel->show();
  }
  // One more poll: the clock moves by a second.
  void tick() {
    clock.advance(PirodaxePanel::kPollIntervalMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->polling(); }, 15000));
  }
  PresetEditorState& editor() { return panel->editor()->state(); }

  QTemporaryDir dir;
  const QString socket = dir.filePath(QStringLiteral("devsim.sock"));
  PreferenceStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
  app::testing::ManualUiClock clock;
  std::unique_ptr<PirodaxePanel> panel;
};

TEST_F(PirodaxeDevsimTest, APresetEditedAndSavedIsHeldByTheDevice) {
  app::testing::DevsimProcess sim(socket, {QStringLiteral("pirodaxe")});
  ASSERT_TRUE(sim.ready());
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->midiConnected() == true; }, 15000));
  ASSERT_NE(panel->editor(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor().loadedSlot().has_value() && !editor().readingPreset() && !editor().loadingList(); }, 20000));
  const int slot = editor().activeSlot();
  EXPECT_EQ(editor().presetNames().size(), 64);
  EXPECT_TRUE(editor().presetNames()[slot].valid);
  ASSERT_TRUE(editor().loadedPreset());
  const PresetData before = *editor().loadedPreset();
  EXPECT_EQ(before.slots.size(), 8);

  QStringList messages;
  QObject::connect(&editor(), &PresetEditorState::message, [&](const QString& m) { messages << m; });
  editor().setParam(4, 0, 0.75);
  editor().toggleSlot(6);
  editor().renamePreset(QStringLiteral("Livetest"));
  clock.advance(PresetEditorState::kApplyDebounceMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor().applying(); }, 20000));
  editor().savePreset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.contains(QStringLiteral("Preset saved.")); }, 20000)) << messages.join(' ').toStdString();
  EXPECT_FALSE(editor().dirty());

  // A fresh read from the device shows the change.
  auto reread = deviceService().readPreset(slot);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reread.isFinished(); }, 20000));
  const OperationResult result = reread.result();
  ASSERT_TRUE(result.success) << result.errorOr(QStringLiteral("none")).toStdString();
  const PresetData held = PresetData::fromJson(*result.data);
  EXPECT_NEAR(held.slots[4].params[0], 0.75, 1e-6);
  EXPECT_EQ(held.slots[6].enabled, !before.slots[6].enabled);
  EXPECT_EQ(held.name, QStringLiteral("Livetest"));
}

TEST_F(PirodaxeDevsimTest, AnUnpluggedDeviceShowsTheCardAfterTheHoldAndComesBack) {
  auto sim = std::make_unique<app::testing::DevsimProcess>(socket, QStringList{QStringLiteral("pirodaxe")});
  ASSERT_TRUE(sim->ready());
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->midiConnected() == true && !panel->polling(); }, 15000));
  sim.reset();
  for (int second = 1; second <= 4; ++second) {
    tick();
    EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::none) << second << " s after";
  }
  tick();
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::noDevice);

  app::testing::DevsimProcess back(socket, {QStringLiteral("pirodaxe")});
  ASSERT_TRUE(back.ready());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!panel->polling()) clock.advance(PirodaxePanel::kPollIntervalMs);
        return panel->midiConnected() == true;
      },
      20000));
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::none);
  ASSERT_NE(panel->editor(), nullptr);
  // While the library's link comes back up its replies say so and the editor tries again; the
  // virtual clock holds its retries until the link answers.
  QStringList messages;
  QObject::connect(&editor(), &PresetEditorState::message, [&](const QString& m) { messages << m; });
  NativeBridge probe = NativeBridge::create();
  ASSERT_TRUE(QTest::qWaitFor([&] { return callOp(probe, 20).success; }, 20000)) << "the library's link is up again";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        clock.advance(100);
        return editor().loadedSlot().has_value();
      },
      20000))
      << "the editor reads the preset again; " << messages.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(messages.isEmpty());
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
