// Without a library beside the program, the bridge loads the copy the system search finds.
#include "shell/native_bridge.h"

#include <QLibrary>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

TEST(BridgeSearch, BareNameLoadsTheCopyOnTheSearchPath) {
  auto library = openNativeLibrary();
  auto identity = reinterpret_cast<const char* (*)()>(library->resolve("fake_identity"));
  ASSERT_NE(identity, nullptr);
  EXPECT_STREQ(identity(), "search");
  NativeBridge bridge(library);
  EXPECT_TRUE(callOp(bridge, 16).success);
}

}  // namespace
}  // namespace oskelo::app
