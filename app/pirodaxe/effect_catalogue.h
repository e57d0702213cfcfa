// The Pirodaxe's effect blocks: variants, parameter counts, defaults and names. Pure lookups;
// texts come from the page's text table, English where it has none.
#pragma once

#include "shell/text_table.h"

#include <QList>
#include <QString>

namespace oskelo::app::pirodaxe {

// Effect ids as the device numbers them.
enum EffectId : int {
  kEffectNone = 0,
  kEffectAmp = 1,
  kEffectIr = 2,
  kEffectReverb = 3,
  kEffectMod = 4,
  kEffectDelay = 5,
  kEffectEq = 6,
  kEffectFx1 = 7,  // gate and compressor
  kEffectFx2 = 8,  // drive, pitch and wah
};

// The eight places of a preset's chain, by slot index.
inline constexpr int kChainSlots = 8;

// One entry of a variant picker: the number sent to the device and its label.
struct VariantOption {
  int value = 0;
  QString label;
  friend bool operator==(const VariantOption&, const VariantOption&) = default;
};

// The variant the device actually runs (an unknown variant falls back to the block's default).
int normaliseVariant(int effectId, int variant);
int paramCount(int effectId, int variant);
// 0 for an index outside the block's parameters.
double defaultParamValue(int effectId, int variant, int index);
QString paramLabel(const TextTable& texts, int effectId, int variant, int index);
// In display order; empty for blocks without variants.
QList<VariantOption> variantOptions(const TextTable& texts, int effectId);
QString effectDisplayName(const TextTable& texts, int effectId, int variant);
QString delayVariantName(const TextTable& texts, int variant);
QString reverbVariantName(const TextTable& texts, int variant);
// FX1, FX2, AMP, CAB, Delay, Mod, Reverb, EQ for 0..7; "S" and index + 1 otherwise.
QString slotName(const TextTable& texts, int slotIndex);
// lookupText on the page's table.
QString textById(const TextTable& texts, int id);
// "base N" with N = index + 1; "Param N" when the base text is empty.
QString numberedLabel(const QString& base, int index);

}  // namespace oskelo::app::pirodaxe
