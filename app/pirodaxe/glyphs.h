// The page's icons, drawn as strokes in any size and colour, and the colours of the effect
// categories.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace oskelo::app::pirodaxe {

enum class Glyph {
  edit,      // sliders: the preset editor
  settings,  // a gear
  update,    // an arrow into a tray
  noDevice,  // a plug with its cable cut
  dfuMode,   // a chip with an arrow
  rename,    // a pencil
  save,      // a tray with a tick
  // Effect categories, by the slot index they live in.
  gate,
  drive,
  amp,
  cab,
  delay,
  mod,
  reverb,
  eq,
};

// Strokes scaled to the square centred in `box`.
void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour);
// The glyph as an icon (normal and disabled states) for buttons.
QIcon glyphIcon(Glyph glyph, const QColor& colour, int size = 20);

// The category an effect belongs to: its block's, or the slot's own for an empty slot.
int effectCategory(int effectId, int slotIndex);
Glyph categoryGlyph(int category);
QColor categoryColour(int category);

}  // namespace oskelo::app::pirodaxe
