// The home page: the device-list poll, its short memory, and the waiting box, picker or device page.
#pragma once

#include "shell/device_kind.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;
class QTimer;
class QVariantAnimation;
class QHBoxLayout;

namespace oskelo::app {

// Keeps the last non-empty list for up to 8 s, so a device that drops out for a moment keeps
// its page. Times in microseconds.
class DeviceListMemory {
 public:
  static constexpr qint64 kHoldMicros = 8'000'000;
  // The list to show for `fresh`, received at `nowMicros`.
  QList<DeviceEntry> merge(const QList<DeviceEntry>& fresh, qint64 nowMicros);

 private:
  QList<DeviceEntry> lastNonEmpty_;
  std::optional<qint64> lastNonEmptyAt_;
};

// One device of the picker. Rises and turns its name to the accent while hovered.
class DeviceCard : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceCard(const DeviceEntry& entry, QWidget* parent = nullptr);
  const DeviceEntry& entry() const { return entry_; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  void chosen(const oskelo::app::DeviceEntry& entry);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void animateHover(bool hovered);

  DeviceEntry entry_;
  QVariantAnimation* hover_;
  double hoverAmount_ = 0;  // 0 at rest, 1 hovered
};

// The box shown while no device is connected.
class WaitingBox : public QWidget {
  Q_OBJECT
 public:
  explicit WaitingBox(QWidget* parent = nullptr);
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class HomePage : public QWidget {
  Q_OBJECT
 public:
  enum class View { waiting, picking, device };

  explicit HomePage(QWidget* parent = nullptr);
  ~HomePage() override;

  // Wall-clock microseconds for the list's memory (tests move time without waiting).
  void setClockForTesting(std::function<qint64()> nowMicros) { clock_ = std::move(nowMicros); }

  View view() const { return view_; }
  const QList<DeviceEntry>& devices() const { return devices_; }
  std::optional<DeviceEntry> selected() const { return selected_; }
  // The device page on show (none in the waiting and picking views).
  QWidget* currentPage() const { return page_; }
  QList<DeviceCard*> cards() const;
  bool pollStarted() const { return pollTimer_ != nullptr; }

  // One poll: skipped while the previous one still runs.
  void pollDevices();
  // What a click on a picker card does.
  void select(const DeviceEntry& entry);
  // Applies one fetched list (the step after every poll).
  void mergeDeviceList(const QList<DeviceEntry>& fresh);

 Q_SIGNALS:
  void viewChanged();
  void pollFinished();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void startPolling();
  void rebuild();
  void showPage(const DeviceEntry& entry);
  void rebuildPicker();

  std::function<qint64()> clock_;
  DeviceListMemory memory_;
  QList<DeviceEntry> devices_;
  std::optional<DeviceEntry> selected_;
  bool pollInFlight_ = false;
  QTimer* pollTimer_ = nullptr;
  View view_ = View::waiting;

  QStackedLayout* stack_;
  QWidget* homeFrame_;
  WaitingBox* waitingBox_;
  QWidget* picker_;
  QHBoxLayout* pickerRow_;
  QList<DeviceEntry> pickerEntries_;
  QPointer<QWidget> page_;
  std::optional<DeviceKind> pageKind_;
};

// The device list of one poll, as the home page keeps it: failures give the empty list, and
// kinds the application does not show are dropped.
QList<DeviceEntry> supportedEntries(const QList<DeviceRecord>& records);

}  // namespace oskelo::app
