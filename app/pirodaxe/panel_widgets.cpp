// Painting and layout of the page's frame pieces, in the shell's theme.
#include "pirodaxe/panel_widgets.h"

#include "shell/theme.h"

#include <QBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVariantAnimation>

namespace oskelo::app::pirodaxe {

namespace {

// One destination: the icon with its label under it, a pill behind the icon when current.
class NavigationButton : public QAbstractButton {
 public:
  // `compact` is the rail's form. The label goes into the button's text and accessible name as
  // well as into item_, because paintEvent draws everything itself and assistive tools read the
  // button's own properties. TabFocus keeps a mouse click from taking the focus, and WA_Hover
  // makes Qt repaint the button when the pointer enters or leaves.
  NavigationButton(const NavigationItem& item, bool compact, QWidget* parent) : QAbstractButton(parent), item_(item), compact_(compact) {
    setText(item.label);
    setToolTip(item.label);
    setAccessibleName(item.label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
  }
  // 56 is what the rail leaves for a button: 64 wide less a margin of 4 on either side.
  QSize sizeHint() const override { return compact_ ? QSize(56, 56) : QSize(80, 56); }
  // Changes the four places that hold the label together; paintEvent reads item_.label, so the
  // repaint has to be asked for here. The glyph and the id stay as they were built.
  void setLabel(const QString& label) {
    item_.label = label;
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pill spans y 6 to 34 and is centred across the button. The label box starts 2 below it,
    // at 36, and ends at 52, inside the 56 of the size hint.
    const QRectF pill(width() / 2.0 - 24, 6, 48, 28);
    // The current destination keeps its accent pill under the pointer; the hover tint is only for
    // the others.
    if (isChecked()) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(palette::accent, 36));
      p.drawRoundedRect(pill, 14, 14);
    } else if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(palette::text, 18));
      p.drawRoundedRect(pill, 14, 14);
    }
    // The focus ring lies one pixel outside the pill, so its radius is one larger as well, and it
    // can appear together with either fill.
    if (hasFocus()) {
      p.setPen(QPen(palette::accent, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(pill.adjusted(-1, -1, 1, 1), 15, 15);
    }
    const QColor ink = isChecked() ? palette::accent : palette::secondaryText;
    paintGlyph(p, item_.glyph, QRectF(pill.center().x() - 10, pill.center().y() - 10, 20, 20), ink);
    p.setFont(appFont(11, isChecked() ? QFont::DemiBold : QFont::Medium));
    p.setPen(isChecked() ? palette::text : palette::secondaryText);
    const QRect labelRect(0, static_cast<int>(pill.bottom()) + 2, width(), 16);
    // A label too long for the button ends in an ellipsis, with 2 pixels kept free on either side.
    p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop, p.fontMetrics().elidedText(item_.label, Qt::ElideRight, width() - 4));
  }

 private:
  NavigationItem item_;
  bool compact_;
};

}  // namespace

// The orientation is fixed for the bar's life: it sets the constrained dimension and the box
// direction here, and setItems() later reads it for stretches and button form. The layout made
// here is always a QBoxLayout, which setItems() relies on when it casts.
NavigationBar::NavigationBar(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
  setObjectName(orientation == Qt::Vertical ? QStringLiteral("navigationRail") : QStringLiteral("bottomBar"));
  if (orientation == Qt::Vertical) {
    setFixedWidth(kRailWidth);
  } else {
    setFixedHeight(kBarHeight);
  }
  auto* layout = new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  layout->setContentsMargins(4, orientation == Qt::Vertical ? 16 : 2, 4, 2);
  layout->setSpacing(orientation == Qt::Vertical ? 8 : 0);
}

// Either relabels the existing buttons or rebuilds them all. The current id survives both paths,
// so a caller need not set it again after new items.
void NavigationBar::setItems(const QList<NavigationItem>& items) {
  // Id and glyph are compared because setLabel() can change neither: the id is captured in the
  // click handler and the glyph sits in the button's own item. The same ids in another order count
  // as different and cause a rebuild. The four-iterator form of std::equal also covers lists of
  // different length.
  const bool sameDestinations = std::equal(items.begin(), items.end(), items_.begin(), items_.end(),
                                           [](const NavigationItem& a, const NavigationItem& b) { return a.id == b.id && a.glyph == b.glyph; });
  if (sameDestinations) {
    // Relabel in place: a button may be the one whose click brought us here.
    for (qsizetype i = 0; i < items.size(); ++i) static_cast<NavigationButton*>(buttons_[i])->setLabel(items[i].label);
    items_ = items;
    return;
  }
  items_ = items;
  auto* layout = static_cast<QBoxLayout*>(this->layout());
  // takeAt() hands the item to the caller, so both it and its widget are deleted here. A stretch
  // has no widget, and deleting null does nothing.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  buttons_.clear();
  const bool vertical = orientation_ == Qt::Vertical;
  // The bottom bar has a stretch at both ends, which centres its buttons; the rail has only the
  // one at the end, so its buttons gather at the top.
  if (!vertical) layout->addStretch(1);
  for (const NavigationItem& item : items_) {
    auto* button = new NavigationButton(item, vertical, this);
    button->setObjectName(QStringLiteral("nav_") + QString::number(item.id));
    // A checkable button has already toggled itself when clicked() arrives. The old state is put
    // back before chosen() goes out, so a setCurrent() made by a listener comes last and stands.
    connect(button, &QAbstractButton::clicked, this, [this, id = item.id] {
      setCurrent(current_);  // the mode decides what is current, not the click
      Q_EMIT chosen(id);
    });
    layout->addWidget(button, vertical ? 0 : 2, Qt::AlignHCenter);
    buttons_.append(button);
  }
  layout->addStretch(1);
  setCurrent(current_);
}

// Relies on buttons_ and items_ having the same order and length. An id that no item has, such as
// the initial -1, leaves every button unchecked, yet it is remembered and takes effect if a later
// setItems() brings it.
void NavigationBar::setCurrent(int id) {
  current_ = id;
  for (qsizetype i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(items_[i].id == id);
}

void NavigationBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette::surface);
  p.setPen(palette::outline);
  // Only the bottom bar gets a line, along its top edge where it meets the page.
  if (orientation_ == Qt::Horizontal) p.drawLine(0, 0, width(), 0);
}

// ---------------------------------------------------------------------------------------------

StatusCard::StatusCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statusCard"));
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);

  // The body widget only holds the layout. Its surface and outline are painted by
  // StatusCard::paintEvent from this widget's geometry.
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("statusCardBody"));
  card_->setMaximumWidth(420);
  card_->setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(32, 32, 32, 28);
  column->setSpacing(0);

  // An empty placeholder that reserves 72 by 72 for the icon; paintEvent draws the circles and the
  // glyph at its place.
  iconArea_ = new QWidget(card_);
  iconArea_->setFixedSize(72, 72);
  column->addWidget(iconArea_, 0, Qt::AlignHCenter);
  column->addSpacing(18);

  titleLabel_ = new QLabel(card_);
  titleLabel_->setObjectName(QStringLiteral("statusCardTitle"));
  titleLabel_->setFont(appFont(12, QFont::DemiBold, 1.6));
  titleLabel_->setAlignment(Qt::AlignCenter);
  titleLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::text.name()));
  column->addWidget(titleLabel_);

  messageLabel_ = new QLabel(card_);
  messageLabel_->setObjectName(QStringLiteral("statusCardMessage"));
  messageLabel_->setWordWrap(true);
  messageLabel_->setAlignment(Qt::AlignCenter);
  messageLabel_->setFont(appFont(13, QFont::Normal));
  messageLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
  column->addSpacing(10);
  column->addWidget(messageLabel_);

  buttonRow_ = new QWidget(card_);
  auto* buttons = new QHBoxLayout(buttonRow_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  // The pointer is kept so that show() can collapse the gap when there are no buttons; the layout
  // owns the spacer.
  buttonGap_ = new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
  column->addSpacerItem(buttonGap_);
  column->addWidget(buttonRow_, 0, Qt::AlignHCenter);

  auto* row = new QHBoxLayout();
  row->addStretch(1);
  // The large stretch lets the card take most of a narrow page, until its maximum width of 420
  // leaves the rest to the sides.
  row->addWidget(card_, 10);
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
}

// Refills the card and brings it to the front. It hides QWidget::show() by name, so the base
// version has to be called with its qualifier. The buttons are built anew on each call, which
// means pointers from an earlier buttons() do not outlive it.
void StatusCard::show(Glyph glyph, const QString& title, const QString& message,
                      const QList<std::pair<QString, std::function<void()>>>& buttons) {
  glyph_ = glyph;
  // title() returns the text as given; only the label shows it in capitals.
  title_ = title;
  titleLabel_->setText(title.toUpper());
  messageLabel_->setText(message);
  messageLabel_->setVisible(!message.trimmed().isEmpty());
  qDeleteAll(buttons_);
  buttons_.clear();
  for (const auto& [label, action] : buttons) {
    auto* button = new QPushButton(label, buttonRow_);
    // buttons_ is still empty for the first button alone, since the append comes at the end of the
    // loop, so exactly that one gets the primary look.
    button->setProperty(kButtonVariant, buttons_.isEmpty() ? kPrimaryButton : kOutlinedButton);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(120);
    connect(button, &QPushButton::clicked, this, action);
    buttonRow_->layout()->addWidget(button);
    buttons_.append(button);
  }
  buttonRow_->setVisible(!buttons_.isEmpty());
  // A changed spacer does not tell its layout, so the layout is invalidated by hand; otherwise the
  // old gap could remain.
  buttonGap_->changeSize(0, buttons_.isEmpty() ? 0 : 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
  card_->layout()->invalidate();
  QWidget::show();
  raise();
  // The page under the card keeps no keyboard focus: keys go to the card's action, or nowhere.
  if (!buttons_.isEmpty()) {
    buttons_.front()->setFocus();
  } else {
    setFocus();
  }
  update();
}

// Reaches only the buttons of the latest show(); the next one creates new buttons, which start
// enabled.
void StatusCard::setButtonsEnabled(bool enabled) {
  for (QPushButton* b : buttons_) b->setEnabled(enabled);
}

// isVisibleTo(this) asks whether the label itself was hidden, whether or not the card is on
// screen. A blank message therefore reads as empty even if it held spaces.
QString StatusCard::message() const { return messageLabel_->isVisibleTo(this) ? messageLabel_->text() : QString(); }

void StatusCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette::background);
  const QRectF card = QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(palette::outline, 0.8));
  p.setBrush(palette::surface);
  p.drawRoundedRect(card, 14, 14);
  // The icon in two circles.
  const QRectF icon = QRectF(iconArea_->geometry()).translated(card_->pos());
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(palette::accent, 22));
  p.drawEllipse(icon);
  p.setBrush(withAlpha(palette::accent, 40));
  // From the outer 72 the insets leave an inner circle of 48 and, below, a glyph box of 30.
  p.drawEllipse(icon.adjusted(12, 12, -12, -12));
  paintGlyph(p, glyph_, icon.adjusted(21, 21, -21, -21), palette::accent);
}

// ---------------------------------------------------------------------------------------------

BusyOverlay::BusyOverlay(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("busyOverlay"));
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  card_ = new QWidget(this);
  card_->setFixedWidth(260);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(20, 22, 20, 18);
  column->setSpacing(12);
  bar_ = new QProgressBar(card_);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(4);
  bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                     "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                          .arg(palette::outline.name(), palette::accent.name()));
  column->addWidget(bar_);
  label_ = new QLabel(card_);
  label_->setAlignment(Qt::AlignCenter);
  label_->setFont(appFont(13, QFont::Medium));
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::text.name()));
  column->addWidget(label_);
  outer->addWidget(card_, 0, Qt::AlignHCenter);
  outer->addStretch(1);
}

// Both arguments describe the whole state: leaving one out clears what was set before. A fraction
// is held to 0..1 and shown in thousandths, so 0.427 becomes 427 of 1000. An empty text still
// keeps its line in the card, while no text hides it.
void BusyOverlay::setProgress(std::optional<double> fraction, const std::optional<QString>& text) {
  if (fraction) {
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(std::clamp(*fraction, 0.0, 1.0) * 1000));
  } else {
    // A range with equal ends at zero is how QProgressBar is told to show a moving, endless bar.
    bar_->setRange(0, 0);  // indeterminate
  }
  label_->setText(text.value_or(QString()));
  label_->setVisible(text.has_value());
}

QString BusyOverlay::text() const { return label_->isVisibleTo(this) ? label_->text() : QString(); }

void BusyOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 138));  // black at 54 %
  p.setPen(Qt::NoPen);
  p.setBrush(palette::surface);
  // card_ has no painting of its own; its surface is drawn here, over the dimmed page.
  p.drawRoundedRect(QRectF(card_->geometry()), 12, 12);
}

// QWidget would ignore the key and Qt would then offer it to the parent, so accepting it keeps
// keys from reaching the page while the overlay has the focus.
void BusyOverlay::keyPressEvent(QKeyEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------------------------

ProgressRing::ProgressRing(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter), spin_(new QVariantAnimation(this)) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(900);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toDouble();
    update();
  });
}

// The animation runs only between show and hide, so a hidden ring costs no timer ticks or
// repaints.
void ProgressRing::showEvent(QShowEvent*) { spin_->start(); }
void ProgressRing::hideEvent(QHideEvent*) { spin_->stop(); }

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The stroke is a ninth of the diameter but at least 2, so 36 gives 4 and anything up to 18
  // gives 2. The circle is inset by half of it plus half a pixel to keep the line inside the
  // widget.
  const double stroke = std::max(2.0, diameter_ / 9.0);
  const QRectF r = QRectF(rect()).adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
  p.setPen(QPen(withAlpha(palette::accent, 50), stroke));
  p.drawEllipse(r);
  p.setPen(QPen(palette::accent, stroke, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The negated
  // start makes the 100 degree arc turn clockwise: at angle_ 90 it begins at six o'clock.
  p.drawArc(r, static_cast<int>(-angle_ * 16), 100 * 16);
}

// ---------------------------------------------------------------------------------------------

SnackBar::SnackBar(UiClock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  setObjectName(QStringLiteral("snackBar"));
  // Clicks pass through to the page below, so the message never blocks a control it covers.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 10, 16, 10);
  label_ = new QLabel(this);
  label_->setFont(appFont(13, QFont::Medium));
  label_->setStyleSheet(QStringLiteral("color: white;"));
  label_->setWordWrap(true);
  layout->addWidget(label_);
  // Hidden explicitly, as a child widget would otherwise appear together with its parent.
  hide();
}

// The text is set before reposition(), because the wrapped text decides the bar's height and so
// its position.
void SnackBar::showText(const QString& text) {
  label_->setText(text);
  reposition();
  QWidget::show();
  raise();
  // hide_ holds one timer at a time; a new message replaces the earlier one and gets its own full
  // time.
  hide_ = clock_.singleShot(kShownMs, [this] {
    hide_.reset();
    hide();
  });
}

QString SnackBar::text() const { return isVisibleTo(parentWidget()) ? label_->text() : QString(); }

// Without a parent there is nothing to align to. The bar does not watch its parent's size, so the
// place found here holds until the next call.
void SnackBar::reposition() {
  if (parentWidget() == nullptr) return;
  // At least 16 stays free on either side, up to a width of 480: a parent of 400 gives 368 at x
  // 16, one of 1000 gives 480 at x 260.
  const int width = std::min(parentWidget()->width() - 32, 480);
  // The label's width, less the two margins of 16, is fixed first so that adjustSize() can work
  // out the height of the wrapped text. The bar's own width is then pinned, and only after that is
  // height() right for move().
  label_->setFixedWidth(width - 32);
  adjustSize();
  setFixedWidth(width);
  move((parentWidget()->width() - width) / 2, parentWidget()->height() - height() - 16);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2C, 0x2C, 0x2C, 235));
  p.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace oskelo::app::pirodaxe
