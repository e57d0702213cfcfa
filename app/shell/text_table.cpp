// The English texts built into the application, the language list and the loading fallbacks.
#include "shell/text_table.h"

#include <QFile>
#include <QPromise>

#include <nlohmann/json.hpp>

#include <utility>

namespace oskelo::app {

namespace {

// Supplies UI texts by number, with English behind every failure. A language code is normalised to
// a listed language, its asset is read and parsed, and the entries are laid over a copy of the
// built-in table made here. When reading or parsing fails, loadTextTableWith turns to the English
// asset and finally to the built-in table. lookupText falls back once more for a single
// identifier, so a table need not be complete. The built-in table and the language list are built
// on first use and then shared by reference.
TextTable makeEnglish() {
  static const std::pair<int, const char*> kTexts[] = {
      // Block and page names.
      {1, "Settings"}, {2, "Chain"}, {3, "AMP Slots"}, {14, "FX1"}, {15, "FX2"}, {16, "AMP"}, {17, "CAB"},
      {18, "Delay"}, {19, "Mod"}, {20, "Reverb"}, {21, "EQ"}, {26, "Firmware"},
      // Settings.
      {22, "Loopback"}, {23, "Input Gain"}, {24, "USB Volume"}, {25, "Bluetooth Volume"}, {36, "MIDI Channel"},
      // Effect variants.
      {27, "Chorus"}, {28, "Phaser"}, {29, "Flanger"}, {30, "BBD"}, {31, "Digital"}, {32, "Gate"}, {33, "Auto Gate"},
      {34, "Tremolo"}, {35, "Vibrato"}, {75, "Duck"}, {76, "Ice"}, {77, "Reverse"}, {78, "Lofi"}, {79, "Smear"},
      {80, "Mod"},
      // Parameter labels.
      {4, "Gain"}, {5, "Low"}, {6, "Mid"}, {7, "High"}, {8, "Level"}, {9, "P1"}, {10, "P2"}, {11, "P3"}, {12, "P4"},
      {13, "P5"}, {37, "Decay"}, {38, "Tone"}, {39, "Mod Depth"}, {40, "Mod Rate"}, {41, "Mix"}, {42, "Pre Delay"},
      {43, "LF Damp"}, {44, "HF Damp"}, {45, "Mod"}, {46, "Pitch"}, {47, "Low Cut"}, {48, "High Cut"}, {52, "Param"},
      {53, "Threshold"}, {54, "Time"}, {55, "Feedback"}, {56, "Delay"}, {57, "Age"}, {58, "Rate"}, {59, "Depth"},
      {60, "Feedback"}, {61, "Wave"}, {62, "Smooth"}, {81, "Filter"}, {82, "Interval"}, {83, "Bit Depth"},
      {84, "Lo-Fi Mix"}, {85, "Smear"},
      // Equaliser bands, two lines each.
      {49, "B1\n60"}, {50, "B2\n120"}, {51, "B3\n250"}, {63, "B4\n500"}, {64, "B5\n1k"}, {65, "B6\n2k"},
      {66, "B7\n4k"}, {67, "B8\n8k"},
      // Settings page.
      {1000, "Enable wireless"}, {1001, "Edit device-level settings from host."},
      {1002, "Settings state unknown. Click Refresh."}, {1003, "Device"}, {1004, "Language"}, {1005, "Language"},
      {1006, "DSP and settings text switch immediately after selecting language."}, {1007, "Applying language..."},
      {1008, "Omni"},
      // Editor.
      {1010, "Load a preset to view the signal chain"}, {1011, "Load a preset to view parameters"},
      {1012, "No parameters for this effect"}, {1013, "ON"}, {1014, "OFF"}, {1015, "Save"}, {1016, "Rename preset"},
      {1017, "Import preset"}, {1018, "Export preset"}, {1019, "None"}, {1020, "AMP"}, {1021, "IR"},
      // Effect display names.
      {1023, "Room"}, {1024, "Plate"}, {1025, "Hall"}, {1026, "Concert"}, {1027, "Spring"}, {1028, "Shimmer"},
      {1029, "Cloud"}, {1030, "Noise Gate"}, {1031, "Auto Gate"}, {1032, "Distortion"}, {1033, "Delay Digital"},
      {1034, "Delay BBD"}, {1071, "Delay Duck"}, {1072, "Delay Ice"}, {1073, "Delay Reverse"}, {1074, "Delay Lofi"},
      {1075, "Delay Smear"}, {1076, "Delay Mod"}, {1035, "Crossover"}, {1036, "Ratio"}, {1037, "Knee"},
      {1038, "Attack"}, {1039, "Release"}, {1040, "Makeup"}, {1041, "Bass"}, {1042, "Treble"}, {1043, "Effect"},
      {1044, "Compressor"},
      // Preset bundles and imports.
      {1045, "Cancel"}, {1046, "Current"}, {1047, "All Valid"}, {1048, "Import"}, {1049, "Export Presets"},
      {1050, "Choose what to export into the preset bundle."}, {1051, "Map source slots to target slots on your device."},
      {1052, "Presets"}, {1053, "AMP / Distortion"}, {1054, "IR (Impulse Response)"},
      {1055, "Connect Pirodaxe to export presets."}, {1056, "Connect Pirodaxe to import presets."},
      {1057, "No presets available for export."}, {1058, "No presets were imported from bundle."},
      {1059, "Export preset bundle"}, {1060, "Import Preset Bundle"}, {1061, "Preset bundle exported"},
      {1062, "Imported"}, {1063, "Export failed"}, {1064, "Import failed"}, {1065, "preset(s)"},
      {1066, "AMP slot(s)"}, {1067, "IR slot(s)"}, {1068, "Import IR (.wav)"}, {1069, "Import NAM (.nam)"},
      {1070, "Importing IR..."},
  };
  TextTable table;
  for (const auto& [id, text] : kTexts) table.insert(id, QString::fromUtf8(text));
  return table;
}

}  // namespace

const TextTable& builtInEnglishTexts() {
  // A function-local static is built once, even with concurrent first calls, and lives until the
  // program ends, so the returned reference may be kept.
  static const TextTable table = makeEnglish();
  return table;
}

const QList<UiLanguage>& uiLanguages() {
  // The codes must stay lower case, because findUiLanguage lowers the wanted code before an exact
  // comparison, and "en" must stay listed as the fallback of normalizeLanguageCode and
  // loadTextTableWith.
  static const QList<UiLanguage> languages{
      {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("assets/i18n/strings_en.json")},
      {QStringLiteral("zh_cn"), QString::fromUtf8("简体中文"), QStringLiteral("assets/i18n/strings_zh_cn.json")},
  };
  return languages;
}

std::optional<UiLanguage> findUiLanguage(const QString& code) {
  // " ZH_CN " finds zh_cn, but "zh-CN" finds nothing, since hyphens are not turned into
  // underscores.
  const QString wanted = code.trimmed().toLower();
  for (const UiLanguage& language : uiLanguages()) {
    if (language.code == wanted) return language;
  }
  return std::nullopt;
}

QString normalizeLanguageCode(const QString& code) {
  const auto language = findUiLanguage(code);
  return language ? language->code : QStringLiteral("en");
}

TextTable overlayTexts(const TextTable& loaded) {
  TextTable table = builtInEnglishTexts();
  for (auto it = loaded.begin(); it != loaded.end(); ++it) {
    // A text of spaces only leaves the English one in place. Other texts go in untrimmed, and
    // identifiers the English table lacks are added.
    if (!it.value().trimmed().isEmpty()) table.insert(it.key(), it.value());
  }
  return table;
}

TextAssetParse parseTextAsset(const QByteArray& json) {
  // Read with an order-keeping parser: entries apply in file order, a later one replacing an
  // earlier one with the same identifier ("1" and "01").
  const auto doc = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
  // The last parse argument turns exceptions off, so malformed input comes back as a discarded
  // value that has to be tested before any other use.
  if (doc.is_discarded()) return {{}, QStringLiteral("Invalid JSON.")};
  if (!doc.is_object()) return {{}, QStringLiteral("Expected top-level JSON object.")};
  TextTable entries;
  for (const auto& [key, value] : doc.items()) {
    bool ok = false;
    const int id = QString::fromStdString(key).toInt(&ok);
    // A bad key costs only its own entry: "title", "0" and "65536" are skipped and the rest of the
    // file still counts.
    if (!ok || id < 1 || id > 65535) continue;
    // A value's text form: texts as they are, other values as written, null as the empty text.
    QString text;
    if (value.is_string()) {
      text = QString::fromStdString(value.get<std::string>());
    } else if (!value.is_null()) {
      // true becomes "true" and an object its compact JSON text. The replace handler substitutes
      // invalid UTF-8, where the default one would throw.
      text = QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    // A null value is stored as the empty text and also replaces an earlier entry:
    // {"1":"A","01":null} leaves 1 empty, and overlayTexts then keeps the English text.
    entries.insert(id, text);
  }
  // An object without one usable key is an error, so the caller falls back; a file whose values
  // are all null still succeeds.
  if (entries.isEmpty()) return {{}, QStringLiteral("No valid string entries were parsed.")};
  return {entries, {}};
}

std::optional<QByteArray> readAppAsset(const QString& assetPath) {
  QFile file(QStringLiteral(":/") + assetPath);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

TextTable loadTextTableWith(const QString& code, const AssetReader& reader) {
  const QString normalized = normalizeLanguageCode(code);
  const auto language = findUiLanguage(normalized);
  if (!language) return builtInEnglishTexts();
  const auto bytes = reader(language->assetPath);
  if (bytes) {
    TextAssetParse parsed = parseTextAsset(*bytes);
    if (parsed.error.isEmpty()) return overlayTexts(parsed.entries);
  }
  if (normalized == QLatin1String("en")) return builtInEnglishTexts();
  // This recurses at most once: the second call has "en", which returns above whether its asset
  // loads or not.
  return loadTextTableWith(QStringLiteral("en"), reader);
}

QFuture<TextTable> loadTextTable(const QString& code) {
  // The assets are compiled in, so the load is quick; it still completes as a future so pages
  // treat it like the asynchronous step it is.
  QPromise<TextTable> promise;
  QFuture<TextTable> future = promise.future();
  promise.start();
  promise.addResult(loadTextTableWith(code, readAppAsset));
  // Without finish, the QPromise destructor would cancel the future. As it is, callers receive a
  // future that already holds its result.
  promise.finish();
  return future;
}

QString lookupText(const TextTable& table, int id) {
  // Only an empty text falls back here; one of spaces is returned as it stands. An identifier
  // unknown to both tables gives a null QString, which counts as empty.
  if (auto it = table.constFind(id); it != table.constEnd() && !it.value().isEmpty()) return it.value();
  return builtInEnglishTexts().value(id);
}

}  // namespace oskelo::app
