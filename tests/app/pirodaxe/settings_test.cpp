// Device settings and language: the loose reader and its clamps as tables, then the settings
// page against the fake library (reads, writes, the freshness rule, events, the language).
#include "pirodaxe/pirodaxe_fixture.h"
#include "pirodaxe/pirodaxe_panel.h"
#include "pirodaxe/settings_model.h"
#include "pirodaxe/settings_page.h"
#include "shell/toggle_switch.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QPushButton>

namespace oskelo::app::pirodaxe {
namespace {

using namespace testing;

// Checks the settings reader and the drop-down helpers as plain functions, then drives the panel
// and its settings page against a fake library. Fake replies and request counts are keyed by
// function number: 27 reads the settings, 28 writes them and 16 lists the devices. A page test
// sets its replies, calls open(), switches the panel to settings mode and then waits with
// eventually(), because answers arrive through the event loop. Values travel from a JSON record
// into the panel's cached settings and from there to the controls, while a user's choice goes back
// as a write holding just the changed key.
QJsonObject object(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TEST(SettingsModel, LooseReadingKeepsTheCacheAndClampsToThePageRange) {
  // The cached values differ from the defaults (wireless false, USB volume 100), so a field that
  // keeps the cache can be told from one that falls back to a default.
  PirodaxeSettings cached;
  cached.wirelessEnabled = true;
  cached.usbVolume = 40;
  const struct {
    const char* record;
    PirodaxeSettings expected;
  } cases[] = {
      {R"({"inputGainDb":35})", {true, false, 20, 40, 100, 0}},
      {R"({"inputGainDb":"-7"})", {true, false, -7, 40, 100, 0}},
      {R"({"inputGainDb":-99.7,"midiChannel":17})", {true, false, -20, 40, 100, 16}},
      {R"({"usbVolume":73,"btVolume":" 12 "})", {true, false, 0, 73, 12, 0}},
      {R"({"wirelessEnabled":"yes","loopbackEnabled":1})", {true, true, 0, 40, 100, 0}},
      {R"({"wirelessEnabled":0,"loopbackEnabled":"TRUE"})", {false, true, 0, 40, 100, 0}},
      {R"({"wirelessEnabled":" false ","usbVolume":"x","btVolume":null})", {false, false, 0, 40, 100, 0}},
  };
  // Each record names a few keys and the rest come from the cache. Numbers may arrive as text,
  // even padded (" 12 " reads as 12), and are clamped: -99.7 dB becomes -20 and channel 17 becomes
  // 16. Unreadable text or null counts as a missing key, so "x" leaves the USB volume at 40.
  for (const auto& c : cases) EXPECT_EQ(parsePirodaxeSettings(object(c.record), cached), c.expected) << c.record;
  EXPECT_EQ(parsePirodaxeSettings({}, {}), (PirodaxeSettings{false, false, 0, 100, 100, 0})) << "the defaults";
}

// List positions carry meaning, since the page turns an activated index into a value. Gain runs
// from -20 to +20 dB, so the index is dB + 20 and item 25 is +5 dB. Volume goes in steps of 5,
// giving 21 items, and channel 0 is the caller's "Omni" label before channels 1 to 16.
TEST(SettingsModel, DropDownItemsAndShownValues) {
  const auto gains = inputGainChoices();
  ASSERT_EQ(gains.size(), 41);
  EXPECT_EQ(gains[25], (SettingsChoice{5, "+5 dB"}));
  EXPECT_EQ(gains[20], (SettingsChoice{0, "0 dB"}));
  EXPECT_EQ(gains[15], (SettingsChoice{-5, "-5 dB"}));
  const auto volumes = volumeChoices();
  ASSERT_EQ(volumes.size(), 21);
  EXPECT_EQ(volumes.last(), (SettingsChoice{100, "100%"}));
  const auto channels = midiChannelChoices(QStringLiteral("Omni"));
  ASSERT_EQ(channels.size(), 17);
  EXPECT_EQ(channels.first(), (SettingsChoice{0, "Omni"}));
  EXPECT_EQ(channels.last(), (SettingsChoice{16, "Ch 16"}));
  const struct {
    std::optional<int> cached;
    int shown;
  } volumesShown[] = {{73, 75}, {72, 70}, {std::nullopt, 0}, {140, 100}, {-4, 0}, {2, 0}, {3, 5}};
  // A volume is shown at its nearest multiple of 5, so 72 gives 70 and 73 gives 75. Values outside
  // 0 to 100 are clamped first or last, and an unknown one shows as 0.
  for (const auto& v : volumesShown) EXPECT_EQ(shownVolume(v.cached), v.shown);
  EXPECT_EQ(shownInputGain(35), 20);
  EXPECT_EQ(shownMidiChannel(std::nullopt), 0);
  // A number other than zero reads as true. An array has no boolean reading, so the fallback in
  // the second argument is returned.
  EXPECT_TRUE(parseLooseBool(QJsonValue(2.5), false));
  EXPECT_FALSE(parseLooseBool(QJsonValue(QJsonArray()), false));
}

const char* kRecord = R"({"data":{"version":1,"wirelessEnabled":true,"loopbackEnabled":false,"inputGainDb":3,"usbVolume":73,"btVolume":70,"midiChannel":1},"success":true})";
// Differs from kRecord in wirelessEnabled alone. Every successful write gets this same answer, so
// the later writes are checked by the request sent and not by the settings that come back.
const char* kAfterWrite = R"({"data":{"version":1,"wirelessEnabled":false,"loopbackEnabled":false,"inputGainDb":3,"usbVolume":73,"btVolume":70,"midiChannel":1},"success":true})";

class SettingsPageTest : public PanelTestBase {
 protected:
  void SetUp() override {
    PanelTestBase::SetUp();
    fake().reply(27, kRecord);
    fake().reply(28, kAfterWrite);
  }
  // The tests call this after open() and after the switch to settings mode.
  SettingsPage& page() { return *panel->settingsPage(); }
};

TEST_F(SettingsPageTest, ShowsTheDeviceSettingsAndWritesEachChange) {
  open();
  panel->setPanelMode(PanelMode::settings);
  ASSERT_TRUE(eventually([&] { return panel->settings().allKnown(); }));
  EXPECT_EQ(count(27), 1u);
  EXPECT_EQ(page().deviceStateText(), QStringLiteral("Edit device-level settings from host."));
  EXPECT_TRUE(page().wirelessSwitch()->isChecked());
  EXPECT_TRUE(page().wirelessSwitch()->isEnabled());
  EXPECT_EQ(page().inputGainBox()->currentText(), QStringLiteral("+3 dB"));
  EXPECT_EQ(page().usbVolumeBox()->currentText(), QStringLiteral("75%")) << "73 shows as the nearest step";
  EXPECT_EQ(panel->settings().usbVolume, 73) << "while 73 stays cached";
  EXPECT_EQ(page().midiChannelBox()->currentText(), QStringLiteral("Ch 1"));

  // A switch shows the device's answer, not the tap.
  page().wirelessSwitch()->click();
  // The click leaves the switch as it was. It turns off further down, once the reply to function
  // 28 reports wirelessEnabled as false.
  EXPECT_TRUE(page().wirelessSwitch()->isChecked());
  ASSERT_TRUE(eventually([] { return count(28) == 1; }));
  EXPECT_EQ(fake().requestsOf(28).back(), R"({"wirelessEnabled":false})");
  ASSERT_TRUE(eventually([&] { return !page().wirelessSwitch()->isChecked(); }));

  // A drop-down choice is shown at once and written alone (each once the last write is done:
  // the controls are disabled while one runs).
  const auto idle = [&] { return eventually([&] { return !panel->busy(); }, "the write's end"); };
  ASSERT_TRUE(idle());
  QComboBox* channel = page().midiChannelBox();
  channel->setCurrentIndex(0);
  // QComboBox emits activated for user action and not for setCurrentIndex, so the test emits the
  // signal itself.
  Q_EMIT channel->activated(0);
  // Checked before the event loop runs again, so this is the page's own update of the cache and
  // not the library's answer.
  EXPECT_EQ(panel->settings().midiChannel, 0);
  ASSERT_TRUE(eventually([] { return count(28) == 2; }));
  EXPECT_EQ(fake().requestsOf(28).back(), R"({"midiChannel":0})");
  EXPECT_EQ(channel->itemText(0), QStringLiteral("Omni"));
  ASSERT_TRUE(idle());
  // The box's current index is not moved here: the value written comes from the signal's argument.
  Q_EMIT channel->activated(16);
  ASSERT_TRUE(eventually([] { return count(28) == 3; }));
  EXPECT_EQ(fake().requestsOf(28).back(), R"({"midiChannel":16})");
  ASSERT_TRUE(idle());
  // Item 3 of the volume list is 3 * 5 = 15 percent.
  Q_EMIT page().usbVolumeBox()->activated(3);
  ASSERT_TRUE(eventually([] { return count(28) == 4; }));
  EXPECT_EQ(fake().requestsOf(28).back(), R"({"usbVolume":15})");
  EXPECT_EQ(page().errorText(), QString());
  ASSERT_TRUE(idle());

  // A failed write says so on the page, and the device is asked again.
  fake().reply(28, failure("e").c_str());
  // Polling has already listed the devices by now, so the count is taken before the click and a
  // later, higher one shows a new poll.
  const std::size_t lists = count(16);
  page().loopbackSwitch()->click();
  ASSERT_TRUE(eventually([&] { return page().errorText() == QStringLiteral("Error: e"); }));
  EXPECT_TRUE(eventually([&] { return count(16) > lists; }, "the poll after a failure"));
}

TEST_F(SettingsPageTest, UnknownSettingsOfferARefresh) {
  // Replaces the good reply from SetUp, and must come before open() so that the first read fails.
  fake().reply(27, failure("e").c_str());
  open();
  panel->setPanelMode(PanelMode::settings);
  ASSERT_TRUE(eventually([] { return count(27) == 1; }));
  // The request is counted when it is made. One turn of the event loop lets its answer reach the
  // page before the texts are checked.
  QTest::qWait(0);
  EXPECT_EQ(page().deviceStateText(), QStringLiteral("Settings state unknown. Click Refresh."));
  EXPECT_TRUE(page().refreshButton()->isVisibleTo(&page()));
  EXPECT_EQ(page().errorText(), QString()) << "a failed read shows nothing more";
  fake().reply(27, kRecord);
  page().refreshButton()->click();
  ASSERT_TRUE(eventually([&] { return panel->settings().allKnown(); }));
  EXPECT_FALSE(page().refreshButton()->isVisibleTo(&page()));
}

TEST_F(SettingsPageTest, ReadsAboutOnceASecondButNotWithin700MsOfAnEvent) {
  open();
  panel->setPanelMode(PanelMode::settings);
  // The posted events below are accepted only if the panel holds its event port, so the test waits
  // for that as well as for the first read.
  ASSERT_TRUE(eventually([&] { return panel->settings().allKnown() && panel->eventsHeld(); }));
  tick();
  EXPECT_TRUE(eventually([] { return count(27) == 2; }, "a read on the next poll"));

  // These 600 ms and the tick of 400 below make a full second since the last read, so a read would
  // be due. The event arrives in between and is then 400 ms old, which is under 700 and holds the
  // read back.
  clock.advance(600);
  ASSERT_TRUE(postEvent(R"({"t":"settings","usbVolume":40,"btVolume":"55","midiChannel":3})"));
  ASSERT_TRUE(eventually([&] { return panel->settings().usbVolume == 40; }));
  // Events go through the same loose reading as records: the text "55" becomes the number 55.
  EXPECT_EQ(panel->settings().btVolume, 55);
  EXPECT_EQ(panel->settings().wirelessEnabled, true) << "missing keys keep the cache";
  tick(400);
  QTest::qWait(0);
  EXPECT_EQ(count(27), 2u) << "the event is fresher than 700 ms";
  tick();
  EXPECT_TRUE(eventually([] { return count(27) == 3; }));

  // This event type carries a single setting under the key "enabled", and the text "0" reads as
  // false.
  ASSERT_TRUE(postEvent(R"({"t":"wirelessEnabled","enabled":"0"})"));
  EXPECT_TRUE(eventually([&] { return panel->settings().wirelessEnabled == false; }));
  ASSERT_TRUE(postEvent(R"({"t":"paramFinal","slot":1,"param":0,"value":0.5})"));
  ASSERT_TRUE(postEvent("not json"));
  // There is no change to wait for, so a short fixed wait gives both posts time to be handled.
  QTest::qWait(20);
  EXPECT_EQ(panel->settings().wirelessEnabled, false) << "other events change nothing";
}

TEST_F(SettingsPageTest, WithoutADeviceTheControlsAreDisabledAndNothingIsWritten) {
  fake().reply(16, noDevices().c_str());
  open();
  panel->setPanelMode(PanelMode::settings);
  QTest::qWait(0);
  EXPECT_EQ(page().deviceStateText(), QStringLiteral("Settings state unknown. Click Refresh."));
  for (QWidget* control : std::initializer_list<QWidget*>{page().wirelessSwitch(), page().loopbackSwitch(), page().inputGainBox(),
                                                          page().usbVolumeBox(), page().btVolumeBox(), page().midiChannelBox()}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  PirodaxeSettingsChange change;
  change.loopbackEnabled = true;
  // Calls the panel directly, because the disabled controls would not let a change through. The
  // future still has to finish without a device, or a caller waiting on it would hang, yet no
  // request may reach the library.
  auto written = panel->writeSettings(change);
  ASSERT_TRUE(eventually([&] { return written.isFinished(); }));
  EXPECT_EQ(count(28), 0u);
  EXPECT_EQ(count(27), 0u);
}

TEST_F(SettingsPageTest, TheLanguageIsAppliedToThePageAndRemembered) {
  // Stored before open(), which is when the panel picks up the remembered language.
  prefs.setText(QString::fromLatin1(kLanguagePreferenceKey), QStringLiteral("zh_cn"));
  open();
  EXPECT_EQ(panel->languageCode(), QStringLiteral("zh_cn"));
  EXPECT_EQ(lookupText(panel->textTable(), 1), QStringLiteral("设置"));
  panel->setPanelMode(PanelMode::settings);
  panel->setSettingsTab(SettingsTab::language);
  EXPECT_EQ(page().languageBox()->currentText(), QStringLiteral("简体中文"));
  EXPECT_EQ(page().currentTabBody()->objectName(), QStringLiteral("settings-language"));

  // The code is trimmed and lower-cased, so " EN " selects "en".
  auto applied = panel->setLanguage(QStringLiteral(" EN "));
  // The flag is already set when setLanguage returns, before the event loop runs, so there is no
  // gap in which the box accepts a second choice.
  EXPECT_TRUE(panel->applyingLanguage());
  EXPECT_FALSE(page().languageBox()->isEnabled()) << "no second choice while one loads";
  EXPECT_EQ(page().languageHintText(), lookupText(panel->textTable(), 1007));
  ASSERT_TRUE(eventually([&] { return applied.isFinished(); }));
  EXPECT_EQ(panel->languageCode(), QStringLiteral("en"));
  EXPECT_EQ(page().deviceTabButton()->text(), QStringLiteral("Device"));
  EXPECT_EQ(page().languageHintText(), QStringLiteral("DSP and settings text switch immediately after selecting language."));
  // A second store opened on the same path reads the file afresh, which shows that the choice was
  // saved and not just held in memory.
  EXPECT_EQ(PreferenceStore(prefs.filePath()).text(QString::fromLatin1(kLanguagePreferenceKey)), QStringLiteral("en"));

  // A code without a language still finishes its future, and the current language stays.
  auto unknown = panel->setLanguage(QStringLiteral("fr"));
  ASSERT_TRUE(eventually([&] { return unknown.isFinished(); }));
  EXPECT_EQ(panel->languageCode(), QStringLiteral("en"));
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
