// The home page against the real library and simulated devices: the views a user sees.
#include "devsim_process.h"
#include "shell/device_page_registry.h"
#include "shell/device_service.h"
#include "shell/home_page.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

using Simulator = testing::DevsimProcess;

// The order of the members matters: socket is derived from dir, and home comes last, so it is
// destroyed first, while the clock value its callback reads still exists.
class DevsimHomeTest : public ::testing::Test {
 protected:
  void SetUp() override { home.setClockForTesting([this] { return nowMicros; }); }
  void poll() {
    // The spy is connected before the poll starts, so a signal sent during pollDevices() is not
    // missed. A failed ASSERT here leaves only this helper; the calling test goes on to its own
    // checks.
    QSignalSpy finished(&home, &HomePage::pollFinished);
    home.pollDevices();
    ASSERT_TRUE(finished.wait(15000));
  }
  DeviceKind pageKind() const {
    // When the current page is no device page the cast gives null and the kind reads as unknown,
    // so a comparison with a real kind fails cleanly.
    auto* frame = qobject_cast<DevicePageFrame*>(home.currentPage());
    return frame != nullptr ? frame->kind() : DeviceKind::unknown;
  }
  // One socket path for the whole test: the library keeps the path it read first and connects
  // again to whichever simulator serves it.
  QTemporaryDir dir;
  const QString socket = dir.filePath(QStringLiteral("devsim.sock"));
  qint64 nowMicros = 1'000'000'000;
  HomePage home;
};

TEST_F(DevsimHomeTest, OnePirodaxeOpensItsPage) {
  Simulator sim(socket, {QStringLiteral("pirodaxe")});
  ASSERT_TRUE(sim.ready());
  poll();
  EXPECT_EQ(home.view(), HomePage::View::device);
  EXPECT_EQ(pageKind(), DeviceKind::pirodaxe);
}

TEST_F(DevsimHomeTest, TwoDevicesShowThePickerAndTheChosenPageStays) {
  Simulator sim(socket, {QStringLiteral("kt730"), QStringLiteral("darnok")});
  ASSERT_TRUE(sim.ready());
  poll();
  ASSERT_EQ(home.view(), HomePage::View::picking);
  DeviceCard* darnok = nullptr;
  for (DeviceCard* card : home.cards()) {
    if (card->entry().kind == DeviceKind::darnok) darnok = card;
  }
  ASSERT_NE(darnok, nullptr);
  QTest::mouseClick(darnok, Qt::LeftButton, {}, darnok->rect().center());
  ASSERT_EQ(pageKind(), DeviceKind::darnok);
  QWidget* page = home.currentPage();
  poll();
  // The same widget pointer after a second poll shows that the page was kept, not rebuilt,
  // although both devices are still listed.
  EXPECT_EQ(home.currentPage(), page);
}

TEST_F(DevsimHomeTest, UnpluggingReturnsToWaitingAfterTheHold) {
  Simulator sim(socket, {QStringLiteral("darnok")});
  ASSERT_TRUE(sim.ready());
  poll();
  ASSERT_EQ(pageKind(), DeviceKind::darnok);
  sim.stop();
  // The clock is moved by hand, so the hold takes no real time. At 2 s after the last poll that
  // saw the device the page stays; the next step brings the total to 10 s, and the page gives way
  // to waiting.
  nowMicros += 2'000'000;
  poll();
  EXPECT_EQ(home.view(), HomePage::View::device) << "a short dropout keeps the page";
  nowMicros += 8'000'000;
  poll();
  EXPECT_EQ(home.view(), HomePage::View::waiting);
}

TEST_F(DevsimHomeTest, NothingConnectedShowsWaiting) {
  Simulator sim(socket, {});
  ASSERT_TRUE(sim.ready());
  poll();
  EXPECT_EQ(home.view(), HomePage::View::waiting);
}

TEST_F(DevsimHomeTest, KindsTheApplicationDoesNotListLeaveItWaiting) {
  // The library lists a Hestromid only in its update mode.
  Simulator sim(socket, {QStringLiteral("hestromid:dfu"), QStringLiteral("tolbarvenna")});
  ASSERT_TRUE(sim.ready());
  // The library lists both; the application drops them.
  auto listed = deviceService().getDeviceList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed.isFinished(); }, 15000));
  QList<DeviceKind> kinds;
  // A listing without data counts as an empty list, so the two checks below fail instead of
  // reading a missing value.
  for (const DeviceRecord& record : listed.result().data.value_or(QList<DeviceRecord>{})) kinds << record.kind;
  EXPECT_TRUE(kinds.contains(DeviceKind::hestromid));
  EXPECT_TRUE(kinds.contains(DeviceKind::tolbarVenna));
  poll();
  EXPECT_EQ(home.view(), HomePage::View::waiting);
}

TEST_F(DevsimHomeTest, ADeviceInItsUpdateModeCarriesTheDfuBadge) {
  Simulator sim(socket, {QStringLiteral("darnok:dfu"), QStringLiteral("kt730")});
  ASSERT_TRUE(sim.ready());
  poll();
  ASSERT_EQ(home.view(), HomePage::View::picking);
  bool darnokInDfu = false;
  // Kind and badge must be true of the same card: a DFU badge on the KT730 card would not satisfy
  // this.
  for (DeviceCard* card : home.cards()) darnokInDfu |= card->entry().kind == DeviceKind::darnok && card->entry().dfu;
  EXPECT_TRUE(darnokInDfu);
}

TEST_F(DevsimHomeTest, WhenTheChosenDeviceLeavesTheOtherPageOpens) {
  // Held by pointer so that the first simulator can be destroyed in mid-test, before the second
  // one starts serving the same socket path.
  auto both = std::make_unique<Simulator>(socket, QStringList{QStringLiteral("kt730"), QStringLiteral("darnok")});
  ASSERT_TRUE(both->ready());
  poll();
  home.select({DeviceKind::darnok, true, false});
  ASSERT_EQ(pageKind(), DeviceKind::darnok);
  // The Darnok is unplugged: the simulator comes back on the same socket with the KT730 alone.
  both.reset();
  Simulator kt730Only(socket, {QStringLiteral("kt730")});
  ASSERT_TRUE(kt730Only.ready());
  poll();
  // The choice is dropped along with its device, and the one device left opens directly instead of
  // showing the picker.
  EXPECT_EQ(home.selected(), std::nullopt);
  EXPECT_EQ(pageKind(), DeviceKind::kt730);
}

}  // namespace
}  // namespace oskelo::app
