// The preset model: the tolerant reader, the JSON form, defaults and the copy operations.
#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/preset_model.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace oskelo::app::pirodaxe {
namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TEST(PresetModel, AnEmptyObjectReadsAsAWellFormedPreset) {
  const PresetData p = PresetData::fromJson({});
  EXPECT_EQ(p.version, 1);
  EXPECT_EQ(p.name, QString());
  EXPECT_EQ(p.chainOrder, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(p.slots.size(), 8);
  for (int i : {0, 1, 2, 3, 6, 7}) EXPECT_EQ(p.slots[i], PresetSlot{}) << i;
  EXPECT_EQ(p.slots[4], (PresetSlot{kEffectDelay, 0, true, {0.14957479, 0.63157895, 0.5, 0.6}})) << "Delay is never empty";
  EXPECT_EQ(p.slots[5], (PresetSlot{kEffectMod, 0, true, {0.5, 0.5}})) << "nor Mod";
  EXPECT_EQ(p.ampSlot, 255);
  EXPECT_EQ(p.irSlot, 255);
  EXPECT_EQ(p.presetVolume, 100);
}

TEST(PresetModel, TolerantReading) {
  EXPECT_EQ(PresetData::fromJson(json(R"({"presetVolume":250})")).presetVolume, 100);
  EXPECT_EQ(PresetData::fromJson(json(R"({"presetVolume":-3})")).presetVolume, 0);
  for (const char* slot : {R"({"enabled":1})", R"({"enabled":"true"})", "{}"}) {
    EXPECT_FALSE(PresetSlot::fromJson(json(slot)).enabled) << slot;
  }
  EXPECT_TRUE(PresetSlot::fromJson(json(R"({"enabled":true})")).enabled);

  QJsonArray ten;
  for (int i = 0; i < 10; ++i) ten.append(QJsonObject{{"effectId", 3}, {"variant", i}});
  EXPECT_EQ(PresetData::fromJson({{"slots", ten}}).slots.size(), 8);
  const PresetData three = PresetData::fromJson(json(R"({"slots":[{"effectId":7},{"effectId":8},{"effectId":1}]})"));
  EXPECT_EQ(three.slots[3], PresetSlot{});
  EXPECT_EQ(three.slots[4].effectId, kEffectDelay);
  EXPECT_EQ(three.slots[5].effectId, kEffectMod);

  const PresetData reverbInDelayPlace = PresetData::fromJson(json(R"({"slots":[{},{},{},{},{"effectId":3,"variant":4}]})"));
  EXPECT_EQ(reverbInDelayPlace.slots[4].effectId, kEffectReverb) << "a stored block stays";
  EXPECT_EQ(reverbInDelayPlace.slots[4].variant, 2) << "variant 4 runs as Hall";
  EXPECT_EQ(reverbInDelayPlace.slots[4].params.size(), 5) << "padded with the block's defaults";

  const PresetSlot longer = PresetSlot::fromJson(json(R"({"effectId":2,"params":[0.1,0.2,0.3,0.4]})"));
  EXPECT_EQ(longer.params, (QList<double>{0.1, 0.2, 0.3, 0.4})) << "a longer list is kept whole";
  const PresetSlot written = PresetSlot::fromJson(QJsonDocument::fromJson(QByteArray::fromStdString(longer.toJson().dump())).object());
  EXPECT_EQ(written, longer);

  for (const char* wrong : {R"({"name":5})", R"({"chainOrder":"0"})", R"({"slots":[3]})", R"({"slots":[{"effectId":"3"}]})",
                            R"({"slots":[{"params":[0.1,"x"]}]})", R"({"version":"5"})", R"({"ampSlot":true})"}) {
    EXPECT_THROW(PresetData::fromJson(json(wrong)), PresetReadError) << wrong;
  }
  EXPECT_NO_THROW(PresetData::fromJson(json(R"({"name":null,"slots":null,"chainOrder":null,"version":null})")));
}

TEST(PresetModel, ChainOrderNormalisation) {
  const struct {
    QList<int> in, out;
  } cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{2, 2, 9, 0}, {2, 1, 3, 0, 4, 5, 6, 7}},
      {{7, 6, 5, 4, 3, 2, 1, 0}, {7, 6, 5, 4, 3, 2, 1, 0}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 0, 1, 2, 4, 5, 6, 7}},
      // A valid index after the eighth entry does not count: the result stays a permutation.
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{-1, 8, 1}, {0, 2, 1, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseChainOrder(c.in), c.out) << QStringList([&] {
      QStringList s;
      for (int v : c.in) s << QString::number(v);
      return s;
    }()).join(',').toStdString();
}

TEST(PresetModel, DefaultsAndTheirNames) {
  const struct {
    int slot;
    const char* name;
  } names[] = {{0, "Init"}, {1, "P02"}, {9, "P10"}, {63, "P64"}};
  for (const auto& n : names) EXPECT_EQ(defaultPreset(n.slot).name, QString::fromUtf8(n.name));
  const PresetData p = defaultPreset(5);
  EXPECT_EQ(p.version, 5);
  EXPECT_EQ(p.ampSlot, 2);
  EXPECT_EQ(p.irSlot, 3);
  EXPECT_EQ(p.presetVolume, 100);
  const int effects[] = {kEffectFx1, kEffectFx2, kEffectAmp, kEffectIr, kEffectDelay, kEffectMod, kEffectReverb, kEffectEq};
  const int variants[] = {0, 0, 0, 0, 0, 0, 6, 2};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(p.slots[i].effectId, effects[i]);
    EXPECT_EQ(p.slots[i].variant, variants[i]);
    EXPECT_TRUE(p.slots[i].enabled);
    EXPECT_EQ(p.slots[i].params.size(), paramCount(effects[i], variants[i]));
  }
}

TEST(PresetModel, EditsAreCopiesThatKeepTheInvariants) {
  const PresetData empty = PresetData::fromJson(json(R"({"version":4,"ampSlot":7,"irSlot":1,"slots":[{"effectId":3,"variant":0,"params":[0.1]}]})"));
  const PresetData edited = setSlotParam(empty, 0, 4, 0.9);
  EXPECT_EQ(edited.slots[0].params, (QList<double>{0.1, 0.25, 0.6, 0.5, 0.9})) << "padded with defaults up to the index";
  EXPECT_EQ(empty.slots[0].params.size(), 5) << "the original is untouched";
  EXPECT_EQ(setSlotParam(empty, 0, 1, 7.0).slots[0].params[1], 7.0) << "no clamping";

  // An empty Delay place edited turns into the Delay block.
  PresetData raw = empty;
  raw.slots[4] = PresetSlot{};
  const PresetData delay = setSlotParam(raw, 4, 0, 0.3);
  EXPECT_EQ(delay.slots[4].effectId, kEffectDelay);
  EXPECT_EQ(delay.slots[4].params, QList<double>{0.3});

  const PresetSlot changed = setSlotEffect(6, PresetSlot{kEffectReverb, 0, false, {0.9, 0.9}}, kEffectReverb, 9);
  EXPECT_EQ(changed.variant, 6);
  EXPECT_FALSE(changed.enabled) << "the on/off state is kept";
  EXPECT_EQ(changed.params, (QList<double>{0.55, 0.75, 0.4, 0.26, 0.5})) << "parameters reset to the variant's defaults";

  const PresetData renamed = empty.copyWith({QStringLiteral("Lead"), std::nullopt, std::nullopt, 101});
  EXPECT_EQ(renamed.presetVolume, 100);
  EXPECT_EQ(renamed.version, 4);
  EXPECT_EQ(renamed.ampSlot, 7);
  EXPECT_EQ(renamed.irSlot, 1);
  EXPECT_TRUE(presetHeaderDiffers(empty, renamed));
  EXPECT_FALSE(presetHeaderDiffers(empty, empty.copyWith({std::nullopt, std::nullopt, std::nullopt, 3})));
  EXPECT_FALSE(presetHeaderDiffers(empty, edited)) << "slot contents are not the header";
  EXPECT_TRUE(presetHeaderDiffers(empty, empty.copyWith({std::nullopt, QList<int>{1, 0, 2, 3, 4, 5, 6, 7}, std::nullopt, std::nullopt})));

  EXPECT_EQ(repairEmptySlot(4, 0, 3), (EffectChoice{kEffectDelay, 0}));
  EXPECT_EQ(repairEmptySlot(5, 0, 3), (EffectChoice{kEffectMod, 0}));
  EXPECT_EQ(repairEmptySlot(6, kEffectReverb, 4), (EffectChoice{kEffectReverb, 2}));
  EXPECT_EQ(repairEmptySlot(0, 0, 3), (EffectChoice{0, 3}));
}

TEST(PresetModel, JsonFormKeepsTheKeyOrderAndValues) {
  PresetData p = defaultPreset(0);
  p.slots[0].params = {0.25};
  const std::string text = p.toJson().dump();
  EXPECT_TRUE(text.starts_with(R"({"version":5,"name":"Init","chainOrder":[0,1,2,3,4,5,6,7],"slots":[)")) << text;
  EXPECT_NE(text.find(R"({"effectId":7,"variant":0,"enabled":true,"params":[0.25]})"), std::string::npos);
  EXPECT_NE(text.find(R"("ampSlot":2,"irSlot":3,"presetVolume":100})"), std::string::npos);
  EXPECT_EQ(PresetData::fromJson(QJsonDocument::fromJson(QByteArray::fromStdString(text)).object()), p);
}

TEST(PresetModel, NameEntriesAndLooseIntegers) {
  EXPECT_EQ(PresetNameEntry::fromJson(json(R"({"slot":5,"name":"Lead","valid":true})")), (PresetNameEntry{5, "Lead", true}));
  EXPECT_EQ(PresetNameEntry::fromJson(json(R"({"valid":1})")), (PresetNameEntry{0, "", false}));
  EXPECT_EQ((PresetNameEntry{5, "Lead", true}).copyWith(false), (PresetNameEntry{5, "Lead", false}));
  EXPECT_EQ((PresetNameEntry{5, "Lead", false}).copyWith(true, QStringLiteral("Solo")), (PresetNameEntry{5, "Solo", true}));
  const struct {
    QJsonValue value;
    int expected;
  } ints[] = {{7, 7}, {" 12 ", 12}, {"x", -1}, {true, -1}, {QJsonValue::Null, -1}, {-3.9, -3}, {1e12, 2147483647}};
  for (const auto& c : ints) EXPECT_EQ(readLooseInt(c.value, -1), c.expected);
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
