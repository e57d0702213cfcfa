// Home page views and the poll that drives them.
#include "shell/home_page.h"

#include "shell/device_page_registry.h"
#include "shell/device_service.h"
#include "shell/theme.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace oskelo::app {

namespace {

constexpr int kPollIntervalMs = 1000;
constexpr int kFrameMargin = 24;
constexpr int kCardWidth = 160;
constexpr int kCardHeight = 200;
constexpr int kCardGap = 20;
// Room around a card for its shadow and its 3 px lift; half the gap on each side.
constexpr int kCardMargin = kCardGap / 2;
constexpr double kCardLift = 3;
constexpr int kHoverMs = 200;
constexpr int kWaitingMaxWidth = 360;
constexpr int kWaitingHeight = 72;

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t), static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Three box-blur passes approximate a Gaussian; the image is small (one card plus margins).
void boxBlurAlpha(QImage& image, int radius) {
  const int w = image.width();
  const int h = image.height();
  std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
  auto alpha = [&](int x, int y) -> uchar& { return image.scanLine(y)[x * 4 + 3]; };
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) line[static_cast<std::size_t>(x)] = alpha(x, y);
      for (int x = 0; x < w; ++x) {
        int sum = 0;
        int count = 0;
        for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k, ++count) sum += line[static_cast<std::size_t>(k)];
        alpha(x, y) = static_cast<uchar>(sum / count);
      }
    }
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) line[static_cast<std::size_t>(y)] = alpha(x, y);
      for (int y = 0; y < h; ++y) {
        int sum = 0;
        int count = 0;
        for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k, ++count) sum += line[static_cast<std::size_t>(k)];
        alpha(x, y) = static_cast<uchar>(sum / count);
      }
    }
  }
}

// The card's shadow at rest or hovered, drawn once and kept.
const QImage& cardShadow(bool hovered) {
  static const auto make = [](int alpha, int blur) {
    QImage image(kCardWidth + 2 * kCardMargin, kCardHeight + 2 * kCardMargin, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, alpha));
      p.drawRoundedRect(QRectF(kCardMargin + 2, kCardMargin + 2, kCardWidth - 4, kCardHeight - 4), 12, 12);
    }
    boxBlurAlpha(image, blur);
    return image;
  };
  static const QImage rest = make(40, 3);
  static const QImage hover = make(70, 5);
  return hovered ? hover : rest;
}

}  // namespace

QList<DeviceEntry> DeviceListMemory::merge(const QList<DeviceEntry>& fresh, qint64 nowMicros) {
  if (!fresh.isEmpty()) {
    lastNonEmpty_ = fresh;
    lastNonEmptyAt_ = nowMicros;
    return fresh;
  }
  if (lastNonEmptyAt_ && nowMicros - *lastNonEmptyAt_ <= kHoldMicros && !lastNonEmpty_.isEmpty()) return lastNonEmpty_;
  return fresh;
}

QList<DeviceEntry> supportedEntries(const QList<DeviceRecord>& records) {
  QList<DeviceEntry> entries;
  for (const DeviceRecord& record : records) {
    if (isDeviceKindSupported(record.kind)) entries.append(record);
  }
  return entries;
}

// ---------------------------------------------------------------------------------------------

DeviceCard::DeviceCard(const DeviceEntry& entry, QWidget* parent) : QWidget(parent), entry_(entry), hover_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("deviceCard_") + kindKey(entry.kind));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
  setAccessibleName(kindDisplayText(entry.kind));
  hover_->setDuration(kHoverMs);
  // Lift and shadow follow the ease-out curve with control points (0, 0) and (0.58, 1).
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  hover_->setEasingCurve(curve);
  connect(hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    hoverAmount_ = v.toDouble();
    update();
  });
}

QSize DeviceCard::sizeHint() const { return {kCardWidth + 2 * kCardMargin, kCardHeight + 2 * kCardMargin}; }

void DeviceCard::animateHover(bool hovered) {
  hover_->stop();
  hover_->setStartValue(hoverAmount_);
  hover_->setEndValue(hovered ? 1.0 : 0.0);
  hover_->start();
}

void DeviceCard::enterEvent(QEnterEvent*) { animateHover(true); }
void DeviceCard::leaveEvent(QEvent*) { animateHover(false); }

void DeviceCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT chosen(entry_);
}

void DeviceCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    Q_EMIT chosen(entry_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void DeviceCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = hoverAmount_;
  const QRectF card(kCardMargin, kCardMargin - kCardLift * t, kCardWidth, kCardHeight);
  const double radius = 12;

  // Soft shadow under the card: deeper and further down while hovered (cross-faded).
  const double restAlpha = 1.0 - t;
  painter.setOpacity(restAlpha);
  painter.drawImage(QPointF(card.left() - kCardMargin, card.top() - kCardMargin + 2), cardShadow(false));
  painter.setOpacity(t);
  painter.drawImage(QPointF(card.left() - kCardMargin, card.top() - kCardMargin + 5), cardShadow(true));
  painter.setOpacity(1.0);

  QColor border = palette::outline;
  border.setAlpha(140);
  painter.setPen(QPen(border, 0.6));
  painter.setBrush(palette::surface);
  painter.drawRoundedRect(card, radius, radius);
  if (hasFocus()) {
    painter.setPen(QPen(palette::accent, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
  }

  const QFont nameFont = appFont(15, QFont::Normal, 2);
  const QFont badgeFont = appFont(9, QFont::DemiBold, 2);
  const QFontMetricsF nameMetrics(nameFont);
  const QFontMetricsF badgeMetrics(badgeFont);
  const double badgeGap = 10;
  const double blockHeight = nameMetrics.height() + (entry_.dfu ? badgeGap + badgeMetrics.height() : 0);
  double y = card.center().y() - blockHeight / 2;

  painter.setFont(nameFont);
  painter.setPen(mix(palette::text, palette::accent, t));
  painter.drawText(QRectF(card.left() + 8, y, card.width() - 16, nameMetrics.height()), Qt::AlignCenter, kindDisplayText(entry_.kind));
  if (entry_.dfu) {
    y += nameMetrics.height() + badgeGap;
    painter.setFont(badgeFont);
    painter.setPen(palette::mutedText);
    painter.drawText(QRectF(card.left(), y, card.width(), badgeMetrics.height()), Qt::AlignCenter, QStringLiteral("DFU"));
  }
}

// ---------------------------------------------------------------------------------------------

WaitingBox::WaitingBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("waitingBox"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMaximumWidth(kWaitingMaxWidth);
  setMinimumWidth(160);
  setFixedHeight(kWaitingHeight);
  setAccessibleName(text());
}

QString WaitingBox::text() const { return QStringLiteral("Waiting for device"); }
QSize WaitingBox::sizeHint() const { return {kWaitingMaxWidth, kWaitingHeight}; }

void WaitingBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette::outline, 0.8));
  painter.setBrush(palette::surface);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 8, 8);
  painter.setFont(appFont(16, QFont::DemiBold));
  painter.setPen(palette::text);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------------------------

HomePage::HomePage(QWidget* parent)
    : QWidget(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch() * 1000; }), stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("homePage"));
  stack_->setContentsMargins(0, 0, 0, 0);

  homeFrame_ = new QWidget(this);
  auto* frameLayout = new QVBoxLayout(homeFrame_);
  frameLayout->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
  frameLayout->addStretch(1);
  waitingBox_ = new WaitingBox(homeFrame_);
  auto* waitingRow = new QHBoxLayout();
  waitingRow->addStretch(1);
  waitingRow->addWidget(waitingBox_, 100);
  waitingRow->addStretch(1);
  frameLayout->addLayout(waitingRow);
  picker_ = new QWidget(homeFrame_);
  picker_->setObjectName(QStringLiteral("devicePicker"));
  pickerRow_ = new QHBoxLayout(picker_);
  pickerRow_->setContentsMargins(0, 0, 0, 0);
  pickerRow_->setSpacing(0);  // the cards carry half the gap on each side
  frameLayout->addWidget(picker_, 0, Qt::AlignHCenter);
  frameLayout->addStretch(1);
  picker_->hide();
  stack_->addWidget(homeFrame_);
}

HomePage::~HomePage() = default;

void HomePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette::background);
  // The library is first touched after the first frame has been drawn.
  if (!pollTimer_) QTimer::singleShot(0, this, [this] { startPolling(); });
}

void HomePage::startPolling() {
  if (pollTimer_) return;
  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(kPollIntervalMs);
  connect(pollTimer_, &QTimer::timeout, this, &HomePage::pollDevices);
  pollTimer_->start();
  pollDevices();
}

void HomePage::pollDevices() {
  if (pollInFlight_) return;
  pollInFlight_ = true;
  // With `this` as the context the continuation is dropped when the page is gone.
  deviceService().getDeviceList().then(this, [this](QFuture<DeviceListResult> done) {
    pollInFlight_ = false;
    QList<DeviceEntry> fresh;
    try {
      const DeviceListResult result = done.result();
      if (result.success && result.data) fresh = supportedEntries(*result.data);
    } catch (...) {
      // A thrown error (library missing or broken) ends only this poll: it counts as no device.
    }
    mergeDeviceList(fresh);
    Q_EMIT pollFinished();
  });
}

void HomePage::mergeDeviceList(const QList<DeviceEntry>& fresh) {
  devices_ = memory_.merge(fresh, clock_());
  if (selected_ && std::none_of(devices_.begin(), devices_.end(), [&](const DeviceEntry& e) { return e.kind == selected_->kind; })) {
    selected_.reset();
  }
  rebuild();
}

void HomePage::select(const DeviceEntry& entry) {
  selected_ = entry;
  rebuild();
}

QList<DeviceCard*> HomePage::cards() const { return picker_->findChildren<DeviceCard*>(); }

void HomePage::rebuildPicker() {
  if (pickerEntries_ == devices_) return;
  pickerEntries_ = devices_;
  while (QLayoutItem* item = pickerRow_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const DeviceEntry& entry : devices_) {
    auto* card = new DeviceCard(entry, picker_);
    connect(card, &DeviceCard::chosen, this, &HomePage::select);
    pickerRow_->addWidget(card);
  }
}

void HomePage::showPage(const DeviceEntry& entry) {
  if (page_ && pageKind_ == entry.kind) return;  // the same device keeps its page and its state
  if (page_) {
    stack_->removeWidget(page_);
    page_->deleteLater();
  }
  page_ = pageForDevice(entry, this);
  pageKind_ = entry.kind;
  stack_->addWidget(page_);
  stack_->setCurrentWidget(page_);
}

void HomePage::rebuild() {
  View next;
  if (devices_.isEmpty()) {
    next = View::waiting;
  } else if (devices_.size() >= 2 && !selected_) {
    next = View::picking;
  } else {
    next = View::device;
  }

  if (next != View::device && page_) {
    stack_->removeWidget(page_);
    page_->deleteLater();
    page_ = nullptr;
    pageKind_.reset();
  }
  switch (next) {
    case View::waiting:
      picker_->hide();
      waitingBox_->show();
      stack_->setCurrentWidget(homeFrame_);
      break;
    case View::picking:
      rebuildPicker();
      waitingBox_->hide();
      picker_->show();
      stack_->setCurrentWidget(homeFrame_);
      break;
    case View::device: showPage(selected_.value_or(devices_.first())); break;
  }
  if (next != view_) {
    view_ = next;
    Q_EMIT viewChanged();
  }
}

}  // namespace oskelo::app
