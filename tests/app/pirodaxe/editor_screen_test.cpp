// The editor screen: labels, the layout on both sides of the breakpoint, the pickers, the knob
// grid and the EQ rows, the rename dialog, the pointer's progress ring.
#include "pirodaxe/chain_strip.h"
#include "pirodaxe/editor_texts.h"
#include "pirodaxe/pirodaxe_fixture.h"
#include "pirodaxe/preset_editor.h"
#include "shell/knob.h"
#include "shell/toggle_switch.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace oskelo::app::pirodaxe {
namespace {

using namespace testing;

// The label takes the zero-based slot plus one in two digits, and the trimmed name. A blank name
// drops the dash as well. The valid flag has no effect here, as slot 63 shows.
TEST(EditorTexts, PresetLabelsAndDriveSlots) {
  const struct {
    PresetNameEntry entry;
    const char* label;
  } labels[] = {{{5, "Lead", true}, "P06 - Lead"}, {{5, "  ", true}, "P06"}, {{0, "Init", true}, "P01 - Init"}, {{63, " Solo ", false}, "P64 - Solo"}};
  for (const auto& l : labels) EXPECT_EQ(presetLabel(l.entry), QString::fromUtf8(l.label));
  // Variants 0 to 7 map to drive slot 30 plus the variant, so 3 gives 33. Variants 8 and 9 have no
  // drive slot, and 11 and -1 are first normalised to 0.
  const struct {
    int variant;
    std::optional<int> slot;
  } drives[] = {{0, 30}, {3, 33}, {7, 37}, {8, std::nullopt}, {9, std::nullopt}, {11, 30}, {-1, 30}};
  for (const auto& d : drives) EXPECT_EQ(driveSlotForVariant(d.variant), d.slot) << d.variant;

  // The index in these entries is a drive slot, so 30 names option 0 and 31 option 1. Names are
  // trimmed, and a blank or absent one leaves the catalogue's label in place.
  const QJsonArray distortion{QJsonObject{{"index", 30}, {"name", " Fuzz "}}, QJsonObject{{"index", 33}, {"name", ""}},
                              QJsonObject{{"index", 31}}};
  const QList<VariantOption> options = fx2VariantOptions(builtInEnglishTexts(), distortion);
  EXPECT_EQ(options[0].label, QStringLiteral("Fuzz"));
  EXPECT_EQ(options[1].label, QStringLiteral("Distortion 2")) << "no name keeps the label";
  EXPECT_EQ(options[3].label, QStringLiteral("Distortion 4"));
  EXPECT_EQ(options[8].label, QStringLiteral("Pitch"));
}

// Members are destroyed in reverse order, so drives would go before the editor whose callback
// writes to it. Dropping the editor in dispose avoids that.
class EditorScreenTest : public FakePresetsTest {
 protected:
  void dispose() override { editor.reset(); }
  void open(int width, bool connected = true) {
    PresetEditorInputs in;
    in.connected = connected;
    in.texts = builtInEnglishTexts();
    in.selectDistortionSlot = [this](int slot) { drives.push_back(slot); };
    editor = std::make_unique<PresetEditor>(in, clock);
    editor->resize(width, 620);
    editor->show();
    if (connected) {
      // Waiting for both conditions keeps the first load from overwriting what a test does next.
      // An offline editor reads nothing, so there is nothing to wait for.
      ASSERT_TRUE(eventually([&] { return editor->state().loadedSlot() == 5 && !editor->state().readingPreset(); }));
    }
  }
  PresetEditorState& state() { return editor->state(); }

  std::unique_ptr<PresetEditor> editor;
  std::vector<int> drives;
};

// The breakpoint is 500 px inclusive: 500 is wide and 499 narrow. isVisibleTo asks about
// visibility relative to the editor, so the result does not depend on the window itself being on
// screen.
TEST_F(EditorScreenTest, WideAndNarrowLayouts) {
  open(500);
  EXPECT_TRUE(editor->wideLayout());
  EXPECT_TRUE(editor->volumeSlider()->isVisibleTo(editor.get()));
  EXPECT_EQ(editor->volumeSlider()->value(), 80);
  EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("SAVE"));
  EXPECT_EQ(editor->chainStrip()->parentWidget()->height(), PresetEditor::kWideStripHeight);

  editor->resize(499, 620);
  ASSERT_TRUE(eventually([&] { return !editor->wideLayout(); }));
  EXPECT_FALSE(editor->volumeSlider()->isVisibleTo(editor.get()));
  EXPECT_TRUE(editor->saveButton()->text().isEmpty());
  EXPECT_FALSE(editor->saveButton()->icon().isNull());
  EXPECT_EQ(editor->chainStrip()->parentWidget()->height(), PresetEditor::kNarrowStripHeight);
}

TEST_F(EditorScreenTest, ThePresetPickerListsEverySlotAndPicks) {
  open(900);
  QComboBox* picker = editor->presetPicker();
  ASSERT_EQ(picker->count(), 64);
  EXPECT_EQ(picker->itemText(5), QStringLiteral("P06 - Lead"));
  EXPECT_EQ(picker->itemText(62), QStringLiteral("P63 - Patch 63 (empty)"));
  EXPECT_EQ(picker->currentIndex(), 5);
  // QComboBox emits activated for a user's choice and not for a change made by code, so the test
  // emits it to stand in for the user.
  Q_EMIT picker->activated(12);
  ASSERT_TRUE(eventually([&] { return state().loadedSlot() == 12 && !state().readingPreset(); }));
  EXPECT_EQ(fake().requestsOf(21).back(), R"({"s":12})");
  EXPECT_EQ(picker->currentIndex(), 12);
}

TEST_F(EditorScreenTest, OfflineThePickerHasPlaceholdersAndTheBarIsDisabled) {
  open(900, false);
  QComboBox* picker = editor->presetPicker();
  ASSERT_EQ(picker->count(), 64);
  EXPECT_EQ(picker->itemText(0), QStringLiteral("P01 - Init"));
  // The offline entry's name is itself "P02", which is why the number appears twice in the
  // picker's text.
  EXPECT_EQ(picker->itemText(1), QStringLiteral("P02 - P02 (empty)"));
  EXPECT_FALSE(picker->isEnabled());
  EXPECT_FALSE(editor->saveButton()->isEnabled());
}

TEST_F(EditorScreenTest, TheSlotEditorShowsTheSelectedSlot) {
  open(900);
  // AMP: no variants, five knobs at 52 px on a wide area, captions and value texts.
  state().selectSlot(2);
  EXPECT_TRUE(editor->variantPicker()->isHidden());
  ASSERT_EQ(editor->knobs().size(), 5);
  EXPECT_DOUBLE_EQ(editor->knobs()[0]->diameter(), 52);
  EXPECT_EQ(editor->knobs()[1]->caption(), QStringLiteral("Bass"));
  EXPECT_EQ(editor->knobs()[0]->valueText(), QStringLiteral("0.9"));
  EXPECT_DOUBLE_EQ(editor->knobs()[4]->defaultValue(), 0.8);

  // A knob turned edits the preset and reaches the device after the pause.
  Q_EMIT editor->knobs()[1]->changed(1.0);
  EXPECT_EQ(editor->knobs()[1]->valueText(), QStringLiteral("10.0 dB"));
  clock.advance(PresetEditorState::kApplyDebounceMs);
  ASSERT_TRUE(eventually([] { return count(22) == 1; }));
  EXPECT_DOUBLE_EQ(parsed(fake().requestsOf(22).back())["p"]["slots"][2]["params"][1].get<double>(), 1.0);

  // Reverb: a picker of seven variants; switching resets the parameters.
  state().selectSlot(6);
  ASSERT_FALSE(editor->variantPicker()->isHidden());
  EXPECT_EQ(editor->variantPicker()->count(), 7);
  EXPECT_EQ(editor->variantPicker()->currentText(), QStringLiteral("Cloud"));
  EXPECT_FALSE(editor->slotSwitch()->isChecked());
  // activated carries the list index, not the variant. Index 4 is Spring, whose variant number is
  // 7, so a picker that passed the index straight on would fail here.
  Q_EMIT editor->variantPicker()->activated(4);  // Spring
  EXPECT_EQ(state().loadedPreset()->slots[6].variant, 7);
  EXPECT_EQ(editor->headerText(), QStringLiteral("REVERB Spring"));
  editor->slotSwitch()->click();
  EXPECT_TRUE(state().loadedPreset()->slots[6].enabled);

  // EQ8: rows with sliders, no knobs.
  state().selectSlot(7);
  EXPECT_TRUE(editor->knobs().isEmpty());
  ASSERT_EQ(editor->eqSliders().size(), 8);
  // The slider works in whole steps of a thousandth, so 1000 stands for the parameter value 1.0.
  editor->eqSliders()[7]->setValue(1000);
  EXPECT_DOUBLE_EQ(state().loadedPreset()->slots[7].params[7], 1.0);

  // FX1 Auto Gate: no parameters.
  state().selectSlot(0);
  // Index 1 is the Auto Gate. Its parameter count is zero, so the editor shows a text in place of
  // controls.
  Q_EMIT editor->variantPicker()->activated(1);
  EXPECT_EQ(editor->slotEditorText(), QStringLiteral("No parameters for this effect"));
}

TEST_F(EditorScreenTest, KnobsGrowOnANarrowAreaAndDriveVariantsSelectTheirSlot) {
  open(420);
  state().selectSlot(1);
  ASSERT_EQ(editor->knobs().size(), 3);
  EXPECT_DOUBLE_EQ(editor->knobs()[0]->diameter(), 64) << "below 400 px of parameter area";
  // Drive variant 3 asks for slot 33, which is 30 plus 3. The later switch to 9 has no drive slot,
  // so the recorded list must stay at one entry.
  Q_EMIT editor->variantPicker()->activated(3);
  EXPECT_EQ(drives, std::vector<int>{33});
  Q_EMIT editor->variantPicker()->activated(9);
  EXPECT_EQ(drives, std::vector<int>{33}) << "Env Wah plays no distortion slot";
  // The knobs are fetched again after the switch, as their number follows the variant: three
  // before, five for Env Wah.
  EXPECT_EQ(editor->knobs().size(), 5);
}

TEST_F(EditorScreenTest, RenameTakesAtMostEightCharactersTrimmed) {
  open(900);
  // This dialog is separate from the editor and checks just the field. The editor's own rename
  // path follows with openRenameDialog.
  RenameDialog dialog(QStringLiteral("Rename preset"), QStringLiteral("Lead"));
  EXPECT_EQ(dialog.field()->maxLength(), 8);
  EXPECT_EQ(dialog.field()->placeholderText(), QStringLiteral("Up to 8 characters"));
  EXPECT_EQ(dialog.field()->text(), QStringLiteral("Lead"));
  // With its spaces the name is exactly eight characters, so it fits the field's limit and is
  // trimmed to four when taken over.
  editor->openRenameDialog(QStringLiteral("  Solo  "));
  EXPECT_EQ(state().loadedPreset()->name, QStringLiteral("Solo"));
  EXPECT_EQ(editor->presetPicker()->itemText(5), QStringLiteral("P06 - Solo"));
  clock.advance(PresetEditorState::kApplyDebounceMs);
  ASSERT_TRUE(eventually([] { return count(22) == 1; }));
  EXPECT_EQ(parsed(fake().requestsOf(22).back())["p"]["name"], "Solo");
}

TEST_F(EditorScreenTest, WithoutAPresetThePlaceholdersShowAndTheRingFollowsThePointerWhileBusy) {
  // The held reply keeps the editor in its reading state for as long as the test needs. open()
  // cannot be used here, because it waits for the load to finish.
  fake().script(21, FAKE_BLOCK, presetReply("Lead").c_str());
  PresetEditorInputs in;
  in.connected = true;
  in.texts = builtInEnglishTexts();
  editor = std::make_unique<PresetEditor>(in, clock);
  editor->resize(900, 620);
  editor->show();
  ASSERT_TRUE(eventually([&] { return state().readingPreset(); }));
  EXPECT_EQ(editor->slotEditorText(), QStringLiteral("Load a preset to view parameters"));
  EXPECT_FALSE(editor->pointerRingShown()) << "not before the pointer has moved";
  // The move is built by hand and sent straight to the editor, so the test does not depend on
  // where the real pointer is.
  QMouseEvent move(QEvent::MouseMove, QPointF(200, 300), editor->mapToGlobal(QPointF(200, 300)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(editor.get(), &move);
  EXPECT_TRUE(editor->pointerRingShown());
  fake().release(21);
  ASSERT_TRUE(eventually([&] { return state().loadedSlot() == 5; }));
  EXPECT_FALSE(editor->pointerRingShown());
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
