// The signal chain strip: the loaded preset's eight slots as tiles in processing order. A click
// selects a slot, a double click switches it on or off, a long press starts a drag that moves
// the slot to another place in the chain.
#pragma once

#include "pirodaxe/chain_layout.h"
#include "pirodaxe/preset_model.h"
#include "shell/ui_clock.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace oskelo::app::pirodaxe {

class SignalChainStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLongPressMs = 350;

  SignalChainStrip(UiClock& clock, QWidget* parent = nullptr);
  // What to show: the preset (none: the placeholder), the selected slot, the slot names.
  void setContent(const std::optional<PresetData>& preset, int selectedSlot, const QStringList& slotNames, const QString& placeholder);
  ChainStripLayout currentLayout() const;
  // The chain position under a point of the strip, if any.
  std::optional<int> positionAt(const QPointF& point) const;
  bool dragging() const { return drag_.has_value(); }

 Q_SIGNALS:
  void selectRequested(int slotIndex);
  void toggleRequested(int slotIndex);
  void reorderRequested(int fromPosition, int toPosition);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct Drag {
    int from;
    QPointF grabOffset;  // pointer minus the tile's top left
    QPointF pointer;
  };
  void paintTile(QPainter& painter, const QRectF& tile, int slotIndex, bool selected, double opacity, bool outlined) const;
  QPointF tileOrigin() const;

  UiClock& clock_;
  std::optional<PresetData> preset_;
  int selected_ = 0;
  QStringList names_;
  QString placeholder_;
  std::optional<int> pressed_;
  QPointF pressPoint_;
  std::unique_ptr<UiTimer> longPress_;
  std::optional<Drag> drag_;
};

}  // namespace oskelo::app::pirodaxe
