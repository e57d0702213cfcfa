// The settings page of the Pirodaxe page: the Device tab with the six device settings and the
// Language tab. A view of the page's state; every change goes through the page.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace oskelo::app {
class ToggleSwitch;
}

namespace oskelo::app::pirodaxe {

class PirodaxePanel;
class ProgressRing;

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(PirodaxePanel& panel, QWidget* parent = nullptr);
  // Shows the page's current state (values, enabled states, texts, the tab).
  void refresh();

  // The controls, for tests and the screenshot tool.
  ToggleSwitch* wirelessSwitch() const { return wireless_; }
  ToggleSwitch* loopbackSwitch() const { return loopback_; }
  QComboBox* inputGainBox() const { return inputGain_; }
  QComboBox* usbVolumeBox() const { return usbVolume_; }
  QComboBox* btVolumeBox() const { return btVolume_; }
  QComboBox* midiChannelBox() const { return midiChannel_; }
  QComboBox* languageBox() const { return language_; }
  QPushButton* deviceTabButton() const { return deviceTab_; }
  QPushButton* languageTabButton() const { return languageTab_; }
  QString deviceStateText() const;
  QString errorText() const;
  QPushButton* refreshButton() const { return refresh_; }
  QString languageHintText() const;
  QWidget* currentTabBody() const;

 private:
  QWidget* buildDeviceTab();
  QWidget* buildLanguageTab();
  void fillCombo(QComboBox* box, const QList<std::pair<int, QString>>& items);
  void crossFade();

  PirodaxePanel& panel_;
  QLabel* title_;
  QPushButton* deviceTab_;
  QPushButton* languageTab_;
  QStackedWidget* tabs_;
  int shownTab_ = -1;

  QLabel* deviceState_;
  QPushButton* refresh_;
  QLabel* error_;
  QList<QLabel*> rowLabels_;
  ToggleSwitch* wireless_;
  ToggleSwitch* loopback_;
  QComboBox* inputGain_;
  QComboBox* usbVolume_;
  QComboBox* btVolume_;
  QComboBox* midiChannel_;

  QLabel* languageTitle_;
  QComboBox* language_;
  QLabel* languageHint_;
  ProgressRing* languageSpinner_;
  QWidget* applyingRow_;
  QLabel* applyingText_;
};

}  // namespace oskelo::app::pirodaxe
