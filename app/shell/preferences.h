// The application's key-value preferences, kept as a JSON file in the user's configuration folder.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace oskelo::app {

// Opened once per process and shared. Every set writes the whole file atomically (a replaced
// file, never a half-written one). UI thread only.
class PreferenceStore {
 public:
  static PreferenceStore& instance();
  // A store on the given file (tests; the application uses instance()).
  explicit PreferenceStore(QString filePath);

  std::optional<QString> text(const QString& key) const;
  // Returns false when the file could not be written (the value is kept in memory all the same).
  bool setText(const QString& key, const QString& value);
  QString filePath() const { return filePath_; }

 private:
  QString filePath_;
  QJsonObject values_;
};

// <configuration folder>/oskelo/preferences.json
QString defaultPreferencesPath();

}  // namespace oskelo::app
