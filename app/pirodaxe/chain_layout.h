// The chain strip's geometry and its reorder rule, apart from any widget.
#pragma once

#include <QList>
#include <QRectF>

namespace oskelo::app::pirodaxe {

inline constexpr double kTileGap = 4;
inline constexpr double kTileLabelHeight = 18;  // the name under each tile

// Where the tiles of a chain of `count` entries go in a strip `width` wide: one row while the
// strip is wide or the chain short, else rows of four.
struct ChainStripLayout {
  double tileSize = 0;
  int columns = 0;
  int rows = 0;
  // The square of each chain position, in chain order (labels go below).
  QList<QRectF> tiles;
};
ChainStripLayout layoutChainStrip(double width, int count);

// The chain order after the entry at `from` is dragged onto position `to`.
QList<int> moveChainEntry(const QList<int>& order, int from, int to);

}  // namespace oskelo::app::pirodaxe
