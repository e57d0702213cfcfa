// The preset editor screen: the preset bar (picker, rename, volume, Save), the chain strip and
// the slot editor of the selected slot, built from PresetEditorState on every change.
#pragma once

#include "pirodaxe/preset_editor_state.h"
#include "shell/ui_clock.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QScrollArea;

namespace oskelo::app {
class Knob;
class ToggleSwitch;
}  // namespace oskelo::app

namespace oskelo::app::pirodaxe {

class SignalChainStrip;
class ProgressRing;
class SnackBar;

// The rename dialog: one field of at most eight characters.
class RenameDialog : public QDialog {
  Q_OBJECT
 public:
  RenameDialog(const QString& title, const QString& name, QWidget* parent = nullptr);
  QString name() const;  // trimmed
  QLineEdit* field() const { return field_; }

 private:
  QLineEdit* field_;
};

class PresetEditor : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideBreakpoint = 500;
  static constexpr int kWideStripHeight = 110;
  static constexpr int kNarrowStripHeight = 200;

  PresetEditor(PresetEditorInputs inputs, UiClock& clock, QWidget* parent = nullptr);
  ~PresetEditor() override;

  void setInputs(PresetEditorInputs inputs);
  PresetEditorState& state() { return *state_; }

  // Parts of the screen, for tests and the screenshot tool.
  bool wideLayout() const { return wide_; }
  QComboBox* presetPicker() const { return picker_; }
  QPushButton* saveButton() const { return save_; }
  QToolButton* renameButton() const { return rename_; }
  QSlider* volumeSlider() const { return volume_; }
  SignalChainStrip* chainStrip() const { return strip_; }
  QComboBox* variantPicker() const { return variant_; }
  ToggleSwitch* slotSwitch() const { return enabled_; }
  QList<Knob*> knobs() const { return knobs_; }
  QList<QSlider*> eqSliders() const { return eqSliders_; }
  QString slotEditorText() const;  // the placeholder or "no parameters" text, when shown
  QString headerText() const;
  bool pointerRingShown() const;
  SnackBar* snackBar() const { return snack_; }
  // Opens the rename dialog (the rename button's action); `accept` fills and applies it without
  // a user, for tests.
  void openRenameDialog(const std::optional<QString>& accept = std::nullopt);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void refreshPresetBar();
  void refreshSlotEditor();
  void rebuildParams(int effectId, int variant, int count, int columns, double diameter);
  void updatePointerRing();

  UiClock& clock_;
  std::unique_ptr<PresetEditorState> state_;
  bool wide_ = true;

  QWidget* bar_;
  QComboBox* picker_;
  QToolButton* rename_;
  QWidget* volumeBox_;
  QSlider* volume_;
  QLabel* volumeValue_;
  QPushButton* save_;
  ProgressRing* saveRing_;
  SignalChainStrip* strip_;
  QWidget* stripCard_;

  QWidget* slotCard_;
  QLabel* slotIcon_;
  QLabel* slotTitle_;
  QLabel* effectName_;
  QWidget* header_;
  QGridLayout* headerGrid_;
  bool headerPlaced_ = false;
  QComboBox* variant_;
  ToggleSwitch* enabled_;
  QLabel* placeholder_;
  QScrollArea* paramsArea_;
  QWidget* paramsHost_;
  QList<Knob*> knobs_;
  QList<QSlider*> eqSliders_;
  QList<QLabel*> eqValues_;
  // What the parameter area was built for; rebuilt only when this changes, so a knob being
  // dragged is never replaced under the pointer.
  struct ParamsKey {
    int slot = -1, effectId = -1, variant = -1, count = -1, columns = -1;
    double diameter = 0;
    friend bool operator==(const ParamsKey&, const ParamsKey&) = default;
  } paramsKey_;
  QList<QString> pickerTexts_;

  ProgressRing* pointerRing_;
  std::optional<QPoint> pointer_;
  SnackBar* snack_;
};

}  // namespace oskelo::app::pirodaxe
