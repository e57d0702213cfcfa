// The bridge against the fake library: request texts, reply decoding, freeing, registrations.
#include "fake_library.h"
#include "shell/native_bridge.h"

#include <QLibrary>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

using testing::FakeLibrary;

// The fake is a single object shared through get(), so its log and scripted replies would carry
// over from one test to the next without the reset in SetUp. The bridge member is built with the
// fixture, before SetUp runs, so the reset also wipes anything its creation left in the log.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static FakeLibrary& fake() { return FakeLibrary::get(); }
  NativeBridge bridge = NativeBridge::create();
};

TEST_F(BridgeTest, LoadsTheCopyBesideTheProgramBeforeTheSearchPath) {
  // The test runs with the other copy on LD_LIBRARY_PATH.
  auto library = openNativeLibrary();
  auto identity = reinterpret_cast<const char* (*)()>(library->resolve("fake_identity"));
  ASSERT_NE(identity, nullptr);
  // Both copies export fake_identity with different answers, so the string tells which one was
  // loaded: the search-path copy answers "search".
  EXPECT_STREQ(identity(), "local");
}

TEST_F(BridgeTest, RequestTextIsEmptyOrCompactInInsertionOrder) {
  // The keys go in as s, then k. Sorted output would put k first, so the expected text fails if
  // the arguments ever pass through a sorting JSON type.
  OrderedJson ordered = OrderedJson::object();
  ordered["s"] = 3;
  ordered["k"] = "darnok";
  const struct {
    std::optional<OrderedJson> args;
    std::string expected;
  } cases[] = {
      {std::nullopt, ""},
      {OrderedJson::object(), ""},
      {ordered, R"({"s":3,"k":"darnok"})"},
  };
  for (const auto& c : cases) {
    // requestsOf(4) is compared with a one-element list, so requests of the earlier cases must be
    // gone.
    fake().reset();
    (void)callOp(bridge, 4, c.args);
    EXPECT_EQ(fake().requestsOf(4), std::vector<std::string>{c.expected});
  }
}

// Only a JSON true counts as success: 1, "true" and a missing field give a failed result, yet data
// and error are still decoded. A wrong type in data or error, or a reply that is no object,
// becomes a "decode error: " result instead of an exception.
TEST_F(BridgeTest, DecodesEveryReplyShapeAndAlwaysFreesIt) {
  const struct {
    const char* reply;
    bool success;
    std::optional<QJsonObject> data;
    std::optional<QString> error;  // exact, or the prefix when decodeError
    bool decodeError;
  } cases[] = {
      {R"({"data":{},"success":true})", true, QJsonObject{}, std::nullopt, false},
      {R"({"data":null,"success":true})", true, std::nullopt, std::nullopt, false},
      {R"({"error":"E_4001","success":false})", false, std::nullopt, QStringLiteral("E_4001"), false},
      {R"({"success":false})", false, std::nullopt, std::nullopt, false},
      {R"({"data":{"x":1},"success":1})", false, QJsonObject{{"x", 1}}, std::nullopt, false},
      {R"({"error":"m","success":"true"})", false, std::nullopt, QStringLiteral("m"), false},
      {R"({"data":{}})", false, QJsonObject{}, std::nullopt, false},
      {R"({"data":[1],"success":true})", false, std::nullopt, QStringLiteral("decode error: "), true},
      {R"({"data":5,"success":true})", false, std::nullopt, QStringLiteral("decode error: "), true},
      {R"({"data":"x","success":true})", false, std::nullopt, QStringLiteral("decode error: "), true},
      {R"({"error":5,"success":false})", false, std::nullopt, QStringLiteral("decode error: "), true},
      {R"([1,2])", false, std::nullopt, QStringLiteral("decode error: "), true},
      {R"(not json)", false, std::nullopt, QStringLiteral("decode error: "), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    fake().reset();
    fake().reply(7, c.reply);
    const OperationResult result = callOp(bridge, 7);
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.data, c.data);
    if (c.decodeError) {
      ASSERT_TRUE(result.error.has_value());
      EXPECT_TRUE(result.error->startsWith(*c.error)) << result.error->toStdString();
      EXPECT_GT(result.error->size(), c.error->size()) << "the decoder's message follows the prefix";
    } else {
      EXPECT_EQ(result.error, c.error);
    }
    // The release is checked for the undecodable replies too: exactly one a0 call per reply,
    // whichever way decoding ended.
    const auto freed = fake().calls("a0");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_TRUE(freed[0]["known"]);
  }
}

// With a null reply there is nothing to hand back, so a0 must not be called, and the error text is
// the bridge's own rather than a decode error.
TEST_F(BridgeTest, NullReplyFailsWithoutCallingA0) {
  fake().script(16, FAKE_NULL, nullptr);
  const OperationResult result = callOp(bridge, 16);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, QStringLiteral("native returned null"));
  EXPECT_TRUE(fake().calls("a0").empty());
}

TEST_F(BridgeTest, ArgumentsThatCannotBeEncodedThrowBeforeTheCall) {
  OrderedJson args = OrderedJson::object();
  // FF FE is not valid UTF-8, so the text cannot be written as JSON. The empty a2 log then shows
  // that the exception came before the library was asked to do anything.
  args["p"] = std::string("\xff\xfe");
  EXPECT_ANY_THROW((void)callOp(bridge, 12, args));
  EXPECT_TRUE(fake().calls("a2").empty());
}

TEST_F(BridgeTest, EveryRegistrationHandsOverTheTableFirst) {
  setRuntimeEventPort(bridge, 5);
  clearRuntimeEventPort(bridge);
  std::vector<std::string> sequence;
  for (const auto& entry : fake().log()) {
    std::string step = entry["fn"];
    if (entry["fn"] == "a2") step += ":" + std::to_string(entry["op"].get<int>()) + ":" + entry["req"].get<std::string>();
    if (entry["fn"] == "a1") {
      EXPECT_EQ(entry["version"], OSKELO_HOST_API_VERSION);
    }
    sequence.push_back(step);
  }
  // Two registrations give the same three steps twice: a1 with the table, a2 with the port, a0 for
  // the reply. Clearing is a registration of port 0, and it hands the table over again instead of
  // relying on the first time.
  EXPECT_EQ(sequence, (std::vector<std::string>{"a1", R"(a2:24:{"p":5})", "a0", "a1", R"(a2:24:{"p":0})", "a0"}));
}

TEST_F(BridgeTest, ProgressPortRegistrationsUseTheirOperations) {
  setFirmwareProgressPort(bridge, 9);
  setImportProgressPort(bridge, 10);
  EXPECT_EQ(fake().requestsOf(1), std::vector<std::string>{R"({"p":9})"});
  EXPECT_EQ(fake().requestsOf(2), std::vector<std::string>{R"({"p":10})"});
  EXPECT_EQ(fake().calls("a1").size(), 2u);
}

TEST(BridgeExports, MissingExportThrowsAtFirstUse) {
  auto other = std::make_shared<QLibrary>(QStringLiteral("m"), 6);  // the C maths library: no a0/a1/a2
  ASSERT_TRUE(other->load());
  // Construction stands outside the EXPECT_THROW checks: a library without the exports is accepted
  // here, and NativeError comes only from the first call or port set-up.
  NativeBridge bridge(other);
  EXPECT_THROW((void)callOp(bridge, 16), NativeError);
  EXPECT_THROW(initNativePorts(bridge), NativeError);
}

// A library that cannot take its reply back makes the call fail with an error, not end the
// program.
TEST(BridgeExports, MissingA0IsAnErrorOfTheCall) {
  auto broken = std::make_shared<QLibrary>(QStringLiteral(FAKE_WITHOUT_A0_PATH));
  ASSERT_TRUE(broken->load()) << broken->errorString().toStdString();
  NativeBridge bridge(broken);
  EXPECT_THROW((void)callOp(bridge, 16), NativeError);
}

}  // namespace
}  // namespace oskelo::app
