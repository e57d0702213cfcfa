// The Pirodaxe page (also the Ruveta's): its modes, the connection poll with its hold, the hub
// heartbeat, the settings page's event subscription and settings cache, the language, the
// busy runner, the status cards and the busy overlay.
#pragma once

#include "pirodaxe/preset_editor_state.h"
#include "pirodaxe/runtime_event_port.h"
#include "pirodaxe/settings_model.h"
#include "shell/busy_operation.h"
#include "shell/device_kind.h"
#include "shell/device_service.h"
#include "shell/native_bridge.h"
#include "shell/progress.h"
#include "shell/text_table.h"
#include "shell/ui_clock.h"

#include <QFuture>
#include <QJsonArray>
#include <QWidget>

#include <memory>
#include <optional>

namespace oskelo::app {
class PreferenceStore;
}

namespace oskelo::app::pirodaxe {

class PresetEditor;
class SettingsPage;
class NavigationBar;
class StatusCard;
class BusyOverlay;

// The page's bodies, in this order: the body is chosen by position (0 the update page, 1 the
// editor, any later one the settings page); `theme` is reserved and never shown.
enum class PanelMode { dfu, edit, settings, theme };
enum class SettingsTab { device, language };

inline constexpr const char* kLanguagePreferenceKey = "pirodaxe_language_code";

// Makes the home page open PirodaxePanel for the Pirodaxe and the Ruveta.
void registerPirodaxePages();

// Operation 38 with {"e": 0}, straight on the page's bridge (not queued).
void setHubOptionFlagOff(NativeBridge& bridge);

// The hub heartbeat: operation 38 off at every start and stop, one beat (operation 39, queued)
// at the start and every 3 s after.
class PirodaxeHeartbeat {
 public:
  static constexpr int kIntervalMs = 3000;
  explicit PirodaxeHeartbeat(UiClock& clock) : clock_(clock) {}
  void start(NativeBridge& bridge);
  void stop(NativeBridge& bridge);
  bool running() const { return timer_ != nullptr; }

 private:
  static void beat();
  UiClock& clock_;
  std::unique_ptr<UiTimer> timer_;
};

class PirodaxePanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPollIntervalMs = 1000;
  static constexpr int kHoldMs = 4000;
  static constexpr int kSettingsFreshMs = 700;
  static constexpr int kWideBreakpoint = 500;

  struct Options {
    UiClock* clock = nullptr;                // default: the system clock
    PreferenceStore* preferences = nullptr;  // default: the application's store
  };

  PirodaxePanel(DeviceKind kind, QWidget* parent = nullptr);
  PirodaxePanel(DeviceKind kind, Options options, QWidget* parent = nullptr);
  ~PirodaxePanel() override;

  // ---- State ----
  DeviceKind kind() const { return kind_; }
  PanelMode mode() const { return mode_; }
  std::optional<bool> midiConnected() const { return midiConnected_; }
  std::optional<bool> dfuPresent() const { return dfuPresent_; }
  bool polling() const { return polling_; }
  bool busy() const { return busy_; }
  bool busyOverlayShown() const;
  std::optional<QString> busyLabel() const { return busyLabel_; }
  const QString& statusText() const { return statusText_; }
  const PirodaxeSettings& settings() const { return settings_; }
  SettingsTab settingsTab() const { return settingsTab_; }
  const QString& languageCode() const { return languageCode_; }
  const TextTable& textTable() const { return textTable_; }
  bool applyingLanguage() const { return applyingLanguage_; }
  bool eventsHeld() const { return events_.held(); }
  bool heartbeatRunning() const { return heartbeat_.running(); }
  std::optional<int> activeAmpSlot() const { return activeAmpSlot_; }
  std::optional<int> activeIrSlot() const { return activeIrSlot_; }
  const QJsonArray& ampSlotEntries() const { return ampSlotEntries_; }
  const QJsonArray& irSlotEntries() const { return irSlotEntries_; }
  bool wideLayout() const { return wide_; }
  // Which status card covers the page, if any.
  enum class Card { none, noDevice, dfuMode };
  Card statusCard() const;
  FirmwareProgress& firmwareProgress() { return *firmwareProgress_; }
  ImportProgress& importProgress() { return *importProgress_; }

  // The editor shown in edit mode (none in the other modes).
  PresetEditor* editor() const { return editor_; }
  SettingsPage* settingsPage() const { return settingsPage_; }

  // ---- Operations ----
  // One connection poll; also the status card's Retry and the refresh after a failed operation.
  QFuture<void> pollStatus();
  void setPanelMode(PanelMode mode);
  void setSettingsTab(SettingsTab tab);
  // Runs one device operation with the page busy (the overlay unless `showOverlay` is false).
  QFuture<OperationResult> runPanelOp(std::function<QFuture<OperationResult>()> body, std::optional<QString> label = std::nullopt,
                                      bool showOverlay = true);
  // Reads the settings (single flight; not within 700 ms of the last read or settings event).
  QFuture<void> loadSettings();
  // Writes the given settings; the cache takes the device's record from the reply.
  QFuture<void> writeSettings(const PirodaxeSettingsChange& change);
  // A choice in a settings drop-down: shown at once, then written.
  void chooseSetting(const PirodaxeSettingsChange& change);
  QFuture<void> setLanguage(const QString& code, bool persist = true);
  // The preset just read uses these AMP and IR slots: mark them active.
  void setActiveSlotsFromPreset(int ampSlot, int irSlot);

 Q_SIGNALS:
  void pollFinished();
  void stateChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void startStatusPoll();
  void applyConnection(bool midi, bool dfu);
  void updateEventSubscription(bool connected);
  void subscribeEvents();
  void unsubscribeEvents();
  void onRuntimeEvent(const QJsonObject& event);
  void loadLanguage();
  void rebuild();
  void relayout();
  void showBody();
  PresetEditorInputs editorInputs();
  void finishPoll(const std::shared_ptr<QPromise<void>>& done);

  UiClock& clock_;
  PreferenceStore* preferences_;
  DeviceKind kind_;
  std::optional<NativeBridge> bridge_;
  QString statusText_;
  PanelMode mode_ = PanelMode::edit;
  QJsonArray ampSlotEntries_;
  QJsonArray irSlotEntries_;
  std::optional<int> activeAmpSlot_;
  std::optional<int> activeDistortionSlot_;
  std::optional<int> activeIrSlot_;
  PirodaxeSettings settings_;
  SettingsTab settingsTab_ = SettingsTab::device;
  QString languageCode_ = QStringLiteral("en");
  TextTable textTable_;
  bool applyingLanguage_ = false;
  bool busy_ = false;
  bool busyOverlay_ = false;
  std::unique_ptr<FirmwareProgress> firmwareProgress_;
  std::unique_ptr<ImportProgress> importProgress_;
  std::optional<QString> busyLabel_;
  std::optional<bool> midiConnected_;
  std::optional<bool> dfuPresent_;
  std::optional<qint64> midiLastSeen_;
  std::optional<qint64> dfuLastSeen_;
  std::unique_ptr<UiTimer> pollTimer_;
  bool polling_ = false;
  RuntimeEventPort events_;
  std::optional<QFuture<void>> pendingSettingsLoad_;
  std::optional<qint64> settingsTouchedAt_;
  PirodaxeHeartbeat heartbeat_;
  bool disposing_ = false;

  bool wide_ = true;
  NavigationBar* rail_ = nullptr;
  NavigationBar* bottomBar_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* body_ = nullptr;
  PresetEditor* editor_ = nullptr;
  SettingsPage* settingsPage_ = nullptr;
  StatusCard* card_ = nullptr;
  BusyOverlay* overlay_ = nullptr;
};

}  // namespace oskelo::app::pirodaxe
