// The editor screen's layout and the mapping of its controls to the editor state.
#include "pirodaxe/preset_editor.h"

#include "pirodaxe/chain_strip.h"
#include "pirodaxe/editor_texts.h"
#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/glyphs.h"
#include "pirodaxe/page_style.h"
#include "pirodaxe/panel_widgets.h"
#include "pirodaxe/param_format.h"
#include "shell/knob.h"
#include "shell/theme.h"
#include "shell/toggle_switch.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace oskelo::app::pirodaxe {

namespace {

// Builds the screen's fixed widgets once in the constructor and from then on only rewrites their
// contents. Controls pass user actions to PresetEditorState, whose changed signal runs refresh,
// and refresh redraws the preset bar, the chain strip and the slot editor from that state.
// Redrawing also sets the pickers, sliders and switch, so those writes sit under a QSignalBlocker;
// without it, values coming from the device would return as user edits. Parameter widgets are
// replaced only when the key they were built for changes. An application-wide event filter follows
// the pointer for the floating activity ring.
constexpr int kNameLength = 8;
constexpr int kPointerRing = 22;
// Pixels to the right of and below the pointer: with the pointer at (100, 50) the ring's top left
// corner goes to (114, 64).
constexpr int kPointerOffset = 14;

// The slot's category icon on a tinted disc.
class CategoryBadge : public QLabel {
 public:
  explicit CategoryBadge(QWidget* parent) : QLabel(parent) { setFixedSize(36, 36); }
  // Only schedules a repaint; the tint and the glyph are both chosen in paintEvent from the stored
  // category.
  void setCategory(int category) {
    category_ = category;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = categoryColour(category_);
    // 36 of 255 is about 14 percent opacity, so the glyph in the same colour at full strength
    // stays readable on the disc.
    tint.setAlpha(36);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QRectF(rect()));
    // Taking 9 px off each side of the 36 px badge leaves a centred 18 by 18 px glyph.
    paintGlyph(p, categoryGlyph(category_), QRectF(rect()).adjusted(9, 9, -9, -9), categoryColour(category_));
  }

 private:
  int category_ = 0;
};

// The colour given fills both the played part of the groove and the handle; a disabled slider
// shows the strong outline colour instead. The handle's -5px margin follows from the sizes: (4 -
// 14) / 2 centres a 14 px handle on a 4 px groove, so the three numbers have to change together.
QString sliderStyle(const QColor& colour) {
  return QStringLiteral(
             "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
             "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
             "QSlider::handle:horizontal { background: %2; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }"
             "QSlider::handle:horizontal:disabled, QSlider::sub-page:horizontal:disabled { background: %3; }")
      .arg(palette::outline.name(), colour.name(), palette::strongOutline.name());
}

// Digits of equal width keep a value from shifting sideways while it changes. The size is in
// pixels, not points.
QFont monoFont(int px) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(px);
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

RenameDialog::RenameDialog(const QString& title, const QString& name, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setObjectName(QStringLiteral("renameDialog"));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(14);
  auto* heading = makeLabel(this, 17, QFont::DemiBold, palette::text);
  heading->setText(title);
  column->addWidget(heading);
  // A longer name is cut before it reaches the field: "Clean Lead" opens as "Clean Le", and
  // accepting it unchanged hands on the short form.
  field_ = new QLineEdit(name.left(kNameLength), this);
  field_->setObjectName(QStringLiteral("presetName"));
  field_->setPlaceholderText(QStringLiteral("Up to 8 characters"));
  field_->setMaxLength(kNameLength);
  field_->setMinimumWidth(280);
  // Typing straight away replaces the old name.
  field_->selectAll();
  column->addWidget(field_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setProperty(kButtonVariant, kTextButton);
  auto* apply = new QPushButton(QStringLiteral("Apply"), this);
  apply->setProperty(kButtonVariant, kPrimaryButton);
  // Makes the Enter key apply the name.
  apply->setDefault(true);
  // Both buttons only end the dialog with a result. The preset is changed by openRenameDialog,
  // which reads name() after an accepted exec.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(cancel);
  buttons->addWidget(apply);
  column->addLayout(buttons);
}

QString RenameDialog::name() const { return field_->text().trimmed(); }

// ---------------------------------------------------------------------------------------------

PresetEditor::PresetEditor(PresetEditorInputs inputs, UiClock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  setObjectName(QStringLiteral("presetEditor"));
  // The narrow layout fits far below the wide one's natural width: never let the wide one's
  // minimum hold the window (or the page) wider than it needs to be.
  setMinimumWidth(280);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(12);

  // Preset bar.
  bar_ = new SurfaceCard(this);
  bar_->setObjectName(QStringLiteral("presetBar"));
  auto* barRow = new QHBoxLayout(bar_);
  barRow->setContentsMargins(12, 10, 12, 10);
  barRow->setSpacing(10);
  picker_ = new QComboBox(bar_);
  picker_->setObjectName(QStringLiteral("presetPicker"));
  picker_->setMaxVisibleItems(16);
  picker_->setMinimumContentsLength(8);
  // The width comes from the minimum length of eight characters, not from the longest entry, so a
  // long label cannot push the bar wider.
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  picker_->setCursor(Qt::PointingHandCursor);
  barRow->addWidget(picker_, 1);
  rename_ = new QToolButton(bar_);
  rename_->setObjectName(QStringLiteral("renamePreset"));
  rename_->setIcon(glyphIcon(Glyph::rename, palette::secondaryText));
  rename_->setIconSize(QSize(18, 18));
  rename_->setFixedSize(38, 38);
  rename_->setCursor(Qt::PointingHandCursor);
  rename_->setAutoRaise(true);
  rename_->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; background: transparent; }"
                                        "QToolButton:hover { background: rgba(44, 44, 44, 20); }")
                             .arg(palette::outline.name()));
  barRow->addWidget(rename_);
  // Label, slider and number share one parent so that refreshPresetBar can show or hide them with
  // a single call.
  volumeBox_ = new QWidget(bar_);
  auto* volumeRow = new QHBoxLayout(volumeBox_);
  volumeRow->setContentsMargins(8, 0, 0, 0);
  volumeRow->setSpacing(8);
  auto* volumeLabel = makeLabel(volumeBox_, 11, QFont::DemiBold, palette::mutedText, 0.8);
  volumeLabel->setText(QStringLiteral("VOLUME"));
  volumeRow->addWidget(volumeLabel);
  volume_ = new QSlider(Qt::Horizontal, volumeBox_);
  volume_->setObjectName(QStringLiteral("presetVolume"));
  volume_->setRange(0, 100);
  volume_->setFixedWidth(120);
  volume_->setStyleSheet(sliderStyle(palette::accent));
  volumeRow->addWidget(volume_);
  volumeValue_ = makeLabel(volumeBox_, 12, QFont::DemiBold, palette::text);
  volumeValue_->setFont(monoFont(12));
  // Keeps the slider where it is when the number grows from one digit to three.
  volumeValue_->setFixedWidth(28);
  volumeValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  volumeRow->addWidget(volumeValue_);
  barRow->addWidget(volumeBox_);
  save_ = new QPushButton(bar_);
  save_->setObjectName(QStringLiteral("savePreset"));
  save_->setProperty(kButtonVariant, kPrimaryButton);
  save_->setCursor(Qt::PointingHandCursor);
  // A child of the button but in no layout, so refreshPresetBar has to centre it by hand.
  saveRing_ = new ProgressRing(16, save_);
  saveRing_->hide();
  barRow->addWidget(save_);
  column->addWidget(bar_);

  // Chain strip.
  stripCard_ = new SurfaceCard(this);
  auto* stripBox = new QVBoxLayout(stripCard_);
  stripBox->setContentsMargins(8, 4, 8, 4);
  strip_ = new SignalChainStrip(clock_, stripCard_);
  stripBox->addWidget(strip_);
  stripCard_->setFixedHeight(kWideStripHeight);
  column->addWidget(stripCard_);

  // Slot editor.
  slotCard_ = new SurfaceCard(this);
  slotCard_->setObjectName(QStringLiteral("slotEditor"));
  auto* slotColumn = new QVBoxLayout(slotCard_);
  slotColumn->setContentsMargins(16, 14, 16, 12);
  slotColumn->setSpacing(12);
  header_ = new QWidget(slotCard_);
  headerGrid_ = new QGridLayout(header_);
  headerGrid_->setContentsMargins(0, 0, 0, 0);
  headerGrid_->setHorizontalSpacing(12);
  headerGrid_->setVerticalSpacing(10);
  slotIcon_ = new CategoryBadge(header_);
  headerGrid_->addWidget(slotIcon_, 0, 0);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  slotTitle_ = makeLabel(header_, 11, QFont::DemiBold, palette::mutedText, 1.2);
  effectName_ = makeLabel(header_, 17, QFont::DemiBold, palette::text);
  titles->addWidget(slotTitle_);
  titles->addWidget(effectName_);
  headerGrid_->addLayout(titles, 0, 1);
  // The title column takes all spare width, which pushes the variant picker and the switch to the
  // right edge.
  headerGrid_->setColumnStretch(1, 1);
  variant_ = new QComboBox(header_);
  variant_->setObjectName(QStringLiteral("variantPicker"));
  variant_->setMinimumWidth(150);
  variant_->setMaxVisibleItems(12);
  variant_->setCursor(Qt::PointingHandCursor);
  headerGrid_->addWidget(variant_, 0, 2);
  enabled_ = new ToggleSwitch(QString(), header_);
  enabled_->setObjectName(QStringLiteral("slotEnabled"));
  headerGrid_->addWidget(enabled_, 0, 3);
  slotColumn->addWidget(header_);
  // The placeholder and the parameter area have the same stretch and are shown in turn by
  // refreshSlotEditor, so whichever is visible fills the card.
  placeholder_ = makeLabel(slotCard_, 13, QFont::Normal, palette::mutedText);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  slotColumn->addWidget(placeholder_, 1);
  paramsArea_ = new QScrollArea(slotCard_);
  paramsArea_->setFrameShape(QFrame::NoFrame);
  // Lets the host follow the viewport's size; the stretches around the knob grid need that room to
  // centre it.
  paramsArea_->setWidgetResizable(true);
  paramsArea_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // Created without a parent because setWidget below hands its ownership to the scroll area.
  paramsHost_ = new QWidget();
  paramsHost_->setStyleSheet(QStringLiteral("background: transparent;"));
  paramsArea_->setWidget(paramsHost_);
  paramsArea_->viewport()->setAutoFillBackground(false);
  slotColumn->addWidget(paramsArea_, 1);
  column->addWidget(slotCard_, 1);

  // Parented to the editor itself and kept out of the layouts, so that it can float over the
  // cards.
  pointerRing_ = new ProgressRing(kPointerRing, this);
  pointerRing_->hide();
  snack_ = new SnackBar(clock_, this);

  // Created after the widgets that its signals lead to. Its constructor may already start loading
  // and emit changed before anything is connected; the refresh at the end of this constructor
  // picks up whatever was missed.
  state_ = std::make_unique<PresetEditorState>(std::move(inputs), clock_);
  connect(state_.get(), &PresetEditorState::changed, this, &PresetEditor::refresh);
  connect(state_.get(), &PresetEditorState::message, snack_, &SnackBar::showText);

  // activated fires for a user's choice, not for setCurrentIndex. The item's data, not its row,
  // carries the preset slot, and picking the preset already shown does not read it again.
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    const int slot = picker_->itemData(index).toInt();
    if (slot != state_->shownSlot()) state_->selectPreset(slot);
  });
  connect(rename_, &QToolButton::clicked, this, [this] { openRenameDialog(); });
  // valueChanged fires for setValue calls too, which is why refreshPresetBar blocks the slider's
  // signals while it writes the volume.
  connect(volume_, &QSlider::valueChanged, this, [this](int value) { state_->setPresetVolume(value); });
  connect(save_, &QPushButton::clicked, this, [this] { state_->savePreset(); });
  // The strip only asks for changes. The state carries them out, and refresh then gives the strip
  // its new content.
  connect(strip_, &SignalChainStrip::selectRequested, this, [this](int slot) { state_->selectSlot(slot); });
  connect(strip_, &SignalChainStrip::toggleRequested, this, [this](int slot) { state_->toggleSlot(slot); });
  connect(strip_, &SignalChainStrip::reorderRequested, this, [this](int from, int to) { state_->reorderChain(from, to); });
  // The choice is compared with the normalised variant, so picking the entry already in effect
  // starts no edit, even where the stored number is written differently.
  connect(variant_, &QComboBox::activated, this, [this](int index) {
    const int value = variant_->itemData(index).toInt();
    const auto& preset = state_->loadedPreset();
    if (!preset) return;
    const int s = state_->selectedSlot();
    if (value != normaliseVariant(preset->slots[s].effectId, preset->slots[s].variant)) state_->setVariant(s, value);
  });
  connect(enabled_, &QAbstractButton::toggled, this, [this](bool on) { state_->setSlotEnabled(state_->selectedSlot(), on); });

  // Mouse moves are delivered to the child under the pointer, so the editor watches the whole
  // application. Installed last, because eventFilter uses state_ and pointerRing_.
  qApp->installEventFilter(this);
  refresh();
}

PresetEditor::~PresetEditor() {
  // Has to come before the reset below: eventFilter reaches state_ through updatePointerRing, and
  // an event arriving after the reset would find it null.
  qApp->removeEventFilter(this);
  // The state goes first: it unregisters its event port while the screen still stands.
  disconnect(state_.get(), nullptr, this, nullptr);
  state_.reset();
}

// Needs no refresh of its own, as the state ends its setInputs by emitting changed.
void PresetEditor::setInputs(PresetEditorInputs inputs) { state_->setInputs(std::move(inputs)); }

// The width decides the wide or narrow layout as well as the number of knob columns, so a resize
// runs the complete refresh. The snack bar is placed separately through reposition.
void PresetEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  snack_->reposition();
  refresh();
}

// Only observes: the event goes on to its receiver. Moves outside this editor are ignored, so
// pointer_ holds the last position seen inside it.
bool PresetEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && (widget == this || isAncestorOf(widget))) {
      // The event's own position is relative to whichever child received it; going through global
      // coordinates gives one in the editor's.
      pointer_ = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      updatePointerRing();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Runs from refresh as well as from mouse moves, so the ring appears when activity starts under a
// resting pointer. Until a first position is known there is nowhere to put it, and it stays
// hidden.
void PresetEditor::updatePointerRing() {
  const bool show = state_->showsActivity() && pointer_.has_value();
  if (show) {
    pointerRing_->move(*pointer_ + QPoint(kPointerOffset, kPointerOffset));
    if (pointerRing_->isHidden()) {
      pointerRing_->show();
      // Raised once on appearing, to lie above the cards.
      pointerRing_->raise();
    }
  } else {
    pointerRing_->hide();
  }
}

// Asks relative to the editor, so the answer holds even while the window itself is not on screen.
bool PresetEditor::pointerRingShown() const { return pointerRing_->isVisibleTo(this); }

// Can run at any time and any number of times, as it takes everything from the state and the
// current width. It runs on every change, live polls included, so the parts below avoid replacing
// widgets the user may be holding.
void PresetEditor::refresh() {
  // A width of 500 is already wide, 499 is narrow.
  const bool wide = width() >= kWideBreakpoint;
  if (wide != wide_ || !headerPlaced_) {
    // Narrow: the variant picker takes a row of its own under the slot's name.
    headerGrid_->removeWidget(variant_);
    if (wide) {
      headerGrid_->addWidget(variant_, 0, 2);
    } else {
      headerGrid_->addWidget(variant_, 1, 0, 1, 4);
    }
    headerPlaced_ = true;
  }
  // Set before refreshPresetBar, which reads it to choose the volume box and the look of Save.
  wide_ = wide;
  stripCard_->setFixedHeight(wide ? kWideStripHeight : kNarrowStripHeight);
  refreshPresetBar();
  const TextTable& texts = state_->inputs().texts;
  QStringList names;
  for (int i = 0; i < kChainSlots; ++i) names.append(slotName(texts, i));
  strip_->setContent(state_->loadedPreset(), state_->selectedSlot(), names, textById(texts, 1010));
  refreshSlotEditor();
  updatePointerRing();
}

void PresetEditor::refreshPresetBar() {
  const PresetEditorState& s = *state_;
  const TextTable& texts = s.inputs().texts;
  QList<PresetNameEntry> entries = s.presetNames();
  // Until a list has been loaded, every slot gets a provisional entry, from P01 for slot 0
  // upwards. They are marked not valid, so they appear muted and with the "(empty)" suffix.
  if (entries.isEmpty()) {
    for (int slot = 0; slot < kPresetCount; ++slot) entries.append({slot, QStringLiteral("P%1").arg(slot + 1, 2, 10, QLatin1Char('0')), false});
  }
  QList<QString> texts64;
  for (const PresetNameEntry& e : entries) texts64.append(presetLabel(e) + (e.valid ? QString() : QStringLiteral(" (empty)")));
  // Refilling clears the picker and would disturb an open list, so it happens only when a label
  // differs from the last fill.
  if (texts64 != pickerTexts_) {
    pickerTexts_ = texts64;
    const QSignalBlocker block(picker_);
    picker_->clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
      picker_->addItem(texts64[i], entries[i].slot);
      if (!entries[i].valid) picker_->setItemData(static_cast<int>(i), palette::mutedText, Qt::ForegroundRole);
    }
  }
  {
    const QSignalBlocker block(picker_);
    // findData gives -1 for a slot that is not listed, which leaves the picker without a
    // selection.
    picker_->setCurrentIndex(picker_->findData(s.shownSlot()));
  }

  // A running preset read does not lock the picker, since the state queues a pick made meanwhile.
  // Save is locked during a read, because the content on screen is about to be replaced.
  const bool barEnabled = s.inputs().connected && !s.loadingList() && !s.bundleBusy();
  picker_->setEnabled(barEnabled);
  rename_->setEnabled(barEnabled && s.loadedPreset().has_value());
  rename_->setToolTip(textById(texts, 1016));
  save_->setEnabled(barEnabled && !s.saving() && !s.readingPreset());
  const bool wide = wide_;
  volumeBox_->setVisible(wide && s.loadedPreset().has_value());
  if (s.loadedPreset()) {
    // Without the block, a volume reported by the device would go through setPresetVolume and be
    // sent back as an edit.
    const QSignalBlocker block(volume_);
    volume_->setValue(std::clamp(s.loadedPreset()->presetVolume, 0, 100));
    volumeValue_->setText(QString::number(volume_->value()));
  }
  volume_->setEnabled(barEnabled);

  // Save: the text on the wide layout, the icon on the narrow one; a ring while saving.
  if (wide) {
    save_->setIcon(QIcon());
    save_->setText(s.saving() ? QString() : textById(texts, 1015).toUpper());
    // The minimum width keeps the button from collapsing while its text is empty and the ring is
    // shown.
    save_->setMinimumSize(88, 38);
    // Lifts the 42 px limit that setFixedSize in the narrow branch leaves on the button.
    save_->setMaximumSize(QWIDGETSIZE_MAX, 38);
  } else {
    save_->setText(QString());
    save_->setIcon(s.saving() ? QIcon() : glyphIcon(Glyph::save, Qt::white));
    save_->setIconSize(QSize(18, 18));
    save_->setFixedSize(42, 38);
  }
  save_->setToolTip(textById(texts, 1015));
  saveRing_->setVisible(s.saving());
  saveRing_->move((save_->width() - saveRing_->width()) / 2, (save_->height() - saveRing_->height()) / 2);
}

QString PresetEditor::slotEditorText() const { return placeholder_->isVisibleTo(slotCard_) ? placeholder_->text() : QString(); }
QString PresetEditor::headerText() const { return slotTitle_->text() + QLatin1Char(' ') + effectName_->text(); }

// Ends in one of three views: a placeholder alone without a preset, the header with a placeholder
// for an effect without parameters, or the header with the parameter widgets.
void PresetEditor::refreshSlotEditor() {
  const PresetEditorState& s = *state_;
  const TextTable& texts = s.inputs().texts;
  const auto& preset = s.loadedPreset();
  const int slotIndex = s.selectedSlot();
  if (!preset) {
    header_->hide();
    paramsArea_->hide();
    placeholder_->setText(textById(texts, 1011));
    placeholder_->show();
    return;
  }
  const PresetSlot& slot = preset->slots[slotIndex];
  // The repaired choice serves the display only and everything below uses it; the preset keeps its
  // stored effect until an edit is made.
  const EffectChoice shown = repairEmptySlot(slotIndex, slot.effectId, slot.variant);
  const int category = effectCategory(shown.effectId, slotIndex);
  header_->show();
  // slotIcon_ is declared as a QLabel, but the constructor puts a CategoryBadge there, which is
  // what makes this cast valid.
  static_cast<CategoryBadge*>(slotIcon_)->setCategory(category);
  slotTitle_->setText(slotName(texts, slotIndex).toUpper());

  const QList<VariantOption> options = variantPickerOptions(texts, shown.effectId, s.inputs().distortionSlots);
  QString name = effectDisplayName(texts, shown.effectId, shown.variant);
  // With the device's distortion slots known, the heading takes the picker's label for the
  // variant, so that both show the same name. An empty label keeps the catalogue's name.
  if (shown.effectId == kEffectFx2 && !s.inputs().distortionSlots.isEmpty()) {
    for (const VariantOption& o : options) {
      if (o.value == shown.variant && !o.label.isEmpty()) name = o.label;
    }
  }
  effectName_->setText(name);

  {
    const QSignalBlocker block(variant_);
    // Refilled only when the options change: an open list stays open through live updates.
    QList<VariantOption> current;
    for (int i = 0; i < variant_->count(); ++i) current.append({variant_->itemData(i).toInt(), variant_->itemText(i)});
    if (current != options) {
      variant_->clear();
      for (const VariantOption& o : options) variant_->addItem(o.label, o.value);
    }
    const int index = variant_->findData(shown.variant);
    // A variant that is not offered shows the first entry; with signals blocked, that does not
    // alter the preset.
    variant_->setCurrentIndex(index >= 0 ? index : 0);
  }
  // A single option leaves nothing to choose.
  variant_->setVisible(options.size() >= 2);
  {
    const QSignalBlocker block(enabled_);
    enabled_->setChecked(slot.enabled);
  }
  enabled_->setText(textById(texts, slot.enabled ? 1013 : 1014));
  enabled_->setMinimumWidth(enabled_->sizeHint().width());

  const int count = paramCount(shown.effectId, shown.variant);
  if (count == 0) {
    paramsArea_->hide();
    placeholder_->setText(textById(texts, 1012));
    placeholder_->show();
    // Forgets the old build, so that returning to an effect with parameters creates its widgets
    // again.
    paramsKey_ = {};
    return;
  }
  placeholder_->hide();
  paramsArea_->show();
  // At least 1, since the viewport may have no useful width before the first layout.
  const int areaWidth = std::max(1, paramsArea_->viewport()->width() - 4);
  const double diameter = areaWidth >= 400 ? 52 : 64;
  // A cell is 40 px wider than its knob. An area of 640 px uses 52 px knobs and 640 / 92 gives 6
  // columns; 300 px uses 64 px knobs and 300 / 104 gives 2. There is never less than one column
  // nor more than there are knobs.
  const int columns = std::clamp(static_cast<int>(areaWidth / (40 + diameter)), 1, count);
  const bool eq = shown.effectId == kEffectEq;
  // The equaliser's rows do not depend on the width. Zeros in their place keep a resize from
  // replacing its sliders.
  const ParamsKey key{slotIndex, shown.effectId, shown.variant, count, eq ? 0 : columns, eq ? 0 : diameter};
  if (!(key == paramsKey_)) {
    paramsKey_ = key;
    rebuildParams(shown.effectId, shown.variant, count, columns, diameter);
  }
  const QColor colour = categoryColour(category);
  // Existing knobs are updated in place. A switched-off slot turns them grey while their values go
  // on being shown.
  for (int i = 0; i < knobs_.size(); ++i) {
    const double value = paramValueOrDefault(slot, shown.effectId, shown.variant, i);
    knobs_[i]->setCaption(paramLabel(texts, shown.effectId, shown.variant, i));
    knobs_[i]->setValue(value);
    knobs_[i]->setValueText(formatParamValue(shown.effectId, shown.variant, i, value));
    knobs_[i]->setColour(slot.enabled ? colour : palette::mutedText);
  }
  for (int i = 0; i < eqSliders_.size(); ++i) {
    const double value = paramValueOrDefault(slot, shown.effectId, shown.variant, i);
    const QSignalBlocker block(eqSliders_[i]);
    // Values from 0 to 1 map to 0 to 1000 steps, so 0.335 becomes 335. Rounding keeps a product
    // just under a whole step from landing one lower.
    eqSliders_[i]->setValue(static_cast<int>(std::lround(value * 1000)));
    eqValues_[i]->setText(formatParamValue(shown.effectId, shown.variant, i, value));
  }
}

// Creates the widgets without their current values; refreshSlotEditor fills those in right after.
// Expects a count of at least one.
void PresetEditor::rebuildParams(int effectId, int variant, int count, int columns, double diameter) {
  // Direct children only, because each one deletes its own children; listing those as well would
  // delete them twice.
  qDeleteAll(paramsHost_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  // The layout is not a widget, so the line above misses it, and the host accepts no new layout
  // while it has one.
  delete paramsHost_->layout();
  // The lists still hold pointers to the widgets just deleted.
  knobs_.clear();
  eqSliders_.clear();
  eqValues_.clear();
  const TextTable& texts = state_->inputs().texts;
  const int slotIndex = state_->selectedSlot();
  const QColor colour = categoryColour(effectCategory(effectId, slotIndex));

  if (effectId == kEffectEq) {
    // One row per band: label, slider, value.
    auto* rows = new QGridLayout(paramsHost_);
    rows->setHorizontalSpacing(14);
    rows->setVerticalSpacing(10);
    for (int i = 0; i < count; ++i) {
      auto* label = makeLabel(paramsHost_, 12, QFont::DemiBold, palette::secondaryText);
      label->setFixedWidth(64);
      label->setText(label->fontMetrics().elidedText(paramLabel(texts, effectId, variant, i), Qt::ElideRight, 64));
      auto* slider = new QSlider(Qt::Horizontal, paramsHost_);
      slider->setRange(0, 1000);
      slider->setStyleSheet(sliderStyle(colour));
      slider->setObjectName(QStringLiteral("eqBand%1").arg(i));
      auto* value = new QLabel(paramsHost_);
      value->setFont(monoFont(12));
      value->setStyleSheet(QStringLiteral("color: %1;").arg(palette::text.name()));
      value->setFixedWidth(80);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The band number is fixed per slider, while the slot is looked up when the slider moves.
      // Dividing by 1000.0 keeps the fraction, so 335 gives 0.335.
      connect(slider, &QSlider::valueChanged, this, [this, i](int v) { state_->setParam(state_->selectedSlot(), i, v / 1000.0); });
      rows->addWidget(label, i, 0);
      rows->addWidget(slider, i, 1);
      rows->addWidget(value, i, 2);
      eqSliders_.append(slider);
      eqValues_.append(value);
    }
    rows->setContentsMargins(4, 6, 4, 0);
    // An empty row after the last band takes the spare height and keeps the bands together at the
    // top.
    rows->setRowStretch(count, 1);
    return;
  }

  // A grid of knobs, each in a cell of (40 + d) by (d + 46), the grid centred.
  auto* outer = new QVBoxLayout(paramsHost_);
  outer->setContentsMargins(0, 4, 0, 4);
  outer->addStretch(1);
  auto* grid = new QGridLayout();
  grid->setSpacing(0);
  // The 40 has to match the one in refreshSlotEditor's column count, or the columns would no
  // longer fit the area.
  const int cellWidth = static_cast<int>(40 + diameter);
  const int cellHeight = static_cast<int>(diameter + 46);
  for (int i = 0; i < count; ++i) {
    auto* knob = new Knob(paramsHost_);
    knob->setObjectName(QStringLiteral("knob%1").arg(i));
    knob->setDiameter(diameter);
    knob->setDefaultValue(defaultParamValue(effectId, variant, i));
    knob->setFixedSize(cellWidth, cellHeight);
    connect(knob, &Knob::changed, this, [this, i](double v) { state_->setParam(state_->selectedSlot(), i, v); });
    // Fills row by row: with 3 columns, knob 5 goes to row 1, column 2.
    grid->addWidget(knob, i / columns, i % columns, Qt::AlignCenter);
    knobs_.append(knob);
  }
  auto* centred = new QHBoxLayout();
  centred->addStretch(1);
  centred->addLayout(grid);
  centred->addStretch(1);
  outer->addLayout(centred);
  // One part of the spare height goes above the grid and two below: of 90 px, 30 and 60.
  outer->addStretch(2);
}

// Without a loaded preset the field starts empty and renamePreset does nothing. exec runs its own
// event loop, so the state can change behind the open dialog; the preset reference is therefore
// used only to fill the field.
void PresetEditor::openRenameDialog(const std::optional<QString>& accept) {
  const auto& preset = state_->loadedPreset();
  RenameDialog dialog(textById(state_->inputs().texts, 1016), preset ? preset->name : QString(), this);
  if (accept) {
    // The field's length limit applies here too, so a longer text is cut to eight characters.
    dialog.field()->setText(*accept);
  } else if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  state_->renamePreset(dialog.name());
}

}  // namespace oskelo::app::pirodaxe
