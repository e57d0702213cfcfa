// UI texts by numeric identifier: the built-in English table, the language files and lookup.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace oskelo::app {

using TextTable = QHash<int, QString>;

const TextTable& builtInEnglishTexts();

struct UiLanguage {
  QString code;
  QString name;
  QString assetPath;  // relative to the application's assets
};

const QList<UiLanguage>& uiLanguages();
std::optional<UiLanguage> findUiLanguage(const QString& code);
QString normalizeLanguageCode(const QString& code);

// A copy of the English table with every loaded text that is not blank laid over it.
TextTable overlayTexts(const TextTable& loaded);

// The entries of a language file: an object of decimal identifiers 1..65535 to texts. Returns the
// reason when the file is not usable ("Expected top-level JSON object.", ...).
struct TextAssetParse {
  TextTable entries;
  QString error;  // empty on success
};
TextAssetParse parseTextAsset(const QByteArray& json);

// Reads an asset by its path ("assets/i18n/strings_en.json"); none when it does not exist.
using AssetReader = std::function<std::optional<QByteArray>(const QString& assetPath)>;
// The application's own assets (compiled in as Qt resources).
std::optional<QByteArray> readAppAsset(const QString& assetPath);

// The table of a language; never fails: every failure ends in an English table.
TextTable loadTextTableWith(const QString& code, const AssetReader& reader);
QFuture<TextTable> loadTextTable(const QString& code);

// The table's text when present and not empty, else the built-in English, else the empty text.
QString lookupText(const TextTable& table, int id);

}  // namespace oskelo::app
