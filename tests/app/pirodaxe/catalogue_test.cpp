// The effect catalogue: variant normalisation, counts, defaults, labels, picker options, names.
#include "pirodaxe/effect_catalogue.h"

#include <gtest/gtest.h>

namespace oskelo::app::pirodaxe {
namespace {

// Tests that need other texts copy this table first, because the reference is const and the
// built-in texts serve as the fallback too.
const TextTable& english() { return builtInEnglishTexts(); }

// An unusable variant falls back to 0 for Mod, Delay, EQ and both FX effects, but to 6 for Reverb.
// Reverb 4 is a case of its own and becomes 2. Amp, IR, None and the unknown effect 12 pass their
// number through, so -5 and 99 come back unchanged.
TEST(EffectCatalogue, VariantsNormaliseAsTheDeviceRunsThem) {
  const struct {
    int effect, variant, expected;
  } cases[] = {
      {kEffectReverb, 4, 2},   {kEffectReverb, 9, 6},  {kEffectReverb, -1, 6}, {kEffectReverb, 7, 7},
      {kEffectMod, 7, 0},      {kEffectMod, 4, 4},     {kEffectDelay, 8, 0},   {kEffectEq, 3, 0},
      {kEffectFx1, 4, 0},      {kEffectFx2, 11, 0},    {kEffectFx2, 10, 10},   {kEffectAmp, -5, -5},
      {kEffectIr, 99, 99},     {kEffectNone, -1, -1},  {12, 40, 40},
  };
  // A failure in a loop reports the same source line for each row, so the streamed effect and
  // variant tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(normaliseVariant(c.effect, c.variant), c.expected) << c.effect << "/" << c.variant;
}

// Callers may pass a raw variant. Mod 7 counts two parameters because it is read as Mod 0, and an
// unknown effect has none.
TEST(EffectCatalogue, CountsAndDefaultsFollowTheNormalisedVariant) {
  const struct {
    int effect, variant, count;
  } counts[] = {
      {kEffectNone, 0, 0},  {kEffectAmp, 0, 5},   {kEffectAmp, -3, 5},  {kEffectIr, 42, 2},   {kEffectReverb, 4, 5},
      {kEffectMod, 0, 2},   {kEffectMod, 1, 3},   {kEffectMod, 3, 5},   {kEffectMod, 4, 4},   {kEffectMod, 7, 2},
      {kEffectDelay, 0, 4}, {kEffectDelay, 1, 3}, {kEffectDelay, 5, 5}, {kEffectEq, 0, 3},    {kEffectEq, 1, 6},
      {kEffectEq, 2, 8},    {kEffectFx1, 0, 1},   {kEffectFx1, 1, 0},   {kEffectFx1, 2, 7},   {kEffectFx1, 3, 6},
      {kEffectFx2, 4, 3},   {kEffectFx2, 5, 1},   {kEffectFx2, 8, 4},   {kEffectFx2, 9, 5},   {kEffectFx2, 10, 6},
      {kEffectFx2, 11, 3},  {12, 0, 0},
  };
  for (const auto& c : counts) EXPECT_EQ(paramCount(c.effect, c.variant), c.count) << c.effect << "/" << c.variant;

  // An index outside the parameter range reads as 0.0 instead of failing. EQ6 has six parameters,
  // so index 5 still gives 0.5 while index 6 gives 0.0, as does -1 on the amp.
  const struct {
    int effect, variant, index;
    double value;
  } defaults[] = {
      {kEffectEq, 1, 5, 0.5},           {kEffectEq, 1, 6, 0.0},      {kEffectAmp, 0, -1, 0.0},       {kEffectAmp, 0, 0, 1.0},
      {kEffectReverb, 4, 3, 0.5},       {kEffectReverb, 2, 0, 0.3043478}, {kEffectReverb, 9, 0, 0.55}, {kEffectReverb, 5, 3, 0.75},
      {kEffectDelay, 1, 1, 0.35353535}, {kEffectDelay, 5, 0, 0.149433}, {kEffectFx1, 2, 2, 0.15789474}, {kEffectFx2, 9, 0, 0.51470917},
      {kEffectMod, 7, 0, 0.5},
  };
  // EXPECT_DOUBLE_EQ tolerates only a few units in the last place, so a default shortened from
  // 0.3043478 to 0.304348 fails here.
  for (const auto& d : defaults) EXPECT_DOUBLE_EQ(defaultParamValue(d.effect, d.variant, d.index), d.value) << d.effect << "/" << d.variant << "/" << d.index;
}

// Indices count from zero and the fallback label from one, so index 5 on a five-parameter Reverb
// reads "Param 6".
TEST(EffectCatalogue, LabelsWithTheirFallbacks) {
  const struct {
    int effect, variant, index;
    const char* label;
  } cases[] = {
      {kEffectFx1, 0, 5, "Threshold"},  // the Noise Gate answers Threshold for every index
      {kEffectFx1, 1, 0, "Param"},      // the Auto Gate has none
      {kEffectReverb, 0, 5, "Param 6"}, {kEffectEq, 0, 3, "Param 4"}, {kEffectEq, 0, 0, "Low"},
      {kEffectEq, 2, 7, "8 kHz"},       {kEffectFx2, 6, 3, "Boost"},  {kEffectReverb, 4, 3, "LF Damp"},
      {kEffectReverb, 7, 2, "Crossover"}, {kEffectAmp, 0, 1, "Bass"}, {kEffectFx2, 10, 3, "Shape"},
      {12, 0, 0, "Param 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(paramLabel(english(), c.effect, c.variant, c.index), QString::fromUtf8(c.label)) << c.label;

  TextTable blankParam = english();
  blankParam[52] = QString();
  EXPECT_EQ(paramLabel(blankParam, kEffectEq, 0, 3), QStringLiteral("Param 4")) << "an empty text falls back to English";
  EXPECT_EQ(numberedLabel(QString(), 3), QStringLiteral("Param 4"));
  // Text entries are addressed by number. Renumbering the table breaks this check, which expects
  // entry 37 on the first Reverb parameter.
  TextTable german = english();
  german[37] = QStringLiteral("Abklingen");
  EXPECT_EQ(paramLabel(german, kEffectReverb, 0, 0), QStringLiteral("Abklingen"));
}

TEST(EffectCatalogue, VariantOptionsInDisplayOrder) {
  // Value and label are joined into one string, so a single list comparison checks both of them
  // and the order.
  const auto labels = [](int effect) {
    QStringList out;
    for (const VariantOption& o : variantOptions(english(), effect)) out << QString::number(o.value) + QLatin1Char(':') + o.label;
    return out;
  };
  // A position in this list is not the variant number. Spring is fifth, at index 4, but carries
  // the value 7, so a picker must translate its index through the option's value.
  EXPECT_EQ(labels(kEffectReverb), QStringList({"0:Room", "1:Plate", "2:Hall", "3:Concert", "7:Spring", "5:Shimmer", "6:Cloud"}));
  EXPECT_EQ(labels(kEffectFx1), QStringList({"0:Gate", "1:Auto Gate", "2:NG+Comp", "3:Compressor"}));
  EXPECT_EQ(labels(kEffectFx2).mid(6), QStringList({"6:Distortion 7", "7:Distortion 8", "8:Pitch", "9:Env Wah", "10:Auto Wah"}));
  EXPECT_EQ(labels(kEffectDelay).size(), 8);
  EXPECT_EQ(labels(kEffectDelay).at(2), QStringLiteral("2:Duck"));
  EXPECT_EQ(labels(kEffectEq), QStringList({"0:EQ3", "1:EQ6", "2:EQ8"}));
  EXPECT_TRUE(variantOptions(english(), kEffectAmp).isEmpty());
  EXPECT_TRUE(variantOptions(english(), 12).isEmpty());
}

TEST(EffectCatalogue, EffectAndSlotNames) {
  const struct {
    int effect, variant;
    const char* name;
  } cases[] = {
      {kEffectFx2, 3, "Distortion 4"}, {9, 0, "Effect 9"},       {kEffectReverb, 4, "Hall"},  {kEffectReverb, -1, "Cloud"},
      {kEffectFx1, 0, "Noise Gate"},   {kEffectFx1, 2, "NG+Comp"}, {kEffectDelay, 9, "BBD"},   {kEffectMod, 3, "Tremolo"},
      {kEffectNone, 0, "None"},        {kEffectIr, 0, "IR"},      {kEffectEq, 1, "EQ6"},      {kEffectFx2, 9, "Env Wah"},
  };
  // The variant is normalised before the name is looked up, hence "Hall" for Reverb 4. The picker
  // calls FX1's first variant "Gate", while this name is "Noise Gate".
  for (const auto& c : cases) EXPECT_EQ(effectDisplayName(english(), c.effect, c.variant), QString::fromUtf8(c.name)) << c.name;
  EXPECT_EQ(slotName(english(), 0), QStringLiteral("FX1"));
  EXPECT_EQ(slotName(english(), 7), QStringLiteral("EQ"));
  // Outside 0 to 7 the name is "S" and the index plus one, so 8 gives S9 and -1 gives S0.
  EXPECT_EQ(slotName(english(), 8), QStringLiteral("S9"));
  EXPECT_EQ(slotName(english(), -1), QStringLiteral("S0"));
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
