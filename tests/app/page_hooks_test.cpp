// Hooks bound to a page: an operation or a progress message that outlives its page touches
// nothing of it (run under AddressSanitizer, a dangling hook is a use after free).
#include "fake_library.h"
#include "shell/page_hooks.h"
#include "shell/progress.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace oskelo::app {
namespace {

using testing::await;

// A page with the fields the runner drives, counting what is done to it.
class HookedPage : public QObject {
 public:
  explicit HookedPage(int* refreshes) : refreshes_(refreshes) {}
  BusyOperationHooks hooks() {
    // The hooks carry raw pointers to the page's fields and lambdas that capture `this`. Binding
    // them to the page is what keeps a late result from writing through them once it is destroyed.
    return bindBusyOperationHooks(this, {&status, &busy, &label, &blocking, [this] { ++*refreshes_; }, [this] { ++rebuilds; }});
  }
  QString status;
  bool busy = false;
  std::optional<QString> label;
  bool blocking = false;
  int rebuilds = 0;

 private:
  // The counter belongs to the test, so it can still be read when the page is gone.
  int* refreshes_;
};

TEST(PageHooks, AnOperationEndingAfterItsPageWasDestroyedTouchesNothing) {
  int refreshes = 0;
  auto page = std::make_unique<HookedPage>(&refreshes);
  // Shared between the test and the operation, so the test decides when the operation ends, here
  // after the page's death.
  auto promise = std::make_shared<QPromise<OperationResult>>();
  promise->start();
  auto running = runBusyOperation([promise] { return promise->future(); }, QStringLiteral("Uploading"), page->hooks(), true);
  EXPECT_TRUE(page->busy);
  EXPECT_EQ(page->label, QStringLiteral("Uploading"));
  // A first rebuild shows that the hooks do reach the living page; otherwise the silence after its
  // death would prove nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->rebuilds >= 1; }, 5000));

  page.reset();
  promise->addResult(OperationResult::failure(QStringLiteral("device gone")));
  promise->finish();
  // Waiting runs the event loop, so whatever follows the operation's end has had its turn before
  // refreshes is checked.
  const OperationResult result = await(running);
  EXPECT_EQ(result.error, QStringLiteral("device gone")) << "the caller still gets the result";
  EXPECT_EQ(refreshes, 0) << "no poll for a page that is gone";
}

TEST(PageHooks, WhileThePageLivesTheHooksReachIt) {
  int refreshes = 0;
  HookedPage page(&refreshes);
  auto done = runBusyOperation([] {
    QPromise<OperationResult> p;
    p.start();
    p.addResult(OperationResult::failure(QStringLiteral("E_4011")));
    p.finish();
    return p.future();
  }, std::nullopt, page.hooks(), false);
  await(done);
  EXPECT_EQ(page.status, QStringLiteral("Error: E_4011"));
  EXPECT_FALSE(page.busy);
  EXPECT_EQ(refreshes, 1);
  EXPECT_GE(page.rebuilds, 2);
}

TEST(PageHooks, ProgressMessagesAfterThePageIsGoneChangeNothing) {
  int rebuilds = 0;
  auto page = std::make_unique<QObject>();
  // Stays true to the end, so the false that running() returns after the reset can come from the
  // missing page alone.
  bool busy = true;
  const ProgressHooks hooks = bindProgressHooks(page.get(), [&] { ++rebuilds; }, [&] { return busy; });
  FirmwareProgress firmware(hooks.changed, hooks.mounted, hooks.running);
  ImportProgress import(hooks.changed, hooks.mounted);
  firmware.onMessage(QStringLiteral(R"({"phase":"Downloading","progress":0.5})"));
  import.onMessage(QStringLiteral(R"({"phase_id":6,"progress":0.5})"));
  EXPECT_EQ(rebuilds, 2);

  page.reset();
  firmware.onMessage(QStringLiteral(R"({"progress":0.9})"));
  import.onMessage(QStringLiteral(R"({"progress":0.9})"));
  import.tick();
  EXPECT_EQ(rebuilds, 2);
  // The 0.9 sent after the reset is dropped before it reaches the progress state, not merely left
  // undrawn.
  EXPECT_EQ(firmware.fraction(), 0.5);
  EXPECT_FALSE(hooks.mounted());
  EXPECT_FALSE(hooks.running());
}

}  // namespace
}  // namespace oskelo::app
