// Preset labels and the FX2 relabelling.
#include "pirodaxe/editor_texts.h"

#include <QJsonObject>

namespace oskelo::app::pirodaxe {

// Builds display labels from device data: the zero-based slot is shown from one, and FX2 drive
// variants take the names of the distortion slots they map to, falling back to the catalogue's
// labels.
QString presetLabel(const PresetNameEntry& entry) {
  QString label = QStringLiteral("P%1").arg(entry.slot + 1, 2, 10, QLatin1Char('0'));
  const QString name = entry.name.trimmed();
  if (!name.isEmpty()) label += QStringLiteral(" - ") + name;
  return label;
}

std::optional<int> driveSlotForVariant(int variant) {
  const int v = variant >= 0 && variant <= 10 ? variant : 0;
  // Variants 8 to 10 are valid but have no slot, whereas an unknown one such as 12 becomes 0 and
  // gives slot 30.
  if (v <= 7) return 30 + v;
  return std::nullopt;
}

QList<VariantOption> fx2VariantOptions(const TextTable& texts, const QJsonArray& distortionSlots) {
  QList<VariantOption> options = variantOptions(texts, kEffectFx2);
  if (distortionSlots.isEmpty()) return options;
  for (VariantOption& option : options) {
    const auto slot = driveSlotForVariant(option.value);
    if (!slot || option.value > 7) continue;
    for (const QJsonValue& entry : distortionSlots) {
      const QJsonObject o = entry.toObject();
      if (readLooseInt(o.value(QLatin1String("index")), -1) != *slot) continue;
      const QString name = o.value(QLatin1String("name")).toString().trimmed();
      if (!name.isEmpty()) option.label = name;
      // The first entry with the right index decides, even when its name is blank and the
      // catalogue label stays.
      break;
    }
  }
  return options;
}

QList<VariantOption> variantPickerOptions(const TextTable& texts, int effectId, const QJsonArray& distortionSlots) {
  return effectId == kEffectFx2 ? fx2VariantOptions(texts, distortionSlots) : variantOptions(texts, effectId);
}

}  // namespace oskelo::app::pirodaxe
