// Painting and gestures of the chain strip.
#include "pirodaxe/chain_strip.h"

#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/glyphs.h"
#include "shell/knob.h"
#include "shell/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace oskelo::app::pirodaxe {

namespace {

// Turns the preset's chain into a row or grid of tiles and turns mouse gestures into requests.
// setContent stores what to show, and painting and hit testing both derive their rectangles from
// currentLayout, so what is drawn and what is clicked agree. A press arms a timer; if it fires,
// drag_ holds the gesture until release, otherwise the release counts as a click. The strip does
// not reorder, select or toggle anything itself: it emits signals and shows whatever the next
// setContent brings. Positions count along chainOrder, while slot indices are the values stored in
// it.
constexpr double kStripPadding = 8;

}  // namespace

// The clock is kept by reference, so it must outlive the strip.
SignalChainStrip::SignalChainStrip(UiClock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  setObjectName(QStringLiteral("chainStrip"));
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
}

void SignalChainStrip::setContent(const std::optional<PresetData>& preset, int selectedSlot, const QStringList& slotNames,
                                  const QString& placeholder) {
  preset_ = preset;
  selected_ = selectedSlot;
  names_ = slotNames;
  placeholder_ = placeholder;
  // A drag whose start position no longer exists in the new chain is dropped, since painting and
  // the drop both refer to that position.
  if (drag_ && (!preset_ || drag_->from >= preset_->chainOrder.size())) drag_.reset();
  update();
}

QPointF SignalChainStrip::tileOrigin() const {
  // The tiles and their labels sit centred in the strip's height.
  const ChainStripLayout layout = layoutChainStrip(width() - 2 * kStripPadding, preset_ ? static_cast<int>(preset_->chainOrder.size()) : 0);
  // Must match the row pitch in layoutChainStrip: each row takes tile plus label, with a gap
  // between rows only. Two rows of 72 px tiles give 2 * 90 + 4 = 184.
  const double blockHeight = layout.rows * (layout.tileSize + kTileLabelHeight) + std::max(0, layout.rows - 1) * kTileGap;
  // A strip too low for its tiles keeps 4 px above them and lets the bottom overflow, rather than
  // starting at a negative y.
  return {kStripPadding, std::max(kStripPadding / 2, (height() - blockHeight) / 2)};
}

ChainStripLayout SignalChainStrip::currentLayout() const {
  ChainStripLayout layout = layoutChainStrip(width() - 2 * kStripPadding, preset_ ? static_cast<int>(preset_->chainOrder.size()) : 0);
  const QPointF origin = tileOrigin();
  // layoutChainStrip works from (0, 0); the shift puts the tiles in widget coordinates, as mouse
  // positions are.
  for (QRectF& tile : layout.tiles) tile.translate(origin);
  return layout;
}

std::optional<int> SignalChainStrip::positionAt(const QPointF& point) const {
  if (!preset_) return std::nullopt;
  const ChainStripLayout layout = currentLayout();
  for (qsizetype i = 0; i < layout.tiles.size(); ++i) {
    // The hit area reaches 18 px below the tile, so its label is clickable too. The gaps between
    // tiles belong to no position.
    if (layout.tiles[i].adjusted(0, 0, 0, kTileLabelHeight).contains(point)) return static_cast<int>(i);
  }
  return std::nullopt;
}

void SignalChainStrip::paintTile(QPainter& p, const QRectF& tile, int slotIndex, bool selected, double opacity, bool outlined) const {
  const PresetSlot& slot = preset_->slots[slotIndex];
  // Icon and colour follow the repaired choice, not the raw effect id stored in the slot.
  const EffectChoice shown = repairEmptySlot(slotIndex, slot.effectId, slot.variant);
  const int category = effectCategory(shown.effectId, slotIndex);
  const QColor colour = categoryColour(category);
  const double radius = std::max(6.0, tile.width() * 0.18);
  p.save();
  // The two factors multiply: a switched-off slot being dragged leaves a tile at 0.25 * 0.55,
  // about 0.14.
  p.setOpacity(opacity * (slot.enabled ? 1.0 : 0.55));
  if (selected) {
    // A soft glow in the slot's colour.
    for (int ring = 3; ring >= 1; --ring) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(colour, 14 * ring));
      // The rings overlap, so their tint builds up towards the tile; the widest reaches 4.5 px
      // out.
      p.drawRoundedRect(tile.adjusted(-ring * 1.5, -ring * 1.5, ring * 1.5, ring * 1.5), radius + ring, radius + ring);
    }
  }
  p.setBrush(slot.enabled ? palette::knobDisc : palette::secondaryFill);
  p.setPen(QPen(selected ? colour : withAlpha(colour, 150), selected ? 2.0 : 1.0));
  p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  const double iconSide = tile.width() * 0.42;
  paintGlyph(p, categoryGlyph(category), QRectF(tile.center().x() - iconSide / 2, tile.center().y() - iconSide / 2, iconSide, iconSide),
             slot.enabled ? colour : palette::mutedText);
  if (!slot.enabled) {
    p.save();
    // The slash painter is given only a size, so the origin moves to the tile's corner; the
    // restore below brings strip coordinates back for the dot.
    p.translate(tile.topLeft());
    SlashPainter{withAlpha(colour, 40)}.paint(p, tile.size());
    p.restore();
    // The slash alone is faint on purpose; a small "off" dot makes the state readable.
    p.setPen(Qt::NoPen);
    p.setBrush(palette::mutedText);
    p.drawEllipse(QPointF(tile.right() - radius * 0.6, tile.top() + radius * 0.6), 2.2, 2.2);
  }
  if (selected) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(tile.center().x() - tile.width() * 0.18, tile.bottom() - 4, tile.width() * 0.36, 2.5), 1.25, 1.25);
  }
  if (outlined) {
    p.setPen(QPen(palette::accent, 1.5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(tile.adjusted(-3, -3, 3, 3), radius + 3, radius + 3);
  }
  // The slot's name under the tile: two lines at most.
  QFont font = appFont();
  font.setPixelSize(11);
  font.setWeight(selected ? QFont::Bold : QFont::Medium);
  p.setFont(font);
  p.setPen(selected ? palette::text : palette::secondaryText);
  const QRectF labelBox(tile.left() - 6, tile.bottom() + 3, tile.width() + 12, kTileLabelHeight + 12);
  // A name list shorter than the chain's slots leaves the label blank.
  const QString name = slotIndex < names_.size() ? names_[slotIndex] : QString();
  const QFontMetricsF metrics(font);
  QString text = name;
  if (metrics.horizontalAdvance(name) > labelBox.width()) {
    // Break once at a space when it fits; otherwise elide.
    const qsizetype space = name.indexOf(QLatin1Char(' '));
    // Only the first space breaks the line, and each half is elided by itself. A leading space
    // (index 0) does not count, as it would leave the first line empty.
    text = space > 0 ? metrics.elidedText(name.left(space), Qt::ElideRight, labelBox.width()) + QLatin1Char('\n') +
                           metrics.elidedText(name.mid(space + 1), Qt::ElideRight, labelBox.width())
                     : metrics.elidedText(name, Qt::ElideRight, labelBox.width());
  }
  p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, text);
  p.restore();
}

void SignalChainStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!preset_) {
    QFont font = appFont();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(palette::mutedText);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
    return;
  }
  const ChainStripLayout layout = currentLayout();
  const QList<int>& order = preset_->chainOrder;
  // The signal runs from tile to tile: a thin line behind each row.
  p.setPen(QPen(palette::outline, 1.5));
  for (int row = 0; row < layout.rows; ++row) {
    const int first = row * layout.columns;
    const int last = std::min<int>(first + layout.columns, static_cast<int>(layout.tiles.size())) - 1;
    // A row with a single tile has nothing to connect: with five tiles in columns of four, the
    // second row has first = last = 4.
    if (last <= first) continue;
    const double y = layout.tiles[first].center().y();
    p.drawLine(QPointF(layout.tiles[first].center().x(), y), QPointF(layout.tiles[last].center().x(), y));
  }
  const std::optional<int> hovered = drag_ ? positionAt(drag_->pointer) : std::nullopt;
  for (qsizetype i = 0; i < layout.tiles.size() && i < order.size(); ++i) {
    const int slotIndex = order[i];
    // paintTile indexes the slots unchecked, so an entry outside them is skipped here and its
    // place stays empty.
    if (slotIndex < 0 || slotIndex >= preset_->slots.size()) continue;
    const bool left = drag_ && drag_->from == i;
    // The drag's own start is not outlined, because dropping there requests nothing.
    const bool outlined = drag_ && hovered == i && drag_->from != i;
    paintTile(p, layout.tiles[i], slotIndex, slotIndex == selected_, left ? 0.25 : 1.0, outlined);
  }
  // Painted last so that the moving tile lies above the others.
  if (drag_ && drag_->from < order.size()) {
    QRectF moving = layout.tiles[drag_->from];
    // Keeps the grabbed point under the pointer: a tile grabbed 10 px in from its left edge has
    // its left edge at 190 when the pointer is at x = 200.
    QPointF topLeft = drag_->pointer - drag_->grabOffset;
    if (layout.rows == 1) topLeft.setY(moving.top());  // the single row moves only sideways
    moving.moveTopLeft(topLeft);
    paintTile(p, moving, order[drag_->from], true, 0.85, false);
  }
}

void SignalChainStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !preset_) return;
  pressed_ = positionAt(event->position());
  pressPoint_ = event->position();
  if (!pressed_) return;
  const int from = *pressed_;
  const QPointF grab = event->position() - currentLayout().tiles[from].topLeft();
  longPress_ = clock_.singleShot(kLongPressMs, [this, from, grab] {
    longPress_.reset();
    // The drag begins at the press point; the next move event brings the pointer up to date.
    drag_ = Drag{from, grab, pressPoint_};
    update();
  });
}

void SignalChainStrip::mouseMoveEvent(QMouseEvent* event) {
  // Once a drag runs, moves only update the pointer; the 8 px limit below matters just while the
  // timer is pending. Exceeding it leaves pressed_ set, so a release on the same tile still
  // selects.
  if (drag_) {
    drag_->pointer = event->position();
    update();
    return;
  }
  // Moving away before the long press is up is no drag.
  if (longPress_ && (event->position() - pressPoint_).manhattanLength() > 8) longPress_.reset();
}

void SignalChainStrip::mouseReleaseEvent(QMouseEvent* event) {
  longPress_.reset();
  if (drag_) {
    const Drag finished = *drag_;
    // Cleared before the signal goes out, so a slot that calls setContent or dragging() finds the
    // gesture finished.
    drag_.reset();
    update();
    const std::optional<int> target = positionAt(event->position());
    if (target && *target != finished.from) Q_EMIT reorderRequested(finished.from, *target);
    pressed_.reset();
    return;
  }
  // Equality with a fresh hit test also proves that the position exists in the current chain,
  // which may have changed since the press.
  if (pressed_ && positionAt(event->position()) == pressed_ && preset_) Q_EMIT selectRequested(preset_->chainOrder[*pressed_]);
  pressed_.reset();
}

// Qt delivers this in place of the second press, so pressed_ stays empty and the release that
// follows does not select again.
void SignalChainStrip::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !preset_) return;
  if (const auto position = positionAt(event->position())) Q_EMIT toggleRequested(preset_->chainOrder[*position]);
}

}  // namespace oskelo::app::pirodaxe
