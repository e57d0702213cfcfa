// The Pirodaxe page against the fake library on a virtual clock: the poll and its hold, the
// heartbeat, the status cards, the event port's hand-over, the busy runner, the breakpoint.
#include "pirodaxe/pirodaxe_fixture.h"
#include "pirodaxe/panel_widgets.h"
#include "pirodaxe/pirodaxe_panel.h"
#include "pirodaxe/preset_editor.h"

#include <QPromise>
#include <QPushButton>

namespace oskelo::app::pirodaxe {
namespace {

using namespace testing;

using PanelTest = PanelTestBase;

const char* kSettings = R"({"data":{"version":1,"wirelessEnabled":true,"loopbackEnabled":false,"inputGainDb":3,"usbVolume":73,"btVolume":70,"midiChannel":1},"success":true})";

TEST_F(PanelTest, AConnectionHoldsForFourSecondsAndItsLossClearsTheDeviceState) {
  fake().reply(27, kSettings);
  open();
  EXPECT_EQ(panel->midiConnected(), true);
  EXPECT_TRUE(panel->heartbeatRunning());
  panel->setPanelMode(PanelMode::settings);
  ASSERT_TRUE(eventually([&] { return panel->settings().allKnown() && panel->eventsHeld(); }));
  panel->setActiveSlotsFromPreset(4, 2);

  fake().reply(16, noDevices().c_str());
  for (int second = 1; second <= 4; ++second) {
    tick();
    EXPECT_EQ(panel->midiConnected(), true) << "held at " << second << " s";
  }
  const std::size_t flagsBefore = count(38);
  tick();
  EXPECT_EQ(panel->midiConnected(), false);
  EXPECT_FALSE(panel->settings().wirelessEnabled.has_value()) << "settings are forgotten";
  EXPECT_FALSE(panel->activeAmpSlot().has_value());
  EXPECT_FALSE(panel->heartbeatRunning());
  EXPECT_EQ(count(38), flagsBefore + 1) << "the heartbeat's stop";
  EXPECT_FALSE(panel->eventsHeld());
  EXPECT_EQ(registeredPort(), 0) << "the settings page's port is released";
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::noDevice);

  // The device comes back: the page recovers without being made again.
  fake().reply(16, deviceList(true, false).c_str());
  tick();
  EXPECT_EQ(panel->midiConnected(), true);
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::none);
  EXPECT_TRUE(eventually([&] { return panel->eventsHeld() && panel->settings().allKnown(); }));
}

TEST_F(PanelTest, HeartbeatEveryThreeSecondsAndHubFlagOffAtEveryStartAndStop) {
  open();
  ASSERT_TRUE(eventually([] { return count(39) == 1; }, "the first beat"));
  EXPECT_EQ(fake().requestsOf(38), std::vector<std::string>{R"({"e":0})"});
  EXPECT_EQ(fake().requestsOf(39), std::vector<std::string>{""});
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_TRUE(eventually([] { return count(39) == 2; }, "the beat three seconds later"));
  tick();
  tick();
  EXPECT_EQ(count(39), 2u);
  panel.reset();
  EXPECT_EQ(count(38), 2u) << "disposal stops it";
}

TEST_F(PanelTest, DisposalSendsTheFlagOffEvenWithoutAHeartbeat) {
  fake().reply(16, noDevices().c_str());
  open();
  EXPECT_EQ(count(38), 0u);
  panel.reset();
  EXPECT_EQ(count(38), 1u);
}

TEST_F(PanelTest, StatusCards) {
  fake().reply(16, deviceList(false, true).c_str());
  open();
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::dfuMode);
  panel->setPanelMode(PanelMode::settings);
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::dfuMode);
  panel->setPanelMode(PanelMode::dfu);
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::none) << "not over the update page";

  panel->setPanelMode(PanelMode::edit);
  fake().reply(16, noDevices().c_str());
  clock.advance(PirodaxePanel::kHoldMs + 1000);
  ASSERT_TRUE(eventually([&] { return panel->statusCard() == PirodaxePanel::Card::noDevice; }));
  auto* card = panel->findChild<StatusCard*>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->title(), QStringLiteral("No device detected"));
  ASSERT_EQ(card->buttons().size(), 1);
  QPushButton* retry = card->buttons().front();
  EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
  ASSERT_TRUE(eventually([&] { return !panel->polling(); }));
  const int before = polls;
  retry->click();
  EXPECT_TRUE(panel->polling());
  EXPECT_FALSE(retry->isEnabled()) << "no second poll while one runs";
  ASSERT_TRUE(eventually([&] { return polls > before; }));
  EXPECT_TRUE(retry->isEnabled());
}

TEST_F(PanelTest, TheEventPortPassesBetweenEditorAndSettingsPageInOrder) {
  open();
  ASSERT_TRUE(eventually([] { return portRegistrations().size() == 1; }, "the editor's registration"));
  const int64_t editorPort = portRegistrations()[0];
  EXPECT_NE(editorPort, 0);

  panel->setPanelMode(PanelMode::settings);
  ASSERT_TRUE(eventually([] { return portRegistrations().size() == 3; }, "the page's registration"));
  auto ports = portRegistrations();
  EXPECT_EQ(ports[1], 0) << "the editor lets go first";
  EXPECT_NE(ports[2], 0);
  EXPECT_NE(ports[2], editorPort);
  EXPECT_TRUE(panel->eventsHeld());

  panel->setPanelMode(PanelMode::edit);
  ASSERT_TRUE(eventually([] { return portRegistrations().size() == 5; }, "the editor's new registration"));
  ports = portRegistrations();
  EXPECT_EQ(ports[3], 0) << "the page lets go before the editor registers";
  EXPECT_NE(ports[4], 0);
  EXPECT_FALSE(panel->eventsHeld());

  // A poll in edit mode never clears the editor's port.
  tick();
  EXPECT_EQ(portRegistrations().size(), 5u);
}

TEST_F(PanelTest, NavigationRailFromFiveHundredPixelsBottomBarBelow) {
  open(499);
  auto* rail = panel->findChild<NavigationBar*>(QStringLiteral("navigationRail"));
  auto* bar = panel->findChild<NavigationBar*>(QStringLiteral("bottomBar"));
  ASSERT_TRUE(rail && bar);
  EXPECT_FALSE(panel->wideLayout());
  EXPECT_TRUE(rail->isHidden());
  EXPECT_FALSE(bar->isHidden());
  ASSERT_EQ(bar->buttons().size(), 2);
  EXPECT_EQ(bar->buttons()[0]->text(), QStringLiteral("Edit"));
  EXPECT_EQ(bar->buttons()[1]->text(), QStringLiteral("Settings"));
  bar->buttons()[1]->click();
  EXPECT_EQ(panel->mode(), PanelMode::settings);
  EXPECT_TRUE(bar->buttons()[1]->isChecked());

  panel->resize(500, 640);
  EXPECT_TRUE(panel->wideLayout());
  EXPECT_FALSE(rail->isHidden());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(rail->buttons()[1]->isChecked());
  rail->buttons()[0]->click();
  EXPECT_EQ(panel->mode(), PanelMode::edit);
  ASSERT_NE(panel->editor(), nullptr);
  EXPECT_EQ(panel->settingsPage(), nullptr);

  panel->setPanelMode(PanelMode::theme);
  EXPECT_EQ(panel->mode(), PanelMode::edit) << "theme is reserved";
}

TEST_F(PanelTest, ABusyOperationHoldsThePollAndTheCardsAndRecordsItsOutcome) {
  open();
  auto promise = std::make_shared<QPromise<OperationResult>>();
  promise->start();
  auto running = panel->runPanelOp([promise] { return promise->future(); }, QStringLiteral("Uploading"));
  EXPECT_TRUE(panel->busy());
  EXPECT_TRUE(panel->busyOverlayShown());
  auto* overlay = panel->findChild<BusyOverlay*>();
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay->text(), QStringLiteral("Uploading"));

  fake().reply(16, noDevices().c_str());
  const std::size_t lists = count(16);
  clock.advance(PirodaxePanel::kHoldMs + 2000);
  QTest::qWait(0);
  EXPECT_EQ(count(16), lists) << "no poll while busy";
  EXPECT_EQ(panel->statusCard(), PirodaxePanel::Card::none);

  promise->addResult(OperationResult::failure(QStringLiteral("E_4011")));
  promise->finish();
  ASSERT_TRUE(eventually([&] { return running.isFinished(); }));
  EXPECT_EQ(panel->statusText(), QStringLiteral("Error: E_4011"));
  EXPECT_FALSE(panel->busy());
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_TRUE(eventually([&] { return count(16) == lists + 1; }, "the poll after a failure"));
  EXPECT_TRUE(eventually([&] { return panel->midiConnected() == false; }));
  EXPECT_EQ(panel->statusText(), QString()) << "an error is cleared once the device is gone entirely";
}

TEST_F(PanelTest, ThePresetReadHandsItsSlotsToThePage) {
  fake().reply(21, presetReply("Lead").c_str());
  open();
  ASSERT_TRUE(eventually([&] { return panel->activeAmpSlot() == 4; }));
  EXPECT_EQ(panel->activeIrSlot(), 2);
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
