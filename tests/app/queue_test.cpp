// The call queue: order, coalescing, failures that do not break the chain, where bodies run.
#include "fake_library.h"
#include "shell/native_call_queue.h"

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

using testing::await;
using testing::FakeLibrary;

// Exercises the call queue against a scriptable fake library. The tests share one FakeLibrary
// instance: they script or preset an operation's reply, queue bodies that call it, and then read
// the fake's request log. Where timing matters, the operation is scripted to block, the test waits
// until the log shows that the call has entered the library, and only then releases it. Results
// and exceptions arrive through the returned futures, which await unwraps.
class QueueTest : public ::testing::Test {
 protected:
  // The fake is shared between tests, so scripts and logged calls left by an earlier test would
  // change the counts checked here.
  void SetUp() override { fake().reset(); }
  void TearDown() override { fake().reset(); }
  static FakeLibrary& fake() { return FakeLibrary::get(); }

  static NativeCallBody op(std::uint32_t number, std::optional<OrderedJson> args = std::nullopt) {
    // The number and arguments are captured by value because the body runs later, possibly on a
    // worker, when the caller's arguments are gone.
    return [number, args](NativeBridge& bridge) { return callOp(bridge, number, args); };
  }
  static OrderedJson slot(int s) {
    OrderedJson args = OrderedJson::object();
    args["s"] = s;
    return args;
  }
  // Waits until the fake has seen `count` calls of `op` (a blocked call is logged on entry).
  static bool waitForCalls(std::uint32_t number, std::size_t count) {
    // Polls with the event loop running, for at most 5 seconds, and gives false on a timeout. The
    // log is cumulative, so a test waiting for a second call passes 2, not 1.
    return QTest::qWaitFor([&] { return fake().requestsOf(number).size() >= count; }, 5000);
  }
};

TEST_F(QueueTest, CallsUnderOnePendingKeyShareOneLibraryCall) {
  // The device list runs on the UI thread, so hold the queue with a background call ahead of it.
  fake().script(27, FAKE_BLOCK, R"({"data":{},"success":true})");
  auto ahead = queueCall(op(27));
  fake().reply(16, R"({"data":{"devices":[]},"success":true})");
  auto first = queueDeviceListCall(op(16));
  auto second = queueDeviceListCall(op(16));
  EXPECT_TRUE(isNativeCallPending(QStringLiteral("getDeviceList")));
  // Only once op 27 is logged is it certain that the blocked call occupies the queue and the
  // device list calls are still behind it.
  ASSERT_TRUE(waitForCalls(27, 1));
  fake().release(27);
  await(ahead);
  EXPECT_TRUE(await(first).success);
  EXPECT_TRUE(await(second).success);
  // Two futures have succeeded but the log holds one request, so the second caller was served by
  // the first one's call.
  EXPECT_EQ(fake().requestsOf(16).size(), 1u);
  EXPECT_FALSE(isNativeCallPending(QStringLiteral("getDeviceList")));

  // Settled: the next request under the key calls the library again.
  EXPECT_TRUE(await(queueDeviceListCall(op(16))).success);
  // The log was not reset, so the count includes the shared call: one from before and one new.
  EXPECT_EQ(fake().requestsOf(16).size(), 2u);
}

TEST_F(QueueTest, ACallerCoalescingOntoARunningCallSharesItsResult) {
  fake().script(4, FAKE_BLOCK, R"({"data":{"slots":[]},"success":true})");
  auto first = queueCall(op(4), QStringLiteral("getSlots:darnok"));
  ASSERT_TRUE(waitForCalls(4, 1));  // running on its worker, blocked in the library
  // Here the first call is already inside the library, not merely waiting, and the key must still
  // be joinable.
  auto second = queueCall(op(4), QStringLiteral("getSlots:darnok"));
  fake().release(4);
  EXPECT_TRUE(await(first).data->contains("slots"));
  EXPECT_TRUE(await(second).data->contains("slots"));
  EXPECT_EQ(fake().requestsOf(4).size(), 1u);
}

// Three requests make two calls: slot 3, then slot 4. The repeated slot 3 joins the first entry
// and takes no place of its own after slot 4.
TEST_F(QueueTest, ReadsRunInCallOrderAndAWaitingDuplicateMakesNoCall) {
  fake().script(21, FAKE_BLOCK, R"({"data":{},"success":true})");
  auto three = queueCall(op(21, slot(3)), QStringLiteral("readPreset:3"));
  auto four = queueCall(op(21, slot(4)), QStringLiteral("readPreset:4"));
  auto threeAgain = queueCall(op(21, slot(3)), QStringLiteral("readPreset:3"));
  ASSERT_TRUE(waitForCalls(21, 1));
  fake().release(21);
  // The block applies to the slot 4 call too, so it needs its own release. That call can only be
  // logged after the first release let slot 3 finish.
  ASSERT_TRUE(waitForCalls(21, 2));
  fake().release(21);
  await(three);
  await(four);
  await(threeAgain);
  EXPECT_EQ(fake().requestsOf(21), (std::vector<std::string>{R"({"s":3})", R"({"s":4})"}));
}

TEST_F(QueueTest, AThrowingBodyFailsOnlyItsCallerAndFreesItsKey) {
  // The lambda only throws, so its return type must be written out; otherwise it would be deduced
  // as void and not fit the body type.
  auto failing = queueCall([](NativeBridge&) -> OperationResult { throw NativeError(QStringLiteral("boom")); },
                           QStringLiteral("getSlots:darnok"));
  auto next = queueCall(op(9));
  EXPECT_THROW(await(failing), NativeError);
  EXPECT_TRUE(await(next).success);
  // A key left behind by the failure would make later callers join a future that has already
  // failed.
  EXPECT_FALSE(isNativeCallPending(QStringLiteral("getSlots:darnok")));
  auto again = queueCall(op(4), QStringLiteral("getSlots:darnok"));
  EXPECT_TRUE(await(again).success);
  // One logged request for op 4 shows that the retry ran its own body instead of inheriting the
  // earlier exception.
  EXPECT_EQ(fake().requestsOf(4).size(), 1u);
}

TEST_F(QueueTest, ACoalescedCallerReceivesTheSameError) {
  auto first = queueCall([](NativeBridge&) -> OperationResult { throw NativeError(QStringLiteral("gone")); }, QStringLiteral("k"));
  // This body would call op 4 if it ran. The key decides the sharing, not the body, so it is
  // dropped and the caller gets the first body's exception.
  auto second = queueCall(op(4), QStringLiteral("k"));
  EXPECT_THROW(await(first), NativeError);
  EXPECT_THROW(await(second), NativeError);
  EXPECT_TRUE(fake().requestsOf(4).empty());
}

TEST_F(QueueTest, AWriteQueuedAfterABackgroundReadWaitsForIt) {
  fake().script(21, FAKE_BLOCK, R"({"data":{},"success":true})");
  auto read = queueCall(op(21, slot(1)), QStringLiteral("readPreset:1"));
  // The write carries no key, so only its place in the queue holds it back.
  auto write = queueCall(op(23, slot(1)));
  ASSERT_TRUE(waitForCalls(21, 1));
  // Gives a write that was wrongly let through time to reach the log; without the pause the check
  // below could pass too early.
  QTest::qWait(50);
  EXPECT_TRUE(fake().requestsOf(23).empty()) << "the write must not overtake the running read";
  fake().release(21);
  await(read);
  await(write);
  std::vector<int> order;
  // The log keeps calls in the order they entered the library, so the operation numbers alone show
  // which came first.
  for (const auto& call : fake().calls("a2")) order.push_back(call["op"]);
  EXPECT_EQ(order, (std::vector<int>{21, 23}));
}

TEST_F(QueueTest, DeviceListRunsOnTheUiThreadAndOtherCallsOnWorkers) {
  await(queueDeviceListCall(op(16)));
  await(queueCall(op(27)));
  await(queueImportCall(op(8)));
  await(queueNativeCall(AppleExecutionMode::backgroundEverywhere, std::nullopt, op(31)));
  // The test body itself runs on the UI thread, so the id taken here is the one the device list
  // call must carry.
  const auto uiThread = fake().threadId();
  for (const auto& call : fake().calls("a2")) {
    if (call["op"] == 16) {
      EXPECT_EQ(call["thread"], uiThread);
    } else {
      EXPECT_NE(call["thread"], uiThread) << "op " << call["op"];
    }
  }
}

TEST_F(QueueTest, FailuresReportedByTheLibraryAreValuesNotErrors) {
  fake().reply(5, R"({"error":"E_4001","success":false})");
  // A reply with success false comes back as an ordinary result, so await must not throw here.
  // Exceptions are kept for bodies that throw, as in the NativeError tests above.
  const OperationResult result = await(queueCall(op(5, slot(2))));
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, QStringLiteral("E_4001"));
}

}  // namespace
}  // namespace oskelo::app
