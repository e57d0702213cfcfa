// Tile sizes, rows and positions of the chain strip.
#include "pirodaxe/chain_layout.h"

#include <algorithm>

namespace oskelo::app::pirodaxe {

ChainStripLayout layoutChainStrip(double width, int count) {
  ChainStripLayout layout;
  if (count <= 0) return layout;
  const bool oneRow = width >= 400 || count < 5;
  if (oneRow) {
    layout.columns = count;
    layout.rows = 1;
    layout.tileSize = std::clamp((width - (count - 1) * kTileGap) / count, 42.0, 72.0);
  } else {
    layout.columns = 4;
    layout.rows = (count + 3) / 4;
    layout.tileSize = std::clamp((width - 3 * kTileGap) / 4, 28.0, 72.0);
  }
  const double size = layout.tileSize;
  // Within a row the tiles spread evenly over the width (at least the gap apart); a grid of
  // tiles held at their largest size sits centred.
  double step = size + kTileGap;
  double left = 0;
  if (oneRow && count > 1) {
    step = std::max((width - size) / (count - 1), size + kTileGap);
    left = std::max(0.0, (width - (size + step * (count - 1))) / 2);
  } else {
    left = std::max(0.0, (width - (layout.columns * size + (layout.columns - 1) * kTileGap)) / 2);
  }
  for (int i = 0; i < count; ++i) {
    const int row = i / layout.columns;
    const int column = i % layout.columns;
    layout.tiles.append(QRectF(left + column * step, row * (size + kTileLabelHeight + kTileGap), size, size));
  }
  return layout;
}

QList<int> moveChainEntry(const QList<int>& order, int from, int to) {
  QList<int> out = order;
  if (from < 0 || from >= out.size()) return out;
  const int moved = out.takeAt(from);
  out.insert(std::clamp(to, 0, static_cast<int>(out.size())), moved);
  return out;
}

}  // namespace oskelo::app::pirodaxe
