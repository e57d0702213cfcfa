// The busy runner: busy state around the operation, status texts, refresh after failures.
#include "fake_library.h"
#include "shell/busy_operation.h"

#include <QPromise>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

using testing::await;

// A page's fields as the runner sees them.
struct FakePage {
  bool mounted = true;
  bool busy = false;
  std::optional<QString> label;
  bool blocking = false;
  QString status;
  int refreshes = 0;
  // Counts the changes applied through the guarded hook, so a test can tell that nothing was
  // applied after the page went away.
  int rebuilds = 0;
  bool busySeenByOperation = false;

  // The hooks are filled by position, so their order must match BusyOperationHooks. They capture
  // this, so the page has to outlive the operation. The change hook drops a change when the page
  // is not mounted, without running it.
  BusyOperationHooks hooks() {
    return {[this] { return status; },
            [this](const QString& s) { status = s; },
            [this] { return mounted; },
            [this] { ++refreshes; },
            [this](const std::function<void()>& change) {
              if (!mounted) return;
              change();
              ++rebuilds;
            },
            [this](bool b) { busy = b; },
            [this](const std::optional<QString>& l) { label = l; },
            [this](bool b) { blocking = b; }};
  }

  // The returned future is already finished. The busy flag is sampled when the operation is
  // called, which shows whether the runner set it beforehand.
  std::function<QFuture<OperationResult>()> returning(OperationResult result) {
    return [this, result] {
      busySeenByOperation = busy;
      QPromise<OperationResult> p;
      p.start();
      p.addResult(result);
      p.finish();
      return p.future();
    };
  }
};

TEST(BusyOperation, FailureWithoutErrorThenSuccessClearsTheErrorStatus) {
  FakePage page;
  auto first = runBusyOperation(page.returning({false, std::nullopt, std::nullopt}), QStringLiteral("Selecting"), page.hooks(), true);
  // Checked before await: the operation's future has already finished, yet the page must still be
  // busy here, so the clean-up may not run inside the call itself.
  EXPECT_TRUE(page.busy);
  EXPECT_EQ(page.label, QStringLiteral("Selecting"));
  EXPECT_TRUE(page.blocking);
  EXPECT_FALSE(await(first).success);
  EXPECT_TRUE(page.busySeenByOperation);
  EXPECT_EQ(page.status, QStringLiteral("Error: unknown"));
  EXPECT_EQ(page.refreshes, 1);
  EXPECT_FALSE(page.busy);
  EXPECT_EQ(page.label, std::nullopt);
  EXPECT_FALSE(page.blocking);

  EXPECT_TRUE(await(runBusyOperation(page.returning({true, QJsonObject{}, std::nullopt}), std::nullopt, page.hooks(), false)).success);
  // The "Error: unknown" left by the first run is cleared by the success, while the refresh count
  // stays at 1 because only the failure asked for one.
  EXPECT_EQ(page.status, QString());
  EXPECT_EQ(page.refreshes, 1);
}

// A success may clear an error status the runner wrote, but not a text from elsewhere; a failure
// replaces even that.
TEST(BusyOperation, OtherStatusTextsSurviveASuccess) {
  FakePage page;
  page.status = QStringLiteral("Version query failed: timeout");
  await(runBusyOperation(page.returning({true, QJsonObject{}, std::nullopt}), std::nullopt, page.hooks(), true));
  EXPECT_EQ(page.status, QStringLiteral("Version query failed: timeout"));
  await(runBusyOperation(page.returning({false, std::nullopt, QStringLiteral("E_4011")}), std::nullopt, page.hooks(), true));
  EXPECT_EQ(page.status, QStringLiteral("Error: E_4011"));
}

TEST(BusyOperation, AThrowingOperationBecomesAFailedResultAndAPoll) {
  // An operation can fail by throwing before it returns a future or by storing the exception in
  // the future; both must end in the same result, status, single refresh and cleared busy flag.
  for (bool throwsBeforeTheFuture : {true, false}) {
    FakePage page;
    auto operation = [throwsBeforeTheFuture]() -> QFuture<OperationResult> {
      if (throwsBeforeTheFuture) throw std::runtime_error("no device");
      QPromise<OperationResult> p;
      p.start();
      p.setException(std::make_exception_ptr(std::runtime_error("no device")));
      p.finish();
      return p.future();
    };
    const OperationResult result = await(runBusyOperation(operation, std::nullopt, page.hooks(), true));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, QStringLiteral("Exception: no device"));
    EXPECT_EQ(page.status, QStringLiteral("Exception: no device"));
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_FALSE(page.busy);
  }
}

TEST(BusyOperation, APageGoneBeforeTheEndIsLeftAloneButTheResultReturns) {
  FakePage page;
  // QPromise cannot be copied, while a std::function needs a copyable callable; sharing it also
  // lets the test finish the operation later.
  auto promise = std::make_shared<QPromise<OperationResult>>();
  auto future = runBusyOperation(
      [promise] {
        promise->start();
        return promise->future();
      },
      std::nullopt, page.hooks(), true);
  QTest::qWait(10);
  page.mounted = false;
  // Taken after the page is unmounted and before the result arrives, so the comparison below
  // covers just the late completion.
  const int rebuilds = page.rebuilds;
  promise->addResult(OperationResult{false, std::nullopt, QStringLiteral("late")});
  promise->finish();
  EXPECT_EQ(await(future).error, QStringLiteral("late"));
  EXPECT_EQ(page.rebuilds, rebuilds);
  EXPECT_EQ(page.status, QString());
  EXPECT_EQ(page.refreshes, 0);
  EXPECT_TRUE(page.busy) << "fields of a page that is gone are not touched";
}

}  // namespace
}  // namespace oskelo::app
