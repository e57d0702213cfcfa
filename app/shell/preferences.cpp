// Preference file reading and atomic writing.
#include "shell/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace oskelo::app {

QString defaultPreferencesPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("oskelo/preferences.json"));
}

PreferenceStore& PreferenceStore::instance() {
  static PreferenceStore store(defaultPreferencesPath());
  return store;
}

PreferenceStore::PreferenceStore(QString filePath) : filePath_(std::move(filePath)) {
  QFile file(filePath_);
  if (!file.open(QIODevice::ReadOnly)) return;
  // A file that is not a JSON object is treated as empty; it is replaced at the next write.
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  if (doc.isObject()) values_ = doc.object();
}

std::optional<QString> PreferenceStore::text(const QString& key) const {
  const QJsonValue value = values_.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

bool PreferenceStore::setText(const QString& key, const QString& value) {
  values_.insert(key, value);
  if (!QDir().mkpath(QFileInfo(filePath_).absolutePath())) return false;
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(values_).toJson(QJsonDocument::Indented));
  return file.commit();
}

}  // namespace oskelo::app
