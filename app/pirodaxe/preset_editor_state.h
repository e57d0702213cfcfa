// The preset editor's state: the preset list, the loaded preset and its device sync (reads with
// retries, the debounced apply, save, the live snapshot poll, runtime events with pending-edit
// overlays). Lives on the UI thread; every device call goes through DeviceService's queue.
#pragma once

#include "pirodaxe/preset_model.h"
#include "pirodaxe/runtime_event_port.h"
#include "shell/operation_result.h"
#include "shell/text_table.h"
#include "shell/ui_clock.h"

#include <QFuture>
#include <QJsonArray>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace oskelo::app::pirodaxe {

// What the page hands the editor; the page hands a fresh copy whenever one of them changes.
struct PresetEditorInputs {
  bool connected = false;
  TextTable texts;
  QJsonArray distortionSlots;  // the page's AMP slot list entries 30..34
  std::optional<int> activeAmpSlot;
  std::optional<int> activeIrSlot;
  bool pageBusy = false;
  std::function<void(int slot)> selectDistortionSlot;
  // The loaded preset's AMP and IR slots, handed back after every read.
  std::function<void(int ampSlot, int irSlot)> setActiveSlotsFromPreset;
};

// Insertion-ordered map: device-side changes are replayed in the order they were first seen.
template <class K, class V>
class OrderedMap {
 public:
  V& operator[](const K& key) {
    for (auto& [k, v] : entries_) {
      if (k == key) return v;
    }
    return entries_.emplace_back(key, V{}).second;
  }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<K, V>> entries_;
};

// An error text that says the device or its link is busy or not up yet: the read is tried again.
bool isTransientError(const std::optional<QString>& error);
// 300 ms, 550 ms, ... 1800 ms for attempts 0, 1, ... 6 and later.
int retryDelayMs(int attempt);
// 64 entries in slot order: the first entry of a slot wins unless a later one is valid where it
// was not, or named where it was blank; missing slots are (slot, "", not valid).
QList<PresetNameEntry> rebuildPresetNames(const QList<PresetNameEntry>& entries);
// The list shown while no device is connected: "Init" valid, then P02 .. P64 not valid.
QList<PresetNameEntry> offlinePresetNames();

class PresetEditorState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kApplyDebounceMs = 120;
  static constexpr int kLivePollMs = 700;
  static constexpr int kExpectedSlotHoldMs = 4000;
  static constexpr int kListFreshMs = 4000;
  static constexpr int kApplyWaitCheckMs = 20;
  static constexpr int kApplyWaitLimitMs = 5000;
  static constexpr int kMaxRetries = 8;

  PresetEditorState(PresetEditorInputs inputs, UiClock& clock, QObject* parent = nullptr);
  ~PresetEditorState() override;

  // The page's new inputs: a connection that came or went starts or stops the device sync.
  void setInputs(PresetEditorInputs inputs);
  const PresetEditorInputs& inputs() const { return inputs_; }

  // ---- State (read by the screen) ----
  const QList<PresetNameEntry>& presetNames() const { return presetNames_; }
  int activeSlot() const { return activeSlot_; }
  // The slot the picker shows: a pick waiting for the running read, else the active slot.
  int shownSlot() const { return queuedSlot_.value_or(activeSlot_); }
  int selectedSlot() const { return selectedSlot_; }
  const std::optional<PresetData>& loadedPreset() const { return loadedPreset_; }
  std::optional<int> loadedSlot() const { return loadedSlot_; }
  bool loadingList() const { return loadingList_; }
  bool readingPreset() const { return readingPreset_; }
  bool applying() const { return applying_; }
  bool saving() const { return saving_; }
  bool refreshing() const { return refreshing_; }
  bool slotActionBusy() const { return slotActionBusy_; }
  bool bundleBusy() const { return bundleBusy_; }
  bool dirty() const { return dirty_; }
  bool eventsHeld() const { return events_.held(); }
  // A read, an apply or a bundle task runs: the pointer shows a progress ring.
  bool showsActivity() const { return readingPreset_ || applying_ || bundleBusy_; }

  // ---- Device tasks ----
  QFuture<void> loadPresetList(int attempt = 0);
  QFuture<void> readPreset(int slot, bool applyAfter, int attempt = 0);
  // The user's pick in the preset list; a pick made while another preset is being read waits
  // for that read and is read (and applied) when it ends.
  void selectPreset(int slot);
  void scheduleApply();
  QFuture<void> applyPreset();
  QFuture<void> savePreset();
  void pollRuntimeSnapshot();
  void refreshActivePreset();
  void onRuntimeEvent(const QJsonObject& event);
  // Runs `action` unless one runs already; a thrown error shows "Slot action failed: ...".
  void slotAction(const std::function<QFuture<void>()>& action);
  // Runs `task` unless one runs already; busy until it ends.
  QFuture<void> runBundleTask(const std::function<QFuture<void>()>& task);

  // ---- Edits of the screen: each replaces the loaded preset and schedules an apply ----
  void selectSlot(int slotIndex);
  void setParam(int slotIndex, int paramIndex, double value);
  void setVariant(int slotIndex, int variant);
  void setSlotEnabled(int slotIndex, bool enabled);
  void toggleSlot(int slotIndex);
  void reorderChain(int fromPosition, int toPosition);
  void setPresetVolume(double value);
  void renamePreset(const QString& name);

 Q_SIGNALS:
  void changed();
  // A 4 s message for the user.
  void message(const QString& text);

 private:
  struct Task;
  void emitChanged() { Q_EMIT changed(); }
  void showMessage(const QString& text) { Q_EMIT message(text); }
  void subscribeEvents();
  void unsubscribeEvents();
  void startLivePoll();
  void stopLivePoll();
  void scheduleRefresh();
  void overlayPendingEdits();
  void updateNameEntry(int slot, const QString& name);
  void clearPending();
  QFuture<bool> ensureApplied(int slot, const PresetData& preset);
  void finishRead(int slot);
  void editLoaded(const std::function<PresetData(const PresetData&)>& edit);
  bool deviceTaskRunning() const { return loadingList_ || readingPreset_ || applying_ || saving_ || bundleBusy_; }

  UiClock& clock_;
  PresetEditorInputs inputs_;

  QList<PresetNameEntry> presetNames_;
  int activeSlot_ = 0;
  int selectedSlot_ = 0;
  std::optional<PresetData> loadedPreset_;
  std::optional<int> loadedSlot_;
  bool loadingList_ = false;
  bool readingPreset_ = false;
  bool applying_ = false;
  bool saving_ = false;
  bool applyRequested_ = false;
  bool slotActionBusy_ = false;
  bool bundleBusy_ = false;
  bool refreshing_ = false;
  bool refreshScheduled_ = false;
  bool dirty_ = false;
  quint64 editCounter_ = 0;
  int pollCounter_ = 0;
  std::unique_ptr<UiTimer> applyTimer_;
  std::unique_ptr<UiTimer> pollTimer_;
  std::unique_ptr<UiTimer> listRetry_;
  std::unique_ptr<UiTimer> readRetry_;
  std::unique_ptr<UiTimer> applyWait_;  // save waiting for a running apply
  std::optional<qint64> lastRefresh_;
  std::optional<int> expectedDeviceSlot_;
  std::optional<qint64> expectedSince_;
  std::optional<int> queuedSlot_;
  bool queuedApplyAfter_ = false;  // the queued slot is the user's pick, read as a pick
  OrderedMap<int, int> pendingVariants_;
  OrderedMap<int, bool> pendingEnabled_;
  OrderedMap<int, OrderedMap<int, double>> pendingParams_;
  std::optional<int> pendingVolume_;
  RuntimeEventPort events_;
};

}  // namespace oskelo::app::pirodaxe
