// Open and save dialogs that start in the folder the user last used, remembered across runs.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace oskelo::app {

class PreferenceStore;

inline constexpr const char* kLastFolderKey = "remembered_file_picker_last_dir";

// Trimmed, without one leading dot, empty entries dropped; none when nothing is left.
std::optional<QStringList> normalizeExtensions(const std::optional<QStringList>& extensions);

// The stored folder when it still exists.
std::optional<QString> readLastFolder(const PreferenceStore& store);
// Stores `path` itself when it is a folder, else its parent folder, when that exists.
void storeLastFolder(PreferenceStore& store, const std::optional<QString>& path);

// What the system dialog is asked (the seam that tests replace).
struct FileDialogRequest {
  bool save = false;
  QString title;
  std::optional<QString> startFolder;
  std::optional<QStringList> extensions;
  QString suggestedName;
};
// Returns the chosen path, or none when the user cancelled.
using FileDialogRunner = std::function<std::optional<QString>(QWidget* parent, const FileDialogRequest&)>;
FileDialogRunner systemFileDialog();

// Open one file; the result is the picked file's path, or none when cancelled.
std::optional<QString> pickFileInLastFolder(QWidget* parent, const std::optional<QStringList>& extensions,
                                            const std::optional<QString>& title = std::nullopt);
std::optional<QString> saveFileInLastFolder(QWidget* parent, const std::optional<QStringList>& extensions, const QString& title,
                                            const QString& suggestedName);

// The same on a given store and dialog.
std::optional<QString> pickFileInLastFolderWith(PreferenceStore& store, const FileDialogRunner& dialog, QWidget* parent,
                                                const std::optional<QStringList>& extensions, const std::optional<QString>& title);
std::optional<QString> saveFileInLastFolderWith(PreferenceStore& store, const FileDialogRunner& dialog, QWidget* parent,
                                                const std::optional<QStringList>& extensions, const QString& title,
                                                const QString& suggestedName);

}  // namespace oskelo::app
