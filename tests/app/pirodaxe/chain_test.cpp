// The chain strip's layout maths and reorder rule, and its gestures on a strip widget.
#include "manual_ui_clock.h"
#include "pirodaxe/chain_layout.h"
#include "pirodaxe/chain_strip.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace oskelo::app::pirodaxe {
namespace {

// The width left after the 4 px gaps is shared by the columns, then held between a minimum and 72.
// The minimum wins over the width: eight tiles on 100 px would get (100 - 12) / 4 = 22, are held
// to 28, and so need 124 px.
TEST(ChainLayout, RowsAndTileSizes) {
  const struct {
    double width;
    int count, columns, rows;
    double tile;
  } cases[] = {
      {300, 4, 4, 1, 72},   // (300 - 12) / 4
      {300, 5, 4, 2, 72},   // narrow with five or more: rows of four
      {1000, 8, 8, 1, 72},  // held to 72
      {400, 8, 8, 1, 46.5}, // wide enough for one row: (400 - 28) / 8
      {399, 8, 4, 2, 72},   // (399 - 12) / 4 = 96.75, held to 72
      {100, 8, 4, 2, 28},   // held to 28
      {100, 3, 3, 1, 42},   // held to 42
  };
  for (const auto& c : cases) {
    const ChainStripLayout layout = layoutChainStrip(c.width, c.count);
    EXPECT_EQ(layout.columns, c.columns) << c.width << "/" << c.count;
    EXPECT_EQ(layout.rows, c.rows) << c.width << "/" << c.count;
    EXPECT_DOUBLE_EQ(layout.tileSize, c.tile) << c.width << "/" << c.count;
    // This has to stop the test on a mismatch, because the loop below indexes the tiles without a
    // check.
    ASSERT_EQ(layout.tiles.size(), c.count);
    for (int i = 1; i < c.count; ++i) {
      const QRectF& a = layout.tiles[i - 1];
      const QRectF& b = layout.tiles[i];
      // The first tile of a row starts back at the left, so it is not compared with the last tile
      // of the row above. With four columns that skips i = 4.
      if (i % c.columns != 0) {
        EXPECT_GE(b.left() - a.right(), 4 - 1e-9) << "tiles do not overlap";
      }
    }
  }
  EXPECT_TRUE(layoutChainStrip(300, 0).tiles.isEmpty());
}

// The second number is the index the entry has in the result, after it was taken out. A source
// index outside the list returns the order unchanged.
TEST(ChainLayout, ReorderMovesOneEntry) {
  const QList<int> order{0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(moveChainEntry(order, 0, 3), (QList<int>{1, 2, 3, 0, 4, 5, 6, 7}));
  EXPECT_EQ(moveChainEntry(order, 0, 7), (QList<int>{1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(moveChainEntry(order, 6, 1), (QList<int>{0, 6, 1, 2, 3, 4, 5, 7}));
  EXPECT_EQ(moveChainEntry(order, 9, 1), order);
}

class ChainStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strip.resize(800, 110);
    QStringList names;
    for (const char* n : {"FX1", "FX2", "AMP", "CAB", "Delay", "Mod", "Reverb", "EQ"}) names << QString::fromLatin1(n);
    strip.setContent(defaultPreset(0), 0, names, QStringLiteral("Load a preset to view the signal chain"));
  }
  // The centre comes from the current layout, so the gestures stay on target if the strip's size
  // in SetUp changes. The position must be one of the eight tiles.
  QPoint centreOf(int position) const { return strip.currentLayout().tiles[position].center().toPoint(); }

  // The clock is declared before the strip because the strip is built on it, and it is destroyed
  // after the strip.
  testing::ManualUiClock clock;
  SignalChainStrip strip{clock};
};

TEST_F(ChainStripTest, ClickSelectsDoubleClickToggles) {
  QSignalSpy selected(&strip, &SignalChainStrip::selectRequested);
  QSignalSpy toggled(&strip, &SignalChainStrip::toggleRequested);
  QTest::mouseClick(&strip, Qt::LeftButton, {}, centreOf(2));
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0][0].toInt(), 2);
  QTest::mouseDClick(&strip, Qt::LeftButton, {}, centreOf(5));
  ASSERT_EQ(toggled.size(), 1);
  EXPECT_EQ(toggled[0][0].toInt(), 5);
}

TEST_F(ChainStripTest, ALongPressDragsATileToAnotherPosition) {
  QSignalSpy reordered(&strip, &SignalChainStrip::reorderRequested);
  QSignalSpy selected(&strip, &SignalChainStrip::selectRequested);
  QTest::mousePress(&strip, Qt::LeftButton, {}, centreOf(0));
  // The virtual clock completes the long press without real waiting. The move and release that
  // follow mean a drag only once this has happened, hence the ASSERT.
  clock.advance(SignalChainStrip::kLongPressMs);
  ASSERT_TRUE(strip.dragging());
  QTest::mouseMove(&strip, centreOf(3));
  QTest::mouseRelease(&strip, Qt::LeftButton, {}, centreOf(3));
  ASSERT_EQ(reordered.size(), 1);
  EXPECT_EQ(reordered[0][0].toInt(), 0);
  EXPECT_EQ(reordered[0][1].toInt(), 3);
  EXPECT_TRUE(selected.isEmpty()) << "a drag is no click";

  // Dropped where it started: nothing; a press released early is a click, not a drag.
  QTest::mousePress(&strip, Qt::LeftButton, {}, centreOf(1));
  clock.advance(SignalChainStrip::kLongPressMs);
  QTest::mouseRelease(&strip, Qt::LeftButton, {}, centreOf(1));
  // The spy keeps counting through the test, so one is still the first drag and the drop in place
  // added nothing.
  EXPECT_EQ(reordered.size(), 1);
  QTest::mousePress(&strip, Qt::LeftButton, {}, centreOf(1));
  // One millisecond short of the limit keeps the press a click, which is the first selection the
  // spy sees.
  clock.advance(SignalChainStrip::kLongPressMs - 1);
  QTest::mouseRelease(&strip, Qt::LeftButton, {}, centreOf(1));
  EXPECT_FALSE(strip.dragging());
  EXPECT_EQ(selected.size(), 1);
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
