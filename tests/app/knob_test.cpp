// The knob's value mapping and painter geometry as tables, and its gestures on the widget.
#include "shell/knob.h"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oskelo::app {
namespace {

// Pins the knob's arithmetic and drawing as plain functions first, then its gestures through
// events on a shown widget. Values run from 0 to 1 and a positive dy lowers them; the full range
// takes 800 px of scrolling or 200 px of dragging, clamped at both ends. The widget reports each
// new value through `changed`, and the fixture feeds it back into setValue, so steps build on one
// another as they do in an editor.
TEST(KnobMapping, Scroll) {
  const struct {
    double value, dy, next;
  } cases[] = {{0.05, 100, 0.0}, {0.5, -80, 0.6}, {0.5, 80, 0.4}, {0.95, -800, 1.0}, {0.2, 0, 0.2}};
  // A scroll of 100 px is 100 / 800 = 0.125, more than the 0.05 there is, so the result stops at
  // 0; likewise 0.95 plus 1.0 stops at 1.
  for (const auto& c : cases) EXPECT_NEAR(knobValueAfterScroll(c.value, c.dy), c.next, 1e-12) << c.value << " " << c.dy;
}

TEST(KnobMapping, DragClampsAtEveryStep) {
  // 300 px up from 0.5 ends at 1; 100 px back down then gives 0.5.
  double v = knobValueAfterDrag(0.5, -300);
  EXPECT_EQ(v, 1.0);
  // Without the clamp the first drag would reach 2.0 and this one 1.5, and the knob would seem
  // stuck until the surplus was dragged back.
  v = knobValueAfterDrag(v, 100);
  EXPECT_NEAR(v, 0.5, 1e-12);
  const struct {
    double value, dy, next;
  } cases[] = {{0.0, 20, 0.0}, {0.0, -20, 0.1}, {1.0, -1, 1.0}, {0.25, -50, 0.5}};
  for (const auto& c : cases) EXPECT_NEAR(knobValueAfterDrag(c.value, c.dy), c.next, 1e-12);
}

TEST(KnobMapping, MidiValues) {
  const struct {
    int midi;
    double position;
  } toPosition[] = {{-5, 0.0}, {0, 0.0}, {64, 64 / 127.0}, {127, 1.0}, {200, 1.0}};
  for (const auto& c : toPosition) EXPECT_DOUBLE_EQ(knobPositionForMidi(c.midi), c.position) << c.midi;
  const struct {
    double position;
    int midi;
  } toMidi[] = {{0.0, 0}, {0.5, 64}, {0.496, 63}, {1.0, 127}, {1.2, 127}, {-0.1, 0}};
  // Positions round to the nearest value: 0.5 * 127 = 63.5 gives 64 and 0.496 * 127 = 62.99 gives
  // 63. Those outside 0 to 1 are clamped first or last with the same result.
  for (const auto& c : toMidi) EXPECT_EQ(midiForKnobPosition(c.position), c.midi) << c.position;
  for (int midi = 0; midi <= 127; ++midi) EXPECT_EQ(midiForKnobPosition(knobPositionForMidi(midi)), midi);
}

TEST(KnobPainting, Geometry) {
  const QSizeF size(58, 58);
  // Half of 58 is 29, the centre; the radius is 4 px less.
  const double r = 25;
  const struct {
    double value;
    bool arc;
    double indicatorDegrees;
  } cases[] = {{0.0, false, 135}, {0.004, false, 135 + 0.004 * 270}, {0.006, true, 135 + 0.006 * 270}, {0.5, true, 270}, {1.0, true, 405}};
  // The dial starts at 135 degrees and sweeps 270, so 0.5 points to 270 and 1.0 to 405, which is
  // 45. As y grows downwards in Qt, 135 lies lower left and 270 is straight up. The value arc is
  // missing at 0.004 and present at 0.006, so its threshold lies between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const KnobGeometry g = knobGeometry(size, c.value);
    EXPECT_EQ(g.centre, QPointF(29, 29));
    EXPECT_EQ(g.radius, r);
    EXPECT_EQ(g.discRadius, r - 5);
    EXPECT_EQ(g.valueSweepDegrees.has_value(), c.arc);
    if (c.arc) {
      EXPECT_NEAR(*g.valueSweepDegrees, c.value * 270, 1e-9);
    }
    const double a = c.indicatorDegrees * M_PI / 180;
    EXPECT_NEAR(g.indicator.x(), 29 + std::cos(a) * 0.62 * r, 1e-9);
    EXPECT_NEAR(g.indicator.y(), 29 + std::sin(a) * 0.62 * r, 1e-9);
  }
  // Full value: the indicator sits lower right (45 degrees).
  const KnobGeometry full = knobGeometry(size, 1.0);
  EXPECT_GT(full.indicator.x(), 29);
  EXPECT_GT(full.indicator.y(), 29);
}

TEST(KnobPainting, RepaintTests) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const QColor red(Qt::red);
  EXPECT_FALSE((KnobPainter{0.5, red}.shouldRepaint(KnobPainter{0.5, red})));
  EXPECT_TRUE((KnobPainter{0.6, red}.shouldRepaint(KnobPainter{0.5, red})));
  EXPECT_TRUE((KnobPainter{0.5, Qt::blue}.shouldRepaint(KnobPainter{0.5, red})));
  // NaN compares unequal to itself, so a painter with a NaN value asks for a repaint even against
  // an identical one.
  EXPECT_TRUE((KnobPainter{nan, red}.shouldRepaint(KnobPainter{nan, red})));
  EXPECT_FALSE((SlashPainter{red}.shouldRepaint(SlashPainter{red})));
  EXPECT_TRUE((SlashPainter{red}.shouldRepaint(SlashPainter{Qt::blue})));
}

class KnobWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    knob.setDiameter(58);
    knob.setValue(0.5);
    knob.setDefaultValue(0.5);
    knob.setCaption("Gain");
    knob.setValueText("64");
    knob.resize(knob.sizeHint());
    // The owner sets every reported value back, as the editors do.
    QObject::connect(&knob, &Knob::changed, &knob, &Knob::setValue);
    knob.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
  }
  QPoint disc() const { return knob.discRect().center(); }
  Knob knob;
  // Has to stay below `knob`: members are built in order of declaration, and the spy connects to
  // the knob as it is built.
  QSignalSpy reports{&knob, &Knob::changed};
};

TEST_F(KnobWidgetTest, DragUpPastTheEndAndBack) {
  QTest::mousePress(&knob, Qt::LeftButton, {}, disc());
  // Thirty moves of 10 px at 0.05 each: the value reaches 1 after about ten, and the clamp
  // swallows the rest. The ten moves back then take off 0.5.
  for (int i = 1; i <= 30; ++i) QTest::mouseMove(&knob, disc() - QPoint(0, 10 * i));
  EXPECT_EQ(knob.value(), 1.0);
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(&knob, disc() - QPoint(0, 300 - 10 * i));
  // The release lands 200 px below the last move, yet 0.5 is expected, so the position of a
  // release must not count as a drag.
  QTest::mouseRelease(&knob, Qt::LeftButton, {}, disc());
  EXPECT_NEAR(knob.value(), 0.5, 1e-9);
}

TEST_F(KnobWidgetTest, WheelDoubleClickAndKeys) {
  knob.setValue(0.05);
  // A trackpad's 100 px downwards.
  QWheelEvent down(QPointF(disc()), knob.mapToGlobal(QPointF(disc())), QPoint(0, -100), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(&knob, &down);
  EXPECT_EQ(knob.value(), 0.0);
  // One wheel notch upwards: 40 px, 5 %.
  QWheelEvent notchUp(QPointF(disc()), knob.mapToGlobal(QPointF(disc())), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
  // This event has an angle delta but no pixel delta; its 120 units count as 40 px, and 40 / 800 =
  // 0.05.
  QApplication::sendEvent(&knob, &notchUp);
  EXPECT_NEAR(knob.value(), 0.05, 1e-12);

  QTest::mouseDClick(&knob, Qt::LeftButton, {}, disc());
  EXPECT_EQ(reports.last().first().toDouble(), 0.5);

  // Key events go to the focused widget. Page Up adds 0.1, Down takes off 0.01, and Return goes
  // back to the default of 0.5, as the double click does.
  knob.setFocus();
  QTest::keyClick(&knob, Qt::Key_PageUp);
  EXPECT_NEAR(knob.value(), 0.6, 1e-12);
  QTest::keyClick(&knob, Qt::Key_Down);
  EXPECT_NEAR(knob.value(), 0.59, 1e-12);
  QTest::keyClick(&knob, Qt::Key_Return);
  EXPECT_EQ(knob.value(), 0.5);
}

}  // namespace
}  // namespace oskelo::app
