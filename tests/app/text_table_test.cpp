// The text table: language codes, asset parsing with its fallbacks, lookup.
#include "shell/text_table.h"

#include <gtest/gtest.h>

#include <map>

namespace oskelo::app {
namespace {

// Checks the text table from the built-in English texts up to the shipped language files. Loading
// lays a language file's usable entries over the English table. If the file is unusable, the
// English file is tried and then the built-in texts. Most tests use a reader that serves files
// from a map, so no real assets are needed; the last one loads the shipped files.
TEST(TextTable, BuiltInEnglishHasItsIdentifiers) {
  const TextTable& en = builtInEnglishTexts();
  // The ranges below add up to this: 67, plus 11, plus 77 less the two gaps, makes 153. Together
  // they show that there are no other identifiers.
  EXPECT_EQ(en.size(), 153);
  for (int id = 1; id <= 67; ++id) EXPECT_TRUE(en.contains(id)) << id;
  for (int id = 75; id <= 85; ++id) EXPECT_TRUE(en.contains(id)) << id;
  // Comparing the two truth values checks the gaps too: 1009 and 1022 must be absent, not just the
  // rest present.
  for (int id = 1000; id <= 1076; ++id) EXPECT_EQ(en.contains(id), id != 1009 && id != 1022) << id;
  EXPECT_EQ(en.value(49), QStringLiteral("B1\n60"));
  EXPECT_EQ(en.value(1015), QStringLiteral("Save"));
}

TEST(TextTable, LanguageCodes) {
  const struct {
    const char* in;
    const char* normalized;
  } cases[] = {{"  ZH_CN ", "zh_cn"}, {"en", "en"}, {"EN", "en"}, {"fr", "en"}, {"", "en"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeLanguageCode(QString::fromUtf8(c.in)), QString::fromUtf8(c.normalized)) << c.in;
  ASSERT_TRUE(findUiLanguage("zh_cn"));
  EXPECT_EQ(findUiLanguage("zh_cn")->name, QString::fromUtf8("简体中文"));
  // The lookup itself has no fallback: an unknown code finds nothing, whereas normalizing turns it
  // into en.
  EXPECT_FALSE(findUiLanguage("de"));
}

// Serves assets from a map, so each case can give the language files it needs.
AssetReader assets(std::map<QString, QByteArray> files) {
  // The reader owns the map it was given, so it stays valid after assets returns. A path not in
  // the map reads as a missing file.
  return [files = std::move(files)](const QString& path) -> std::optional<QByteArray> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

// These paths must be the ones the loader asks for, or the map readers would serve nothing and the
// tests would see only fallbacks.
const QString kEn = QStringLiteral("assets/i18n/strings_en.json");
const QString kZh = QStringLiteral("assets/i18n/strings_zh_cn.json");

TEST(TextTable, AssetEntriesOverlayTheEnglishTable) {
  // One file with a good entry and several odd ones: abc is not a number, 70000 is not accepted as
  // an identifier, the blank text for 1015 gives way to the English one, and the number 7 is taken
  // as text.
  const TextTable table = loadTextTableWith("zh_cn", assets({{kZh, R"({"1": "X", "abc": "Y", "70000": "Z", "1015": "   ", "2": null, "3": 7})"}}));
  EXPECT_EQ(table.value(1), QStringLiteral("X"));
  EXPECT_EQ(table.value(1015), QStringLiteral("Save"));
  EXPECT_EQ(table.value(2), QStringLiteral("Chain"));  // null reads as empty, which keeps the English text
  EXPECT_EQ(table.value(3), QStringLiteral("7"));
  EXPECT_FALSE(table.contains(70000));
  // Not in the file at all, so it comes from the English table underneath.
  EXPECT_EQ(table.value(1044), QStringLiteral("Compressor"));
}

TEST(TextTable, LaterEntriesReplaceEarlierOnesInFileOrder) {
  // Both keys read as the number 1, so they compete for one entry and the later one wins.
  const TextTable table = loadTextTableWith("zh_cn", assets({{kZh, R"({"01": "first", "1": "second"})"}}));
  EXPECT_EQ(table.value(1), QStringLiteral("second"));
}

TEST(TextTable, UnusableAssetsFallBackToEnglish) {
  // The text differs from the built-in "Settings", so the result shows which fallback supplied it.
  // The raw string needs its own delimiter because the text contains a closing bracket followed by
  // a quote, which would end a plain one.
  const QByteArray english = R"json({"1": "Settings (en file)"})json";
  const struct {
    const char* name;
    std::map<QString, QByteArray> files;
    QString settings;  // text 1 of the result
  } cases[] = {
      {"list", {{kZh, "[1, 2]"}, {kEn, english}}, "Settings (en file)"},
      {"no valid keys", {{kZh, R"({"x": "a", "0": "b"})"}, {kEn, english}}, "Settings (en file)"},
      {"invalid json", {{kZh, "{"}, {kEn, english}}, "Settings (en file)"},
      {"missing asset", {{kEn, english}}, "Settings (en file)"},
      {"both unusable", {{kZh, "[]"}, {kEn, "[]"}}, "Settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first four cases reach the English file; only when that is unusable as well does the
    // built-in table answer.
    EXPECT_EQ(loadTextTableWith("zh_cn", assets(c.files)).value(1), c.settings);
  }
  EXPECT_EQ(loadTextTableWith("en", assets({})), builtInEnglishTexts());
  EXPECT_EQ(parseTextAsset("[1]").error, QStringLiteral("Expected top-level JSON object."));
  // Valid JSON is not enough: with no key that is a usable number, the parse reports an error, and
  // that is what makes the loader fall back.
  EXPECT_EQ(parseTextAsset(R"({"a":"b"})").error, QStringLiteral("No valid string entries were parsed."));
}

TEST(TextTable, LookupFallsBackToEnglishThenEmpty) {
  TextTable table;
  // Present but empty, which the lookup treats like a missing entry.
  table.insert(1015, QString());
  table.insert(1, QStringLiteral("Einstellungen"));
  EXPECT_EQ(lookupText(table, 1015), QStringLiteral("Save"));
  EXPECT_EQ(lookupText(table, 1), QStringLiteral("Einstellungen"));
  // 1009 is one of the gaps in the English table, so neither table has it and the result is empty.
  EXPECT_EQ(lookupText(table, 1009), QString());
  EXPECT_EQ(lookupText({}, 21), QStringLiteral("EQ"));
}

TEST(TextTable, ShippedLanguageFilesLoad) {
  // The load gives a future; result blocks until it is ready.
  const TextTable zh = loadTextTable("zh_cn").result();
  EXPECT_EQ(lookupText(zh, 1015), QString::fromUtf8("保存"));
  // Equal sizes mean that the Chinese file brings in no identifier that the English table lacks.
  EXPECT_EQ(zh.size(), builtInEnglishTexts().size());
  // The loaded English table must equal the built-in one, so a text changed in the English file
  // has to be changed in the code too.
  EXPECT_EQ(loadTextTable("en").result(), builtInEnglishTexts());
}

}  // namespace
}  // namespace oskelo::app
