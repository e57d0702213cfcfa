// The import bar's phase goals and easing, and the firmware progress text.
#include "shell/progress.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace oskelo::app {

namespace {

// Turns JSON progress messages into values a page can draw: the import bar moves by timer between
// messages, while the firmware text jumps straight to each reported fraction. An import message
// sets the phase and target, the first target starts a timer, and each tick asks importPhaseGoal
// for a goal and easeProgress for one step towards it. Both models read all fields before changing
// state, so a BadField leaves them untouched. They ask mounted_ before calling changed_, and reset
// returns them to the empty state.
constexpr double kMinStep = 0.0005;  // smaller changes are not shown (no rebuild for invisible steps)

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A message field of the wrong type throws this; the whole message is then ignored.
struct BadField {};

// A missing key and an explicit null both mean not reported; only a present value of another type
// rejects the message.
std::optional<QString> textField(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString()) throw BadField{};
  return v.toString();
}

std::optional<double> numberField(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isDouble()) throw BadField{};
  return v.toDouble();
}

std::optional<int> integerField(const QJsonObject& o, const char* key) {
  const auto v = numberField(o, key);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // Fractions are cut towards zero, so 3.9 becomes 3. The range test comes before the cast because
  // converting an out-of-range double to int is undefined.
  const double whole = std::trunc(*v);
  // A counter beyond int cannot be shown; treat it like a value of the wrong type.
  if (whole < static_cast<double>(std::numeric_limits<int>::min()) ||
      whole > static_cast<double>(std::numeric_limits<int>::max())) {
    throw BadField{};
  }
  return static_cast<int>(whole);
}

std::optional<QJsonObject> decodeObject(const QString& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

// A time ramp from `from` to `to` over `windowMs` since the phase began, never below `floor`.
double ramp(qint64 elapsedMs, double windowMs, double from, double to, double floor) {
  // A window below 1 ms counts as finished, which also avoids dividing by zero. For 3000 of 6000
  // ms from 0.60 to 0.99, f is 0.5 and the result 0.795.
  const double f = windowMs < 1.0 ? 1.0 : std::clamp(static_cast<double>(elapsedMs) / windowMs, 0.0, 1.0);
  return std::max(from + (to - from) * f, floor);
}

// Rounding down keeps 0.999 at 99, so 100 appears only at a full fraction.
int floorPercent(double fraction) { return static_cast<int>(std::floor(clamp01(fraction) * 100.0)); }

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

}  // namespace

std::optional<QString> importPhaseLabel(std::optional<int> phaseId, std::optional<int> epoch, std::optional<int> totalEpochs) {
  if (!phaseId) return std::nullopt;
  switch (*phaseId) {
    case 1: return QStringLiteral("Loading");
    case 2: return QStringLiteral("Preparing");
    case 3: return QStringLiteral("Reading");
    case 4: return QStringLiteral("Computing");
    case 5:
      if (!epoch || !totalEpochs || *totalEpochs < 1) return QStringLiteral("Processing");
      return QStringLiteral("Processing (%1/%2)").arg(*epoch).arg(*totalEpochs);
    case 6: return QStringLiteral("Importing");
    case 7: return QStringLiteral("Done");
    default: return std::nullopt;
  }
}

double importPhaseGoal(const std::optional<QString>& phase, std::optional<double> target, qint64 elapsedMs) {
  const double p = target.value_or(0.0);
  const QString name = phase.value_or(QString());
  // Phase texts are matched by prefix because Processing may carry its counts, as in "Processing
  // (3/10)". Progress 0.05 to 0.90 maps to 0.08 to 0.60: 0.475 gives 0.08 + 0.52 * 0.5 = 0.34.
  if (name.startsWith(QLatin1String("Processing"))) return 0.08 + 0.52 * std::clamp((p - 0.05) / 0.85, 0.0, 1.0);
  // This ramp starts where Processing ends and ignores the reported progress; it stops at 0.99,
  // leaving the last step to Done.
  if (name.startsWith(QLatin1String("Importing"))) return ramp(elapsedMs, 6000, 0.60, 0.99, 0.0);
  if (name.startsWith(QLatin1String("Rendering"))) return ramp(elapsedMs, 6000, 0.02, 0.08, p);
  if (name.startsWith(QLatin1String("Loading")) || name.startsWith(QLatin1String("Generating"))) return ramp(elapsedMs, 700, 0.0, 0.02, p);
  if (name.startsWith(QLatin1String("Done"))) return 1.0;
  return p;
}

double easeProgress(double current, double goal) {
  if (current >= goal) return current;
  if (goal - current < kMinStep) return goal;
  // From 0 towards 0.5 a fifth would be 0.1, so the step is cut to 0.02; from 0.300 towards 0.302
  // it is raised to 0.001. The outer min keeps a raised step from passing the goal.
  return std::min(current + std::clamp((goal - current) * 0.2, 0.001, 0.02), goal);
}

ImportProgress::ImportProgress(std::function<void()> changed, std::function<bool()> mounted, Clock clock)
    : changed_(std::move(changed)), mounted_(std::move(mounted)), clock_(std::move(clock)) {
  if (!clock_) {
    // The lambda shares the timer because std::function needs a copyable target. Its start point
    // does not matter, as only differences between readings are used.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    clock_ = [elapsed] { return elapsed->elapsed(); };
  }
}

// Defined here, where QTimer is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
ImportProgress::~ImportProgress() = default;

qint64 ImportProgress::now() const { return clock_(); }

void ImportProgress::setShown(double value) {
  shown_ = clamp01(value);
  percent_ = floorPercent(*shown_);
}

void ImportProgress::applyPhase(const std::optional<QString>& phase, qint64 at) {
  // Repeating the same text must not restart the phase, or the time ramps would begin again with
  // every message.
  if (!phase || isBlank(*phase) || phase == phase_) return;
  phase_ = phase;
  phaseStart_ = at;
  percent_.reset();
}

void ImportProgress::onMessage(const QString& text) {
  try {
    const auto message = decodeObject(text);
    if (!message) return;
    auto phase = textField(*message, "phase");
    const auto phaseId = integerField(*message, "phase_id");
    // The short key wins whenever it is present, even as null, and then the long one is not read.
    const auto epoch = message->contains(QLatin1String("e")) ? integerField(*message, "e") : integerField(*message, "epoch");
    const auto total = message->contains(QLatin1String("te")) ? integerField(*message, "te") : integerField(*message, "total_epochs");
    auto progress = numberField(*message, "progress");
    if (progress) progress = clamp01(*progress);
    const auto loss = numberField(*message, "loss");
    if (!phase) phase = importPhaseLabel(phaseId, epoch, total);

    if (!mounted_()) return;
    applyPhase(phase, now());
    if (progress) target_ = progress;
    if (loss) loss_ = loss;
    if (!shown_) setShown(0.0);
    if (target_) startSmoothing();
    changed_();
  } catch (const BadField&) {
    // A key of the wrong type: the message as a whole is ignored.
  }
}

void ImportProgress::startSmoothing() {
  if (timer_) return;
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(kTickMs);
  // The model owns the timer, so destroying the model ends the ticks that use this.
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
  timer_->start();
}

bool ImportProgress::isSmoothing() const { return timer_ != nullptr; }

void ImportProgress::tick() {
  if (!mounted_()) return;
  if (!target_) {
    timer_.reset();
    return;
  }
  const qint64 at = now();
  const qint64 elapsed = at - phaseStart_.value_or(at);
  const double goal = importPhaseGoal(phase_, target_, elapsed);
  const double current = shown_.value_or(0.0);
  const double next = easeProgress(current, goal);
  if (std::abs(next - current) < kMinStep) return;
  setShown(next);
  changed_();
}

std::optional<QString> ImportProgress::percentText() const {
  if (!shown_) return std::nullopt;
  return QString::number(percent_.value_or(floorPercent(*shown_))) + QLatin1Char('%');
}

void ImportProgress::reset(bool notify) {
  shown_.reset();
  target_.reset();
  phase_.reset();
  phaseStart_.reset();
  percent_.reset();
  loss_.reset();
  timer_.reset();
  if (notify && mounted_()) changed_();
}

FirmwareProgress::FirmwareProgress(std::function<void()> changed, std::function<bool()> mounted, std::function<bool()> running)
    : changed_(std::move(changed)), mounted_(std::move(mounted)), running_(std::move(running)) {}

void FirmwareProgress::notify() {
  if (mounted_()) changed_();
}

void FirmwareProgress::begin() {
  fraction_ = 0.0;
  phase_ = QStringLiteral("Preparing");
  percent_.reset();
  setFraction(0.0);
  notify();
}

void FirmwareProgress::markUpdating() {
  phase_ = QStringLiteral("Updating");
  notify();
}

void FirmwareProgress::setFraction(double value) {
  fraction_ = clamp01(value);
  percent_ = floorPercent(*fraction_);
}

void FirmwareProgress::onMessage(const QString& text) {
  try {
    const auto message = decodeObject(text);
    if (!message) return;
    const auto phase = textField(*message, "phase");
    auto progress = numberField(*message, "progress");
    if (!phase && !progress) return;
    // Messages arriving after the operation ended are dropped, so they cannot bring back a text
    // that reset cleared.
    if (!mounted_() || !running_()) return;
    if (phase && !isBlank(*phase)) phase_ = phase;
    if (progress) setFraction(*progress);
    changed_();
  } catch (const BadField&) {
  }
}

std::optional<QString> FirmwareProgress::statusText() const {
  if (!fraction_) return std::nullopt;
  const QString n = QString::number(percent_.value_or(floorPercent(*fraction_)));
  if (phase_) return *phase_ + QStringLiteral(" (") + n + QStringLiteral("%)");
  return n + QLatin1Char('%');
}

void FirmwareProgress::reset(bool notify) {
  fraction_.reset();
  phase_.reset();
  percent_.reset();
  // The explicit this is needed because the bool parameter hides the method of the same name.
  if (notify) this->notify();
}

}  // namespace oskelo::app
