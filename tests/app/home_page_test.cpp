// The home page against the fake library: its three views, the 8 s memory, the page registry.
#include "fake_library.h"
#include "shell/device_page_registry.h"
#include "shell/home_page.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

using testing::FakeLibrary;

// Drives a HomePage with scripted replies to operation 16 and checks which view results: waiting,
// picking or a device page. poll() installs a reply, starts one poll and waits for pollFinished,
// so the expectations after it see the outcome. Time comes from nowMicros through the injected
// clock, which lets a test step past the 8 s hold without sleeping. The list memory and the page
// registry are first tested on their own, and the last test uses a fresh page to see when polling
// begins.
std::string listReply(const std::string& devices) { return R"({"data":{"devices":[)" + devices + R"(]},"success":true})"; }

const std::string kDarnok = R"({"kind":"darnok","midi":true,"dfu":false})";
const std::string kKt730 = R"({"kind":"kt730","midi":true,"dfu":false})";
const std::string kPirodaxe = R"({"kind":"pirodaxe","midi":true,"dfu":false})";

TEST(DeviceListMemory, HoldsTheLastNonEmptyListForEightSecondsInclusive) {
  const QList<DeviceEntry> one{{DeviceKind::darnok, true, false}};
  const QList<DeviceEntry> none;
  DeviceListMemory memory;
  const struct {
    qint64 at;
    QList<DeviceEntry> fresh;
    QList<DeviceEntry> shown;
  } steps[] = {
      {0, none, none},                 // nothing seen yet
      {1'000'000, one, one},
      {5'000'000, none, one},
      {9'000'000, none, one},          // exactly 8 s after the last non-empty list
      {9'000'001, none, none},
      {9'500'000, one, one},
      {17'500'001, none, none},
  };
  // One memory goes through all the steps, so their order matters. Times are in microseconds: the
  // list seen at 1'000'000 is still shown at 9'000'000 and gone one microsecond later. The empty
  // list at 5'000'000 does not renew the hold, while the list at 9'500'000 starts a new one that
  // ends after 17'500'000.
  for (const auto& s : steps) EXPECT_EQ(memory.merge(s.fresh, s.at), s.shown) << s.at;
}

TEST(DevicePageRegistry, EntriesAndPages) {
  for (DeviceKind kind : {DeviceKind::hestromid, DeviceKind::tolbarVenna}) EXPECT_FALSE(isDeviceKindSupported(kind));
  for (DeviceKind kind : {DeviceKind::darnok, DeviceKind::belsim, DeviceKind::fantur, DeviceKind::gormel, DeviceKind::pirodaxe,
                          DeviceKind::ruveta, DeviceKind::kt730, DeviceKind::unknown}) {
    EXPECT_TRUE(isDeviceKindSupported(kind));
    std::unique_ptr<QWidget> page(pageForDevice({kind, true, false}, nullptr));
    auto* frame = qobject_cast<DevicePageFrame*>(page.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), kindDisplayText(kind));
  }
  // Ten matches the two unsupported kinds plus the eight supported ones above; a further registry
  // entry makes this fail until the tables here follow.
  EXPECT_EQ(devicePageRegistry().size(), 10);
}

class HomePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library copy is shared by the whole process, so scripts and log entries that another
    // test may have left are cleared first.
    fake().reset();
    home.setClockForTesting([this] { return nowMicros; });
  }
  static FakeLibrary& fake() { return FakeLibrary::get(); }

  // One poll with the device list `reply`.
  void poll(const std::string& reply) {
    fake().reply(16, reply.c_str());
    QSignalSpy finished(&home, &HomePage::pollFinished);
    home.pollDevices();
    // wait() counts signals that arrive while it runs, so this relies on the poll finishing
    // through the event loop and not inside pollDevices().
    ASSERT_TRUE(finished.wait(5000));
  }
  DevicePageFrame* page() const { return qobject_cast<DevicePageFrame*>(home.currentPage()); }

  qint64 nowMicros = 1'000'000'000;
  HomePage home;  // never shown here: polls run only when the test asks
};

TEST_F(HomePageTest, NothingConnectedShowsTheWaitingBox) {
  poll(listReply(""));
  EXPECT_EQ(home.view(), HomePage::View::waiting);
  auto* box = home.findChild<WaitingBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Waiting for device"));
  EXPECT_EQ(home.currentPage(), nullptr);
}

TEST_F(HomePageTest, OnePirodaxeOpensItsPageAtOnce) {
  poll(listReply(kPirodaxe));
  EXPECT_EQ(home.view(), HomePage::View::device);
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->kind(), DeviceKind::pirodaxe);
}

TEST_F(HomePageTest, TwoDevicesShowThePickerAndAClickOpensThatPage) {
  poll(listReply(kKt730 + "," + R"({"kind":"darnok","midi":false,"dfu":true})"));
  EXPECT_EQ(home.view(), HomePage::View::picking);
  const auto cards = home.cards();
  ASSERT_EQ(cards.size(), 2);
  // Picked by kind, so the test does not depend on the order of the cards.
  DeviceCard* darnok = cards[0]->entry().kind == DeviceKind::darnok ? cards[0] : cards[1];
  EXPECT_TRUE(darnok->entry().dfu);
  QTest::mouseClick(darnok, Qt::LeftButton, {}, darnok->rect().center());
  EXPECT_EQ(home.view(), HomePage::View::device);
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->kind(), DeviceKind::darnok);

  QWidget* opened = home.currentPage();
  // darnok now reports midi true and dfu false, the reverse of the first reply, so the open page
  // has to survive changed flags as long as the kind stays listed.
  poll(listReply(kKt730 + "," + kDarnok));
  EXPECT_EQ(home.currentPage(), opened) << "the page stays while both stay listed";
}

TEST_F(HomePageTest, WhenTheSelectedDeviceLeavesTheOtherOneOpens) {
  poll(listReply(kKt730 + "," + kDarnok));
  home.select({DeviceKind::darnok, true, false});
  // The clock has not moved, yet darnok goes at once: the hold bridges wholly empty lists, and a
  // list that still names another device replaces the old one.
  poll(listReply(kKt730));
  EXPECT_EQ(home.selected(), std::nullopt);
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->kind(), DeviceKind::kt730);
}

TEST_F(HomePageTest, APageOutlivesShortDropoutsAndClosesAfterTheHold) {
  poll(listReply(kDarnok));
  // A QPointer turns null when its object is destroyed, so the last expectation can tell a deleted
  // page from one that was merely taken off the screen.
  QPointer<QWidget> opened = home.currentPage();
  nowMicros += 4'000'000;
  poll(listReply(""));
  EXPECT_EQ(home.currentPage(), opened.data());
  poll(listReply(kDarnok));  // back within 8 s: the same page, its state kept
  EXPECT_EQ(home.currentPage(), opened.data());
  // The hold counts from the last non-empty list, the one that came 4 s into the test, and not
  // from the first. Exactly 8 s after it the page still stands; the extra microsecond below closes
  // it.
  nowMicros += 8'000'000;
  poll(listReply(""));
  EXPECT_EQ(home.currentPage(), opened.data());
  nowMicros += 1;
  poll(listReply(""));
  EXPECT_EQ(home.view(), HomePage::View::waiting);
  EXPECT_EQ(home.currentPage(), nullptr);
  QTest::qWait(0);
  // An object given up with deleteLater() dies when its DeferredDelete event is handled, so that
  // event is delivered here before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(opened.isNull()) << "the page is disposed";
}

TEST_F(HomePageTest, KindsTheApplicationDoesNotShowAndFailuresMeanWaiting) {
  // Two kinds without a page, an error reply, a success without a device list and text that is not
  // JSON all have to end like an empty list.
  for (const std::string& reply : {listReply(R"({"kind":"hestromid","dfu":true})"), listReply(R"({"kind":"tolbarvenna","midi":true})"),
                                   std::string(R"({"error":"E_1","success":false})"), std::string(R"({"data":{},"success":true})"),
                                   std::string("garbage")}) {
    SCOPED_TRACE(reply);
    nowMicros += 10'000'000;  // past any hold
    poll(reply);
    EXPECT_EQ(home.view(), HomePage::View::waiting);
  }
}

TEST_F(HomePageTest, WiskoOpensTheDarnokPageAndAnUnknownKindTheUnknownPage) {
  poll(listReply(R"({"kind":"wisko","midi":true})"));
  ASSERT_NE(page(), nullptr);
  // The name wisko is mapped to the darnok kind. A name that is not recognised still gets a page,
  // unlike hestromid and tolbarvenna, which are left out of the view.
  EXPECT_EQ(page()->kind(), DeviceKind::darnok);
  poll(listReply(R"({"kind":"zorbax","midi":true})"));
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->kind(), DeviceKind::unknown);
}

TEST(HomePageStart, PollingStartsOnlyAfterTheFirstFrame) {
  FakeLibrary::get().reset();
  FakeLibrary::get().reply(16, listReply("").c_str());
  HomePage home;
  // Runs the event loop for a while without show(), so a poll started by the constructor or by a
  // timer would have time to reach the request log.
  QTest::qWait(50);
  EXPECT_FALSE(home.pollStarted());
  EXPECT_TRUE(FakeLibrary::get().requestsOf(16).empty());
  home.resize(800, 600);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FakeLibrary::get().requestsOf(16).empty(); }, 5000));
  EXPECT_TRUE(home.pollStarted());
  EXPECT_EQ(home.view(), HomePage::View::waiting);
}

}  // namespace
}  // namespace oskelo::app
