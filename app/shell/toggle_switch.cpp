// Painting of the switch: track #D5D1CC off and the accent at alpha 80 on; thumb muted or accent.
#include "shell/toggle_switch.h"

#include "shell/theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace oskelo::app {

namespace {
// Draws a checkable button as a switch and slides its thumb when the state changes. The toggled
// signal starts slide_, each animation step stores position_ and requests a repaint, and
// paintEvent derives the colours and the thumb's offset from the single number thumbPosition
// returns.
constexpr int kTrackWidth = 36;
constexpr int kTrackHeight = 20;
constexpr int kThumbInset = 3;
constexpr int kLabelGap = 10;

// Alpha is blended too, because the track goes from an opaque colour to one at alpha 80. `t` must
// stay in 0..1, or fromRgbF gets channels out of range.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t), static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t), static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
}  // namespace

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent), slide_(new QVariantAnimation(this)) {
  setText(text);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  slide_->setDuration(120);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toDouble();
    update();
  });
  // Listens to toggled, not clicked, so setChecked from code slides as well. Starting from
  // position_ lets a reversal at 0.4 continue from 0.4 without a jump.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    slide_->stop();
    slide_->setStartValue(position_);
    // Doubles like the start value: the animation interpolates only between values of one type.
    slide_->setEndValue(on ? 1.0 : 0.0);
    slide_->start();
  });
}

// The checked state flips at once, before the thumb has moved, so it can be used only when no
// slide is running.
double ToggleSwitch::thumbPosition() const {
  if (slide_->state() == QAbstractAnimation::Running) return position_;
  return isChecked() ? 1.0 : 0.0;
}

// The 2 extra pixels leave room for the focus ring around the track: without a label the width is
// 36 + 2 = 38.
QSize ToggleSwitch::sizeHint() const {
  const int label = text().isEmpty() ? 0 : kLabelGap + fontMetrics().horizontalAdvance(text());
  return {kTrackWidth + label + 2, std::max(kTrackHeight + 2, fontMetrics().height())};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A state set with the signals blocked never starts the slide: draw the state itself then.
  const double t = thumbPosition();
  const QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
  QColor on = palette::accent;
  on.setAlpha(80);
  painter.setPen(Qt::NoPen);
  painter.setBrush(mix(palette::secondaryFill, on, t));
  painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
  const double d = kTrackHeight - 2 * kThumbInset;
  // The thumb is 20 - 2 * 3 = 14 wide and travels 36 - 6 - 14 = 16, so x runs from 4 (off) to 20
  // (on).
  const double x = track.left() + kThumbInset + (kTrackWidth - 2 * kThumbInset - d) * t;
  painter.setBrush(isEnabled() ? mix(palette::mutedText, palette::accent, t) : palette::outline);
  painter.drawEllipse(QRectF(x, track.top() + kThumbInset, d, d));
  if (hasFocus()) {
    // Without this the ring would be filled and cover the thumb.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette::accent, 1.0));
    painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kTrackHeight / 2.0 + 1, kTrackHeight / 2.0 + 1);
  }
  if (!text().isEmpty()) {
    painter.setPen(isEnabled() ? palette::text : palette::mutedText);
    painter.drawText(QRectF(track.right() + kLabelGap, 0, width() - track.right() - kLabelGap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
}

}  // namespace oskelo::app
