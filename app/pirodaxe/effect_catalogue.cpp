// The catalogue's tables. Defaults are the device's decimal constants as they stand (eight
// digits where they have more), not fractions recomputed here.
#include "pirodaxe/effect_catalogue.h"

#include <span>

namespace oskelo::app::pirodaxe {

namespace {

// One parameter: its label (a text id, or a fixed text when the id is 0) and default value.
struct ParamDef {
  // Zero means the label is `fixed`; rows with a text id leave `fixed` null, and labelOf does not
  // read it then.
  int textId;
  const char* fixed;
  // A position between 0 and 1 in each of these tables, not a value in display units.
  double defaultValue;
};

// In this and the following tables a row's place is the parameter index, so reordering rows
// changes which parameter an index means. Index 4 here is the row with default 0.8.
constexpr ParamDef kAmp[] = {{4, nullptr, 1.0}, {1041, nullptr, 0.5}, {6, nullptr, 0.5}, {1042, nullptr, 0.5}, {8, nullptr, 0.8}};
constexpr ParamDef kIr[] = {{47, nullptr, 0.0}, {48, nullptr, 1.0}};

// Serves variants 0 and 1. The Hall table differs only in the label at index 3, the Concert table
// only in the one at index 2.
constexpr ParamDef kReverbRoomPlate[] = {
    {37, nullptr, 0.3043478}, {42, nullptr, 0.25}, {38, nullptr, 0.6}, {45, nullptr, 0.5}, {41, nullptr, 0.5}};
constexpr ParamDef kReverbHall[] = {
    {37, nullptr, 0.3043478}, {42, nullptr, 0.25}, {38, nullptr, 0.6}, {43, nullptr, 0.5}, {41, nullptr, 0.5}};
constexpr ParamDef kReverbConcert[] = {
    {37, nullptr, 0.3043478}, {42, nullptr, 0.25}, {44, nullptr, 0.6}, {45, nullptr, 0.5}, {41, nullptr, 0.5}};
constexpr ParamDef kReverbShimmer[] = {
    {37, nullptr, 0.26833333}, {42, nullptr, 0.0}, {38, nullptr, 0.58}, {46, nullptr, 0.75}, {41, nullptr, 0.5}};
// Same length as the other reverbs but a different order: text 38 sits at index 1 here and at
// index 2 in the Room/Plate table. An index therefore has no fixed meaning across variants.
constexpr ParamDef kReverbCloud[] = {
    {37, nullptr, 0.55}, {38, nullptr, 0.75}, {39, nullptr, 0.4}, {40, nullptr, 0.26}, {41, nullptr, 0.5}};
constexpr ParamDef kReverbSpring[] = {
    {37, nullptr, 0.16666667}, {42, nullptr, 0.2}, {1035, nullptr, 0.51388889}, {45, nullptr, 0.2}, {41, nullptr, 0.5}};

// The modulation tables differ in length: 2, 3, 3, 5 and 4 parameters in variant order.
constexpr ParamDef kModChorus[] = {{58, nullptr, 0.5}, {59, nullptr, 0.5}};
constexpr ParamDef kModPhaser[] = {{58, nullptr, 0.19191919}, {60, nullptr, 0.5}, {41, nullptr, 0.5}};
constexpr ParamDef kModFlanger[] = {{58, nullptr, 0.09090909}, {60, nullptr, 0.76315789}, {41, nullptr, 0.5}};
constexpr ParamDef kModTremolo[] = {
    {58, nullptr, 0.24962481}, {59, nullptr, 0.6}, {61, nullptr, 0.0}, {62, nullptr, 0.0}, {41, nullptr, 1.0}};
constexpr ParamDef kModVibrato[] = {{58, nullptr, 0.27463731}, {59, nullptr, 0.2}, {61, nullptr, 0.0}, {41, nullptr, 1.0}};

// The one delay table that opens with text 56; the other seven open with text 54.
constexpr ParamDef kDelayBbd[] = {{56, nullptr, 0.14957479}, {60, nullptr, 0.63157895}, {57, nullptr, 0.5}, {41, nullptr, 0.6}};
constexpr ParamDef kDelayDigital[] = {{54, nullptr, 0.14998333}, {60, nullptr, 0.35353535}, {41, nullptr, 0.35}};
constexpr ParamDef kDelayDuck[] = {{54, nullptr, 0.14998333}, {60, nullptr, 0.35353535}, {81, nullptr, 0.35}, {41, nullptr, 0.35}};
constexpr ParamDef kDelayIce[] = {{54, nullptr, 0.14998333}, {60, nullptr, 0.35353535}, {82, nullptr, 0.5}, {41, nullptr, 0.35}};
// The same three labels as the digital delay, with only the last default changed, 0.45 for 0.35.
constexpr ParamDef kDelayReverse[] = {{54, nullptr, 0.14998333}, {60, nullptr, 0.35353535}, {41, nullptr, 0.45}};
constexpr ParamDef kDelayLofi[] = {
    {54, nullptr, 0.149433}, {60, nullptr, 0.35353535}, {83, nullptr, 0.5}, {84, nullptr, 0.6}, {41, nullptr, 0.35}};
constexpr ParamDef kDelaySmear[] = {
    {54, nullptr, 0.14998333}, {60, nullptr, 0.35353535}, {85, nullptr, 0.5}, {81, nullptr, 0.35}, {41, nullptr, 0.35}};
constexpr ParamDef kDelayMod[] = {
    {54, nullptr, 0.14998333}, {60, nullptr, 0.35353535}, {39, nullptr, 0.15}, {40, nullptr, 0.04040404}, {41, nullptr, 0.35}};

// The equaliser bands carry fixed labels that bypass the text table, and all of them start at the
// middle, 0.5.
constexpr ParamDef kEq3[] = {{0, "Low", 0.5}, {0, "Mid", 0.5}, {0, "High", 0.5}};
constexpr ParamDef kEq6[] = {{0, "120 Hz", 0.5}, {0, "250 Hz", 0.5}, {0, "500 Hz", 0.5},
                             {0, "1 kHz", 0.5},  {0, "2 kHz", 0.5},   {0, "4 kHz", 0.5}};
constexpr ParamDef kEq8[] = {{0, "60 Hz", 0.5}, {0, "120 Hz", 0.5}, {0, "250 Hz", 0.5}, {0, "500 Hz", 0.5},
                             {0, "1 kHz", 0.5}, {0, "2 kHz", 0.5},  {0, "4 kHz", 0.5},   {0, "8 kHz", 0.5}};

constexpr ParamDef kNoiseGate[] = {{53, nullptr, 0.2}};
// The compressor's six rows with one more in front, so each shared parameter sits one index
// higher: text 1036 is index 2 here and 1 in kCompressor. A change to the shared rows belongs in
// both tables.
constexpr ParamDef kNgComp[] = {{32, nullptr, 0.2},   {53, nullptr, 0.66666667}, {1036, nullptr, 0.15789474}, {1037, nullptr, 0.0},
                                {1038, nullptr, 0.05}, {1039, nullptr, 0.1},      {1040, nullptr, 0.5}};
constexpr ParamDef kCompressor[] = {{53, nullptr, 0.66666667}, {1036, nullptr, 0.15789474}, {1037, nullptr, 0.0},
                                    {1038, nullptr, 0.05},     {1039, nullptr, 0.1},        {1040, nullptr, 0.5}};

// One table for the drive variants 0 to 4; variants 5 to 7 share the single-knob table below.
constexpr ParamDef kDistortion[] = {{4, nullptr, 0.5}, {38, nullptr, 0.5}, {8, nullptr, 0.8}};
constexpr ParamDef kBoost[] = {{0, "Boost", 0.5}};
constexpr ParamDef kPitch[] = {{46, nullptr, 0.5}, {0, "Fine", 0.5}, {41, nullptr, 1.0}, {8, nullptr, 1.0}};
constexpr ParamDef kEnvWah[] = {{0, "Freq", 0.51470917}, {0, "Env", 0.05}, {0, "Q", 0.39698493}, {41, nullptr, 0.8}, {8, nullptr, 1.0}};
constexpr ParamDef kAutoWah[] = {{0, "Freq", 0.5},    {0, "Sweep", 0.5}, {58, nullptr, 0.1875},
                                 {0, "Shape", 0.0},   {41, nullptr, 0.8}, {8, nullptr, 1.0}};

// The parameters of a normalised (effect, variant); empty for blocks without any.
std::span<const ParamDef> paramsOf(int effectId, int variant) {
  // The tables below are indexed by variant without a range check, so the variant must already
  // have gone through normaliseVariant.
  switch (effectId) {
    case kEffectAmp: return kAmp;
    case kEffectIr: return kIr;
    case kEffectReverb:
      switch (variant) {
        case 0:
        case 1: return kReverbRoomPlate;
        case 2: return kReverbHall;
        case 3: return kReverbConcert;
        case 5: return kReverbShimmer;
        case 6: return kReverbCloud;
        case 7: return kReverbSpring;
        default: return {};
      }
    case kEffectMod: {
      // Listed in variant order, and as long as the range normaliseVariant allows for this block
      // (0 to 4). A new variant needs a change in both places.
      static constexpr std::span<const ParamDef> mods[] = {kModChorus, kModPhaser, kModFlanger, kModTremolo, kModVibrato};
      return mods[variant];
    }
    case kEffectDelay: {
      static constexpr std::span<const ParamDef> delays[] = {kDelayBbd,     kDelayDigital, kDelayDuck,  kDelayIce,
                                                             kDelayReverse, kDelayLofi,    kDelaySmear, kDelayMod};
      return delays[variant];
    }
    case kEffectEq: {
      static constexpr std::span<const ParamDef> eqs[] = {kEq3, kEq6, kEq8};
      return eqs[variant];
    }
    case kEffectFx1:
      switch (variant) {
        case 0: return kNoiseGate;
        case 2: return kNgComp;
        case 3: return kCompressor;
        default: return {};  // Auto Gate has no parameters
      }
    case kEffectFx2:
      // The tests run upwards, so each sees only what the ones before left over: 6 fails the first
      // and gets the boost table, 10 falls through to the last return.
      if (variant <= 4) return kDistortion;
      if (variant <= 7) return kBoost;
      if (variant == 8) return kPitch;
      if (variant == 9) return kEnvWah;
      return kAutoWah;
    default: return {};
  }
}

QString labelOf(const TextTable& texts, const ParamDef& def) {
  return def.textId != 0 ? textById(texts, def.textId) : QString::fromLatin1(def.fixed);
}

QString modVariantName(const TextTable& texts, int variant) {
  // Indexed by variant; the same ids stand beside the same numbers in variantOptions, so that
  // picker and display name agree.
  static constexpr int ids[] = {27, 28, 29, 34, 35};
  return textById(texts, ids[normaliseVariant(kEffectMod, variant)]);
}

// The table gives the band count: variant 1 becomes "EQ6".
QString eqVariantName(int variant) { return QStringLiteral("EQ%1").arg(QList<int>{3, 6, 8}[normaliseVariant(kEffectEq, variant)]); }

}  // namespace

int normaliseVariant(int effectId, int variant) {
  // Out of range means 0, not the nearest valid value: within(4) keeps 4 but turns 5 into 0.
  const auto within = [variant](int last) { return variant >= 0 && variant <= last ? variant : 0; };
  switch (effectId) {
    case kEffectReverb:
      // Reverb is the exception to falling back to 0. Normalising twice gives the same result as
      // once (4 becomes 2 and stays 2), so helpers may normalise again.
      if (variant < 0 || variant > 7) return 6;  // Cloud
      return variant == 4 ? 2 : variant;          // 4 runs as Hall
    case kEffectMod: return within(4);
    case kEffectDelay: return within(7);
    case kEffectEq: return within(2);
    case kEffectFx1: return within(3);
    case kEffectFx2: return within(10);
    // Blocks without variants pass the number through; paramsOf ignores it for them.
    default: return variant;
  }
}

int paramCount(int effectId, int variant) { return static_cast<int>(paramsOf(effectId, normaliseVariant(effectId, variant)).size()); }

double defaultParamValue(int effectId, int variant, int index) {
  const auto params = paramsOf(effectId, normaliseVariant(effectId, variant));
  // Checked while still signed: a negative index cast to size_t would turn into a huge one.
  if (index < 0 || index >= static_cast<int>(params.size())) return 0.0;
  return params[static_cast<std::size_t>(index)].defaultValue;
}

QString paramLabel(const TextTable& texts, int effectId, int variant, int index) {
  const int v = normaliseVariant(effectId, variant);
  if (effectId == kEffectFx1 && v == 0) return textById(texts, 53);  // Noise Gate: one knob, always Threshold
  if (effectId == kEffectFx1 && v == 1) return textById(texts, 52);  // Auto Gate has none
  // The three boost variants answer with this label whatever the index is, without looking at
  // their table.
  if (effectId == kEffectFx2 && v >= 5 && v <= 7) return QStringLiteral("Boost");
  const auto params = paramsOf(effectId, v);
  if (index >= 0 && index < static_cast<int>(params.size())) return labelOf(texts, params[static_cast<std::size_t>(index)]);
  // Reached for an index the block does not have: index 9 gives text 52 followed by "10", or
  // "Param 10" when that text is empty.
  return numberedLabel(textById(texts, 52), index);
}

// An option's value is the device's variant number and not its place in the list. In the reverb
// list the fifth option has value 7, so callers must find the current choice by value. Variant 4
// has no entry there because it runs as Hall.
QList<VariantOption> variantOptions(const TextTable& texts, int effectId) {
  QList<VariantOption> options;
  const auto byIds = [&](std::initializer_list<std::pair<int, int>> entries) {
    for (auto [value, id] : entries) options.append({value, textById(texts, id)});
  };
  switch (effectId) {
    case kEffectReverb:
      // Spring (7) sits before Shimmer and Cloud, as the device lists it.
      byIds({{0, 1023}, {1, 1024}, {2, 1025}, {3, 1026}, {7, 1027}, {5, 1028}, {6, 1029}});
      break;
    case kEffectMod: byIds({{0, 27}, {1, 28}, {2, 29}, {3, 34}, {4, 35}}); break;
    case kEffectDelay:
      for (int v = 0; v <= 7; ++v) options.append({v, delayVariantName(texts, v)});
      break;
    case kEffectEq:
      for (int v = 0; v <= 2; ++v) options.append({v, eqVariantName(v)});
      break;
    case kEffectFx1:
      options = {{0, textById(texts, 32)}, {1, textById(texts, 33)}, {2, QStringLiteral("NG+Comp")}, {3, textById(texts, 1044)}};
      break;
    case kEffectFx2:
      // Values count from 0 and labels from 1: value 0 is shown as text 1032 followed by "1".
      for (int v = 0; v <= 7; ++v) options.append({v, numberedLabel(textById(texts, 1032), v)});
      options.append({8, textById(texts, 46)});
      options.append({9, QStringLiteral("Env Wah")});
      options.append({10, QStringLiteral("Auto Wah")});
      break;
    default: break;
  }
  return options;
}

QString delayVariantName(const TextTable& texts, int variant) {
  // In variant order; the first two ids are not consecutive with the rest, so an id cannot be
  // computed from the variant.
  static constexpr int ids[] = {30, 31, 75, 76, 77, 78, 79, 80};
  return textById(texts, ids[variant >= 0 && variant <= 7 ? variant : 0]);
}

QString reverbVariantName(const TextTable& texts, int variant) {
  // Indexed by variant, so 1027 for Spring comes last, unlike in the picker. Entry 4 repeats
  // Hall's id to keep the later ones in place; normalising already turns 4 into 2.
  static constexpr int ids[] = {1023, 1024, 1025, 1026, 1025, 1028, 1029, 1027};
  return textById(texts, ids[normaliseVariant(kEffectReverb, variant)]);
}

QString effectDisplayName(const TextTable& texts, int effectId, int variant) {
  const int v = normaliseVariant(effectId, variant);
  switch (effectId) {
    case kEffectNone: return textById(texts, 1019);
    case kEffectAmp: return textById(texts, 1020);
    case kEffectIr: return textById(texts, 1021);
    case kEffectReverb: return reverbVariantName(texts, v);
    case kEffectMod: return modVariantName(texts, v);
    case kEffectDelay: return delayVariantName(texts, v);
    case kEffectEq: return eqVariantName(v);
    case kEffectFx1: {
      // The name says "Noise Gate" where the picker says "Gate".
      if (v == 2) return QStringLiteral("NG+Comp");
      // The 0 only holds the place of variant 2, which has returned above.
      static constexpr int ids[] = {1030, 1031, 0, 1044};
      return textById(texts, ids[v]);
    }
    case kEffectFx2:
      if (v == 8) return textById(texts, 46);
      if (v == 9) return QStringLiteral("Env Wah");
      if (v == 10) return QStringLiteral("Auto Wah");
      return numberedLabel(textById(texts, 1032), v);
    // An id outside the catalogue still gets a readable name, text 1043 followed by the number.
    default: return textById(texts, 1043) + QLatin1Char(' ') + QString::number(effectId);
  }
}

QString slotName(const TextTable& texts, int slotIndex) {
  // The names occupy consecutive text ids: slot 0 reads 14 and slot 7 reads 21. Any other index
  // gets a made-up name, so 9 becomes "S10".
  if (slotIndex >= 0 && slotIndex < kChainSlots) return textById(texts, 14 + slotIndex);
  return QStringLiteral("S") + QString::number(slotIndex + 1);
}

QString textById(const TextTable& texts, int id) { return lookupText(texts, id); }

QString numberedLabel(const QString& base, int index) {
  if (base.isEmpty()) return QStringLiteral("Param ") + QString::number(index + 1);
  return base + QLatin1Char(' ') + QString::number(index + 1);
}

}  // namespace oskelo::app::pirodaxe
