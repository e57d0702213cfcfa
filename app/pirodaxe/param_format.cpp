// The value texts. Every rule works on the value held to 0..1 and the block's normalised variant.
#include "pirodaxe/param_format.h"

#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/preset_model.h"

#include <cmath>
#include <cstdlib>

namespace oskelo::app::pirodaxe {

// Turns a parameter's 0..1 position into the text shown for it. formatParamValue() is the way in:
// it clamps the value, normalises the variant and picks a rule by effect id. The rule maps the
// position to a real range, often through lerp() or logLerp(), and hands the result to a
// formatter. Most formatters first round to a whole count of tenths or hundredths, half away from
// zero, and then split that count into digits. A position without a rule reads as a plain number
// with two decimals, except in FX2, where it reads as a percent.
long long roundHalfAway(double v) {
  // No number to show: a value that is not one reads as 0 rather than an undefined conversion.
  if (!std::isfinite(v)) return 0;
  // Truncation drops the fraction towards zero, so the half is added away from zero first: 2.5
  // gives 3 and -2.5 gives -3.
  return static_cast<long long>(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5));
}

// A value that is not a number fails both comparisons and comes back unchanged, so the result is
// within 0..1 only for real numbers.
double clamp01(double x) {
  if (x < 0) return 0;
  if (x > 1) return 1;
  return x;
}

// The position is clamped, not the result, so `lo` may also be the larger end.
double lerp(double x, double lo, double hi) { return lo + clamp01(x) * (hi - lo); }

// Equal steps of x multiply the result by equal factors, which suits frequencies: halfway from 20
// to 500 is about 100, where lerp() gives 260. Logarithms need positive bounds; with any other
// bounds, or equal ones, the result is `lo`.
double logLerp(double x, double lo, double hi) {
  if (lo > 0 && hi > 0 && lo != hi) return std::exp(std::log(lo) + clamp01(x) * (std::log(hi) - std::log(lo)));
  return lo;
}

namespace {

QString appendUnit(const QString& text, const QString& unit) { return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit; }

QString sign(long long n) { return n < 0 ? QStringLiteral("-") : QString(); }

// Gives the bare number without a percent sign: 0.5 reads "50".
QString formatPercent(double x) { return QString::number(static_cast<long long>(std::trunc(clamp01(x) * 100 + 0.5))); }

QString formatMs(long long n) { return QString::number(n) + QStringLiteral(" ms"); }

QString plainInteger(double v) { return QString::number(roundHalfAway(v)); }

QString semitones(double v) { return QString::number(roundHalfAway(v)) + QStringLiteral(" st"); }

// "tenths of E": E to one decimal.
QString tenthsOf(double e, const QString& unit) { return formatTenths(roundHalfAway(e * 10), unit); }

// Delay times: tenths of a millisecond below 100 ms, whole milliseconds from there.
QString delayTime(double ms) {
  // The choice is made on the rounded tenths, not on `ms`: 99.95 already counts as 1000 tenths and
  // reads "100 ms", so "100.0 ms" does not appear.
  const long long c = roundHalfAway(10 * ms);
  if (c > 999) return formatMs(roundHalfAway(ms));
  return formatTenths(c, QStringLiteral("ms"));
}

QString ratio(double x) {
  // The range is 1 to 20 to one, in tenths: 0.5 gives 105 and reads "10.5:1".
  const long long e = roundHalfAway((x * 19 + 1) * 10);
  return QString::number(e / 10) + QLatin1Char('.') + QString::number(e % 10) + QStringLiteral(":1");
}

QString defaultForm(double x) { return formatHundredths(roundHalfAway(x * 100), QString()); }

const QString kDb = QStringLiteral("dB");
const QString kMs = QStringLiteral("ms");
const QString kS = QStringLiteral("s");

// The first two positions are times, in seconds and then milliseconds, except for Cloud, whose
// second is a percent. A variant without a case here, such as 4, and any index without a rule fall
// through to the default form.
QString formatReverb(int v, int index, double x) {
  switch (v) {
    case 0:
    case 1:
    case 2:
    case 3:  // Room, Plate, Hall, Concert
      // Runs from 0.5 to 12 s: 0.5 gives 6.25, which is 62.5 tenths, rounds to 63 and reads "6.3
      // s".
      if (index == 0) return tenthsOf(x * 11.5 + 0.5, kS);
      if (index == 1) return tenthsOf(x * 80, kMs);
      if (index >= 2 && index <= 4) return formatPercent(x);
      break;
    case 5:  // Shimmer
      if (index == 0) return tenthsOf(x * 12, kS);
      if (index == 1) return tenthsOf(x * 120, kMs);
      if (index == 2 || index == 4) return formatPercent(x);
      if (index == 3) return semitones(lerp(x, -24, 24));
      break;
    case 6:  // Cloud
      if (index == 0) return tenthsOf(x * 99 + 1, kS);
      if (index == 1 || index == 2 || index == 4) return formatPercent(x);
      // A very slow rate, 0.02 to 0.25 Hz; formatHz() keeps two decimals in this region.
      if (index == 3) return formatHz(x * 0.23 + 0.02);
      break;
    case 7:  // Spring
      if (index == 0) return tenthsOf(x * 12, kS);
      if (index == 1) return tenthsOf(x * 75 + 5, kMs);
      if (index == 2) return formatHz(x * 7200 + 800);
      if (index == 3 || index == 4) return formatPercent(x);
      break;
    default: break;
  }
  return defaultForm(x);
}

QString formatMod(int v, int index, double x) {
  switch (v) {
    case 0:  // Chorus
      if (index == 0) return formatHz(x * 3.64 + 0.1);
      if (index == 1) return formatHundredths(roundHalfAway(x * 100), kMs);
      break;
    case 1:
    case 2:  // Phaser, Flanger
      if (index == 0) return formatHz(x * 4.95 + 0.05);
      // A signed amount with its zero in the middle: 0 reads "-95", 0.5 reads "0" and 1 reads
      // "95".
      if (index == 1) return plainInteger(lerp(x, -95, 95));
      if (index == 2) return formatPercent(x);
      break;
    case 3:  // Tremolo
      if (index == 0) return formatHz(x * 19.99 + 0.01);
      if (index == 1 || index == 4) return formatPercent(x);
      if (index == 2) return waveName(x);
      if (index == 3) return formatHz(x * 40);
      break;
    case 4:  // Vibrato
      if (index == 0) return formatHz(x * 19.99 + 0.01);
      if (index == 1) return tenthsOf(x * 20, kMs);
      if (index == 2) return waveName(x);
      if (index == 3) return formatPercent(x);
      break;
    default: break;
  }
  return defaultForm(x);
}

QString formatDelay(int v, int index, double x) {
  // BBD and Lofi return from their own blocks because their time and second-position ranges differ
  // from those the other variants share below.
  if (v == 0) {  // BBD
    if (index == 0) return formatMs(roundHalfAway(x * 1999 + 1));
    if (index == 1) return plainInteger(x * 95);
    if (index == 2 || index == 3) return formatPercent(x);
    return defaultForm(x);
  }
  if (v == 5) {  // Lofi
    if (index == 0) return delayTime(x * 2998 + 2);
    if (index == 1) return plainInteger(x * 99);
    // Runs from 4 to 16 in whole steps, so 0.5 reads "10 b".
    if (index == 2) return QString::number(roundHalfAway(x * 12 + 4)) + QStringLiteral(" b");
    if (index == 3 || index == 4) return formatPercent(x);
    return defaultForm(x);
  }
  // Digital, Duck, Ice, Reverse, Smear, Mod share time and feedback.
  if (index == 0) return delayTime(x * 2999.9 + 0.1);
  if (index == 1) return plainInteger(x * 99);
  switch (v) {
    case 1:  // Digital
    case 4:  // Reverse
      if (index == 2) return formatPercent(x);
      break;
    case 2:  // Duck
      if (index == 2 || index == 3) return formatPercent(x);
      break;
    case 3:  // Ice
      if (index == 2) return semitones(lerp(x, -12, 12));
      if (index == 3) return formatPercent(x);
      break;
    case 6:  // Smear
      if (index >= 2 && index <= 4) return formatPercent(x);
      break;
    case 7:  // Mod
      if (index == 2) return tenthsOf(x * 20, kMs);
      if (index == 3) return formatHz(x * 4.95 + 0.05);
      if (index == 4) return formatPercent(x);
      break;
    default: break;
  }
  return defaultForm(x);
}

QString formatFx1(int v, int index, double x) {
  // Variants 2 and 3 use one row of rules. Variant 3 lacks the row's first entry, so its index 0
  // lands on case 1, the -60 to 0 dB range. Variant 0 uses only that first entry. Whatever leaves
  // k at -1 or beyond 6 gets the default form.
  int k = -1;  // position in the gate-and-compressor row
  if (v == 0 && index == 0) k = 0;
  if (v == 2) k = index;
  if (v == 3) k = index + 1;
  switch (k) {
    case 0: return tenthsOf(lerp(x, -100, 0), kDb);
    case 1: return tenthsOf(lerp(x, -60, 0), kDb);
    case 2: return ratio(x);
    case 3: return tenthsOf(x * 24, kDb);
    case 4: return tenthsOf(x * 200, kMs);
    case 5: return tenthsOf(x * 1000, kMs);
    case 6: return tenthsOf(lerp(x, -24, 24), kDb);
    default: return defaultForm(x);
  }
}

// Every index of FX2 that has no rule of its own reads as a percent, also beyond its count.
QString formatFx2(int v, int index, double x) {
  if (v <= 7) {
    if (index == 0) return tenthsOf(x, QString());
  } else if (v == 8) {  // Pitch
    if (index == 0) return semitones(lerp(x, -12, 12));
    // A fine range of one semitone either way, in hundredths: 0.75 reads "0.50 st".
    if (index == 1) return formatHundredths(roundHalfAway(lerp(x, -1, 1) * 100), QStringLiteral("st"));
  } else if (v == 9) {  // Env Wah
    if (index == 0) return formatHz(logLerp(x, 10, 20000));
    if (index == 1) return formatHz(x * 20000);
    if (index == 2) return formatHundredths(roundHalfAway((x * 19.9 + 0.1) * 100), QString());
  } else {  // Auto Wah
    if (index == 0) return formatHz(logLerp(x, 250, 2200));
    if (index == 2) return tenthsOf(x * 8, QStringLiteral("Hz"));
  }
  return formatPercent(x);
}

}  // namespace

// `n` counts tenths. The sign is written apart from the digits because integer division loses it
// for small values: -5 has a whole part of 0 but must read "-0.5".
QString formatTenths(long long n, const QString& unit) {
  const long long a = std::llabs(n);
  return appendUnit(sign(n) + QString::number(a / 10) + QLatin1Char('.') + QString::number(a % 10), unit);
}

QString formatHundredths(long long n, const QString& unit) {
  const long long a = std::llabs(n);
  // The remainder is padded to two digits, so 105 reads "1.05" and not "1.5".
  return appendUnit(sign(n) + QString::number(a / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0')),
                    unit);
}

// Larger values get fewer decimals: two below 10, one below 100, none below 1000, and from there
// thousands with at most one. The digits come from the magnitude and the sign is put in front.
QString formatHz(double v) {
  const long long d = roundHalfAway(v);
  const double a = std::abs(v);
  QString text = sign(d);
  if (a >= 1000) {
    const long long e = roundHalfAway(a / 100);
    text += QString::number(e / 10);
    // A zero decimal is dropped in the thousands: 1500 reads "1.5k Hz" and 20000 reads "20k Hz".
    if (e % 10 != 0) text += QLatin1Char('.') + QString::number(e % 10);
    text += QLatin1Char('k');
  } else if (a >= 100) {
    text += QString::number(std::llabs(d));
  } else if (a >= 10) {
    const long long e = roundHalfAway(a * 10);
    text += QString::number(e / 10) + QLatin1Char('.') + QString::number(e % 10);
  } else {
    const long long e = roundHalfAway(a * 100);
    text += QString::number(e / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(e % 100, 2, 10, QLatin1Char('0'));
  }
  return appendUnit(text, QStringLiteral("Hz"));
}

QString waveName(double x) {
  static const QString names[] = {QStringLiteral("Sine"), QStringLiteral("Triangle"), QStringLiteral("Square"), QStringLiteral("Saw")};
  // Each name covers a quarter of the range, so 0.5 gives 2, "Square". Exactly 1 gives 4, one past
  // the end, and the bound below brings it back to "Saw". A value that is not a number reads as
  // the first name.
  const double scaled = clamp01(x) * 4;
  const int i = std::isfinite(scaled) ? static_cast<int>(std::trunc(scaled)) : 0;
  return names[i < 0 ? 0 : (i > 3 ? 3 : i)];
}

// Value and variant are normalised once here, so the rules below can rely on both. As an example,
// index 1 of the amp at 0.75 maps to 5 on the -10 to 10 range and reads "5.0 dB".
QString formatParamValue(int effectId, int variant, int index, double value) {
  const double x = clamp01(value);
  const int v = normaliseVariant(effectId, variant);
  switch (effectId) {
    case kEffectAmp:
      if (index == 0) return tenthsOf(x, QString());
      if (index >= 1 && index <= 3) return tenthsOf(lerp(x, -10, 10), kDb);
      if (index == 4) return formatPercent(x);
      break;
    case kEffectIr:
      if (index == 0) return formatHz(logLerp(x, 20, 500));
      if (index == 1) return formatHz(logLerp(x, 2000, 20000));
      break;
    case kEffectReverb: return formatReverb(v, index, x);
    case kEffectMod: return formatMod(v, index, x);
    case kEffectDelay: return formatDelay(v, index, x);
    case kEffectEq:
      // The number of bands depends on the variant, so an index past its count gets the default
      // form instead of a level in dB.
      if (index >= 0 && index < paramCount(effectId, v)) return tenthsOf(lerp(x, -15, 15), kDb);
      break;
    case kEffectFx1: return formatFx1(v, index, x);
    case kEffectFx2: return formatFx2(v, index, x);
    default: break;
  }
  return defaultForm(x);
}

// A slot may hold fewer values than its effect has parameters; a missing one comes from the
// catalogue's default. Both sources are clamped, so a stored 1.2 is returned as 1.
double paramValueOrDefault(const PresetSlot& slot, int effectId, int variant, int index) {
  if (index >= 0 && index < slot.params.size()) return clamp01(slot.params[index]);
  return clamp01(defaultParamValue(effectId, variant, index));
}

}  // namespace oskelo::app::pirodaxe
