// Each glyph is drawn on a 24 x 24 grid with round 2-unit strokes, then scaled to its box.
#include "pirodaxe/glyphs.h"

#include "pirodaxe/effect_catalogue.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace oskelo::app::pirodaxe {

namespace {

// Draws the line icons and assigns each effect block its icon and colour. paintGlyph maps the
// 24-unit grid onto the target box, sets pen and brush, and hands over to one drawing function;
// these take their colour from the current pen and may leave the brush changed, because paintGlyph
// restores the painter afterwards. glyphIcon uses it to render pixmaps for a QIcon. The effect
// side goes through a category number from 0 to 7, which effectCategory yields and which indexes
// both the glyph and the colour table.
void sliders(QPainter& p) {
  for (int i = 0; i < 3; ++i) {
    const double x = 6 + i * 6;
    p.drawLine(QPointF(x, 4), QPointF(x, 20));
  }
  p.setBrush(p.pen().color());
  const double knobs[] = {15, 8, 13};
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(6 + i * 6, knobs[i]), 2.2, 2.2);
}

void gear(QPainter& p) {
  QPainterPath path;
  const QPointF c(12, 12);
  for (int i = 0; i < 16; ++i) {
    // Sixteen corners 22.5 degrees apart, alternating between radius 9 and 7, make eight teeth.
    // The start is turned back by half a step, 11.25 degrees.
    const double a = i * M_PI / 8 - M_PI / 16;
    const double r = (i % 2 == 0) ? 9.0 : 7.0;
    const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    if (i == 0) {
      path.moveTo(pt);
    } else {
      path.lineTo(pt);
    }
  }
  path.closeSubpath();
  p.drawPath(path);
  p.drawEllipse(c, 3.0, 3.0);
}

void trayArrow(QPainter& p, bool tick) {
  p.drawPolyline(QPolygonF({QPointF(4, 14), QPointF(4, 20), QPointF(20, 20), QPointF(20, 14)}));
  if (tick) {
    p.drawPolyline(QPolygonF({QPointF(7.5, 10), QPointF(11, 13.5), QPointF(17, 6)}));
  } else {
    p.drawLine(QPointF(12, 4), QPointF(12, 15));
    p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(12, 15), QPointF(16, 11)}));
  }
}

void plugCut(QPainter& p) {
  // A plug on a cable, the cable cut by a slash.
  p.drawRoundedRect(QRectF(8, 3, 8, 8), 1.5, 1.5);
  p.drawLine(QPointF(10, 3), QPointF(10, 1));
  p.drawLine(QPointF(14, 3), QPointF(14, 1));
  p.drawLine(QPointF(12, 11), QPointF(12, 14));
  p.drawLine(QPointF(12, 18), QPointF(12, 22));
  p.drawLine(QPointF(4, 20), QPointF(20, 12));
}

void chip(QPainter& p) {
  p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
  for (int i = 0; i < 3; ++i) {
    // The same three offsets, 9, 12 and 15, place the legs on all four sides.
    const double v = 9 + i * 3;
    p.drawLine(QPointF(v, 2), QPointF(v, 6));
    p.drawLine(QPointF(v, 18), QPointF(v, 22));
    p.drawLine(QPointF(2, v), QPointF(6, v));
    p.drawLine(QPointF(18, v), QPointF(22, v));
  }
  p.drawLine(QPointF(12, 9), QPointF(12, 15));
  p.drawPolyline(QPolygonF({QPointF(9.5, 12.5), QPointF(12, 15), QPointF(14.5, 12.5)}));
}

void pencil(QPainter& p) {
  p.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(6, 15), QPointF(16, 5), QPointF(19, 8), QPointF(9, 18)}));
  p.drawLine(QPointF(14, 7), QPointF(17, 10));
}

void gate(QPainter& p) {
  // A signal that opens above a dashed threshold.
  p.save();
  QPen dashed = p.pen();
  dashed.setWidthF(1.2);
  // Dash lengths count in pen widths, so 2 means 2.4 grid units at width 1.2. The restore below
  // gives the signal its solid, full-width pen back.
  dashed.setDashPattern({2, 2});
  p.setPen(dashed);
  p.drawLine(QPointF(3, 12), QPointF(21, 12));
  p.restore();
  p.drawPolyline(QPolygonF({QPointF(3, 19), QPointF(7, 19), QPointF(9, 6), QPointF(15, 6), QPointF(17, 19), QPointF(21, 19)}));
}

void bolt(QPainter& p) { p.drawPolygon(QPolygonF({QPointF(13, 2), QPointF(5, 13), QPointF(11, 13), QPointF(10, 22), QPointF(19, 10), QPointF(13, 10)})); }

void ampHead(QPainter& p) {
  p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
  p.drawLine(QPointF(3, 11), QPointF(21, 11));
  p.setBrush(p.pen().color());
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(7 + i * 3.4, 8.5), 0.9, 0.9);
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(9, 6), QPointF(9, 3));
  p.drawLine(QPointF(15, 6), QPointF(15, 3));
  p.drawLine(QPointF(9, 3), QPointF(15, 3));
}

void speaker(QPainter& p) {
  p.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
  p.drawEllipse(QPointF(12, 13.5), 5, 5);
  p.drawEllipse(QPointF(12, 13.5), 1.6, 1.6);
  p.drawEllipse(QPointF(12, 6), 1, 1);
}

void echoes(QPainter& p) {
  const double heights[] = {14, 10, 7, 4.5};
  for (int i = 0; i < 4; ++i) {
    const double x = 4 + i * 5.3;
    // Each stroke is centred on y = 12: the first runs from 5 to 19, the last from 9.75 to 14.25.
    p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
  }
}

void sine(QPainter& p) {
  QPainterPath path;
  for (int i = 0; i <= 36; ++i) {
    const double x = 3 + i * 0.5;
    // One full period over x = 3 to 21. The minus makes the curve rise first, as y grows
    // downwards: at x = 7.5, a quarter of the way, y is 6.
    const QPointF pt(x, 12 - 6 * std::sin((x - 3) / 18 * 2 * M_PI));
    if (i == 0) {
      path.moveTo(pt);
    } else {
      path.lineTo(pt);
    }
  }
  p.drawPath(path);
}

void waves(QPainter& p) {
  p.setBrush(p.pen().color());
  p.drawEllipse(QPointF(5, 19), 1.4, 1.4);
  p.setBrush(Qt::NoBrush);
  for (int i = 1; i <= 3; ++i) {
    const double r = i * 5.0;
    // drawArc counts in sixteenths of a degree, so this is the quarter circle from three o'clock
    // up to twelve. The radii 5, 10 and 15 keep the widest arc inside the grid, ending at x = 20
    // and y = 4.
    p.drawArc(QRectF(5 - r, 19 - r, 2 * r, 2 * r), 0, 90 * 16);
  }
}

void eqBars(QPainter& p) {
  const double levels[] = {9, 15, 7, 12};
  for (int i = 0; i < 4; ++i) {
    const double x = 4.5 + i * 5;
    p.drawLine(QPointF(x, 4), QPointF(x, 20));
    p.save();
    QPen wide = p.pen();
    wide.setWidthF(4.2);
    p.setPen(wide);
    // A stroke of almost no length shows just its round caps, which makes a knob 4.2 units across.
    // It depends on the round cap style set in paintGlyph.
    p.drawLine(QPointF(x, levels[i]), QPointF(x, levels[i] + 0.01));
    p.restore();
  }
}

}  // namespace

void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour) {
  // The glyph stays square and centred in an oblong box: 40 x 24 gives a side of 24 and an offset
  // of 8 from the left.
  const double side = std::min(box.width(), box.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  // Scaling comes after the move, so the offset above is in the caller's units. The pen scales
  // too: at a side of 48 the 2-unit stroke is 4 units wide there.
  painter.scale(side / 24.0, side / 24.0);
  QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // There is no default case, so a new Glyph value needs its own line here or it draws nothing.
  switch (glyph) {
    case Glyph::edit: sliders(painter); break;
    case Glyph::settings: gear(painter); break;
    case Glyph::update: trayArrow(painter, false); break;
    case Glyph::save: trayArrow(painter, true); break;
    case Glyph::noDevice: plugCut(painter); break;
    case Glyph::dfuMode: chip(painter); break;
    case Glyph::rename: pencil(painter); break;
    case Glyph::gate: gate(painter); break;
    case Glyph::drive: bolt(painter); break;
    case Glyph::amp: ampHead(painter); break;
    case Glyph::cab: speaker(painter); break;
    case Glyph::delay: echoes(painter); break;
    case Glyph::mod: sine(painter); break;
    case Glyph::reverb: waves(painter); break;
    case Glyph::eq: eqBars(painter); break;
  }
  painter.restore();
}

QIcon glyphIcon(Glyph glyph, const QColor& colour, int size) {
  QIcon icon;
  // The disabled state gets its own grey pixmaps and does not use the colour passed in.
  for (const auto& [mode, c] : {std::pair{QIcon::Normal, colour}, std::pair{QIcon::Disabled, QColor(0xB0, 0xAA, 0xA4)}}) {
    for (int scale : {1, 2}) {
      QPixmap pixmap(size * scale, size * scale);
      // With the ratio set, drawing still uses size x size coordinates: for size 20 the second
      // pixmap has 40 x 40 pixels, yet the box below stays 20 x 20.
      pixmap.setDevicePixelRatio(scale);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      paintGlyph(p, glyph, QRectF(0, 0, size, size), c);
      // The painter has to let go of the pixmap before the pixmap is handed to the icon.
      p.end();
      icon.addPixmap(pixmap, mode);
    }
  }
  return icon;
}

int effectCategory(int effectId, int slotIndex) {
  switch (effectId) {
    case kEffectFx1: return 0;
    case kEffectFx2: return 1;
    case kEffectAmp: return 2;
    case kEffectIr: return 3;
    case kEffectDelay: return 4;
    case kEffectMod: return 5;
    case kEffectReverb: return 6;
    case kEffectEq: return 7;
    // An empty or unknown effect takes the look of its place in the chain's slots. This works
    // because categories are numbered in the order of the slot names: slot 2 gives 2, the amp.
    default: return std::clamp(slotIndex, 0, kChainSlots - 1);
  }
}

Glyph categoryGlyph(int category) {
  // In category order, as is the colour table below; the numbers returned by effectCategory, this
  // list and the colours must change together.
  static constexpr Glyph glyphs[] = {Glyph::gate, Glyph::drive, Glyph::amp, Glyph::cab, Glyph::delay, Glyph::mod, Glyph::reverb, Glyph::eq};
  return glyphs[std::clamp(category, 0, kChainSlots - 1)];
}

QColor categoryColour(int category) {
  static const QColor colours[] = {
      QColor(0x4E, 0x8B, 0x5F),  // FX1: gate green
      QColor(0xD3, 0x6B, 0x1F),  // FX2: drive orange
      QColor(0xC0, 0x39, 0x2B),  // AMP: the accent red
      QColor(0x8A, 0x5A, 0x44),  // CAB: cabinet brown
      QColor(0x2F, 0x7E, 0xA8),  // Delay: blue
      QColor(0x8A, 0x4F, 0xA8),  // Mod: violet
      QColor(0x1E, 0x93, 0x86),  // Reverb: teal
      QColor(0xA8, 0x8A, 0x1E),  // EQ: ochre
  };
  // Out-of-range categories take the nearest end: -1 gives the first colour and 12 the last.
  return colours[std::clamp(category, 0, kChainSlots - 1)];
}

}  // namespace oskelo::app::pirodaxe
