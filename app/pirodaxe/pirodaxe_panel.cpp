// The page's connection poll, heartbeat, event subscription, settings and language, and its frame.
#include "pirodaxe/pirodaxe_panel.h"

#include "pirodaxe/effect_catalogue.h"
#include "pirodaxe/panel_widgets.h"
#include "pirodaxe/preset_editor.h"
#include "pirodaxe/settings_page.h"
#include "shell/device_page_registry.h"
#include "shell/page_hooks.h"
#include "shell/preferences.h"
#include "shell/theme.h"
#include "shell/when_done.h"

#include <QGridLayout>
#include <QPainter>
#include <QPromise>
#include <QResizeEvent>

namespace oskelo::app::pirodaxe {

namespace {

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

// The first entry of the page's kind decides; none means both flags are off.
std::pair<bool, bool> flagsOf(const QList<DeviceRecord>& records, DeviceKind kind) {
  for (const DeviceRecord& r : records) {
    if (r.kind == kind) return {r.midi, r.dfu};
  }
  return {false, false};
}

// Keeps `fresh` true for up to the hold after the device list last reported it.
bool held(bool fresh, std::optional<bool> previous, std::optional<qint64>& lastSeen, qint64 now, qint64 holdMs) {
  // The previous value must be true as well, so the hold can prolong a flag but not raise a
  // dropped one. With a hold of 4000 ms and a last report at 10000, a poll at 14000 still yields
  // true and one at 14001 yields false.
  if (fresh) {
    lastSeen = now;
    return true;
  }
  return previous == true && lastSeen && now - *lastSeen <= holdMs;
}

// The entries with "active" set for the one slot whose index passes `filter`.
QJsonArray markActiveSlots(const QJsonArray& list, int slot, const std::function<bool(int)>& filter) {
  QJsonArray out;
  for (const QJsonValue& element : list) {
    if (!element.isObject()) {
      // Entries that are not objects are copied as they are, so the list keeps its length and
      // order.
      out.append(element);
      continue;
    }
    QJsonObject copy = element.toObject();
    const QJsonValue index = copy.value(QLatin1String("index"));
    // An entry without a numeric index counts as -1. The filter then decides whether it is left
    // untouched or gets "active" set to false.
    const int known = index.isDouble() ? readLooseInt(index, -1) : -1;
    if (filter(known)) copy.insert(QStringLiteral("active"), known == slot);
    out.append(copy);
  }
  return out;
}

}  // namespace

void registerPirodaxePages() {
  // Both kinds share one page class; the kind passed in later selects which device records the
  // poll looks at.
  for (DeviceKind kind : {DeviceKind::pirodaxe, DeviceKind::ruveta}) {
    registerDevicePage(kind, [](const DeviceEntry& entry, QWidget* parent) -> QWidget* { return new PirodaxePanel(entry.kind, parent); });
  }
}

void setHubOptionFlagOff(NativeBridge& bridge) {
  OrderedJson args = OrderedJson::object();
  args["e"] = 0;
  try {
    (void)callOp(bridge, op::setHubOptionFlag, args);
  } catch (const std::exception&) {
    // The flag is best effort: a library that cannot take it cannot have it set either.
  }
}

// The reply is dropped: a beat that fails is simply followed by the next one.
void PirodaxeHeartbeat::beat() { (void)deviceService().pirodaxeNotifyHeartbeat(); }

void PirodaxeHeartbeat::start(NativeBridge& bridge) {
  setHubOptionFlagOff(bridge);
  // Dropping the old timer first keeps a repeated start from leaving two timers running.
  timer_.reset();
  beat();
  timer_ = clock_.periodic(kIntervalMs, &PirodaxeHeartbeat::beat);
}

void PirodaxeHeartbeat::stop(NativeBridge& bridge) {
  setHubOptionFlagOff(bridge);
  timer_.reset();
}

// ---------------------------------------------------------------------------------------------

PirodaxePanel::PirodaxePanel(DeviceKind kind, QWidget* parent) : PirodaxePanel(kind, Options{}, parent) {}

PirodaxePanel::PirodaxePanel(DeviceKind kind, Options options, QWidget* parent)
    : QWidget(parent),
      clock_(options.clock != nullptr ? *options.clock : UiClock::system()),
      preferences_(options.preferences != nullptr ? options.preferences : &PreferenceStore::instance()),
      kind_(kind),
      textTable_(builtInEnglishTexts()),
      heartbeat_(clock_) {
  setObjectName(QStringLiteral("pirodaxePanel"));
  const ProgressHooks progress = bindProgressHooks(this, [this] { rebuild(); }, [this] { return busy_; });
  // Both progress objects must exist before the first full rebuild(), which reads them through
  // busyOverlayShown().
  firmwareProgress_ = std::make_unique<FirmwareProgress>(progress.changed, progress.mounted, progress.running);
  importProgress_ = std::make_unique<ImportProgress>(progress.changed, progress.mounted, [this] { return clock_.nowMs(); });

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  rail_ = new NavigationBar(Qt::Vertical, this);
  divider_ = new QWidget(this);
  divider_->setFixedWidth(1);
  divider_->setStyleSheet(QStringLiteral("background: %1;").arg(palette::outline.name()));
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("pirodaxeBody"));
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bottomBar_ = new NavigationBar(Qt::Horizontal, this);
  grid->addWidget(rail_, 0, 0);
  grid->addWidget(divider_, 0, 1);
  grid->addWidget(body_, 0, 2);
  // The bottom bar spans all three columns below the rail, divider and body. relayout() shows
  // either the rail with its divider or this bar.
  grid->addWidget(bottomBar_, 1, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(0, 1);
  for (NavigationBar* bar : {rail_, bottomBar_}) {
    // The button ids are PanelMode values, as rebuild() sets them, so the cast back is exact.
    connect(bar, &NavigationBar::chosen, this, [this](int id) { setPanelMode(static_cast<PanelMode>(id)); });
  }
  // The card and the overlay stay out of the grid: they lie over the whole page, and relayout()
  // gives them its full rectangle.
  card_ = new StatusCard(this);
  card_->hide();
  overlay_ = new BusyOverlay(this);
  overlay_->hide();

  mode_ = PanelMode::edit;
  // This comes after the widgets are made because setLanguage() rebuilds the page at once; the
  // text table itself arrives on a later turn of the event loop.
  loadLanguage();
  try {
    bridge_.emplace(NativeBridge::create());
  } catch (const std::exception&) {
    // Without the library the device list fails too, and the page shows "No device detected".
  }
  relayout();
  rebuild();
  startStatusPoll();
}

PirodaxePanel::~PirodaxePanel() {
  // Set before anything else is torn down: from here on rebuild(), pollStatus() and runPanelOp()
  // return early, so a callback fired during teardown cannot build new child widgets.
  disposing_ = true;
  pollTimer_.reset();
  // Sends operation 38 even when the heartbeat never ran.
  if (bridge_) heartbeat_.stop(*bridge_);
  unsubscribeEvents();
  firmwareProgress_->resetSilently();
  importProgress_->resetSilently();
  // The editor goes before the page's members: it unregisters its own port as it goes.
  delete editor_;
  editor_ = nullptr;
}

// ---- Connection ----

void PirodaxePanel::startStatusPoll() {
  pollStatus();
  pollTimer_ = clock_.periodic(kPollIntervalMs, [this] { pollStatus(); });
}

void PirodaxePanel::finishPoll(const std::shared_ptr<QPromise<void>>& finished) {
  // Cleared before the rebuild so that the Retry button is enabled again, and before the signal
  // and the future so that a listener can start a new poll from either.
  polling_ = false;
  rebuild();
  Q_EMIT pollFinished();
  finished->finish();
}

QFuture<void> PirodaxePanel::pollStatus() {
  // A skipped call returns a finished future, not that of the poll under way. Callers therefore
  // look at midiConnected_ again afterwards instead of taking the finish as a fresh answer.
  if (disposing_ || busy_ || polling_) return done();
  polling_ = true;
  // With polling_ set, this rebuild disables Retry on the "No device detected" card while the
  // request runs.
  rebuild();
  const std::optional<bool> previousMidi = midiConnected_;
  const std::optional<bool> previousDfu = dfuPresent_;
  auto finished = std::make_shared<QPromise<void>>();
  finished->start();
  whenGuarded(this, deviceService().getDeviceList(), [this, previousMidi, previousDfu, finished](const DeviceListResult& result) {
    if (!result.success) {
      // Flags that were never known become false; known ones stay.
      if (!midiConnected_) midiConnected_ = false;
      // Like the line above, this asks whether the optional is empty, not whether the flag is
      // false.
      if (!dfuPresent_) dfuPresent_ = false;
      return finishPoll(finished);
    }
    auto [midi, dfu] = flagsOf(result.data.value_or(QList<DeviceRecord>{}), kind_);
    const qint64 now = clock_.nowMs();
    // From here on the flags are the held ones, so a device missing from the list for a few polls
    // keeps its heartbeat, event subscription and cached settings.
    midi = held(midi, previousMidi, midiLastSeen_, now, kHoldMs);
    dfu = held(dfu, previousDfu, dfuLastSeen_, now, kHoldMs);

    // An empty optional equals neither true nor false, so a flag that is still unknown takes the
    // path below even when the device is absent.
    if (previousMidi == midi && previousDfu == dfu) {
      updateEventSubscription(midi);
      // An open settings page is read again at each unchanged poll. The poll interval of 1000 ms
      // is longer than the 700 ms freshness window, so a read is skipped mainly when a settings
      // event came shortly before.
      if (midi && mode_ == PanelMode::settings && !busy_) loadSettings();
      return finishPoll(finished);
    }
    applyConnection(midi, dfu);
    rebuild();
    // A change from unknown to true counts as coming, but unknown to false does not count as
    // going, so the heartbeat is not stopped for a device that was never seen.
    const bool came = midi && previousMidi != true;
    const bool went = !midi && previousMidi == true;
    if (bridge_) {
      if (came) heartbeat_.start(*bridge_);
      if (went) heartbeat_.stop(*bridge_);
    }
    updateEventSubscription(midi);
    if (came && !busy_ && mode_ == PanelMode::settings) loadSettings();
    finishPoll(finished);
  });
  return finished->future();
}

void PirodaxePanel::applyConnection(bool midi, bool dfu) {
  midiConnected_ = midi;
  dfuPresent_ = dfu;
  // The slot lists, active slots and settings describe the device that just left. The time stamp
  // goes with them; otherwise a quick reconnect within the freshness window would skip the read
  // and leave the settings empty.
  if (!midi) {
    ampSlotEntries_ = {};
    irSlotEntries_ = {};
    activeAmpSlot_.reset();
    activeDistortionSlot_.reset();
    activeIrSlot_.reset();
    settings_ = {};
    settingsTouchedAt_.reset();
  }
  if (!midi && !dfu && statusText_.startsWith(QLatin1String("Error"))) statusText_.clear();
}

// ---- Runtime events of the settings page ----

void PirodaxePanel::updateEventSubscription(bool connected) {
  if (mode_ == PanelMode::settings && connected) {
    subscribeEvents();
  } else {
    unsubscribeEvents();
  }
}

void PirodaxePanel::subscribeEvents() {
  // Polls come through here again and again while the settings page is open; the port is taken
  // once and later calls do nothing.
  if (events_.held()) return;
  events_.take([this](const QJsonObject& event) { onRuntimeEvent(event); }, false);
  rebuild();
}

void PirodaxePanel::unsubscribeEvents() {
  if (!events_.held()) return;  // never clear the editor's port for it
  events_.release();
}

void PirodaxePanel::onRuntimeEvent(const QJsonObject& event) {
  const QString type = event.value(QLatin1String("t")).toString();
  if (type == QLatin1String("settings")) {
    // The current settings go in as well, as the base that the event is parsed against.
    settings_ = parsePirodaxeSettings(event, settings_);
  } else if (type == QLatin1String("wirelessEnabled")) {
    settings_.wirelessEnabled = parseLooseBool(event.value(QLatin1String("enabled")), settings_.wirelessEnabled.value_or(false));
  } else {
    return;
  }
  // The stamp makes loadSettings() skip a read for the next 700 ms, since the event has just
  // brought newer values. Other event types return above and leave it alone.
  settingsTouchedAt_ = clock_.nowMs();
  rebuild();
}

// ---- Modes ----

void PirodaxePanel::setPanelMode(PanelMode mode) {
  // The reserved mode has no body, so the request is ignored and the current mode stays.
  if (mode == PanelMode::theme) return;
  if (mode != PanelMode::settings) {
    // Before the editor shows: the page's {"p": 0} goes out before the editor registers.
    unsubscribeEvents();
  }
  mode_ = mode;
  // The rebuild swaps the bodies at once: an editor that is no longer wanted is deleted inside
  // this call.
  rebuild();
  if (mode == PanelMode::settings) {
    // After the frame in which the editor went (and released the port on its way).
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The mode is checked again because it may have changed between queuing this call and
          // running it.
          if (mode_ == PanelMode::settings) updateEventSubscription(midiConnected_ == true);
        },
        Qt::QueuedConnection);
    // Switching modes reads the device just when some setting is still unknown; otherwise the
    // cached values show until the next poll.
    if (settings_.anyUnknown() && !busy_) loadSettings();
  }
}

void PirodaxePanel::setSettingsTab(SettingsTab tab) {
  if (tab == settingsTab_) return;
  settingsTab_ = tab;
  rebuild();
}

QFuture<OperationResult> PirodaxePanel::runPanelOp(std::function<QFuture<OperationResult>()> body, std::optional<QString> label,
                                                   bool showOverlay) {
  if (disposing_) return QtFuture::makeReadyFuture(OperationResult::failure(QStringLiteral("Widget unmounted")));
  // The runner works on the page's own fields through these pointers, so pollStatus() and
  // statusCard() see the busy state while the operation runs.
  BusyPageFields fields{&statusText_, &busy_, &busyLabel_, &busyOverlay_, [this] { pollStatus(); }, [this] { rebuild(); }};
  return runBusyOperation(std::move(body), std::move(label), bindBusyOperationHooks(this, std::move(fields)), showOverlay);
}

// ---- Settings ----

QFuture<void> PirodaxePanel::loadSettings() {
  // Callers that arrive during a load share its future, so the device gets one request.
  if (pendingSettingsLoad_) return *pendingSettingsLoad_;
  auto finished = std::make_shared<QPromise<void>>();
  finished->start();
  pendingSettingsLoad_ = finished->future();
  const auto end = [this, finished] {
    // Emptied before the future finishes, so that a continuation which loads again starts a new
    // load instead of getting this finished one.
    pendingSettingsLoad_.reset();
    finished->finish();
  };
  const auto read = [this, end] {
    whenGuarded(this, deviceService().getPirodaxeSettings(), [this, end](const OperationResult& result) {
      // A failed read changes nothing and shows nothing.
      if (result.success && result.data) {
        settings_ = parsePirodaxeSettings(*result.data, settings_);
        settingsTouchedAt_ = clock_.nowMs();
        rebuild();
      }
      end();
    });
  };
  // With a stamp at 5000 ms, a call at 5699 ends without a read and one at 5700 reads.
  if (settingsTouchedAt_ && clock_.nowMs() - *settingsTouchedAt_ < kSettingsFreshMs) {
    end();
  } else if (midiConnected_ != true) {
    // The connection is not known to be up, so one poll decides. If that poll finds the device in
    // settings mode it calls loadSettings() itself, which joins the load already pending here.
    whenFinished(this, pollStatus(), [this, read, end] {
      if (midiConnected_ == true) {
        read();
      } else {
        end();
      }
    });
  } else {
    read();
  }
  // Taken from the promise and not from pendingSettingsLoad_, which end() may already have emptied
  // above.
  return finished->future();
}

QFuture<void> PirodaxePanel::writeSettings(const PirodaxeSettingsChange& change) {
  auto finished = std::make_shared<QPromise<void>>();
  finished->start();
  const auto write = [this, change, finished] {
    const auto body = [this, change] {
      return deviceService().setPirodaxeSettings(change).then(QCoreApplication::instance(), [alive = QPointer<QObject>(this), this](const OperationResult& result) {
        // The pointer is tested first because the page may be gone when the reply comes. The
        // result is passed on either way, since the runner waits for it.
        if (alive && result.success && result.data) {
          settings_ = parsePirodaxeSettings(*result.data, settings_);
          rebuild();
        }
        return result;
      });
    };
    // No label and no overlay: the page counts as busy, which holds back polls, but stays visible
    // during the write.
    whenGuarded(this, runPanelOp(body, std::nullopt, false), [finished](const OperationResult&) { finished->finish(); });
  };
  if (midiConnected_ == true) {
    write();
  } else {
    whenFinished(this, pollStatus(), [this, write, finished] {
      if (midiConnected_ == true) {
        write();
      } else {
        // Without a device nothing is written, yet the future finishes so that nobody waits on it
        // forever.
        finished->finish();
      }
    });
  }
  return finished->future();
}

void PirodaxePanel::chooseSetting(const PirodaxeSettingsChange& change) {
  // Fields absent from the change keep their cached value. The early copy lets the drop-down show
  // the choice at once; a successful reply then replaces it with the device's record.
  if (change.inputGainDb) settings_.inputGainDb = change.inputGainDb;
  if (change.usbVolume) settings_.usbVolume = change.usbVolume;
  if (change.btVolume) settings_.btVolume = change.btVolume;
  if (change.midiChannel) settings_.midiChannel = change.midiChannel;
  rebuild();
  writeSettings(change);
}

// ---- Language ----

QFuture<void> PirodaxePanel::setLanguage(const QString& code, bool persist) {
  const QString normalized = normalizeLanguageCode(code);
  applyingLanguage_ = true;
  rebuild();
  auto finished = std::make_shared<QPromise<void>>();
  finished->start();
  // Applied on a later turn of the event loop, also when the table is at hand at once: the page
  // shows "Applying language..." (and a disabled choice) before the texts change.
  QFuture<TextTable> loading = loadTextTable(normalized);
  QMetaObject::invokeMethod(
      this,
      [this, loading, normalized, persist, finished]() mutable {
        // The continuation takes the future and not the table, so it also runs when loading
        // failed; the error then surfaces in result() and the built-in English texts step in.
        loading.then(QCoreApplication::instance(), [alive = QPointer<QObject>(this), this, normalized, persist, finished](QFuture<TextTable> loaded) {
          if (alive) {
            TextTable table;
            try {
              table = loaded.result();
            } catch (...) {
              table = builtInEnglishTexts();
            }
            // Code, table and flag change together before a single rebuild, so the page never
            // shows the new texts with the choice still disabled.
            languageCode_ = normalized;
            textTable_ = std::move(table);
            applyingLanguage_ = false;
            rebuild();
            if (persist) (void)preferences_->setText(QString::fromLatin1(kLanguagePreferenceKey), normalized);
          }
          // Finished even when the page is gone, so that a waiting caller is released.
          finished->finish();
        });
      },
      Qt::QueuedConnection);
  return finished->future();
}

void PirodaxePanel::loadLanguage() {
  try {
    // The code comes from the store, so it is not written back. With nothing stored, English is
    // used.
    setLanguage(preferences_->text(QString::fromLatin1(kLanguagePreferenceKey)).value_or(QStringLiteral("en")), false);
  } catch (...) {
    languageCode_ = QStringLiteral("en");
    textTable_ = builtInEnglishTexts();
    applyingLanguage_ = false;
    rebuild();
  }
}

// ---- Slots handed back by the editor ----

void PirodaxePanel::setActiveSlotsFromPreset(int ampSlot, int irSlot) {
  // Each slot is judged by itself: a negative number or kNoDeviceSlot leaves that list and its
  // active mark as they were.
  if (ampSlot >= 0 && ampSlot != kNoDeviceSlot) {
    activeAmpSlot_ = ampSlot;
    // For slot 12, entry 12 becomes active and the others from 0 to 29 inactive. Entries 30 to 34
    // are passed over because editorInputs() hands them out as distortion slots, with a mark of
    // their own.
    ampSlotEntries_ = markActiveSlots(ampSlotEntries_, ampSlot, [](int index) { return index >= 0 && index <= 29; });
  }
  if (irSlot >= 0 && irSlot != kNoDeviceSlot) {
    activeIrSlot_ = irSlot;
    irSlotEntries_ = markActiveSlots(irSlotEntries_, irSlot, [](int) { return true; });
  }
  rebuild();
}

// ---- Frame ----

bool PirodaxePanel::busyOverlayShown() const {
  return busyOverlay_ || firmwareProgress_->fraction().has_value() || importProgress_->isSmoothing() || importProgress_->target().has_value();
}

PirodaxePanel::Card PirodaxePanel::statusCard() const {
  // Tested first, so no card covers the page during an operation, whatever the connection flags
  // say.
  if (busy_) return Card::none;
  // Unknown counts as absent here, so this card already shows before the first poll has answered.
  if (midiConnected_ != true && dfuPresent_ != true) return Card::noDevice;
  if (midiConnected_ != true && dfuPresent_ == true && mode_ != PanelMode::dfu) return Card::dfuMode;
  return Card::none;
}

PresetEditorInputs PirodaxePanel::editorInputs() {
  PresetEditorInputs in;
  in.connected = midiConnected_ == true;
  in.texts = textTable_;
  for (const QJsonValue& e : ampSlotEntries_) {
    const int index = readLooseInt(e.toObject().value(QLatin1String("index")), -1);
    if (index >= 30 && index <= 34) in.distortionSlots.append(e);
  }
  in.activeAmpSlot = activeAmpSlot_;
  in.activeIrSlot = activeIrSlot_;
  in.pageBusy = busy_;
  // Selecting a distortion slot on the device belongs with the slot panels, which come with
  // the slot lists; until then the drive variant alone reaches the device.
  in.setActiveSlotsFromPreset = [this](int amp, int ir) { setActiveSlotsFromPreset(amp, ir); };
  return in;
}

void PirodaxePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void PirodaxePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette::background);
}

void PirodaxePanel::relayout() {
  const bool wide = width() >= kWideBreakpoint;
  // The empty rail forces a rebuild on a first layout even when the width matches the initial
  // wide_.
  const bool changed = wide != wide_ || rail_->buttons().isEmpty();
  wide_ = wide;
  rail_->setVisible(wide);
  divider_->setVisible(wide);
  bottomBar_->setVisible(!wide);
  card_->setGeometry(rect());
  overlay_->setGeometry(rect());
  if (changed) rebuild();
}

void PirodaxePanel::showBody() {
  const bool wantEditor = mode_ == PanelMode::edit;
  const bool wantSettings = mode_ == PanelMode::settings;
  // The old body goes before the new one is made, because the editor and the settings page's
  // subscription must not hold the event port at the same time.
  if (!wantEditor && editor_ != nullptr) {
    // Disposed now, so it unregisters its event port before the settings page registers.
    delete editor_;
    editor_ = nullptr;
  }
  if (!wantSettings && settingsPage_ != nullptr) {
    delete settingsPage_;
    settingsPage_ = nullptr;
  }
  if (wantEditor) {
    if (editor_ == nullptr) {
      editor_ = new PresetEditor(editorInputs(), clock_, body_);
      body_->layout()->addWidget(editor_);
    } else {
      // An existing editor gets fresh inputs and is not made anew, so rebuilds, which come with
      // each poll, do not throw away its state.
      editor_->setInputs(editorInputs());
    }
  }
  if (wantSettings) {
    if (settingsPage_ == nullptr) {
      settingsPage_ = new SettingsPage(*this, body_);
      body_->layout()->addWidget(settingsPage_);
    }
    settingsPage_->refresh();
  }
}

void PirodaxePanel::rebuild() {
  // The progress hooks can call this before the constructor has made the widgets, hence the test
  // for the rail.
  if (disposing_ || rail_ == nullptr) return;
  // The update page and its navigation come with the firmware page; until then the page shows
  // the two destinations it has.
  const QList<NavigationItem> items{{Glyph::edit, QStringLiteral("Edit"), static_cast<int>(PanelMode::edit)},
                                    {Glyph::settings, textById(textTable_, 1), static_cast<int>(PanelMode::settings)}};
  rail_->setItems(items);
  bottomBar_->setItems(items);
  rail_->setCurrent(static_cast<int>(mode_));
  // The bottom bar marks Edit for any mode other than settings, while the rail is given the mode
  // as it is.
  bottomBar_->setCurrent(mode_ == PanelMode::settings ? static_cast<int>(PanelMode::settings) : static_cast<int>(PanelMode::edit));
  showBody();

  switch (statusCard()) {
    case Card::none: card_->hide(); break;
    case Card::noDevice:
      // The card is filled again only when it was hidden or showed something else, so the rebuilds
      // of each poll leave its Retry button in place.
      if (card_->isHidden() || card_->title() != QLatin1String("No device detected")) {
        card_->show(Glyph::noDevice, QStringLiteral("No device detected"), QString(), {{QStringLiteral("Retry"), [this] { pollStatus(); }}});
      }
      card_->setButtonsEnabled(!polling_);
      break;
    case Card::dfuMode:
      if (card_->isHidden() || card_->title() != QLatin1String("Device in DFU mode")) {
        card_->show(Glyph::dfuMode, QStringLiteral("Device in DFU mode"), QStringLiteral("Slots are unavailable. Please upgrade firmware in Update."), {});
      }
      break;
  }
  if (busyOverlayShown()) {
    std::optional<double> fraction = firmwareProgress_->fraction();
    std::optional<QString> text;
    if (fraction) {
      // Clamped and then rounded down: 0.567 reads "56%", 1.2 reads "100%", and 100% does not
      // appear before the fraction reaches 1.
      text = QString::number(static_cast<int>(std::floor(std::clamp(*fraction, 0.0, 1.0) * 100))) + QLatin1Char('%');
    } else if (auto percent = importProgress_->percentText()) {
      text = percent;
    } else {
      text = busyLabel_;
    }
    overlay_->setProgress(fraction, text);
    // Raising and focusing happen just when the overlay appears; later progress steps update the
    // text without taking the focus again.
    if (overlay_->isHidden()) {
      overlay_->show();
      overlay_->raise();
      overlay_->setFocus();
    }
  } else {
    overlay_->hide();
  }
  // Sent after each completed rebuild, also when nothing visible changed, so listeners must
  // compare for themselves.
  Q_EMIT stateChanged();
}

}  // namespace oskelo::app::pirodaxe
