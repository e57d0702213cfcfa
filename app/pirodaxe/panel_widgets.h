// The Pirodaxe page's frame pieces: the navigation rail and bottom bar, the status cards, the
// busy overlay, a small progress ring and the snack bar.
#pragma once

#include "pirodaxe/glyphs.h"
#include "shell/ui_clock.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QVariantAnimation;

namespace oskelo::app::pirodaxe {

// One destination of the page's navigation.
struct NavigationItem {
  Glyph glyph;
  QString label;
  int id = 0;
};

// A vertical rail (64 wide, labels under the icons) or a horizontal bottom bar.
class NavigationBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRailWidth = 64;
  static constexpr int kBarHeight = 60;

  NavigationBar(Qt::Orientation orientation, QWidget* parent = nullptr);
  void setItems(const QList<NavigationItem>& items);
  void setCurrent(int id);
  int current() const { return current_; }
  QList<QAbstractButton*> buttons() const { return buttons_; }

 Q_SIGNALS:
  void chosen(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation orientation_;
  QList<NavigationItem> items_;
  QList<QAbstractButton*> buttons_;
  int current_ = -1;
};

// Covers the whole page while no device is reachable, or the device waits in its update mode:
// an icon in two circles, the title as a small capitalised caption, a message, buttons.
class StatusCard : public QWidget {
  Q_OBJECT
 public:
  explicit StatusCard(QWidget* parent = nullptr);
  // `buttons`: label and action; the first is the card's primary action.
  void show(Glyph glyph, const QString& title, const QString& message, const QList<std::pair<QString, std::function<void()>>>& buttons);
  void setButtonsEnabled(bool enabled);
  QString title() const { return title_; }
  QString message() const;
  QList<QPushButton*> buttons() const { return buttons_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Tab stays on the card: the page under it is out of reach.
  bool focusNextPrevChild(bool) override { return true; }

 private:
  Glyph glyph_ = Glyph::noDevice;
  QString title_;
  QWidget* card_;
  QWidget* iconArea_;
  QLabel* titleLabel_;
  QLabel* messageLabel_;
  QWidget* buttonRow_;
  QSpacerItem* buttonGap_;
  QList<QPushButton*> buttons_;
};

// Dims everything and takes all input while a blocking operation runs; a card in the middle
// shows the progress (indeterminate without a fraction) and one line of text.
class BusyOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit BusyOverlay(QWidget* parent = nullptr);
  void setProgress(std::optional<double> fraction, const std::optional<QString>& text);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  QWidget* card_;
  QProgressBar* bar_;
  QLabel* label_;
};

// A small spinning ring in the accent colour.
class ProgressRing : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressRing(int diameter, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int diameter_;
  QVariantAnimation* spin_;
  double angle_ = 0;
};

// A message along the bottom edge of its parent for 4 s.
class SnackBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShownMs = 4000;
  SnackBar(UiClock& clock, QWidget* parent);
  void showText(const QString& text);
  QString text() const;
  // Places itself at the bottom centre of its parent.
  void reposition();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  UiClock& clock_;
  std::unique_ptr<UiTimer> hide_;
  QLabel* label_;
};

}  // namespace oskelo::app::pirodaxe
