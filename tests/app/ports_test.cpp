// Receive ports and runWithProgressPort: delivery onto the UI thread, refusal after close.
#include "fake_library.h"
#include "shell/message_ports.h"
#include "shell/progress_port.h"

#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace oskelo::app {
namespace {

using testing::await;
using testing::FakeLibrary;

// Posts texts from a library thread into receive ports and checks where, in what order and whether
// they arrive. The later tests run runWithProgressPort through its whole course: open a port,
// attach its number to the library, run the job, pass messages on, then detach by registering port
// 0 and close. The fixture initialises the bridge's ports before each test, since posting depends
// on it. A post is merely queued, so the event loop has to run before a text is seen.
class PortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    initNativePorts(bridge);
  }
  static FakeLibrary& fake() { return FakeLibrary::get(); }
  NativeBridge bridge = NativeBridge::create();
};

TEST_F(PortsTest, PostsFromALibraryThreadArriveInOrderOnTheUiThread) {
  ReceivePort port;
  QStringList received;
  QList<QThread*> threads;
  // With no context object the lambda is called directly on the thread that emits the signal, so
  // currentThread() records where the port delivers.
  QObject::connect(&port, &ReceivePort::textReceived, [&](const QString& text) {
    received << text;
    threads << QThread::currentThread();
  });
  EXPECT_TRUE(fake().postFromThread(port.nativePort(), R"({"phase":"Downloading","progress":0.5})"));
  EXPECT_TRUE(fake().postFromThread(port.nativePort(), "second"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
  EXPECT_EQ(received, (QStringList{R"({"phase":"Downloading","progress":0.5})", "second"}));
  EXPECT_EQ(threads, (QList<QThread*>{qApp->thread(), qApp->thread()}));
}

// A true result from a post means that it was queued, not that it was delivered. The event loop
// does not run between the first post and close(), so that text is still waiting when the port
// closes and must be dropped.
TEST_F(PortsTest, ClosedOrUnknownPortsRefusePostsAndDropQueuedTexts) {
  auto port = std::make_unique<ReceivePort>();
  // Kept apart from the port, because the number is used again after the port is destroyed.
  const auto number = port->nativePort();
  int received = 0;
  QObject::connect(port.get(), &ReceivePort::textReceived, [&] { ++received; });
  EXPECT_TRUE(fake().postFromThread(number, "queued before close"));
  port->close();
  EXPECT_FALSE(fake().postFromThread(number, "after close"));
  // Gives the queued text time to arrive if close() had left it in place.
  QTest::qWait(20);
  EXPECT_EQ(received, 0);
  port.reset();
  EXPECT_FALSE(fake().postFromThread(number, "after destruction"));
  EXPECT_FALSE(fake().postFromThread(0, "port zero is never open"));
}

TEST_F(PortsTest, EveryPortGetsANewNumber) {
  std::set<std::int64_t> numbers;
  for (int i = 0; i < 50; ++i) {
    ReceivePort port;  // closed again at once: a number is never handed out twice anyway
    EXPECT_GT(port.nativePort(), 0);
    numbers.insert(port.nativePort());
  }
  // The set drops duplicates, so one reused number would leave fewer than 50.
  EXPECT_EQ(numbers.size(), 50u);
}

// A job that the test settles by hand, so messages can arrive while it runs.
struct ManualJob {
  // Shared, so the promise that the job starts is the same one that the test later settles.
  std::shared_ptr<QPromise<int>> promise = std::make_shared<QPromise<int>>();
  std::function<QFuture<int>()> job() {
    return [p = promise] {
      p->start();
      return p->future();
    };
  }
};

TEST_F(PortsTest, RunWithProgressPortRegistersDeliversAndAlwaysUnregisters) {
  QStringList messages;
  ManualJob manual;
  std::int64_t attached = 0;
  auto future = runWithProgressPort<int>(
      &bridge, [&](NativeBridge& b, std::int64_t port) { attached = port; setImportProgressPort(b, port); },
      [](const QString&) { FAIL() << "attach must not fail"; }, [&](const QString& text) { messages << text; },
      [](NativeBridge& b) { setImportProgressPort(b, 0); }, manual.job());
  // Attaching happens inside the call itself, so the number is known here without running the
  // event loop.
  ASSERT_GT(attached, 0);
  EXPECT_TRUE(fake().postFromThread(attached, R"({"phase_id":1,"progress":0.1})"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 1; }, 5000));
  manual.promise->addResult(42);
  manual.promise->finish();
  EXPECT_EQ(await(future), 42);
  // Exactly two registrations in this order: the port's number at the start and 0 at the end.
  // Without the second, the library would go on holding the number of a closed port.
  EXPECT_EQ(fake().requestsOf(2), (std::vector<std::string>{"{\"p\":" + std::to_string(attached) + "}", R"({"p":0})"}));
  EXPECT_FALSE(fake().postFromThread(attached, "late")) << "the port is closed after the job";
}

TEST_F(PortsTest, AFailingJobStillUnregistersAndPassesItsErrorOn) {
  ManualJob manual;
  auto future = runWithProgressPort<int>(
      &bridge, [](NativeBridge& b, std::int64_t port) { setFirmwareProgressPort(b, port); }, [](const QString&) {},
      [](const QString&) {}, [](NativeBridge& b) { setFirmwareProgressPort(b, 0); }, manual.job());
  // The error travels inside the future and is thrown again by await(), after the detach step has
  // run.
  manual.promise->setException(std::make_exception_ptr(std::runtime_error("update failed")));
  manual.promise->finish();
  EXPECT_THROW(await(future), std::runtime_error);
  const auto requests = fake().requestsOf(1);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests.back(), R"({"p":0})");
}

// Progress is optional to the job: a failed attach is reported through the error callback, and the
// job still runs and returns its 7.
TEST_F(PortsTest, AnAttachThatThrowsStillRunsTheJob) {
  QString attachError;
  bool ran = false;
  auto future = runWithProgressPort<int>(
      &bridge, [](NativeBridge&, std::int64_t) { throw NativeError(QStringLiteral("no a1")); },
      [&](const QString& error) { attachError = error; }, [](const QString&) {}, [](NativeBridge&) {},
      [&ran]() -> QFuture<int> {
        ran = true;
        QPromise<int> p;
        p.start();
        p.addResult(7);
        // Must come before the return, because destroying an unfinished QPromise cancels its
        // future.
        p.finish();
        return p.future();
      });
  EXPECT_EQ(await(future), 7);
  EXPECT_TRUE(ran);
  EXPECT_EQ(attachError, QStringLiteral("no a1"));
}

// A null bridge skips both attach and detach, whose callbacks fail the test if they run, while the
// job's result still comes through.
TEST_F(PortsTest, WithoutABridgeThereIsNoRegistration) {
  ManualJob manual;
  auto future = runWithProgressPort<int>(
      nullptr, [](NativeBridge&, std::int64_t) { FAIL(); }, [](const QString&) {}, [](const QString&) {},
      [](NativeBridge&) { FAIL(); }, manual.job());
  manual.promise->addResult(1);
  manual.promise->finish();
  EXPECT_EQ(await(future), 1);
  EXPECT_TRUE(fake().calls("a2").empty());
}

}  // namespace
}  // namespace oskelo::app
