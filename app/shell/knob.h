// The rotary knob shared by the editors, its painter and the slash drawn over disabled effects.
#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace oskelo::app {

// Value mapping of the knob's gestures; each result is clamped to 0..1.
// Wheel: `scrollDeltaY` in logical pixels, positive when scrolling down (towards the user).
double knobValueAfterScroll(double value, double scrollDeltaY);
// Drag: `dragDeltaY` in pixels since the last update, positive downwards; 200 px sweep the range.
double knobValueAfterDrag(double dragValue, double dragDeltaY);

// A MIDI value (clamped to 0..127 first) as a knob position, and a position back as the MIDI
// value it reports (nearest integer).
double knobPositionForMidi(int midiValue);
int midiForKnobPosition(double position);

// The figure KnobPainter draws, in the painter's coordinates (angles in degrees, clockwise on
// screen from the positive x axis).
struct KnobGeometry {
  QPointF centre;
  double radius = 0;                 // of the track and value arcs
  double startDegrees = 135;         // lower left
  double trackSweepDegrees = 270;
  std::optional<double> valueSweepDegrees;  // none: no value arc
  double discRadius = 0;
  QPointF indicator;                 // centre of the indicator dot
};
KnobGeometry knobGeometry(QSizeF size, double value);

struct KnobPainter {
  double value = 0;
  QColor colour;
  void paint(QPainter& painter, QSizeF size) const;
  // NaN is never equal to anything, so a NaN value always repaints.
  bool shouldRepaint(const KnobPainter& old) const;
};

struct SlashPainter {
  QColor colour;
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const SlashPainter& old) const { return old.colour != colour; }
};

// The knob control. It shows only the value it is given: the owner listens to `changed` and sets
// the new value back. Drag vertically or use the wheel to turn it; a double click (or Return)
// restores the default; arrow keys step by 1 %, Page Up/Down by 10 %.
class Knob : public QWidget {
  Q_OBJECT
 public:
  explicit Knob(QWidget* parent = nullptr);

  void setCaption(const QString& caption);
  void setValue(double value);
  void setDefaultValue(double value) { defaultValue_ = value; }
  void setColour(const QColor& colour);
  void setDiameter(double diameter);
  void setValueText(const QString& text);

  QString caption() const { return caption_; }
  double value() const { return value_; }
  double defaultValue() const { return defaultValue_; }
  double diameter() const { return diameter_; }
  QString valueText() const { return valueText_; }
  QRect discRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  void changed(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void report(double value);

  QString caption_;
  double value_ = 0;
  double defaultValue_ = 0.5;
  QColor colour_;
  double diameter_ = 58;
  QString valueText_;
  // The value followed during a drag; clamped at every step, so turning back past an end
  // changes the value again at once.
  double dragValue_ = 0;
  std::optional<double> lastDragY_;
};

}  // namespace oskelo::app
