// The service objects: operation numbers, request texts in key order, coalescing keys, readers.
#include "fake_library.h"
#include "shell/device_service.h"
#include "shell/kt730_service.h"
#include "shell/native_call_queue.h"
#include "shell/worker.h"

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

using testing::await;
using testing::FakeLibrary;

// Checks what the service objects send to the library and how they read its answers. Most requests
// are table rows: a ServiceCase holds a call and the operation, request text and key expected from
// it, and ServicesTest::check runs the rows one by one against the shared fake. The remaining
// tests preset replies and look at the records, errors and maps made from them, either through the
// queue, directly on a bridge, or on a worker.
struct ServiceCase {
  const char* name;
  std::function<QFuture<OperationResult>()> call;
  std::uint32_t op;
  std::string request;
  std::optional<QString> key;
};

class ServicesTest : public ::testing::Test {
 protected:
  // There is no reset after a test; each one starts by clearing what the last one left in the
  // shared fake.
  void SetUp() override { fake().reset(); }
  static FakeLibrary& fake() { return FakeLibrary::get(); }

  static void check(const std::vector<ServiceCase>& cases) {
    for (const ServiceCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Several rows use the same operation, such as 4 or 28, so the log must be emptied for the
      // comparison below to see one row's request only.
      fake().reset();
      auto future = c.call();
      if (c.key) {
        // This must come before await, because a key stops being pending once its call has
        // settled.
        EXPECT_TRUE(isNativeCallPending(*c.key)) << c.key->toStdString();
      }
      await(future);
      // Comparing the whole list checks the count as well as the text: exactly one call, with the
      // members in this order. An empty text stands for a call without arguments.
      EXPECT_EQ(fake().requestsOf(c.op), std::vector<std::string>{c.request});
      // The number is one of the library's operation list, and a key starts with its name.
      const QString name = operationName(c.op);
      EXPECT_FALSE(name.isEmpty()) << c.op;
      if (c.key) {
        // For example, op 87 is named kt730GetPlay and its key is kt730GetPlay:1:3:2. A row
        // without a key skips this check.
        EXPECT_TRUE(c.key->startsWith(name)) << c.key->toStdString();
      }
    }
  }
};

TEST_F(ServicesTest, DeviceServiceRequestsAndKeys) {
  const DeviceService& s = deviceService();
  PirodaxeSettingsChange usbOnly;
  // Only this field is set, and the request must hold only this field: {"usbVolume":40}. Unset
  // fields are left out, not sent as null.
  usbOnly.usbVolume = 40;
  PirodaxeSettingsChange wirelessAndChannel;
  // The channel is set first, yet the request lists wirelessEnabled first, so the member order
  // comes from the service and not from the caller.
  wirelessAndChannel.midiChannel = 3;
  wirelessAndChannel.wirelessEnabled = false;
  NamImportOptions advanced;
  // Adds "e":4 and "sl":8192 to the import request; without options neither member appears. The
  // "d":null member is sent in both cases.
  advanced.segmentLength = 8192;
  advanced.epochs = 4;
  OrderedJson preset = OrderedJson::object();
  preset["name"] = "Lead";

  // An unknown device kind is left out of the request: getSlots then sends no arguments and its
  // key ends at the colon. Reads in this table mostly carry a key so that duplicates can share a
  // call, while selections, imports, restores and writes carry none, since each must reach the
  // library. The lambdas refer to the locals above, which works because check runs them before it
  // returns.
  check({
      {"getSlots darnok", [&] { return s.getSlots(DeviceKind::darnok); }, 4, R"({"k":"darnok"})", QStringLiteral("getSlots:darnok")},
      {"getSlots unknown", [&] { return s.getSlots(DeviceKind::unknown); }, 4, "", QStringLiteral("getSlots:")},
      {"getIrSlots", [&] { return s.getIrSlots(DeviceKind::pirodaxe); }, 9, R"({"k":"pirodaxe"})", QStringLiteral("getIrSlots:pirodaxe")},
      {"selectAmpSlot", [&] { return s.selectAmpSlot(2, DeviceKind::darnok); }, 5, R"({"s":2,"k":"darnok"})", std::nullopt},
      {"selectIrSlot unknown", [&] { return s.selectIrSlot(1, DeviceKind::unknown); }, 10, R"({"s":1})", std::nullopt},
      {"importNamModel plain", [&] { return s.importNamModel(2, "/m/a.nam", "Amp", DeviceKind::darnok); }, 8,
       R"({"s":2,"p":"/m/a.nam","n":"Amp","d":null,"k":"darnok"})", std::nullopt},
      {"importNamModel advanced", [&] { return s.importNamModel(0, "/a.nam", "A", DeviceKind::pirodaxe, advanced); }, 8,
       R"({"s":0,"p":"/a.nam","n":"A","d":null,"k":"pirodaxe","e":4,"sl":8192})", std::nullopt},
      {"importIrWav", [&] { return s.importIrWav(3, "/c.wav", "Cab", DeviceKind::belsim); }, 12,
       R"({"s":3,"p":"/c.wav","n":"Cab","k":"belsim"})", std::nullopt},
      {"restoreAmpSlot", [&] { return s.restoreAmpSlot(8, DeviceKind::gormel); }, 36, R"({"s":8,"k":"gormel"})", std::nullopt},
      {"restoreIrSlot", [&] { return s.restoreIrSlot(0, DeviceKind::fantur); }, 37, R"({"s":0,"k":"fantur"})", std::nullopt},
      {"heartbeat", [&] { return s.pirodaxeNotifyHeartbeat(); }, 39, "", QStringLiteral("pirodaxeNotifyHeartbeat")},
      {"getPirodaxeSettings", [&] { return s.getPirodaxeSettings(); }, 27, "", QStringLiteral("getPirodaxeSettings")},
      {"setPirodaxeSettings usb", [&] { return s.setPirodaxeSettings(usbOnly); }, 28, R"({"usbVolume":40})", std::nullopt},
      {"setPirodaxeSettings two", [&] { return s.setPirodaxeSettings(wirelessAndChannel); }, 28,
       R"({"wirelessEnabled":false,"midiChannel":3})", std::nullopt},
      {"savePreset", [&] { return s.savePreset(5); }, 23, R"({"s":5})", std::nullopt},
      {"readAmpSlotData", [&] { return s.readAmpSlotData(1); }, 29, R"({"s":1})", std::nullopt},
      {"readIrSlotData", [&] { return s.readIrSlotData(2); }, 30, R"({"s":2})", std::nullopt},
      {"writeIrSlotData", [&] { return s.writeIrSlotData(2, "00ff", QStringLiteral("Room")); }, 32, R"({"s":2,"h":"00ff","n":"Room"})", std::nullopt},
      {"writeIrSlotData no name", [&] { return s.writeIrSlotData(2, "00ff"); }, 32, R"({"s":2,"h":"00ff"})", std::nullopt},
      {"writeAmpSlotData body",
       [&] { return queueNativeCall(AppleExecutionMode::backgroundEverywhere, std::nullopt,
                                    [](NativeBridge& b) { return DeviceService::writeAmpSlotDataBody(b, 4, "51", QStringLiteral("X")); }); },
       31, R"({"s":4,"h":"51","n":"X"})", std::nullopt},
      {"getPresetNames", [&] { return s.getPresetNames(); }, 20, "", QStringLiteral("getPresetNames")},
      {"readPreset", [&] { return s.readPreset(3); }, 21, R"({"s":3})", QStringLiteral("readPreset:3")},
      {"applyPreset", [&] { return s.applyPreset(3, preset, true); }, 22, R"({"s":3,"p":{"name":"Lead"},"a":true})", std::nullopt},
      {"snapshot", [&] { return s.readPirodaxeRuntimeSnapshot(); }, 40, "", QStringLiteral("readPirodaxeRuntimeSnapshot")},
  });
}

TEST_F(ServicesTest, Kt730ServiceRequestsAndKeys) {
  const Kt730Service& s = kt730Service();
  OrderedJson fields = OrderedJson::object();
  // The order of insertion matters: the expected texts below have type before channel inside
  // fields.
  fields["type"] = 1;
  fields["channel"] = 0;
  // Keyed reads put every argument in the key, so getPGes with 1, 3, 2 does not share a call with
  // another control. Some members are added by the service: the setSx and setCx rows expect
  // valueIndex 127, and flash expects four flags set to true, although the callers pass none of
  // these.
  check({
      {"info", [&] { return s.kt730GetInfo(); }, 62, "", QStringLiteral("kt730GetInfo")},
      {"state", [&] { return s.kt730GetState(); }, 63, "", QStringLiteral("kt730GetState")},
      {"label", [&] { return s.kt730GetPresetLabel(2); }, 65, R"({"preset":2})", QStringLiteral("kt730GetPresetLabel:2")},
      {"setLabel", [&] { return s.kt730SetPresetLabel(2, "Live"); }, 66, R"({"preset":2,"label":"Live"})", std::nullopt},
      {"save", [&] { return s.kt730SavePreset(1); }, 67, R"({"preset":1})", std::nullopt},
      {"load", [&] { return s.kt730LoadPreset(1); }, 68, R"({"preset":1})", std::nullopt},
      {"getPEnc", [&] { return s.kt730GetPEnc(1, 7); }, 79, R"({"preset":1,"encoder":7})", QStringLiteral("kt730GetPEnc:1:7")},
      {"setPEnc", [&] { return s.kt730SetPEnc(1, 7, fields); }, 80, R"({"preset":1,"encoder":7,"fields":{"type":1,"channel":0}})", std::nullopt},
      {"getPGes", [&] { return s.kt730GetPGes(1, 3, 2); }, 81, R"({"preset":1,"event":3,"control":2})", QStringLiteral("kt730GetPGes:1:3:2")},
      {"setPGes", [&] { return s.kt730SetPGes(1, 3, 2, fields); }, 82,
       R"({"preset":1,"event":3,"control":2,"fields":{"type":1,"channel":0}})", std::nullopt},
      {"getPPedal", [&] { return s.kt730GetPPedal(4); }, 83, R"({"preset":4})", QStringLiteral("kt730GetPPedal:4")},
      {"setPPedal", [&] { return s.kt730SetPPedal(4, fields); }, 84, R"({"preset":4,"fields":{"type":1,"channel":0}})", std::nullopt},
      {"getPlay", [&] { return s.kt730GetPlay(1, 3, 2); }, 87, R"({"preset":1,"action":3,"encoder":2})", QStringLiteral("kt730GetPlay:1:3:2")},
      {"setPlay", [&] { return s.kt730SetPlay(1, 3, 2, "Cut"); }, 88, R"({"preset":1,"action":3,"encoder":2,"label":"Cut"})", std::nullopt},
      {"getSx", [&] { return s.kt730GetSx(2, 5); }, 91, R"({"preset":2,"slot":5})", QStringLiteral("kt730GetSx:2:5")},
      {"setSx", [&] { return s.kt730SetSx(2, 5, {240, 1, 247}); }, 92, R"({"preset":2,"slot":5,"valueIndex":127,"body":[240,1,247]})", std::nullopt},
      {"getCx", [&] { return s.kt730GetCx(2, 5); }, 93, R"({"preset":2,"slot":5})", QStringLiteral("kt730GetCx:2:5")},
      {"setCx", [&] { return s.kt730SetCx(0, 1, {1}); }, 94, R"({"preset":0,"slot":1,"valueIndex":127,"body":[1]})", std::nullopt},
      {"flash", [&] { return s.kt730FlashFirmware("/fw.bin"); }, 98,
       R"({"p":"/fw.bin","rawImage":true,"detach":true,"verify":true,"runApp":true})", std::nullopt},
  });
}

TEST_F(ServicesTest, TwoPlayLabelReadsWhileTheFirstWaitsMakeOneCall) {
  // Blocking the first read keeps its key pending while the second is queued; an immediate reply
  // could let it settle too soon.
  fake().script(87, FAKE_BLOCK, R"({"data":{"label":"A"},"success":true})");
  auto first = kt730Service().kt730GetPlay(1, 3, 2);
  auto second = kt730Service().kt730GetPlay(1, 3, 2);
  ASSERT_TRUE(QTest::qWaitFor([] { return !fake().requestsOf(87).empty(); }, 5000));
  fake().release(87);
  EXPECT_EQ(await(first).data->value("label").toString(), QStringLiteral("A"));
  EXPECT_EQ(await(second).data->value("label").toString(), QStringLiteral("A"));
  // Both callers got the label, yet only one request was logged.
  EXPECT_EQ(fake().requestsOf(87).size(), 1u);
}

TEST_F(ServicesTest, DeviceListRecords) {
  // List entries that are not objects, like the 7, are skipped. A flag counts only when it is a
  // JSON true, so "midi":1 and a missing flag both read as false. The kind wisko maps to darnok,
  // while Darnok with a capital and the number 5 become unknown but keep their place. A reply
  // without a devices array turns into a failure even if the library reported success.
  const struct {
    const char* reply;
    bool success;
    QList<DeviceRecord> records;
    std::optional<QString> error;
  } cases[] = {
      {R"({"data":{"devices":[{"kind":"darnok","midi":true,"dfu":false},7,{"kind":"kt730","midi":1,"dfu":true}]},"success":true})",
       true, {{DeviceKind::darnok, true, false}, {DeviceKind::kt730, false, true}}, std::nullopt},
      {R"({"data":{"devices":[{"kind":"wisko"},{"kind":"Darnok"},{"kind":5}]},"success":true})", true,
       {{DeviceKind::darnok, false, false}, {DeviceKind::unknown, false, false}, {DeviceKind::unknown, false, false}}, std::nullopt},
      {R"({"data":{},"success":true})", false, {}, QStringLiteral("malformed device list")},
      {R"({"data":{"devices":{}},"success":true})", false, {}, QStringLiteral("malformed device list")},
      {R"({"success":true})", false, {}, QStringLiteral("malformed device list")},
      {R"({"error":"E_9","success":false})", false, {}, QStringLiteral("E_9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    fake().reset();
    fake().reply(16, c.reply);
    const DeviceListResult result = await(deviceService().getDeviceList());
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.error, c.error);
    // The data is checked only for successful replies; a failed case is fully described by its
    // error.
    if (c.success) {
      ASSERT_TRUE(result.data.has_value());
      EXPECT_EQ(*result.data, c.records);
    }
  }
}

TEST_F(ServicesTest, VersionQueryReadsTheRecordAndRejectsWrongTypes) {
  // The query takes the bridge itself and returns a plain result, so it runs right here without
  // the queue.
  NativeBridge bridge = NativeBridge::create();
  fake().reply(42, R"({"data":{"dfu":{"app_fw_version":258.9,"app_version":"1.2","boot_version":null,"product_id":7},"runtime":{"version":"3.1"}},"success":true})");
  VersionInfoResult result = DeviceService::queryVersionInfo(bridge, DeviceKind::darnok);
  EXPECT_EQ(fake().requestsOf(42), std::vector<std::string>{R"({"k":"darnok"})"});
  // An assertion, not an expectation, because the lines below dereference these optionals.
  ASSERT_TRUE(result.success && result.data && result.data->dfu && result.data->runtime);
  EXPECT_EQ(result.data->runtime->version, QStringLiteral("3.1"));
  // The reply holds 258.9; a fractional number is cut to its whole part, not rounded to 259.
  EXPECT_EQ(result.data->dfu->app_fw_version, 258);
  EXPECT_EQ(result.data->dfu->product_id, 7);
  // The reply has no flags member, and a missing number reads as 0.
  EXPECT_EQ(result.data->dfu->flags, 0);
  // A null text reads as empty, unlike a value of the wrong type, which throws further down.
  EXPECT_EQ(result.data->dfu->boot_version, QString());

  // The library says success, but without a payload there is nothing to read, so the query itself
  // supplies the error.
  fake().reply(42, R"({"data":null,"success":true})");
  EXPECT_EQ(DeviceService::queryVersionInfo(bridge, DeviceKind::darnok).error, QStringLiteral("missing pedal version payload"));

  // Text where a number belongs is neither converted nor defaulted: the whole query throws.
  fake().reply(42, R"({"data":{"dfu":{"product_id":"seven"}},"success":true})");
  EXPECT_THROW(DeviceService::queryVersionInfo(bridge, DeviceKind::darnok), NativeError);
}

TEST_F(ServicesTest, WorkerEntriesReturnThePlainMap) {
  fake().reply(17, R"({"data":{"message":"ok"},"success":true})");
  // No bus or address is given, and the request carries -1 for both.
  const QJsonObject pirodaxe = await(runOnWorker([] { return pirodaxeUpdateIsolateBody("/fw.fmu", "pirodaxe"); }));
  EXPECT_EQ(fake().requestsOf(17), std::vector<std::string>{R"({"p":"/fw.fmu","k":"pirodaxe","b":-1,"a":-1})"});
  EXPECT_TRUE(pirodaxe.value("success").toBool());
  EXPECT_EQ(pirodaxe.value("data").toObject().value("message").toString(), QStringLiteral("ok"));
  // QJsonValue::isNull is false for a missing member, so this requires the error key to be present
  // with a null value.
  EXPECT_TRUE(pirodaxe.value("error").isNull());

  // Clears the first op 17 request from the log, so the comparison below sees only the second one.
  fake().reset();
  fake().reply(17, R"({"error":"E_4007","success":false})");
  // The bus is passed on as 3, while the null address becomes -1, the same value as for an omitted
  // one.
  const QJsonObject dfuArgs{{"firmwarePath", "/d.oum"}, {"deviceKind", "belsim"}, {"preferredBus", 3}, {"preferredAddress", QJsonValue::Null}};
  const QJsonObject dfu = await(runOnWorker([dfuArgs] { return dfuUpdateIsolateEntry(dfuArgs); }));
  EXPECT_EQ(fake().requestsOf(17), std::vector<std::string>{R"({"p":"/d.oum","k":"belsim","b":3,"a":-1})"});
  EXPECT_EQ(dfu.value("error").toString(), QStringLiteral("E_4007"));
  EXPECT_TRUE(dfu.value("data").isNull());

  // The path is a number here. The entry throws on the worker, and the exception must travel
  // through the future to await.
  const QJsonObject badArgs{{"firmwarePath", 5}, {"deviceKind", "belsim"}};
  EXPECT_THROW(await(runOnWorker([badArgs] { return dfuUpdateIsolateEntry(badArgs); })), NativeError);

  fake().reply(42, R"({"data":{"runtime":{"version":"2.0"}},"success":true})");
  const QJsonObject version = await(runOnWorker([] { return versionQueryIsolateEntry("gormel"); }));
  EXPECT_EQ(version.value("data").toObject().value("runtime").toObject().value("version").toString(), QStringLiteral("2.0"));
  // The reply had no dfu part, yet the map must still hold the key with a null value, as with
  // error above.
  EXPECT_TRUE(version.value("data").toObject().value("dfu").isNull());
}

}  // namespace
}  // namespace oskelo::app
