// The editor's device tasks. Flags, not locks, keep tasks apart; every wait is a continuation
// on the UI thread, so taps, timers and events run in between.
#include "pirodaxe/preset_editor_state.h"

#include "pirodaxe/chain_layout.h"
#include "pirodaxe/editor_texts.h"
#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/param_format.h"
#include "shell/device_service.h"
#include "shell/when_done.h"

#include <QPromise>

#include <algorithm>

namespace oskelo::app::pirodaxe {

namespace {

// A task's end, for callers that wait for it.
class Completion {
 public:
  // Started at once, so that the future counts as running until the task ends. The promise is
  // shared because QPromise cannot be copied, while the callbacks that carry a Completion are; all
  // copies finish the same future.
  Completion() : promise_(std::make_shared<QPromise<void>>()) { promise_->start(); }
  QFuture<void> future() const { return promise_->future(); }
  // A task calls this at each of its ends. If the last copy went away uncalled, Qt would cancel
  // the future instead.
  void operator()() const { promise_->finish(); }

 private:
  std::shared_ptr<QPromise<void>> promise_;
};

// For calls turned away by a guard: the caller gets a finished future and cannot tell from it that
// nothing was done.
QFuture<void> done() { return QtFuture::makeReadyFuture(); }

// Only a JSON number counts. A missing field or a text such as "3" gives nullopt, which lets
// callers tell "not reported" from 0.
std::optional<int> optionalInt(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return readLooseInt(value, 0);
}

std::optional<double> optionalDouble(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

// Known only by its text. The command and one of the two status wordings must both be present, so
// the same status from another command is still shown as an error.
bool isEmptySlotError(const QString& error) {
  const QString e = error.toLower();
  return e.contains(QLatin1String("preset command 0x41")) &&
         (e.contains(QLatin1String("status 0x04")) || e.contains(QLatin1String("flash read/write failed")));
}

bool inPresetRange(int slot) { return slot >= 0 && slot < kPresetCount; }
bool inChainRange(int slot) { return slot >= 0 && slot < kChainSlots; }

}  // namespace

// Decides whether a failed list load or preset read is tried again. A failure without an error
// text is not retried.
bool isTransientError(const std::optional<QString>& error) {
  if (!error) return false;
  const QString e = error->toLower();
  // The device's busy status and "device not ready", and the library's texts while its link to
  // a device that just came back is not up yet ("hub not ready", "... while reconnecting").
  return e.contains(QLatin1String("status 0x06")) || e.contains(QLatin1String("not ready")) ||
         e.contains(QLatin1String("while reconnecting"));
}

// Attempt 0 waits 300 ms, attempt 1 waits 550 ms, and from attempt 6 on it stays at 1800 ms.
int retryDelayMs(int attempt) { return 300 + 250 * std::clamp(attempt, 0, 6); }

// Returns exactly one entry per preset slot, in slot order, whatever the device sent. Other code
// relies on this and uses the slot number as an index into the list.
QList<PresetNameEntry> rebuildPresetNames(const QList<PresetNameEntry>& entries) {
  std::vector<std::optional<PresetNameEntry>> bySlot(kPresetCount);
  for (const PresetNameEntry& entry : entries) {
    if (!inPresetRange(entry.slot)) continue;
    auto& kept = bySlot[static_cast<std::size_t>(entry.slot)];
    if (!kept) {
      kept = entry;
    } else if ((!kept->valid && entry.valid) || (kept->name.trimmed().isEmpty() && !entry.name.trimmed().isEmpty())) {
      // A repeated slot replaces the kept entry only by adding validity or a name: after an
      // invalid blank entry a valid "Lead" wins, but a valid "Solo" following "Lead" is dropped.
      kept = entry;
    }
  }
  QList<PresetNameEntry> out;
  // A slot the device did not report becomes a blank entry that is not valid.
  for (int slot = 0; slot < kPresetCount; ++slot) out.append(bySlot[static_cast<std::size_t>(slot)].value_or(PresetNameEntry{slot, QString(), false}));
  return out;
}

// Only slot 0 counts as filled; the others are labelled from P02 for slot 1 upwards.
QList<PresetNameEntry> offlinePresetNames() {
  QList<PresetNameEntry> out{{0, QStringLiteral("Init"), true}};
  for (int slot = 1; slot < kPresetCount; ++slot) out.append({slot, QStringLiteral("P%1").arg(slot + 1, 2, 10, QLatin1Char('0')), false});
  return out;
}

PresetEditorState::PresetEditorState(PresetEditorInputs inputs, UiClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), inputs_(std::move(inputs)) {
  if (inputs_.connected) {
    // Events are taken before the list is requested, so changes made on the device during the load
    // are kept as pending and laid over what was read.
    subscribeEvents();
    startLivePoll();
    loadPresetList();
  } else {
    presetNames_ = offlinePresetNames();
    loadedPreset_ = defaultPreset(activeSlot_);
    // The default preset came from no device slot. Leaving this unset makes the first list load
    // after a connection read the real one.
    loadedSlot_.reset();
  }
}

PresetEditorState::~PresetEditorState() {
  unsubscribeEvents();
  // An edit still waiting for its delay is dropped, not sent.
  applyTimer_.reset();
  stopLivePoll();
}

// Only a change of the connection starts or stops anything; other inputs are simply replaced and
// reported by the changed signal.
void PresetEditorState::setInputs(PresetEditorInputs inputs) {
  const bool wasConnected = inputs_.connected;
  inputs_ = std::move(inputs);
  if (!wasConnected && inputs_.connected) {
    subscribeEvents();
    startLivePoll();
    // After a short interruption the list is still fresh and is not loaded again.
    if (!lastRefresh_ || clock_.nowMs() - *lastRefresh_ >= kListFreshMs) scheduleRefresh();
  } else if (wasConnected && !inputs_.connected) {
    // The loaded preset stays on screen.
    unsubscribeEvents();
    stopLivePoll();
  }
  emitChanged();
}

// ---- Preset list and reads ----

QFuture<void> PresetEditorState::loadPresetList(int attempt) {
  if (loadingList_) return done();
  loadingList_ = true;
  emitChanged();
  Completion finished;
  whenGuarded(this, deviceService().getPresetNames(), [this, attempt, finished](const OperationResult& result) {
    // Each way out of the load goes through here; a path that skipped it would leave loadingList_
    // set and block every later load.
    const auto end = [this, finished] {
      loadingList_ = false;
      emitChanged();
      finished();
    };
    if (!result.success) {
      if (isTransientError(result.error) && inputs_.connected && attempt < kMaxRetries) {
        // The returned future ends with this attempt and does not wait for the retry. As end() has
        // cleared loadingList_ by the time the timer fires, the retry passes the guard above.
        listRetry_ = clock_.singleShot(retryDelayMs(attempt), [this, attempt] {
          if (inputs_.connected) loadPresetList(attempt + 1);
        });
      } else {
        showMessage(result.errorOr(QStringLiteral("Failed to load presets.")));
      }
      return end();
    }
    const QJsonObject data = result.data.value_or(QJsonObject());
    QList<PresetNameEntry> entries;
    for (const QJsonValue& element : data.value(QLatin1String("names")).toArray()) {
      // A list with something other than entries in it is no preset list.
      if (!element.isObject()) return end();
      entries.append(PresetNameEntry::fromJson(element.toObject()));
    }
    presetNames_ = rebuildPresetNames(entries);
    const int deviceSlot = readLooseInt(data.value(QLatin1String("activeSlot")), -1);
    // A missing slot reads as -1 and, like one out of range, leaves the active slot as it was.
    if (inPresetRange(deviceSlot)) activeSlot_ = deviceSlot;
    lastRefresh_ = clock_.nowMs();
    emitChanged();

    const int target = inPresetRange(deviceSlot) ? deviceSlot : activeSlot_;
    // The preset is already here, so only the events collected meanwhile are laid over it. Losing
    // the connection clears loadedSlot_, which forces the read below.
    if (loadedSlot_ == target && loadedPreset_) {
      overlayPendingEdits();
      return end();
    }
    // The list counts as loading until this read has ended as well.
    whenFinished(this, readPreset(target, false), end);
  });
  return finished.future();
}

// applyAfter sends the preset back to the device once it is read, as a user's pick requires. It is
// false where the device itself has switched already. One read runs at a time, and a call during
// another returns a finished future.
QFuture<void> PresetEditorState::readPreset(int slot, bool applyAfter, int attempt) {
  if (readingPreset_) return done();
  readingPreset_ = true;
  emitChanged();
  Completion finished;
  whenGuarded(this, deviceService().readPreset(slot), [this, slot, applyAfter, attempt, finished](const OperationResult& result) {
    // finishRead comes first, so a queued preset has already been started when the waiting caller
    // continues.
    const auto end = [this, slot, finished] {
      finishRead(slot);
      finished();
    };
    if (result.success && result.data) {
      PresetData preset;
      try {
        preset = PresetData::fromJson(*result.data);
      } catch (const PresetReadError&) {
        // A preset that does not read leaves the loaded one as it was.
        return end();
      }
      loadedPreset_ = preset;
      loadedSlot_ = slot;
      dirty_ = false;
      // Counts as a change, so a snapshot or background read requested earlier is thrown away on
      // arrival.
      ++editCounter_;
      emitChanged();
      // A copy: the page answers with new inputs, which replace this very callback.
      if (const auto handBack = inputs_.setActiveSlotsFromPreset) handBack(preset.ampSlot, preset.irSlot);
      // readingPreset_ stays set until the apply has ended too, so picks made in that time are
      // queued.
      if (applyAfter && inputs_.connected) return whenFinished(this, applyPreset(), end);
      return end();
    }
    const QString error = result.errorOr(QStringLiteral("Failed to read preset."));
    if (isTransientError(result.error) && inputs_.connected && attempt < kMaxRetries) {
      readRetry_ = clock_.singleShot(retryDelayMs(attempt), [this, slot, applyAfter, attempt] {
        // A retry for a preset the user has moved away from is dropped.
        if (inputs_.connected && slot == activeSlot_) readPreset(slot, applyAfter, attempt + 1);
      });
      return end();
    }
    // An empty slot is an ordinary case: no message is shown, its name entry is marked not valid
    // and the default preset appears. Other lasting errors show a message and end with the default
    // preset as well.
    const bool empty = isEmptySlotError(error);
    if (!empty) showMessage(error);
    if (empty && !presetNames_.isEmpty() && inPresetRange(slot)) presetNames_[slot] = presetNames_[slot].copyWith(false);
    loadedPreset_ = defaultPreset(slot);
    // Marks the content as not read from the device, which keeps refreshActivePreset away from it
    // and lets the next list load try the slot again.
    loadedSlot_.reset();
    dirty_ = false;
    ++editCounter_;
    emitChanged();
    end();
  });
  return finished.future();
}

// Ends a read and starts the one that had to wait, if any. Events still pending stay so until that
// second read has ended.
void PresetEditorState::finishRead(int slot) {
  readingPreset_ = false;
  emitChanged();
  if (queuedSlot_) {
    const int next = *queuedSlot_;
    const bool asPick = queuedApplyAfter_;
    // Cleared before the next read starts, because that read ends in this function too and would
    // find the same request again.
    queuedSlot_.reset();
    queuedApplyAfter_ = false;
    // If the slot just read is the one asked for, no second read is needed.
    if (next != slot) {
      activeSlot_ = next;
      if (asPick) {
        // The time is taken anew, since waiting for the read has used up part of the period
        // granted to the device for switching.
        expectedDeviceSlot_ = next;
        expectedSince_ = clock_.nowMs();
      }
      emitChanged();
      readPreset(next, asPick);
      return;
    }
  }
  overlayPendingEdits();
}

void PresetEditorState::selectPreset(int slot) {
  // Until the device reports this slot, or the hold time is over, polls naming another slot are
  // ignored; otherwise the first poll after a pick would jump back to the old preset.
  expectedDeviceSlot_ = slot;
  expectedSince_ = clock_.nowMs();
  if (readingPreset_) {
    // The running read is another preset's: taking this slot as active now would pair it with
    // that preset's content (and a save would store it here). The pick waits for the read.
    queuedSlot_ = slot;
    queuedApplyAfter_ = true;
    emitChanged();
    return;
  }
  activeSlot_ = slot;
  emitChanged();
  readPreset(slot, true);
}

// ---- Apply and save ----

void PresetEditorState::scheduleApply() {
  if (!inputs_.connected) return;  // edits of the offline defaults stay local
  // Stays set after a successful apply as well; a save or a completed read clears it. Until then
  // refreshActivePreset does not replace the preset.
  dirty_ = true;
  ++editCounter_;
  // Each edit starts the delay again, so dragging a knob sends one apply after the movement
  // pauses, not one per step.
  applyTimer_ = clock_.singleShot(kApplyDebounceMs, [this] {
    // Must be cleared here, because polling takes a held timer to mean that an edit is still
    // unsent.
    applyTimer_.reset();
    applyPreset();
  });
  emitChanged();
}

// Sends the preset as it is at this moment. A call during a running apply is only noted, and its
// completion schedules one more, however many calls were noted.
QFuture<void> PresetEditorState::applyPreset() {
  if (applying_ || !loadedPreset_) {
    applyRequested_ = true;
    return done();
  }
  applying_ = true;
  emitChanged();
  Completion finished;
  whenGuarded(this, deviceService().applyPreset(activeSlot_, loadedPreset_->toJson(), true), [this, finished](const OperationResult& result) {
    applying_ = false;
    emitChanged();
    if (!result.success) showMessage(result.errorOr(QStringLiteral("Apply failed.")));
    if (applyRequested_) {
      applyRequested_ = false;
      scheduleApply();
    }
    finished();
  });
  return finished.future();
}

// Puts exactly the given copy on the device ahead of a save. The future gives true on success and
// false after a failed apply or a wait that took too long; both failures have shown their message
// by then.
QFuture<bool> PresetEditorState::ensureApplied(int slot, const PresetData& preset) {
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  const auto settle = [promise](bool ok) {
    promise->addResult(ok);
    promise->finish();
  };
  applyTimer_.reset();  // a debounced apply that has not started is dropped
  const auto send = [this, slot, preset, settle] {
    // The apply waited for may have scheduled a further one when it ended. It is cancelled here so
    // that it does not follow this one.
    applyTimer_.reset();
    applyRequested_ = false;
    applying_ = true;
    emitChanged();
    whenGuarded(this, deviceService().applyPreset(slot, preset.toJson(), true), [this, settle](const OperationResult& result) {
      applying_ = false;
      emitChanged();
      if (!result.success) showMessage(result.errorOr(QStringLiteral("Apply failed.")));
      settle(result.success);
    });
  };
  if (!applying_) {
    send();
    return promise->future();
  }
  // Wait for the running apply, looking every 20 ms, for at most 5 s.
  const qint64 waitStart = clock_.nowMs();
  applyWait_ = clock_.periodic(kApplyWaitCheckMs, [this, waitStart, send, settle] {
    if (!applying_) {
      // Stopped before sending, so that no further tick can send a second time.
      applyWait_.reset();
      send();
    } else if (clock_.nowMs() - waitStart >= kApplyWaitLimitMs) {
      applyWait_.reset();
      showMessage(QStringLiteral("Apply is still in progress. Try saving again."));
      settle(false);
    }
  });
  return promise->future();
}

// Runs in two steps, because the device's save call names only a slot: the content has to be
// applied first, then stored. saving_ covers both steps and keeps a second save out.
QFuture<void> PresetEditorState::savePreset() {
  // Not while a read runs either: the preset on screen is about to be replaced, and storing it
  // now could put another preset's content into this slot.
  if (saving_ || !inputs_.connected || !loadedPreset_ || readingPreset_) return done();
  // Slot and preset are copied now, so switching presets while the apply runs does not change what
  // is stored or where.
  const int slot = activeSlot_;
  const PresetData preset = *loadedPreset_;
  saving_ = true;
  emitChanged();
  Completion finished;
  auto applied = ensureApplied(slot, preset);
  // The continuation is bound to the application object, not to this one, so it can run after the
  // state is gone; hence the check of alive before any member is touched.
  applied.then(QCoreApplication::instance(), [alive = QPointer<QObject>(this), this, slot, preset, finished](QFuture<bool> result) {
    if (!alive) return;
    bool ok = false;
    try {
      // Rethrows an exception held by the future; it then counts as not applied.
      ok = result.result();
    } catch (...) {
    }
    if (!ok) {
      saving_ = false;
      emitChanged();
      return finished();
    }
    whenGuarded(this, deviceService().savePreset(slot), [this, slot, preset, finished](const OperationResult& saved) {
      saving_ = false;
      if (saved.success) {
        dirty_ = false;
        // If another preset has become active meanwhile, the saved copy must not replace it on
        // screen.
        if (activeSlot_ == slot) {
          loadedPreset_ = preset;
          loadedSlot_ = slot;
        }
        emitChanged();
        // Marks the entry valid too, so a slot that was empty loses its "(empty)" label in the
        // picker.
        updateNameEntry(slot, preset.name);
        showMessage(QStringLiteral("Preset saved."));
      } else {
        emitChanged();
        showMessage(saved.errorOr(QStringLiteral("Save failed.")));
      }
      finished();
    });
  });
  return finished.future();
}

// Changes the first entry for the slot. An unknown slot or an empty list leaves everything as it
// is and emits nothing.
void PresetEditorState::updateNameEntry(int slot, const QString& name) {
  for (PresetNameEntry& entry : presetNames_) {
    if (entry.slot == slot) {
      entry = {slot, name, true};
      emitChanged();
      return;
    }
  }
}

// ---- Live poll ----

void PresetEditorState::startLivePoll() {
  // Dropping the old timer first leaves a single poll running when this is called again.
  pollTimer_.reset();
  if (inputs_.connected) pollTimer_ = clock_.periodic(kLivePollMs, [this] { pollRuntimeSnapshot(); });
}

void PresetEditorState::stopLivePoll() { pollTimer_.reset(); }

void PresetEditorState::pollRuntimeSnapshot() {
  // Not while an edit waits for its apply either: merging the device's older state would
  // overwrite the edit before it is sent.
  if (!inputs_.connected || !loadedPreset_ || deviceTaskRunning() || applyTimer_) return;
  // Edits and completed reads raise the counter; comparing it on arrival shows whether the answer
  // is older than the screen.
  const quint64 editsAtRequest = editCounter_;
  whenGuarded(this, deviceService().readPirodaxeRuntimeSnapshot(), [this, editsAtRequest](const OperationResult& result) {
    if (!result.success || !result.data || !loadedPreset_) return;
    // Something changed locally while the snapshot was on its way: it is older than the screen.
    if (editCounter_ != editsAtRequest || deviceTaskRunning() || applyTimer_) return;
    const QJsonObject& data = *result.data;
    const std::optional<int> deviceSlot = optionalInt(data.value(QLatin1String("activeSlot")));
    // A volume that is not reported keeps the current one, and 130 becomes 100.
    const int volume = std::clamp(optionalInt(data.value(QLatin1String("presetVolume"))).value_or(loadedPreset_->presetVolume), 0, 100);
    const QJsonArray slots = data.value(QLatin1String("slots")).toArray();

    if (expectedDeviceSlot_) {
      // Suppose slot 5 was picked. A report of 5 ends the wait, a report of 3 within the hold time
      // discards the whole snapshot, and after that time the device's answer is accepted even if
      // it is still 3.
      if (deviceSlot == expectedDeviceSlot_) {
        expectedDeviceSlot_.reset();
        expectedSince_.reset();
      } else if (expectedSince_ && clock_.nowMs() - *expectedSince_ <= kExpectedSlotHoldMs) {
        return;  // the device has not switched yet
      } else {
        expectedDeviceSlot_.reset();
        expectedSince_.reset();
      }
    }
    const bool deviceSlotValid = deviceSlot && inPresetRange(*deviceSlot);
    if (deviceSlotValid && *deviceSlot != activeSlot_ && !readingPreset_) {
      activeSlot_ = *deviceSlot;
      emitChanged();
      // Read without applying, as the device already uses this preset.
      readPreset(*deviceSlot, false);
      return;
    }

    PresetData merged = loadedPreset_->copyWith({std::nullopt, std::nullopt, std::nullopt, volume});
    // Copes with lists of another length: three reported slots update the first three, and entries
    // beyond the chain are ignored.
    for (int i = 0; i < std::min<int>(static_cast<int>(slots.size()), kChainSlots); ++i) {
      if (!slots[i].isObject()) continue;
      const QJsonObject live = slots[i].toObject();
      const PresetSlot& current = merged.slots[i];
      QList<double> params;
      for (const QJsonValue& v : live.value(QLatin1String("params")).toArray()) params.append(v.toDouble());
      // A missing variant or an empty parameter list keeps the current value, whereas a slot
      // counts as on only if enabled is exactly true.
      merged = replaceSlot(merged, i,
                           current.copyWith({std::nullopt, optionalInt(live.value(QLatin1String("variant"))).value_or(current.variant),
                                             live.value(QLatin1String("enabled")) == QJsonValue(true),
                                             params.isEmpty() ? current.params : params}));
    }
    if (deviceSlotValid) activeSlot_ = *deviceSlot;
    loadedPreset_ = merged;
    emitChanged();

    // Merging leaves the name, the chain order and the effect of each slot untouched, so every
    // fourth merge also starts a full read that can notice changes there.
    pollCounter_ = (pollCounter_ + 1) % 4;
    if (pollCounter_ == 0) refreshActivePreset();
  });
}

// A background check that shows no message when it fails. It leaves presets with unsaved edits
// alone, as well as content that was not read from the active slot.
void PresetEditorState::refreshActivePreset() {
  if (!inputs_.connected || refreshing_ || dirty_ || !loadedPreset_ || loadedSlot_ != activeSlot_ || deviceTaskRunning()) return;
  const quint64 editsAtRequest = editCounter_;
  const int slot = activeSlot_;
  refreshing_ = true;
  whenGuarded(this, deviceService().readPreset(slot), [this, editsAtRequest, slot](const OperationResult& result) {
    refreshing_ = false;
    // The conditions are tested again, because an edit or another device task may have begun while
    // the read was on its way.
    if (!result.success || !result.data || dirty_ || editCounter_ != editsAtRequest || deviceTaskRunning() || !loadedPreset_) return;
    try {
      const PresetData fresh = PresetData::fromJson(*result.data);
      // Replaced only when the header differs; otherwise the values merged from the polls stay.
      if (presetHeaderDiffers(*loadedPreset_, fresh)) {
        loadedPreset_ = fresh;
        loadedSlot_ = slot;
        emitChanged();
      }
    } catch (const PresetReadError&) {
    }
  });
}

void PresetEditorState::scheduleRefresh() {
  // Several requests before the event loop comes round lead to a single load.
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  // After the frame that shows the reconnection.
  QMetaObject::invokeMethod(
      this,
      [this] {
        refreshScheduled_ = false;
        // The connection may have gone again by the time this runs.
        if (inputs_.connected) loadPresetList();
      },
      Qt::QueuedConnection);
}

// ---- Runtime events ----

void PresetEditorState::subscribeEvents() {
  if (!inputs_.connected || events_.held()) return;
  // Changes collected under an earlier subscription must not be laid over what is read now.
  clearPending();
  events_.take([this](const QJsonObject& event) { onRuntimeEvent(event); }, true);
}

void PresetEditorState::unsubscribeEvents() {
  events_.release();
  loadedSlot_.reset();  // the next list load reads the preset again
}

void PresetEditorState::clearPending() {
  pendingVariants_.clear();
  pendingEnabled_.clear();
  pendingParams_.clear();
  pendingVolume_.reset();
}

// Changes to the sound are recorded twice: as pending, to be laid over the next content read,
// which may be older than the event, and directly in the loaded preset when there is one and no
// read is running. None of them is sent back to the device.
void PresetEditorState::onRuntimeEvent(const QJsonObject& event) {
  const QString type = event.value(QLatin1String("t")).toString();
  const bool canTouch = loadedPreset_.has_value() && !readingPreset_;
  if (type == QLatin1String("activePreset")) {
    const auto slot = optionalInt(event.value(QLatin1String("slot")));
    if (!slot) return;
    // What was collected belongs to the previous preset and must not be laid over the new one.
    clearPending();
    if (*slot == activeSlot_) return;
    if (readingPreset_) {
      queuedSlot_ = *slot;
      queuedApplyAfter_ = false;  // the device's own switch supersedes a waiting pick
      emitChanged();
      return;
    }
    activeSlot_ = *slot;
    emitChanged();
    readPreset(*slot, false);
  } else if (type == QLatin1String("effectVariant")) {
    const auto slot = optionalInt(event.value(QLatin1String("slot")));
    const auto variant = optionalInt(event.value(QLatin1String("variant")));
    if (!slot || !variant) return;
    pendingVariants_[*slot] = *variant;
    if (canTouch && inChainRange(*slot)) {
      const PresetSlot& current = loadedPreset_->slots[*slot];
      loadedPreset_ = replaceSlot(*loadedPreset_, *slot, setSlotEffect(*slot, current, current.effectId, *variant));
      emitChanged();
    }
  } else if (type == QLatin1String("effectEnabled")) {
    const auto slot = optionalInt(event.value(QLatin1String("slot")));
    if (!slot) return;
    const bool enabled = event.value(QLatin1String("enabled")) == QJsonValue(true);
    pendingEnabled_[*slot] = enabled;
    if (canTouch && inChainRange(*slot)) {
      loadedPreset_ = replaceSlot(*loadedPreset_, *slot, loadedPreset_->slots[*slot].copyWith({std::nullopt, std::nullopt, enabled, std::nullopt}));
      emitChanged();
    }
  } else if (type == QLatin1String("paramFinal")) {
    const auto slot = optionalInt(event.value(QLatin1String("slot")));
    const auto param = optionalInt(event.value(QLatin1String("param")));
    const auto value = optionalDouble(event.value(QLatin1String("value")));
    if (!slot || !param || !value) return;
    pendingParams_[*slot][*param] = *value;
    if (canTouch && inChainRange(*slot) && *param >= 0) {
      loadedPreset_ = setSlotParam(*loadedPreset_, *slot, *param, *value);
      emitChanged();
    }
  } else if (type == QLatin1String("presetVolume")) {
    // A missing value counts as 100 here, unlike in the poll, which then keeps the current volume.
    const int volume = std::clamp(optionalInt(event.value(QLatin1String("value"))).value_or(100), 0, 100);
    pendingVolume_ = volume;
    if (canTouch) {
      loadedPreset_ = loadedPreset_->copyWith({std::nullopt, std::nullopt, std::nullopt, volume});
      emitChanged();
    }
  }
  // "settings" and "wirelessEnabled" belong to the page; other types are not ours.
}

void PresetEditorState::overlayPendingEdits() {
  if (!loadedPreset_) return;
  // Returning early saves a redraw when nothing is waiting.
  if (pendingVariants_.empty() && pendingEnabled_.empty() && pendingParams_.empty() && !pendingVolume_) return;
  // All changes go into a copy, so the screen sees them in one step and not half applied.
  PresetData p = *loadedPreset_;
  // Variants first: a variant change resets that slot's parameters before the device's
  // parameter changes are laid over them again.
  for (const auto& [slot, variant] : pendingVariants_) {
    if (inChainRange(slot)) p = replaceSlot(p, slot, setSlotEffect(slot, p.slots[slot], p.slots[slot].effectId, variant));
  }
  for (const auto& [slot, enabled] : pendingEnabled_) {
    if (inChainRange(slot)) p = replaceSlot(p, slot, p.slots[slot].copyWith({std::nullopt, std::nullopt, enabled, std::nullopt}));
  }
  for (const auto& [slot, params] : pendingParams_) {
    if (!inChainRange(slot)) continue;
    for (const auto& [param, value] : params) {
      if (param >= 0) p = setSlotParam(p, slot, param, value);
    }
  }
  if (pendingVolume_) p = p.copyWith({std::nullopt, std::nullopt, std::nullopt, *pendingVolume_});
  // Laid over once only; keeping them would overwrite later edits at the next read.
  clearPending();
  loadedPreset_ = p;
  emitChanged();
}

// ---- Guards of the slot panels and bundles ----

void PresetEditorState::slotAction(const std::function<QFuture<void>()>& action) {
  // One action at a time: a second one is ignored, not queued.
  if (slotActionBusy_) return;
  slotActionBusy_ = true;
  emitChanged();
  QFuture<void> running;
  try {
    running = action();
  } catch (const std::exception& e) {
    // An action that throws before returning a future is turned into a failed one, so the
    // continuation below reports both kinds of failure.
    running = QtFuture::makeExceptionalFuture(std::current_exception());
    Q_UNUSED(e);
  }
  running.then(QCoreApplication::instance(), [alive = QPointer<QObject>(this), this](QFuture<void> finished) {
    if (!alive) return;
    try {
      // The future has finished already; the call is there to rethrow its exception.
      finished.waitForFinished();
    } catch (const std::exception& e) {
      showMessage(QStringLiteral("Slot action failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
      showMessage(QStringLiteral("Slot action failed: unknown error"));
    }
    slotActionBusy_ = false;
    emitChanged();
  });
}

// Like slotAction, but a failure goes to the caller through the returned future instead of being
// shown. A call while a bundle task runs does not start the task and returns a finished future.
QFuture<void> PresetEditorState::runBundleTask(const std::function<QFuture<void>()>& task) {
  if (bundleBusy_) return done();
  bundleBusy_ = true;
  emitChanged();
  QFuture<void> running;
  try {
    running = task();
  } catch (...) {
    running = QtFuture::makeExceptionalFuture(std::current_exception());
  }
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  running.then(QCoreApplication::instance(), [alive = QPointer<QObject>(this), this, promise](QFuture<void> finished) {
    // Only the flag depends on this object. The promise is completed in either case, so the caller
    // is not left waiting once the editor has closed.
    if (alive) {
      bundleBusy_ = false;
      emitChanged();
    }
    try {
      finished.waitForFinished();
    } catch (...) {
      promise->setException(std::current_exception());  // passed on after clearing
    }
    promise->finish();
  });
  return promise->future();
}

// ---- Edits ----

void PresetEditorState::editLoaded(const std::function<PresetData(const PresetData&)>& edit) {
  if (!loadedPreset_) return;
  loadedPreset_ = edit(*loadedPreset_);
  // Needed although scheduleApply emits as well, because that one returns before its own signal
  // while offline.
  emitChanged();
  scheduleApply();
}

void PresetEditorState::selectSlot(int slotIndex) {
  if (!inChainRange(slotIndex) || slotIndex == selectedSlot_) return;
  // A matter of display only: the selection is not part of the preset, so nothing is applied.
  selectedSlot_ = slotIndex;
  emitChanged();
}

void PresetEditorState::setParam(int slotIndex, int paramIndex, double value) {
  if (!inChainRange(slotIndex) || paramIndex < 0) return;
  // Capturing by reference is sound because editLoaded calls the function before it returns.
  editLoaded([&](const PresetData& p) { return setSlotParam(p, slotIndex, paramIndex, value); });
}

void PresetEditorState::setVariant(int slotIndex, int variant) {
  if (!inChainRange(slotIndex) || !loadedPreset_) return;
  const PresetSlot& slot = loadedPreset_->slots[slotIndex];
  const EffectChoice choice = repairEmptySlot(slotIndex, slot.effectId, slot.variant);
  // Worked out before editLoaded, since slot refers into the preset which that call replaces.
  const PresetSlot changed = setSlotEffect(slotIndex, slot, choice.effectId, variant);
  editLoaded([&](const PresetData& p) { return replaceSlot(p, slotIndex, changed); });
  // A drive variant plays one of the device's distortion slots: select it there too.
  const auto selectDrive = inputs_.selectDistortionSlot;
  if (choice.effectId == kEffectFx2 && selectDrive) {
    // Variants that belong to no distortion slot give no value, and the device's selection then
    // stays.
    if (const auto drive = driveSlotForVariant(variant)) selectDrive(*drive);
  }
}

void PresetEditorState::setSlotEnabled(int slotIndex, bool enabled) {
  if (!inChainRange(slotIndex) || !loadedPreset_) return;
  editLoaded([&](const PresetData& p) {
    const PresetSlot& slot = p.slots[slotIndex];
    // Writes the repaired effect and variant together with the switch, so the stored slot then
    // matches what the editor already showed.
    const EffectChoice choice = repairEmptySlot(slotIndex, slot.effectId, slot.variant);
    return replaceSlot(p, slotIndex, slot.copyWith({choice.effectId, choice.variant, enabled, std::nullopt}));
  });
}

void PresetEditorState::toggleSlot(int slotIndex) {
  if (!inChainRange(slotIndex) || !loadedPreset_) return;
  setSlotEnabled(slotIndex, !loadedPreset_->slots[slotIndex].enabled);
}

// Takes positions in the chain, not slot numbers; the order list holds the slot number at each
// position. Equal or out-of-range positions change nothing.
void PresetEditorState::reorderChain(int fromPosition, int toPosition) {
  if (!loadedPreset_ || fromPosition == toPosition) return;
  const QList<int> order = loadedPreset_->chainOrder;
  if (fromPosition < 0 || fromPosition >= order.size() || toPosition < 0 || toPosition >= order.size()) return;
  const QList<int> moved = moveChainEntry(order, fromPosition, toPosition);
  // The selection follows the slot that was moved. It is set before the edit, so the signal sent
  // there already shows both.
  selectedSlot_ = moved[toPosition];
  editLoaded([&](const PresetData& p) { return p.copyWith({std::nullopt, moved, std::nullopt, std::nullopt}); });
}

void PresetEditorState::setPresetVolume(double value) {
  // Limited to the range while still a wide integer, so a huge value cannot overflow the int: 130
  // gives 100 and -5 gives 0.
  const int volume = static_cast<int>(std::clamp<long long>(roundHalfAway(value), 0, 100));
  editLoaded([&](const PresetData& p) { return p.copyWith({std::nullopt, std::nullopt, std::nullopt, volume}); });
}

void PresetEditorState::renamePreset(const QString& name) {
  if (!loadedPreset_) return;
  const QString trimmed = name.trimmed();
  loadedPreset_ = loadedPreset_->copyWith({trimmed, std::nullopt, std::nullopt, std::nullopt});
  // The list entry changes at once, before any save, and becomes valid. The preset was renamed
  // first, so the signal sent from here already finds both names in agreement.
  updateNameEntry(activeSlot_, trimmed);
  emitChanged();
  scheduleApply();
}

}  // namespace oskelo::app::pirodaxe
