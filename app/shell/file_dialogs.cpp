// The remembered folder and the two dialog functions.
#include "shell/file_dialogs.h"

#include "shell/preferences.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace oskelo::app {

std::optional<QStringList> normalizeExtensions(const std::optional<QStringList>& extensions) {
  if (!extensions) return std::nullopt;
  QStringList out;
  for (const QString& entry : *extensions) {
    QString e = entry.trimmed();
    if (e.startsWith(QLatin1Char('.'))) e.remove(0, 1);
    if (!e.isEmpty()) out << e;
  }
  if (out.isEmpty()) return std::nullopt;
  return out;
}

std::optional<QString> readLastFolder(const PreferenceStore& store) {
  const auto folder = store.text(QLatin1String(kLastFolderKey));
  if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir()) return std::nullopt;
  return folder;
}

void storeLastFolder(PreferenceStore& store, const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return;
  const QFileInfo info(*path);
  const QString candidate = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  if (!QFileInfo(candidate).isDir()) return;
  // A store that cannot be written keeps the old folder; the dialog's result is not affected.
  (void)store.setText(QLatin1String(kLastFolderKey), QDir::cleanPath(candidate));
}

namespace {

QString nameFilter(const std::optional<QStringList>& extensions) {
  if (!extensions) return {};
  QStringList patterns;
  for (const QString& e : *extensions) patterns << QStringLiteral("*.") + e;
  return patterns.join(QLatin1Char(' ')) + QStringLiteral(";;") + QObject::tr("All files (*)");
}

}  // namespace

FileDialogRunner systemFileDialog() {
  return [](QWidget* parent, const FileDialogRequest& request) -> std::optional<QString> {
    QString start = request.startFolder.value_or(QString());
    if (request.save && !request.suggestedName.isEmpty()) start = QDir(start).filePath(request.suggestedName);
    const QString filter = nameFilter(request.extensions);
    const QString chosen = request.save ? QFileDialog::getSaveFileName(parent, request.title, start, filter)
                                        : QFileDialog::getOpenFileName(parent, request.title, start, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  };
}

std::optional<QString> pickFileInLastFolderWith(PreferenceStore& store, const FileDialogRunner& dialog, QWidget* parent,
                                                const std::optional<QStringList>& extensions, const std::optional<QString>& title) {
  FileDialogRequest request;
  request.title = title.value_or(QString());
  request.startFolder = readLastFolder(store);
  request.extensions = normalizeExtensions(extensions);
  const auto picked = dialog(parent, request);
  storeLastFolder(store, picked);
  return picked;
}

std::optional<QString> saveFileInLastFolderWith(PreferenceStore& store, const FileDialogRunner& dialog, QWidget* parent,
                                                const std::optional<QStringList>& extensions, const QString& title,
                                                const QString& suggestedName) {
  FileDialogRequest request;
  request.save = true;
  request.title = title;
  request.startFolder = readLastFolder(store);
  request.extensions = normalizeExtensions(extensions);
  request.suggestedName = suggestedName;
  const auto chosen = dialog(parent, request);
  storeLastFolder(store, chosen);
  return chosen;
}

std::optional<QString> pickFileInLastFolder(QWidget* parent, const std::optional<QStringList>& extensions, const std::optional<QString>& title) {
  return pickFileInLastFolderWith(PreferenceStore::instance(), systemFileDialog(), parent, extensions, title);
}

std::optional<QString> saveFileInLastFolder(QWidget* parent, const std::optional<QStringList>& extensions, const QString& title,
                                            const QString& suggestedName) {
  return saveFileInLastFolderWith(PreferenceStore::instance(), systemFileDialog(), parent, extensions, title, suggestedName);
}

}  // namespace oskelo::app
