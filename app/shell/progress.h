// Progress models of the model import (smoothed) and of the firmware update (phase and percent).
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace oskelo::app {

// The phase name of an import event's "phase_id"; none for ids it does not know.
std::optional<QString> importPhaseLabel(std::optional<int> phaseId, std::optional<int> epoch, std::optional<int> totalEpochs);

// Where the smoothed import bar heads in `phase`, `elapsedMs` after the phase began, with the
// last reported progress `target` (0 when none).
double importPhaseGoal(const std::optional<QString>& phase, std::optional<double> target, qint64 elapsedMs);

// One smoothing step from `current` towards `goal`: never backwards, at least 0.001 and at most
// 0.02 per step, a fifth of the remaining distance in between.
double easeProgress(double current, double goal);

// The import's progress, moving smoothly between sparse library events. Lives on the UI thread.
class ImportProgress {
 public:
  using Clock = std::function<qint64()>;  // milliseconds, monotonic
  ImportProgress(std::function<void()> changed, std::function<bool()> mounted, Clock clock = {});
  ~ImportProgress();
  ImportProgress(const ImportProgress&) = delete;
  ImportProgress& operator=(const ImportProgress&) = delete;

  void onMessage(const QString& text);
  void reset(bool notify = true);
  void resetSilently() { reset(false); }
  // One tick of the 50 ms smoothing timer (public so tests can step it).
  void tick();

  std::optional<double> shown() const { return shown_; }
  std::optional<double> target() const { return target_; }
  std::optional<QString> phase() const { return phase_; }
  std::optional<int> percent() const { return percent_; }
  std::optional<double> loss() const { return loss_; }
  std::optional<QString> percentText() const;
  bool isSmoothing() const;
  // Whether a page should show the import as running.
  bool isActive() const { return isSmoothing() || target_.has_value(); }

  static constexpr int kTickMs = 50;

 private:
  void applyPhase(const std::optional<QString>& phase, qint64 now);
  void setShown(double value);
  void startSmoothing();
  qint64 now() const;

  std::function<void()> changed_;
  std::function<bool()> mounted_;
  Clock clock_;
  std::unique_ptr<QTimer> timer_;
  std::optional<double> shown_;
  std::optional<double> target_;
  std::optional<QString> phase_;
  std::optional<qint64> phaseStart_;
  std::optional<int> percent_;
  std::optional<double> loss_;
};

// The firmware update's progress: a phase text and a percent. Messages count only while the
// owner's operation runs.
class FirmwareProgress {
 public:
  FirmwareProgress(std::function<void()> changed, std::function<bool()> mounted, std::function<bool()> running);

  void begin();
  void markUpdating();
  void setFraction(double value);
  void onMessage(const QString& text);
  void reset(bool notify = true);
  void resetSilently() { reset(false); }

  std::optional<double> fraction() const { return fraction_; }
  std::optional<QString> phase() const { return phase_; }
  std::optional<int> percent() const { return percent_; }
  // "Downloading (99%)", or "42%" without a phase; none without a fraction.
  std::optional<QString> statusText() const;

 private:
  void notify();

  std::function<void()> changed_;
  std::function<bool()> mounted_;
  std::function<bool()> running_;
  std::optional<double> fraction_;
  std::optional<QString> phase_;
  std::optional<int> percent_;
};

}  // namespace oskelo::app
