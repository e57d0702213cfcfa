// Parameter value texts: the building blocks and the table of every block's units.
#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/param_format.h"
#include "pirodaxe/preset_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oskelo::app::pirodaxe {
namespace {

TEST(ParamFormat, BuildingBlocks) {
  EXPECT_EQ(formatTenths(125, QStringLiteral("ms")), QStringLiteral("12.5 ms"));
  EXPECT_EQ(formatTenths(-5, QString()), QStringLiteral("-0.5"));
  EXPECT_EQ(formatHundredths(5, QString()), QStringLiteral("0.05"));
  EXPECT_EQ(formatHundredths(-100, QStringLiteral("st")), QStringLiteral("-1.00 st"));
  const struct {
    double hz;
    const char* text;
  } hz[] = {{2500, "2.5k Hz"}, {20000, "20k Hz"}, {3990.5, "4k Hz"}, {250, "250 Hz"}, {12.5, "12.5 Hz"},
            {0.1, "0.10 Hz"},  {3.74, "3.74 Hz"}, {20, "20.0 Hz"},   {-250, "-250 Hz"}};
  for (const auto& c : hz) EXPECT_EQ(formatHz(c.hz), QString::fromUtf8(c.text)) << c.hz;
  EXPECT_EQ(roundHalfAway(2.5), 3);
  EXPECT_EQ(roundHalfAway(-2.5), -3);
  EXPECT_EQ(roundHalfAway(std::numeric_limits<double>::quiet_NaN()), 0) << "no undefined conversion";
  EXPECT_TRUE(std::isnan(clamp01(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_DOUBLE_EQ(logLerp(0.5, 0, 10), 0) << "a zero end gives the low end";
  EXPECT_EQ(waveName(0.25), QStringLiteral("Triangle"));
  EXPECT_EQ(waveName(0.99), QStringLiteral("Saw"));
  EXPECT_EQ(waveName(1.0), QStringLiteral("Saw"));
}

TEST(ParamFormat, ValueTextsOfTheBlocks) {
  const struct {
    int effect, variant, index;
    double value;
    const char* text;
  } cases[] = {
      // Reverb times and the Room family.
      {kEffectReverb, 0, 0, 0.3043478, "4.0 s"}, {kEffectReverb, 0, 0, 0, "0.5 s"}, {kEffectReverb, 0, 0, 1, "12.0 s"},
      {kEffectReverb, 4, 1, 0.5, "40.0 ms"}, {kEffectReverb, 5, 3, 0.75, "12 st"}, {kEffectReverb, 6, 3, 0.26, "0.08 Hz"},
      {kEffectReverb, 6, 0, 1, "100.0 s"}, {kEffectReverb, 7, 2, 1, "8k Hz"}, {kEffectReverb, 7, 1, 0, "5.0 ms"},
      // Delay times switch from tenths to whole milliseconds at 100 ms.
      {kEffectDelay, 1, 0, 0.14998333, "450 ms"}, {kEffectDelay, 1, 0, 0.03, "90.1 ms"}, {kEffectDelay, 1, 0, 0.0332, "99.7 ms"},
      {kEffectDelay, 1, 0, 0.0333, "100 ms"}, {kEffectDelay, 1, 0, 0, "0.1 ms"}, {kEffectDelay, 1, 0, 1, "3000 ms"},
      {kEffectDelay, 1, 1, 0.35353535, "35"}, {kEffectDelay, 0, 0, 0, "1 ms"}, {kEffectDelay, 0, 0, 1, "2000 ms"},
      {kEffectDelay, 3, 2, 0.49, "0 st"}, {kEffectDelay, 3, 2, 0.47, "-1 st"}, {kEffectDelay, 5, 2, 1, "16 b"},
      {kEffectDelay, 5, 0, 0, "2.0 ms"}, {kEffectDelay, 7, 3, 0, "0.05 Hz"}, {kEffectDelay, 0, 4, 0.5, "0.50"},
      // IR cuts: a zero tenth of the kHz value is left out.
      {kEffectIr, 0, 0, 0, "20.0 Hz"}, {kEffectIr, 0, 0, 1, "500 Hz"}, {kEffectIr, 0, 1, 0, "2k Hz"},
      {kEffectIr, 0, 1, 0.1, "2.5k Hz"}, {kEffectIr, 0, 1, 0.3, "4k Hz"}, {kEffectIr, 0, 1, 1, "20k Hz"},
      // Values are held to 0..1 first.
      {kEffectAmp, 0, 1, 1.7, "10.0 dB"}, {kEffectAmp, 0, 1, -3, "-10.0 dB"}, {kEffectAmp, 0, 0, 0.5, "0.5"},
      {kEffectAmp, 0, 4, 0.8, "80"}, {kEffectAmp, 0, 7, 0.25, "0.25"},
      // Gate and compressor: the compressor's index 1 is the ratio, NG+Comp's the threshold.
      {kEffectFx1, 3, 1, 0.15789474, "4.0:1"}, {kEffectFx1, 2, 1, 1, "0.0 dB"}, {kEffectFx1, 2, 2, 0.15789474, "4.0:1"},
      {kEffectFx1, 0, 0, 0.2, "-80.0 dB"}, {kEffectFx1, 3, 5, 1, "24.0 dB"}, {kEffectFx1, 1, 0, 0.5, "0.50"},
      // Modulation.
      {kEffectMod, 3, 2, 0.99, "Saw"}, {kEffectMod, 3, 2, 0.25, "Triangle"}, {kEffectMod, 1, 0, 0.19191919, "1.00 Hz"},
      {kEffectMod, 1, 1, 0, "-95"}, {kEffectMod, 0, 1, 1, "1.00 ms"}, {kEffectMod, 3, 3, 1, "40.0 Hz"},
      {kEffectMod, 4, 1, 0.5, "10.0 ms"}, {kEffectMod, 0, 2, 0.5, "0.50"},
      // FX2: every index without a rule reads as a percent, also beyond the count.
      {kEffectFx2, 9, 0, 0.51470917, "500 Hz"}, {kEffectFx2, 10, 0, 0.5, "742 Hz"}, {kEffectFx2, 8, 9, 0.5, "50"},
      {kEffectFx2, 8, 1, 0, "-1.00 st"}, {kEffectFx2, 8, 0, 1, "12 st"}, {kEffectFx2, 9, 2, 0, "0.10"},
      {kEffectFx2, 10, 2, 1, "8.0 Hz"}, {kEffectFx2, 3, 0, 0.5, "0.5"}, {kEffectFx2, 6, 4, 0.3, "30"},
      // EQ bands up to the variant's count, the plain form after.
      {kEffectEq, 0, 2, 1, "15.0 dB"}, {kEffectEq, 0, 3, 0.5, "0.50"}, {kEffectEq, 2, 7, 0, "-15.0 dB"},
      // Unknown blocks.
      {12, 0, 0, 0.5, "0.50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatParamValue(c.effect, c.variant, c.index, c.value), QString::fromUtf8(c.text))
        << c.effect << "/" << c.variant << "/" << c.index << " at " << c.value;
  }
}

TEST(ParamFormat, ShownValueIsTheSlotsOrTheDefaultHeldToRange) {
  const PresetSlot slot{kEffectDelay, 0, true, {1.4, 0.2}};
  EXPECT_DOUBLE_EQ(paramValueOrDefault(slot, kEffectDelay, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(paramValueOrDefault(slot, kEffectDelay, 0, 1), 0.2);
  EXPECT_DOUBLE_EQ(paramValueOrDefault(slot, kEffectDelay, 0, 3), 0.6) << "the BBD mix default";
  EXPECT_DOUBLE_EQ(paramValueOrDefault(slot, kEffectDelay, 0, 9), 0.0);
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
