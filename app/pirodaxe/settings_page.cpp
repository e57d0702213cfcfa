// Layout of the settings page and the mapping of its controls to the page's settings.
#include "pirodaxe/settings_page.h"

#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/glyphs.h"
#include "pirodaxe/page_style.h"
#include "pirodaxe/panel_widgets.h"
#include "pirodaxe/pirodaxe_panel.h"
#include "shell/theme.h"
#include "shell/toggle_switch.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace oskelo::app::pirodaxe {

namespace {

// The settings icon beside the page title.
class HeaderGlyph : public QWidget {
 public:
  explicit HeaderGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintGlyph(p, Glyph::settings, QRectF(rect()), palette::secondaryText);
  }
};

QComboBox* makeCombo(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setMinimumWidth(140);
  box->setMaxVisibleItems(12);
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

// Selects by the stored item value, not by text or position. A value that is not in the list gives
// index -1, which clears the selection, so callers pass values already brought onto the list's
// steps. Signals are blocked because this shows state and is not a choice by the user.
void selectValue(QComboBox* box, int value) {
  const int index = box->findData(value);
  if (index != box->currentIndex()) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
  }
}

// The scroll area takes ownership of the content, and the area itself has no parent until the tab
// stack adopts it. The second style rule reaches the viewport and the content, which would
// otherwise paint their own background over the page.
QScrollArea* scrolling(QWidget* content, const QString& key) {
  auto* area = new QScrollArea();
  area->setObjectName(key);
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
  return area;
}

}  // namespace

// Builds all the widgets first and fills in state last: the closing refresh() touches controls of
// both tabs, so it can run only once both are built. The panel is kept by reference and must
// outlive the page's use of it.
SettingsPage::SettingsPage(PirodaxePanel& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  setObjectName(QStringLiteral("settingsPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(14);

  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  header->addWidget(new HeaderGlyph(this));
  title_ = makeLabel(this, 18, QFont::Bold, palette::text);
  header->addWidget(title_);
  header->addStretch(1);
  column->addLayout(header);

  auto* tabBar = new QHBoxLayout();
  tabBar->setSpacing(6);
  deviceTab_ = new QPushButton(this);
  languageTab_ = new QPushButton(this);
  for (auto [button, tab] : {std::pair{deviceTab_, SettingsTab::device}, std::pair{languageTab_, SettingsTab::language}}) {
    button->setObjectName(tab == SettingsTab::device ? QStringLiteral("tab-device") : QStringLiteral("tab-language"));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid %1; border-radius: 14px; padding: 5px 16px; color: %2; background: transparent; }"
        "QPushButton:hover { background: rgba(44, 44, 44, 18); }"
        "QPushButton:checked { background: %3; border-color: %3; color: white; }")
                              .arg(palette::strongOutline.name(), palette::secondaryText.name(), palette::accent.name()));
    // A checkable button flips its own check mark before clicked arrives. The refresh puts both
    // marks back to the panel's current tab, so tapping the current tab cannot leave it unchecked,
    // and a real switch shows once the page is refreshed with the new tab.
    connect(button, &QPushButton::clicked, this, [this, tab] {
      // A tap on the current tab does nothing.
      refresh();
      if (panel_.settingsTab() != tab) panel_.setSettingsTab(tab);
    });
    tabBar->addWidget(button);
  }
  tabBar->addStretch(1);
  column->addLayout(tabBar);

  tabs_ = new QStackedWidget(this);
  // The order matters: refresh() addresses the device tab as index 0 and the language tab as index
  // 1.
  tabs_->addWidget(scrolling(buildDeviceTab(), QStringLiteral("settings-device")));
  tabs_->addWidget(scrolling(buildLanguageTab(), QStringLiteral("settings-language")));
  column->addWidget(tabs_, 1);
  refresh();
}

// Builds the content without a parent, since the scroll area around it becomes its owner. Values,
// enabled states and most texts are left to refresh(); only the lists that do not depend on the
// language are filled here.
QWidget* SettingsPage::buildDeviceTab() {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 4, 0, 8);
  column->setSpacing(12);
  auto* stateRow = new QHBoxLayout();
  stateRow->setSpacing(8);
  deviceState_ = makeLabel(content, 13, QFont::Normal, palette::secondaryText);
  deviceState_->setObjectName(QStringLiteral("settingsState"));
  deviceState_->setWordWrap(true);
  stateRow->addWidget(deviceState_, 1);
  // The state line asks for a Refresh while a value is not known: here it is.
  refresh_ = new QPushButton(QStringLiteral("Refresh"), content);
  refresh_->setObjectName(QStringLiteral("refreshSettings"));
  refresh_->setProperty(kButtonVariant, kTextButton);
  refresh_->setCursor(Qt::PointingHandCursor);
  connect(refresh_, &QPushButton::clicked, this, [this] { panel_.loadSettings(); });
  stateRow->addWidget(refresh_, 0, Qt::AlignVCenter);
  column->addLayout(stateRow);
  // The outcome of the last write when it failed ("Error: ...").
  error_ = makeLabel(content, 13, QFont::Medium, palette::accent);
  error_->setObjectName(QStringLiteral("settingsError"));
  error_->setWordWrap(true);
  column->addWidget(error_);

  auto* card = new SurfaceCard(content, 10, true);
  card->setMaximumWidth(640);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, 2, 0, 2);
  rows->setSpacing(0);
  wireless_ = new ToggleSwitch(QString(), card);
  loopback_ = new ToggleSwitch(QString(), card);
  inputGain_ = makeCombo(card);
  usbVolume_ = makeCombo(card);
  btVolume_ = makeCombo(card);
  midiChannel_ = makeCombo(card);
  // The row order here fixes the order of rowLabels_, which refresh() fills by position from its
  // labels array. Adding or moving a row means changing that array and its loop count as well.
  const std::pair<QWidget*, const char*> controls[] = {{wireless_, "wirelessEnabled"}, {loopback_, "loopbackEnabled"},
                                                       {inputGain_, "inputGainDb"},     {usbVolume_, "usbVolume"},
                                                       {btVolume_, "btVolume"},         {midiChannel_, "midiChannel"}};
  for (const auto& [control, key] : controls) {
    control->setObjectName(QString::fromLatin1(key));
    auto* row = new QWidget(card);
    row->setMinimumHeight(52);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 6, 16, 6);
    auto* label = makeLabel(row, 14, QFont::Medium, palette::text);
    rowLabels_.append(label);
    line->addWidget(label, 1);
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows->addWidget(row);
  }

  // The gain and volume items have fixed texts, so they are filled once. The MIDI channel list
  // starts with a translated item and is therefore filled in refresh().
  QList<std::pair<int, QString>> gains;
  for (const SettingsChoice& c : inputGainChoices()) gains.append({c.value, c.text});
  fillCombo(inputGain_, gains);
  QList<std::pair<int, QString>> volumes;
  for (const SettingsChoice& c : volumeChoices()) volumes.append({c.value, c.text});
  fillCombo(usbVolume_, volumes);
  fillCombo(btVolume_, volumes);

  // clicked comes from user action and not from setChecked(), so refreshing cannot trigger a
  // write. The argument holds the state the user asked for, and it stays intact when refresh()
  // sets the switch back to the cached value before the write.
  connect(wireless_, &QAbstractButton::clicked, this, [this](bool on) {
    // The switch shows the device's answer, not the tap.
    refresh();
    PirodaxeSettingsChange change;
    change.wirelessEnabled = on;
    panel_.writeSettings(change);
  });
  connect(loopback_, &QAbstractButton::clicked, this, [this](bool on) {
    refresh();
    PirodaxeSettingsChange change;
    change.loopbackEnabled = on;
    panel_.writeSettings(change);
  });
  // One handler serves all four boxes: the member pointer picks the field to set, and the other
  // fields of the change stay as constructed. Box and field are captured by value because the
  // connection outlives this function. activated also fires when the item already selected is
  // picked again, so that too reaches chooseSetting().
  const auto onChoice = [this](QComboBox* box, std::optional<int> PirodaxeSettingsChange::*field) {
    connect(box, &QComboBox::activated, this, [this, box, field](int index) {
      if (index < 0) return;
      PirodaxeSettingsChange change;
      change.*field = box->itemData(index).toInt();
      panel_.chooseSetting(change);
    });
  };
  onChoice(inputGain_, &PirodaxeSettingsChange::inputGainDb);
  onChoice(usbVolume_, &PirodaxeSettingsChange::usbVolume);
  onChoice(btVolume_, &PirodaxeSettingsChange::btVolume);
  onChoice(midiChannel_, &PirodaxeSettingsChange::midiChannel);

  column->addWidget(card);
  column->addStretch(1);
  return content;
}

QWidget* SettingsPage::buildLanguageTab() {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 4, 0, 8);
  column->setSpacing(10);
  languageTitle_ = makeLabel(content, 15, QFont::DemiBold, palette::text);
  column->addWidget(languageTitle_);
  language_ = makeCombo(content);
  language_->setObjectName(QStringLiteral("language"));
  language_->setMaximumWidth(320);
  // The name is shown and the code is stored as item data; both the handler below and refresh()
  // work with the code.
  for (const UiLanguage& lang : uiLanguages()) language_->addItem(lang.name, lang.code);
  connect(language_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) panel_.setLanguage(language_->itemData(index).toString());
  });
  column->addWidget(language_);
  languageHint_ = makeLabel(content, 13, QFont::Normal, palette::secondaryText);
  languageHint_->setWordWrap(true);
  column->addWidget(languageHint_);
  applyingRow_ = new QWidget(content);
  auto* applying = new QHBoxLayout(applyingRow_);
  applying->setContentsMargins(0, 0, 0, 0);
  applying->setSpacing(8);
  languageSpinner_ = new ProgressRing(16, applyingRow_);
  applying->addWidget(languageSpinner_);
  applyingText_ = makeLabel(applyingRow_, 13, QFont::Normal, palette::secondaryText);
  applying->addWidget(applyingText_, 1);
  column->addWidget(applyingRow_);
  column->addStretch(1);
  return content;
}

// Replaces all items with signals blocked, storing each value as item data for findData() and
// itemData(). Clearing loses the selection and the first item added becomes current, so a caller
// must select the wanted value afterwards.
void SettingsPage::fillCombo(QComboBox* box, const QList<std::pair<int, QString>>& items) {
  const QSignalBlocker block(box);
  box->clear();
  for (const auto& [value, text] : items) box->addItem(text, value);
}

// Redraws everything from the panel, the sole source of the values, so it can be called
// repeatedly. Lists are filled before values are selected, because filling resets the selection.
void SettingsPage::refresh() {
  const TextTable& t = panel_.textTable();
  const PirodaxeSettings& s = panel_.settings();
  title_->setText(textById(t, 1));
  deviceTab_->setText(textById(t, 1003));
  languageTab_->setText(textById(t, 1004));
  const int tab = panel_.settingsTab() == SettingsTab::device ? 0 : 1;
  deviceTab_->setChecked(tab == 0);
  languageTab_->setChecked(tab == 1);
  // shownTab_ starts at -1, so the first pass always sets the tab but skips the fade; later passes
  // do either only when the tab has really changed.
  if (tab != shownTab_) {
    const bool first = shownTab_ < 0;
    shownTab_ = tab;
    tabs_->setCurrentIndex(tab);
    if (!first) crossFade();
  }

  // Device tab.
  deviceState_->setText(textById(t, s.allKnown() ? 1001 : 1002));
  refresh_->setVisible(!s.allKnown());
  refresh_->setEnabled(panel_.midiConnected() == true && !panel_.busy());
  const QString& status = panel_.statusText();
  // Failures are recognised by how the status text begins, so a failure worded differently would
  // stay hidden here. Any other status empties and hides the line.
  const bool failed = status.startsWith(QLatin1String("Error")) || status.startsWith(QLatin1String("Exception"));
  error_->setText(failed ? status : QString());
  error_->setVisible(failed);
  // Text numbers in row order, matching the controls array in buildDeviceTab().
  static constexpr int labels[] = {1000, 22, 23, 24, 25, 36};
  for (int i = 0; i < 6; ++i) rowLabels_[i]->setText(textById(t, labels[i]));
  QList<std::pair<int, QString>> channels;
  for (const SettingsChoice& c : midiChannelChoices(textById(t, 1008))) channels.append({c.value, c.text});
  // Only the first item's text depends on the language, so comparing it is enough to detect a
  // stale list. Rebuilding only then leaves the items alone on ordinary refreshes.
  if (midiChannel_->count() == 0 || midiChannel_->itemText(0) != channels.first().second) fillCombo(midiChannel_, channels);
  const bool enabled = panel_.midiConnected() == true && !panel_.busy();
  for (QWidget* control : std::initializer_list<QWidget*>{wireless_, loopback_, inputGain_, usbVolume_, btVolume_, midiChannel_}) {
    control->setEnabled(enabled);
  }
  for (auto [toggle, value] : {std::pair{wireless_, s.wirelessEnabled}, std::pair{loopback_, s.loopbackEnabled}}) {
    const QSignalBlocker block(toggle);
    // A switch has no third state, so a value not yet known shows as off; the state line above
    // tells the two apart.
    toggle->setChecked(value.value_or(false));
  }
  selectValue(inputGain_, shownInputGain(s.inputGainDb));
  // Only the display is rounded: a cached volume of 53 selects 55%, while the cache keeps 53 until
  // something is written. An unknown volume selects 0%.
  selectValue(usbVolume_, shownVolume(s.usbVolume));
  selectValue(btVolume_, shownVolume(s.btVolume));
  selectValue(midiChannel_, shownMidiChannel(s.midiChannel));

  // Language tab.
  languageTitle_->setText(textById(t, 1005));
  {
    const QSignalBlocker block(language_);
    // The code is normalised first so that it can match one of the stored item codes; without a
    // match the box shows no selection.
    language_->setCurrentIndex(language_->findData(normalizeLanguageCode(panel_.languageCode())));
  }
  language_->setEnabled(!panel_.busy() && !panel_.applyingLanguage());
  languageHint_->setText(textById(t, 1006));
  // The hint and the row with the progress ring take turns: exactly one of them is set visible.
  languageHint_->setVisible(!panel_.applyingLanguage());
  applyingText_->setText(textById(t, 1007));
  applyingRow_->setVisible(panel_.applyingLanguage());
}

void SettingsPage::crossFade() {
  // The stack owns its effect and the animation is a child of that effect. Setting a new effect
  // deletes the old one together with its animation, so switching tabs during a fade starts over
  // from transparent.
  auto* effect = new QGraphicsOpacityEffect(tabs_);
  tabs_->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setDuration(180);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  connect(fade, &QPropertyAnimation::finished, tabs_, [this] { tabs_->setGraphicsEffect(nullptr); });
  fade->start();
}

QString SettingsPage::deviceStateText() const { return deviceState_->text(); }
// Visibility is judged relative to this page, so it works before the page itself is on screen. The
// result is also empty while the language tab is current, because the stack hides the device tab.
QString SettingsPage::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }
QString SettingsPage::languageHintText() const {
  // Uses the same condition as refresh() but asks the panel directly, while the text is the one
  // set by the last refresh.
  return panel_.applyingLanguage() ? applyingText_->text() : languageHint_->text();
}
QWidget* SettingsPage::currentTabBody() const { return tabs_->currentWidget(); }

}  // namespace oskelo::app::pirodaxe
