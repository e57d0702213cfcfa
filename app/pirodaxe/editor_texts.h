// Labels of the editor screen: preset list items and the FX2 variant picker's drive slots.
#pragma once

#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/preset_model.h"

#include <QJsonArray>
#include <QString>

#include <optional>

namespace oskelo::app::pirodaxe {

// "P06 - Lead": the slot number (two digits at least) and the trimmed name when there is one.
QString presetLabel(const PresetNameEntry& entry);

// The distortion slot an FX2 variant plays: 30 + variant for the eight drives (a variant
// outside 0..10 counts as 0), none for Pitch and the wahs.
std::optional<int> driveSlotForVariant(int variant);

// The FX2 variant options, the drives named after the device's distortion slots where those
// have names (entries of the AMP slot list with index 30..34).
QList<VariantOption> fx2VariantOptions(const TextTable& texts, const QJsonArray& distortionSlots);

// The options of a block's variant picker (FX2 relabelled as above).
QList<VariantOption> variantPickerOptions(const TextTable& texts, int effectId, const QJsonArray& distortionSlots);

}  // namespace oskelo::app::pirodaxe
