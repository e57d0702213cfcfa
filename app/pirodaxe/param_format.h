// Parameter value texts: a normalised 0..1 value as the musician reads it (seconds, ms, Hz, dB,
// semitones, ratios, wave names). Pure functions.
#pragma once

#include <QString>

namespace oskelo::app::pirodaxe {

struct PresetSlot;

// Building blocks, exposed for their own tests. "round" is half away from zero.
long long roundHalfAway(double v);
double clamp01(double x);  // NaN passes through
double lerp(double x, double lo, double hi);
double logLerp(double x, double lo, double hi);
QString formatTenths(long long n, const QString& unit);      // 125 -> "12.5"
QString formatHundredths(long long n, const QString& unit);  // 5 -> "0.05"
QString formatHz(double v);                                   // "2.5k Hz", "250 Hz", "12.5 Hz", "0.10 Hz"
QString waveName(double x);

// The value text of one parameter; combinations without a rule of their own read as a plain
// two-decimal number.
QString formatParamValue(int effectId, int variant, int index, double value);

// The slot's value of the parameter when it has one, else the default; held to 0..1.
double paramValueOrDefault(const PresetSlot& slot, int effectId, int variant, int index);

}  // namespace oskelo::app::pirodaxe
