// Registry rows and the page frame.
#include "shell/device_page_registry.h"

#include "shell/theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace oskelo::app {

namespace {

// The DFU-family page of the update models (and of a kind the application does not know).
QWidget* buildDfuDevicePage(const DeviceEntry& entry, QWidget* parent) { return new DevicePageFrame(entry.kind, parent); }
// The Pirodaxe page, in its edit mode, for the Pirodaxe and the Ruveta.
QWidget* buildPirodaxePanel(const DeviceEntry& entry, QWidget* parent) { return new DevicePageFrame(entry.kind, parent); }
// The KT730 page; it takes no device argument.
QWidget* buildKt730Editor(const DeviceEntry&, QWidget* parent) { return new DevicePageFrame(DeviceKind::kt730, parent); }

// The margin lies outside the card and the padding inside it. The layout insets its content by
// their sum, 24 + 24 = 48 pixels, while paintEvent insets the card by the margin alone, so both
// must use the same constants.
constexpr int kPageMargin = 24;
constexpr int kCardPadding = 24;
constexpr double kCardRadius = 10;

}  // namespace

namespace {
// The one modifiable list behind registration and lookup. It is built on the first call, so code
// that runs during start-up can already use it.
QList<DevicePageEntry>& registryEntries() {
  static QList<DevicePageEntry> registry{
      {DeviceKind::darnok, true, buildDfuDevicePage},
      {DeviceKind::belsim, true, buildDfuDevicePage},
      {DeviceKind::fantur, true, buildDfuDevicePage},
      {DeviceKind::gormel, true, buildDfuDevicePage},
      {DeviceKind::hestromid, false, {}},
      {DeviceKind::pirodaxe, true, buildPirodaxePanel},
      {DeviceKind::ruveta, true, buildPirodaxePanel},
      {DeviceKind::tolbarVenna, false, {}},
      {DeviceKind::kt730, true, buildKt730Editor},
      {DeviceKind::unknown, true, buildDfuDevicePage},
  };
  return registry;
}
}  // namespace

const QList<DevicePageEntry>& devicePageRegistry() { return registryEntries(); }

// Replaces only the builder: a row marked unsupported stays so after registration. Moving inside
// the loop relies on there being one row per kind.
void registerDevicePage(DeviceKind kind, DevicePageBuilder build) {
  for (DevicePageEntry& entry : registryEntries()) {
    if (entry.kind == kind) entry.build = std::move(build);
  }
}

namespace {
// The pointer leads into the shared list itself, so a builder registered earlier is seen here.
const DevicePageEntry* findEntry(DeviceKind kind) {
  for (const DevicePageEntry& entry : devicePageRegistry()) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}
}  // namespace

bool isDeviceKindSupported(DeviceKind kind) {
  const DevicePageEntry* entry = findEntry(kind);
  // A kind without a row counts as supported; only a row can rule a kind out.
  return entry == nullptr || entry->supported;
}

QWidget* pageForDevice(const DeviceEntry& entry, QWidget* parent) {
  const DevicePageEntry* row = findEntry(entry.kind);
  // Hestromid, for example, has an empty builder until one is registered, so the unknown row
  // builds its page. That builder still receives the original entry, so the frame carries
  // hestromid's own title. The unknown row must exist and keep a builder, since it is used without
  // a further check.
  if (row == nullptr || !row->build) row = findEntry(DeviceKind::unknown);
  return row->build(entry, parent);
}

DevicePageFrame::DevicePageFrame(DeviceKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setObjectName(QStringLiteral("devicePage_") + kindKey(kind));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kPageMargin + kCardPadding, kPageMargin + kCardPadding, kPageMargin + kCardPadding,
                            kPageMargin + kCardPadding);
  outer->setSpacing(16);

  auto* heading = new QLabel(title(), this);
  heading->setObjectName(QStringLiteral("pageTitle"));
  QFont font = appFont();
  font.setPixelSize(20);
  font.setWeight(QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  heading->setFont(font);
  QPalette p = heading->palette();
  p.setColor(QPalette::WindowText, palette::text);
  heading->setPalette(p);
  outer->addWidget(heading);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::outline.name()));
  outer->addWidget(divider);

  body_ = new QWidget(this);
  // The stretch factor gives the body the height left over by the heading and divider.
  outer->addWidget(body_, 1);
}

QString DevicePageFrame::title() const { return kindDisplayText(kind_); }

void DevicePageFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette::background);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 0.5 pen is centred on the outline and reaches 0.25 to each side. An inset of 24.25
  // therefore puts the border's outer edge exactly on the 24 pixel margin.
  const QRectF card = QRectF(rect()).adjusted(kPageMargin + 0.25, kPageMargin + 0.25, -kPageMargin - 0.25, -kPageMargin - 0.25);
  painter.setPen(QPen(palette::outline, 0.5));
  painter.setBrush(palette::surface);
  painter.drawRoundedRect(card, kCardRadius, kCardRadius);
}

}  // namespace oskelo::app
