// The theme's switch: a checkable control drawn as a track with a thumb, with an optional label.
#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace oskelo::app {

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(const QString& text = QString(), QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Where the thumb is drawn: 0 off, 1 on, in between while it slides.
  double thumbPosition() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  QVariantAnimation* slide_;
  double position_ = 0;  // 0 off, 1 on
};

}  // namespace oskelo::app
