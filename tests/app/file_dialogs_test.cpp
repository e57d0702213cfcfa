// The remembered folder: extension lists, what is stored, where the next dialog starts.
#include "shell/file_dialogs.h"
#include "shell/preferences.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

// Checks how extension lists are cleaned and how the last used folder is stored and offered again.
// The fixture puts a runner in place of a real dialog: it records each request in `asked` and
// returns `answer`, where an empty optional plays a cancelled dialog. The tests then compare the
// request, the returned path and the stored folder, with the preferences kept in a file under a
// temporary directory.
TEST(FileDialogs, NormalizeExtensions) {
  const struct {
    std::optional<QStringList> in;
    std::optional<QStringList> out;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {QStringList{" nam ", "", "."}, QStringList{"nam"}},
      {QStringList{" ", "  "}, std::nullopt},
      {QStringList{".ppreset", "zip"}, QStringList{"ppreset", "zip"}},
      {QStringList{"..bin"}, QStringList{".bin"}},
  };
  // Each entry is trimmed, loses one leading dot and is dropped when nothing remains: " nam "
  // becomes "nam", "." vanishes and "..bin" keeps its second dot. A list with no entries left
  // becomes nullopt, the same as no list.
  for (const auto& c : cases) EXPECT_EQ(normalizeExtensions(c.in), c.out);
}

class FileDialogsTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  std::unique_ptr<PreferenceStore> store;
  std::vector<FileDialogRequest> asked;
  std::optional<QString> answer;

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // The folders config/oskelo are not created here, so reading a value back through a second
    // store also shows that they were made on the way.
    store = std::make_unique<PreferenceStore>(root.filePath("config/oskelo/preferences.json"));
    ASSERT_TRUE(QDir(root.path()).mkpath("Models"));
  }
  FileDialogRunner dialog() {
    // The lambda captures the fixture and reads `answer` when it is called, so a test sets the
    // answer before each dialog.
    return [this](QWidget*, const FileDialogRequest& request) {
      asked.push_back(request);
      return answer;
    };
  }
  QString models() const { return root.filePath("Models"); }
};

TEST_F(FileDialogsTest, APickedFileStoresItsFolderAndTheNextDialogStartsThere) {
  answer = models() + "/amp.nam";
  EXPECT_EQ(pickFileInLastFolderWith(*store, dialog(), nullptr, QStringList{" .nam"}, QStringLiteral("Pick")), answer);
  EXPECT_EQ(asked.back().startFolder, std::nullopt);
  EXPECT_EQ(asked.back().extensions, QStringList{"nam"});
  EXPECT_EQ(store->text(kLastFolderKey), models());

  answer.reset();
  EXPECT_EQ(pickFileInLastFolderWith(*store, dialog(), nullptr, std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(asked.back().startFolder, models());
  EXPECT_EQ(store->text(kLastFolderKey), models()) << "a cancelled dialog keeps the folder";

  // The store is a file: a new store on it (the next start of the application) reads it back.
  EXPECT_EQ(PreferenceStore(store->filePath()).text(kLastFolderKey), models());
}

TEST_F(FileDialogsTest, AFolderPathIsStoredItselfAndADeletedFolderIsNotOffered) {
  ASSERT_TRUE(QDir(root.path()).mkpath("Irs/Room"));
  // An existing directory is kept whole. In the test above the path names a file, amp.nam, that
  // was not created, and its existing parent was stored.
  storeLastFolder(*store, root.filePath("Irs/Room"));
  EXPECT_EQ(readLastFolder(*store), root.filePath("Irs/Room"));
  ASSERT_TRUE(QDir(root.filePath("Irs")).removeRecursively());
  // Reading checks that the folder exists but does not erase the entry: the last expectation still
  // finds the old text in the store.
  EXPECT_EQ(readLastFolder(*store), std::nullopt);
  storeLastFolder(*store, root.filePath("Nowhere/file.wav"));
  EXPECT_EQ(store->text(kLastFolderKey), root.filePath("Irs/Room")) << "a folder that does not exist is not stored";
}

TEST_F(FileDialogsTest, SaveDialogPassesTitleAndNameAndACancelStoresNothing) {
  answer.reset();
  EXPECT_EQ(saveFileInLastFolderWith(*store, dialog(), nullptr, QStringList{"ppreset"}, "Export preset bundle", "presets.ppreset"),
            std::nullopt);
  EXPECT_TRUE(asked.back().save);
  EXPECT_EQ(asked.back().title, QStringLiteral("Export preset bundle"));
  EXPECT_EQ(asked.back().suggestedName, QStringLiteral("presets.ppreset"));
  EXPECT_EQ(store->text(kLastFolderKey), std::nullopt);

  answer = models() + "/out.ppreset";
  EXPECT_EQ(saveFileInLastFolderWith(*store, dialog(), nullptr, QStringList{"ppreset"}, "Export", "x.ppreset"), answer);
  EXPECT_EQ(store->text(kLastFolderKey), models());
}

}  // namespace
}  // namespace oskelo::app
