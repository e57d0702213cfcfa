// The shell against the real device library beside the program.
#include "shell/home_page.h"
#include "shell/message_ports.h"
#include "shell/native_bridge.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

// Checks the bridge and the home page against the real device library instead of the fake. The
// first test sends operations straight through a NativeBridge, with no queue between, and the
// second lets HomePage poll by itself.
TEST(RealLibrary, AnswersThroughTheBridge) {
  NativeBridge bridge = NativeBridge::create();
  const OperationResult list = callOp(bridge, 16);
  ASSERT_TRUE(list.success) << list.errorOr("none").toStdString();
  ASSERT_TRUE(list.data.has_value());
  EXPECT_TRUE(list.data->value("devices").isArray());

  // An operation number the library does not know is answered with an error text, not an
  // exception.
  const OperationResult unknown = callOp(bridge, 0);
  EXPECT_FALSE(unknown.success);
  EXPECT_EQ(unknown.error, QStringLiteral("Unknown op"));

  OrderedJson notAnObject = OrderedJson::object();
  // The arguments are a valid object, but p holds text. The library again reports this as an error
  // value.
  notAnObject["p"] = "five";
  EXPECT_EQ(callOp(bridge, 1, notAnObject).error, QStringLiteral("e"));

  // Registration and unregistration of a port of ours.
  ReceivePort port;
  EXPECT_NO_THROW(setFirmwareProgressPort(bridge, port.nativePort()));
  // The port is declared after the bridge and so is destroyed first; passing 0 here ends the
  // registration while the port still exists.
  EXPECT_NO_THROW(setFirmwareProgressPort(bridge, 0));
}

TEST(RealLibrary, NothingAttachedShowsWaitingForDevice) {
  HomePage home;
  // The spy must be connected before the poll starts, or an early signal would be missed.
  QSignalSpy finished(&home, &HomePage::pollFinished);
  home.pollDevices();
  // The wait counts only signals sent after it begins, so the poll has to finish asynchronously,
  // within 10 seconds.
  ASSERT_TRUE(finished.wait(10000));
  // This holds only on a machine with no supported device attached.
  EXPECT_EQ(home.view(), HomePage::View::waiting);
}

}  // namespace
}  // namespace oskelo::app
