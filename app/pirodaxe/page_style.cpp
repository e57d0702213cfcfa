// The shared label and card.
#include "pirodaxe/page_style.h"

#include "shell/theme.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>

namespace oskelo::app::pirodaxe {

// Builds labels in the theme's font, coloured through a style sheet, and paints the rounded card
// that sits behind a group of controls.
QLabel* makeLabel(QWidget* parent, int pixelSize, QFont::Weight weight, const QColor& colour, double letterSpacing) {
  auto* label = new QLabel(parent);
  label->setFont(appFont(pixelSize, weight, letterSpacing));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  return label;
}

void SurfaceCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette::outline, 0.8));
  p.setBrush(palette::surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  // Without a layout there are no items to separate, so only the card is drawn.
  if (!hairlines_ || layout() == nullptr) return;
  p.setPen(QPen(palette::outline, 0.6));
  // Starting at item 1 gives n items n - 1 lines, each half a pixel above its item's top edge.
  for (int i = 1; i < layout()->count(); ++i) {
    const QRect r = layout()->itemAt(i)->geometry();
    p.drawLine(QPointF(16, r.top() - 0.5), QPointF(width() - 16, r.top() - 0.5));
  }
}

}  // namespace oskelo::app::pirodaxe
