// The registry from device kind to the page the home page shows for it.
#pragma once

#include "shell/device_kind.h"

#include <QWidget>

#include <functional>

namespace oskelo::app {

// Makes the page for one device entry, parented to `parent`.
using DevicePageBuilder = std::function<QWidget*(const DeviceEntry& entry, QWidget* parent)>;

struct DevicePageEntry {
  DeviceKind kind;
  bool supported;          // unsupported kinds are dropped from the device list
  DevicePageBuilder build; // empty for unsupported kinds
};

// One entry per DeviceKind value, in the kind's order.
const QList<DevicePageEntry>& devicePageRegistry();
// Gives `kind` the page that its family's library builds (the application registers its
// device pages at start-up; a kind nobody registers keeps the frame alone).
void registerDevicePage(DeviceKind kind, DevicePageBuilder build);
bool isDeviceKindSupported(DeviceKind kind);
// The registry's page for the entry; a kind without a builder gets the unknown kind's page.
QWidget* pageForDevice(const DeviceEntry& entry, QWidget* parent);

// A device page's frame: the page background with a titled surface card. Device pages that
// are not built yet show it alone.
class DevicePageFrame : public QWidget {
  Q_OBJECT
 public:
  DevicePageFrame(DeviceKind kind, QWidget* parent = nullptr);
  DeviceKind kind() const { return kind_; }
  QString title() const;
  // The area inside the card, below the title, for the page's own content.
  QWidget* body() const { return body_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DeviceKind kind_;
  QWidget* body_;
};

}  // namespace oskelo::app
