// Knob gestures, layout and painting.
#include "shell/knob.h"

#include "shell/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oskelo::app {

namespace {

constexpr double kDragPixelsPerRange = 200;
constexpr double kScrollPixelsPerRange = 800;
// One wheel notch (120 eighths of a degree) counts as this many logical pixels: 20 notches
// sweep the range, 5 % each.
constexpr double kPixelsPerWheelNotch = 40;
constexpr int kHorizontalPadding = 24;
constexpr int kGapBelowDisc = 4;
constexpr int kGapBelowValue = 1;

double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

QFont valueFont() {
  QFont font = appFont();
  font.setPixelSize(12);
  font.setWeight(QFont::Bold);
  return font;
}

// Draws `text` centred in `box` with every digit in a cell of the widest digit's advance, so the
// text does not jump while the value changes (tabular figures, whatever the font's default).
void drawTabularText(QPainter& painter, const QRectF& box, const QString& text) {
  const QFontMetricsF metrics(painter.font());
  double digitWidth = 0;
  for (char c = '0'; c <= '9'; ++c) digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QLatin1Char(c)));
  auto advance = [&](QChar c) { return c.isDigit() ? digitWidth : metrics.horizontalAdvance(c); };
  double total = 0;
  for (QChar c : text) total += advance(c);
  double x = box.center().x() - total / 2;
  const double baseline = box.top() + metrics.ascent();
  for (QChar c : text) {
    const double w = advance(c);
    painter.drawText(QPointF(x + (w - metrics.horizontalAdvance(c)) / 2, baseline), QString(c));
    x += w;
  }
}

QFont captionFont() {
  QFont font = appFont();
  font.setPixelSize(9);
  font.setWeight(QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  return font;
}

QPointF onCircle(QPointF centre, double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  return {centre.x() + std::cos(a) * radius, centre.y() + std::sin(a) * radius};
}

// Qt's arc angles run counter-clockwise in 1/16 degree; ours run clockwise on screen.
void strokeArc(QPainter& painter, QPointF centre, double radius, double startDegrees, double sweepDegrees, const QColor& colour) {
  QPen pen(colour, 3.0);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  painter.drawArc(box, static_cast<int>(std::lround(-startDegrees * 16)), static_cast<int>(std::lround(-sweepDegrees * 16)));
}

}  // namespace

double knobValueAfterScroll(double value, double scrollDeltaY) { return clamp01(value - scrollDeltaY / kScrollPixelsPerRange); }
double knobValueAfterDrag(double dragValue, double dragDeltaY) { return clamp01(dragValue - dragDeltaY / kDragPixelsPerRange); }

double knobPositionForMidi(int midiValue) { return std::clamp(midiValue, 0, 127) / 127.0; }
int midiForKnobPosition(double position) { return static_cast<int>(std::lround(clamp01(position) * 127.0)); }

KnobGeometry knobGeometry(QSizeF size, double value) {
  KnobGeometry g;
  g.centre = {size.width() / 2, size.height() / 2};
  g.radius = size.width() / 2 - 4;
  if (value > 0.005) g.valueSweepDegrees = value * 270.0;
  g.discRadius = g.radius - 5;
  g.indicator = onCircle(g.centre, 0.62 * g.radius, 135.0 + value * 270.0);
  return g;
}

void KnobPainter::paint(QPainter& painter, QSizeF size) const {
  const KnobGeometry g = knobGeometry(size, value);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  strokeArc(painter, g.centre, g.radius, g.startDegrees, g.trackSweepDegrees, palette::outline);
  if (g.valueSweepDegrees) strokeArc(painter, g.centre, g.radius, g.startDegrees, *g.valueSweepDegrees, colour);
  painter.setPen(QPen(palette::strongOutline, 0.5));
  painter.setBrush(palette::knobDisc);
  painter.drawEllipse(g.centre, g.discRadius, g.discRadius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(g.indicator, 3.0, 3.0);
  painter.restore();
}

bool KnobPainter::shouldRepaint(const KnobPainter& old) const { return !(old.value == value) || old.colour != colour; }

void SlashPainter::paint(QPainter& painter, QSizeF size) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, 1.5);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.drawLine(QPointF(0.2 * size.width(), 0.8 * size.height()), QPointF(0.8 * size.width(), 0.2 * size.height()));
  painter.restore();
}

Knob::Knob(QWidget* parent) : QWidget(parent), colour_(palette::accent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::SizeVerCursor);
}

void Knob::setCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void Knob::setValue(double value) {
  value_ = clamp01(value);
  update();
}

void Knob::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void Knob::setDiameter(double diameter) {
  diameter_ = diameter;
  updateGeometry();
  update();
}

void Knob::setValueText(const QString& text) {
  valueText_ = text;
  update();
}

QSize Knob::sizeHint() const {
  const int d = static_cast<int>(std::ceil(diameter_));
  return {d + kHorizontalPadding, d + kGapBelowDisc + QFontMetrics(valueFont()).height() + kGapBelowValue +
                                      QFontMetrics(captionFont()).height()};
}

QRect Knob::discRect() const {
  const int d = static_cast<int>(std::ceil(diameter_));
  return {(width() - d) / 2, 0, d, d};
}

void Knob::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect disc = discRect();
  painter.translate(disc.topLeft());
  KnobPainter{value_, colour_}.paint(painter, QSizeF(diameter_, diameter_));
  painter.resetTransform();
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::accent, 1.0, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(disc).adjusted(1, 1, -1, -1));
  }

  const QFontMetrics valueMetrics(valueFont());
  int y = disc.bottom() + 1 + kGapBelowDisc;
  painter.setFont(valueFont());
  painter.setPen(colour_);
  drawTabularText(painter, QRectF(0, y, width(), valueMetrics.height()), valueText_);
  y += valueMetrics.height() + kGapBelowValue;

  const QFontMetrics captionMetrics(captionFont());
  painter.setFont(captionFont());
  painter.setPen(palette::mutedText);
  const QString caption = captionMetrics.elidedText(caption_.toUpper(), Qt::ElideRight, width());
  painter.drawText(QRect(0, y, width(), captionMetrics.height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, caption);
}

void Knob::report(double value) { Q_EMIT changed(clamp01(value)); }

void Knob::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !discRect().contains(event->position().toPoint())) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragValue_ = value_;
  lastDragY_ = event->position().y();
}

void Knob::mouseMoveEvent(QMouseEvent* event) {
  if (!lastDragY_) return;
  const double y = event->position().y();
  const double delta = y - *lastDragY_;
  lastDragY_ = y;
  if (delta == 0) return;
  dragValue_ = knobValueAfterDrag(dragValue_, delta);
  report(dragValue_);
}

void Knob::mouseReleaseEvent(QMouseEvent*) { lastDragY_.reset(); }

void Knob::mouseDoubleClickEvent(QMouseEvent* event) {
  if (discRect().contains(event->position().toPoint())) report(defaultValue_);
}

void Knob::wheelEvent(QWheelEvent* event) {
  if (!discRect().contains(event->position().toPoint())) {
    event->ignore();
    return;
  }
  // Qt's deltas are positive away from the user; ours are positive towards the user.
  const double dy = !event->pixelDelta().isNull() ? -event->pixelDelta().y()
                                                  : -event->angleDelta().y() / 120.0 * kPixelsPerWheelNotch;
  if (dy != 0) report(knobValueAfterScroll(value_, dy));
  event->accept();
}

void Knob::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right: report(value_ + 0.01); break;
    case Qt::Key_Down:
    case Qt::Key_Left: report(value_ - 0.01); break;
    case Qt::Key_PageUp: report(value_ + 0.1); break;
    case Qt::Key_PageDown: report(value_ - 0.1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: report(defaultValue_); break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

}  // namespace oskelo::app
