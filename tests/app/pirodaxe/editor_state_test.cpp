// The preset editor's state against the fake library on a virtual clock: loading with retries,
// the debounced apply, save waiting on apply, the snapshot merge, runtime events with their
// overlays, the picker race and the task guards.
#include "pirodaxe/pirodaxe_fixture.h"
#include "pirodaxe/preset_editor_state.h"

#include <QPromise>
#include <QSignalSpy>

namespace oskelo::app::pirodaxe {
namespace {

using namespace testing;

// Matching ignores case, and the status number matters: 0x06 is worth a retry while 0x04 is not.
// No error at all is not transient either.
TEST(PresetEditorRules, TransientErrorsRetryDelaysAndTheNameList) {
  for (const char* e : {"Hub status 0x06", "DEVICE NOT READY", "Pirodaxe MIDI is not connected (hub not ready)",
                        "Pirodaxe MIDI transport reset while reconnecting"}) EXPECT_TRUE(isTransientError(QString::fromLatin1(e))) << e;
  for (const char* e : {"e", "status 0x04", ""}) EXPECT_FALSE(isTransientError(QString::fromLatin1(e))) << e;
  EXPECT_FALSE(isTransientError(std::nullopt));
  // The delay is 300 ms plus 250 per attempt, held to 1800. Attempt 6 reaches 300 + 1500 = 1800
  // exactly, and attempt 7 would be 2050 without the cap.
  const int delays[] = {300, 550, 800, 1050, 1300, 1550, 1800, 1800};
  for (int attempt = 0; attempt < 8; ++attempt) EXPECT_EQ(retryDelayMs(attempt), delays[attempt]);

  // A valid entry replaces an invalid one for the same slot, and the first valid one stays, so
  // slot 3 ends as "Valid" and not "Later". Slot 70 is dropped as out of range. Slots that are not
  // mentioned are filled with empty, invalid entries, so the list has 64 in any case.
  const QList<PresetNameEntry> names = rebuildPresetNames({{3, "", false}, {3, "Keep", false}, {3, "Valid", true}, {3, "Later", true},
                                                          {70, "Out", true}, {5, "Lead", true}, {5, " ", false}});
  ASSERT_EQ(names.size(), 64);
  EXPECT_EQ(names[3], (PresetNameEntry{3, "Valid", true}));
  EXPECT_EQ(names[5], (PresetNameEntry{5, "Lead", true}));
  EXPECT_EQ(names[0], (PresetNameEntry{0, "", false}));
  const QList<PresetNameEntry> offline = offlinePresetNames();
  EXPECT_EQ(offline[0], (PresetNameEntry{0, "Init", true}));
  EXPECT_EQ(offline[1], (PresetNameEntry{1, "P02", false}));
  EXPECT_EQ(offline[63], (PresetNameEntry{63, "P64", false}));
}

class EditorStateTest : public FakePresetsTest {
 protected:
  // The state calls back into messages and handedBack, which are destroyed before it in member
  // order, so it is dropped here while both still exist.
  void dispose() override { state.reset(); }

  // The callback records what the state hands back as active slots. Tests call this again to build
  // the inputs for a lost or restored connection.
  PresetEditorInputs inputs(bool connected = true) {
    PresetEditorInputs in;
    in.connected = connected;
    in.texts = builtInEnglishTexts();
    in.setActiveSlotsFromPreset = [this](int amp, int ir) { handedBack.emplace_back(amp, ir); };
    return in;
  }
  void make(bool connected = true) {
    state = std::make_unique<PresetEditorState>(inputs(connected), clock);
    QObject::connect(state.get(), &PresetEditorState::message, [this](const QString& m) { messages << m; });
  }
  // Connected and loaded: list, read of the device's slot, nothing running.
  void loaded() {
    // The list and the preset are loaded separately, so the flags of both are checked along with
    // the slot. A test that started earlier could count requests of the first load as its own.
    make();
    ASSERT_TRUE(eventually([&] { return state->loadedSlot() == 5 && !state->loadingList() && !state->readingPreset(); }, "the first load"));
  }
  // There must have been at least one apply before this is called, since back() on an empty list
  // is undefined.
  nlohmann::json lastApply() { return parsed(fake().requestsOf(22).back()); }
  // An edit still waiting for its debounce does not count as busy, as no request is running yet.
  // Tests that care about one must advance the clock as well.
  bool idle() const { return !state->applying() && !state->saving() && !state->readingPreset() && !state->loadingList(); }

  std::unique_ptr<PresetEditorState> state;
  QStringList messages;
  std::vector<std::pair<int, int>> handedBack;
};

TEST_F(EditorStateTest, ConnectedItLoadsTheListAndTheDevicesPreset) {
  loaded();
  // Comparing the whole list of requests also proves that each was sent once. Request 20 fetches
  // the name list and takes no payload, 21 reads the preset in slot "s".
  EXPECT_EQ(fake().requestsOf(20), std::vector<std::string>{""});
  EXPECT_EQ(fake().requestsOf(21), std::vector<std::string>{R"({"s":5})"});
  EXPECT_EQ(state->activeSlot(), 5);
  EXPECT_EQ(state->presetNames().size(), 64);
  EXPECT_EQ(state->presetNames()[60].valid, false);
  ASSERT_TRUE(state->loadedPreset());
  EXPECT_EQ(state->loadedPreset()->name, QStringLiteral("Lead"));
  EXPECT_FALSE(state->dirty());
  EXPECT_EQ(handedBack, (std::vector<std::pair<int, int>>{{4, 2}}));
  EXPECT_TRUE(state->eventsHeld());
  EXPECT_NE(registeredPort(), 0);
  EXPECT_EQ(count(22), 0u) << "a list load does not apply";
}

TEST_F(EditorStateTest, OfflineItShowsDefaultsAndKeepsEditsLocal) {
  make(false);
  EXPECT_EQ(state->presetNames()[0], (PresetNameEntry{0, "Init", true}));
  ASSERT_TRUE(state->loadedPreset());
  EXPECT_EQ(*state->loadedPreset(), defaultPreset(0));
  state->setParam(2, 0, 0.3);
  // The time is well past the debounce, so an apply wrongly scheduled while offline would be due.
  // The short wait then lets queued events run before the counts are checked.
  clock.advance(500);
  QTest::qWait(0);
  EXPECT_EQ(count(22), 0u);
  EXPECT_FALSE(state->dirty());
  EXPECT_EQ(count(20), 0u);
}

TEST_F(EditorStateTest, BusyDeviceErrorsAreRetriedNineTimesThenShown) {
  fake().reply(20, failure("device not ready").c_str());
  make();
  // The values are written out instead of taken from retryDelayMs, so the test checks the timing
  // on its own. Eight delays follow the first attempt, which makes nine requests.
  const int delays[] = {300, 550, 800, 1050, 1300, 1550, 1800, 1800};
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The clock may move only after the failure has been handled, because the retry's delay is
    // counted from there.
    ASSERT_TRUE(eventually([&] { return count(20) == static_cast<std::size_t>(attempt + 1) && !state->loadingList(); }));
    clock.advance(delays[attempt] - 1);
    QTest::qWait(0);
    EXPECT_EQ(count(20), static_cast<std::size_t>(attempt + 1)) << "not before " << delays[attempt] << " ms";
    clock.advance(1);
  }
  ASSERT_TRUE(eventually([&] { return count(20) == 9 && !state->loadingList(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("device not ready")});
  // Five seconds is longer than the longest delay, so a tenth attempt would have shown up by now.
  clock.advance(5000);
  QTest::qWait(0);
  EXPECT_EQ(count(20), 9u);
}

TEST_F(EditorStateTest, AnEmptySlotShowsItsDefaultWithoutAMessage) {
  // Status 0x04 means an empty slot here. It marks the entry invalid and shows the slot's default
  // preset, but leaves loadedSlot unset, so the slot does not pass for one that was read.
  fake().reply(21, failure("preset command 0x41 failed: status 0x04").c_str());
  make();
  ASSERT_TRUE(eventually([&] { return count(21) == 1 && !state->readingPreset() && !state->loadingList(); }));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(state->presetNames()[5].valid);
  EXPECT_EQ(*state->loadedPreset(), defaultPreset(5));
  EXPECT_FALSE(state->loadedSlot().has_value()) << "read again at the next chance";

  // This error is neither transient nor the empty-slot one, so it is shown at once and without a
  // retry.
  fake().reply(21, failure("timeout").c_str());
  state->selectPreset(7);
  ASSERT_TRUE(eventually([&] { return count(21) == 2 && !state->readingPreset(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("timeout")});
  EXPECT_TRUE(state->presetNames()[7].valid) << "only the empty-slot error marks an entry";
}

TEST_F(EditorStateTest, EditsAreAppliedOnce120MsAfterTheLastChange) {
  loaded();
  // Each change comes 100 ms after the last and restarts the 120 ms pause. After the loop 500 ms
  // have gone by with no request, and 20 ms more complete the pause after the last value, 0.1 * 4
  // = 0.4.
  for (int step = 0; step < 5; ++step) {
    state->setParam(4, 0, 0.1 * step);
    clock.advance(100);
  }
  QTest::qWait(0);
  EXPECT_EQ(count(22), 0u) << "still turning";
  EXPECT_TRUE(state->dirty());
  clock.advance(20);
  ASSERT_TRUE(eventually([] { return count(22) == 1; }));
  EXPECT_EQ(lastApply()["s"], 5);
  EXPECT_EQ(lastApply()["a"], true);
  EXPECT_DOUBLE_EQ(lastApply()["p"]["slots"][4]["params"][0].get<double>(), 0.4);
  ASSERT_TRUE(eventually([&] { return !state->applying(); }));
  EXPECT_TRUE(state->dirty()) << "applied is not saved";
}

TEST_F(EditorStateTest, AChangeDuringARunningApplyGivesExactlyOneMoreWithTheLatestValues) {
  loaded();
  // Holding the reply keeps the first apply running while two more edits complete their own
  // pauses. Neither may send a second request in the meantime.
  fake().script(22, FAKE_BLOCK, ok("{}").c_str());
  state->setParam(4, 0, 0.3);
  clock.advance(120);
  ASSERT_TRUE(eventually([&] { return state->applying() && count(22) == 1; }));
  state->setParam(4, 0, 0.5);
  clock.advance(120);
  state->setParam(4, 0, 0.7);
  clock.advance(120);
  QTest::qWait(0);
  EXPECT_EQ(count(22), 1u);
  // The reply for later calls is set before the held one is released, so that the follow-up apply
  // is not held as well.
  fake().script(22, FAKE_REPLY, ok("{}").c_str());
  fake().release(22);
  ASSERT_TRUE(eventually([&] { return !state->applying(); }));
  // The follow-up waits a full pause counted from the end of the running apply, although the edits
  // are older than that. It is still absent at 119 ms and sent at 120.
  clock.advance(119);
  QTest::qWait(0);
  EXPECT_EQ(count(22), 1u);
  clock.advance(1);
  ASSERT_TRUE(eventually([] { return count(22) == 2; }));
  EXPECT_DOUBLE_EQ(lastApply()["p"]["slots"][4]["params"][0].get<double>(), 0.7);
  ASSERT_TRUE(eventually([&] { return !state->applying(); }));
  clock.advance(1000);
  QTest::qWait(0);
  EXPECT_EQ(count(22), 2u);
}

TEST_F(EditorStateTest, SaveWaitsForARunningApplyThenAppliesTheCapturedPresetAndStores) {
  loaded();
  fake().script(22, FAKE_BLOCK, ok("{}").c_str());
  state->setParam(4, 0, 0.3);
  clock.advance(120);
  ASSERT_TRUE(eventually([&] { return state->applying(); }));
  // The rename schedules an apply of its own. The save takes the preset with the new name and
  // applies it itself, so the scheduled one must not add a third request.
  state->renamePreset(QStringLiteral("Solo"));
  state->savePreset();
  clock.advance(100);
  QTest::qWait(0);
  EXPECT_EQ(count(23), 0u) << "waits for the running apply";
  fake().script(22, FAKE_REPLY, ok("{}").c_str());
  fake().release(22);
  ASSERT_TRUE(eventually([&] { return !state->applying(); }));
  // The save looks for the end of the running apply at intervals, so the clock has to reach the
  // next check before it goes on.
  clock.advance(PresetEditorState::kApplyWaitCheckMs);
  ASSERT_TRUE(eventually([&] { return count(23) == 1 && !state->saving(); }));
  EXPECT_EQ(fake().requestsOf(23).back(), R"({"s":5})");
  EXPECT_EQ(count(22), 2u) << "the captured preset applied once more, the rename's own apply dropped";
  EXPECT_EQ(lastApply()["p"]["name"], "Solo");
  EXPECT_FALSE(state->dirty());
  EXPECT_EQ(state->presetNames()[5], (PresetNameEntry{5, "Solo", true}));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Preset saved.")});
}

TEST_F(EditorStateTest, SaveGivesUpWhenAnApplyRunsLongerThanFiveSeconds) {
  loaded();
  fake().script(22, FAKE_BLOCK, ok("{}").c_str());
  state->setParam(4, 0, 0.3);
  clock.advance(120);
  ASSERT_TRUE(eventually([&] { return state->applying(); }));
  state->savePreset();
  // The apply is still held when the limit is reached, so the save ends with a message and no
  // store request.
  clock.advance(PresetEditorState::kApplyWaitLimitMs);
  ASSERT_TRUE(eventually([&] { return !state->saving(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Apply is still in progress. Try saving again.")});
  fake().release(22);
  ASSERT_TRUE(eventually([&] { return !state->applying(); }));
  // The late end of the apply must not revive the save that was given up.
  EXPECT_EQ(count(23), 0u);
}

TEST_F(EditorStateTest, ASavedFailureAndAFailedApplyAreShown) {
  loaded();
  fake().reply(22, failure("E_4001").c_str());
  state->setParam(4, 0, 0.3);
  clock.advance(120);
  ASSERT_TRUE(eventually([&] { return !messages.isEmpty() && !state->applying(); }));
  EXPECT_EQ(messages.last(), QStringLiteral("E_4001"));
  // Saving applies the preset first and stores it second. With request 22 still failing, request
  // 23 must not go out, or the device would store something other than what is on screen.
  state->savePreset();
  ASSERT_TRUE(eventually([&] { return !state->saving(); }));
  EXPECT_EQ(count(23), 0u) << "a failed apply stops the save";
  fake().reply(22, ok("{}").c_str());
  // The failure carries no error text, so the message falls back to the general one.
  fake().reply(23, R"({"success":false})");
  state->savePreset();
  ASSERT_TRUE(eventually([&] { return count(23) == 1 && !state->saving(); }));
  EXPECT_EQ(messages.last(), QStringLiteral("Save failed."));
}

TEST_F(EditorStateTest, TheSnapshotMergeFollowsTheDevice) {
  loaded();
  // The snapshot mixes the cases of the merge: a volume above the range, a full slot, a slot
  // without "enabled" and with no values, and an entry that is no object. The volume 130 is held
  // to 100, and the last entry leaves slot 2 alone.
  fake().reply(40, ok(R"({"activeSlot":5,"presetVolume":130,"slots":[{"variant":2,"enabled":true,"params":[0.9]},{"variant":0,"params":[]},"x"]})").c_str());
  clock.advance(PresetEditorState::kLivePollMs);
  ASSERT_TRUE(eventually([&] { return state->loadedPreset()->presetVolume == 100; }));
  const PresetData& p = *state->loadedPreset();
  EXPECT_EQ(p.slots[0].variant, 2);
  // The device's list replaces the old values as it is. It is not filled up to the seven
  // parameters of FX1's variant 2.
  EXPECT_EQ(p.slots[0].params, QList<double>{0.9});
  EXPECT_FALSE(p.slots[1].enabled) << "no \"enabled\" turns the slot off";
  EXPECT_EQ(p.slots[1].params, (QList<double>{0.5, 0.4, 0.8})) << "an empty list keeps the editor's values";
  EXPECT_EQ(p.slots[2].params.size(), 5);
  EXPECT_EQ(count(22), 0u) << "a merge never applies";
  EXPECT_FALSE(state->dirty());

  // Every fourth merge re-reads the preset's header.
  const std::size_t reads = count(21);
  for (int i = 0; i < 3; ++i) {
    clock.advance(PresetEditorState::kLivePollMs);
    ASSERT_TRUE(eventually([&, i] { return count(40) == static_cast<std::size_t>(i + 2); }));
  }
  EXPECT_TRUE(eventually([&] { return count(21) == reads + 1; }, "the header refresh"));
}

TEST_F(EditorStateTest, APickedSlotIsNotUndoneBySnapshotsOfTheOldSlotForFourSeconds) {
  loaded();
  // These snapshots still report slot 4, as a device may do shortly after a pick. Following them
  // at once would throw the picker back.
  fake().reply(40, ok(R"({"activeSlot":4,"presetVolume":80,"slots":[]})").c_str());
  state->selectPreset(12);
  ASSERT_TRUE(eventually([&] { return state->loadedSlot() == 12 && idle(); }));
  EXPECT_EQ(fake().requestsOf(21).back(), R"({"s":12})");
  EXPECT_EQ(lastApply()["s"], 12) << "a pick applies the preset back to its slot";
  // The clock has not moved since the pick, so these polls alone measure the hold. Five of them
  // fall within the four seconds and the sixth is past it.
  for (int i = 0; i < 5; ++i) {
    clock.advance(PresetEditorState::kLivePollMs);
    ASSERT_TRUE(eventually([&, i] { return count(40) == static_cast<std::size_t>(i + 1); }));
    QTest::qWait(0);
    EXPECT_EQ(state->activeSlot(), 12) << "within 4 s, poll " << i;
  }
  clock.advance(PresetEditorState::kLivePollMs);
  // Once the hold is over the device's word counts again: the active slot follows the snapshot and
  // its preset is read.
  ASSERT_TRUE(eventually([&] { return state->activeSlot() == 4; }));
  EXPECT_TRUE(eventually([&] { return fake().requestsOf(21).back() == R"({"s":4})"; }));
}

TEST_F(EditorStateTest, ASnapshotDoesNotOverwriteAnEditWaitingForItsApply) {
  loaded();
  fake().reply(40, ok(R"({"activeSlot":5,"presetVolume":80,"slots":[{},{},{},{},{"variant":0,"enabled":true,"params":[0.2,0.6,0.5,0.6]}]})").c_str());
  // The poll's request goes out, then the user turns the knob before the answer is in.
  fake().script(40, FAKE_BLOCK, ok(R"({"activeSlot":5,"presetVolume":80,"slots":[{},{},{},{},{"variant":0,"enabled":true,"params":[0.2,0.6,0.5,0.6]}]})").c_str());
  clock.advance(PresetEditorState::kLivePollMs);
  ASSERT_TRUE(eventually([] { return count(40) == 1; }));
  // The snapshot was requested before this edit, so its 0.2 is older than the 0.9 on screen.
  // Merging it would lose the edit, and the apply after it would send the old value.
  state->setParam(4, 0, 0.9);
  fake().release(40);
  // A real wait, since the reply comes from outside the virtual clock. It gives a wrong merge time
  // to show.
  QTest::qWait(50);
  EXPECT_DOUBLE_EQ(state->loadedPreset()->slots[4].params[0], 0.9) << "the older device state is dropped";
  clock.advance(PresetEditorState::kApplyDebounceMs);
  ASSERT_TRUE(eventually([] { return count(22) == 1; }));
  EXPECT_DOUBLE_EQ(lastApply()["p"]["slots"][4]["params"][0].get<double>(), 0.9) << "the edit reaches the device";
}

TEST_F(EditorStateTest, EventsDuringAReadAreOverlaidWhenItEnds) {
  loaded();
  fake().script(21, FAKE_BLOCK, presetReply("Other").c_str());
  state->selectPreset(8);
  ASSERT_TRUE(eventually([] { return count(21) == 2; }));
  // The variant event brings in the defaults of variant 1, and the knob event then sets 0.8 over
  // the first of them. Applied the other way round, the defaults would wipe the knob's value.
  ASSERT_TRUE(postEvent(R"({"t":"effectVariant","slot":6,"variant":1})"));
  ASSERT_TRUE(postEvent(R"({"t":"paramFinal","slot":6,"param":0,"value":0.8})"));
  ASSERT_TRUE(postEvent(R"({"t":"effectEnabled","slot":6,"enabled":true})"));
  // Volumes from events are held to 0 to 100, so 300 becomes 100 here and -5 becomes 0 further
  // down.
  ASSERT_TRUE(postEvent(R"({"t":"presetVolume","value":300})"));
  QTest::qWait(20);
  EXPECT_EQ(state->loadedPreset()->name, QStringLiteral("Lead")) << "nothing changes during the read";
  fake().release(21);
  ASSERT_TRUE(eventually([&] { return state->loadedPreset()->name == QStringLiteral("Other") && !state->readingPreset(); }));
  ASSERT_TRUE(eventually([&] { return state->loadedPreset()->slots[6].variant == 1; }));
  const PresetSlot& reverb = state->loadedPreset()->slots[6];
  EXPECT_TRUE(reverb.enabled);
  EXPECT_DOUBLE_EQ(reverb.params[0], 0.8) << "the device's knob over the new variant's defaults";
  EXPECT_DOUBLE_EQ(reverb.params[1], 0.25) << "Plate defaults";
  EXPECT_EQ(state->loadedPreset()->presetVolume, 100);
  EXPECT_FALSE(state->dirty()) << "events never make the preset dirty";

  // Outside a read they apply at once.
  ASSERT_TRUE(eventually([&] { return idle(); }));
  // The pick of slot 8 applied its preset once it was read, so the count is taken after that has
  // settled. Only applies caused by the events would raise it.
  const std::size_t applies = count(22);
  ASSERT_TRUE(postEvent(R"({"t":"paramFinal","slot":2,"param":1,"value":0.1})"));
  ASSERT_TRUE(eventually([&] { return state->loadedPreset()->slots[2].params[1] == 0.1; }));
  ASSERT_TRUE(postEvent(R"({"t":"presetVolume","value":-5})"));
  ASSERT_TRUE(eventually([&] { return state->loadedPreset()->presetVolume == 0; }));
  clock.advance(500);
  QTest::qWait(0);
  EXPECT_EQ(count(22), applies) << "events never start an apply";
}

TEST_F(EditorStateTest, AnActivePresetEventDuringAReadIsReadWhenItEnds) {
  loaded();
  fake().script(21, FAKE_BLOCK, presetReply("Three").c_str());
  state->selectPreset(3);
  ASSERT_TRUE(eventually([] { return count(21) == 2; }));
  // The device changes its slot while slot 3 is being read. The event is kept until the read ends,
  // and slot 7 is then read after it.
  ASSERT_TRUE(postEvent(R"({"t":"activePreset","slot":7})"));
  QTest::qWait(20);
  EXPECT_EQ(state->activeSlot(), 3);
  // The new reply serves the second read, the held one still answers with "Three". Setting it
  // before the release makes sure the second read finds it.
  fake().script(21, FAKE_REPLY, presetReply("Seven").c_str());
  fake().release(21);
  ASSERT_TRUE(eventually([&] { return state->loadedSlot() == 7 && !state->readingPreset(); }));
  EXPECT_EQ(state->activeSlot(), 7);
  EXPECT_EQ(state->loadedPreset()->name, QStringLiteral("Seven"));

  // The slot already active: only the pending changes go.
  ASSERT_TRUE(eventually([&] { return idle(); }));
  const std::size_t reads = count(21);
  // The device repeats the slot that is already active, which must not cost another read.
  ASSERT_TRUE(postEvent(R"({"t":"activePreset","slot":7})"));
  QTest::qWait(20);
  EXPECT_EQ(count(21), reads);
}

// The change from the written rules: a pick during another preset's read waits for it.
TEST_F(EditorStateTest, APickDuringAnotherPresetsReadIsQueuedAndReadWhenThatReadEnds) {
  loaded();
  fake().script(21, FAKE_BLOCK, presetReply("Nine").c_str());
  // This read is started by the device and not by a pick, so it is not applied back. The single
  // apply counted at the end therefore belongs to the pick of slot 12.
  ASSERT_TRUE(postEvent(R"({"t":"activePreset","slot":9})"));
  ASSERT_TRUE(eventually([&] { return state->readingPreset() && count(21) == 2; }));
  state->selectPreset(12);
  // activeSlot and shownSlot part here on purpose: edits and saves go by the slot of the content,
  // while the picker already answers the user.
  EXPECT_EQ(state->activeSlot(), 9) << "the slot stays with the content being read";
  EXPECT_EQ(state->shownSlot(), 12) << "the picker shows the pick";
  // The save is turned down at once instead of being queued, and the count of request 23 at the
  // end confirms that it did not run later.
  state->savePreset();
  QTest::qWait(0);
  EXPECT_FALSE(state->saving()) << "no save while the preset on screen is about to change";

  fake().script(21, FAKE_REPLY, presetReply("Twelve").c_str());
  fake().release(21);
  ASSERT_TRUE(eventually([&] { return state->loadedSlot() == 12 && idle(); }));
  EXPECT_EQ(state->activeSlot(), 12);
  EXPECT_EQ(state->loadedPreset()->name, QStringLiteral("Twelve"));
  const auto reads = fake().requestsOf(21);
  EXPECT_EQ(reads.back(), R"({"s":12})");
  ASSERT_EQ(count(22), 1u);
  EXPECT_EQ(lastApply()["s"], 12) << "read as a pick: applied back to its slot";
  EXPECT_EQ(lastApply()["p"]["name"], "Twelve");
  EXPECT_EQ(count(23), 0u);
}

TEST_F(EditorStateTest, AReconnectionReloadsTheListOnlyWhenItIsFourSecondsOld) {
  loaded();
  state->setInputs(inputs(false));
  EXPECT_FALSE(state->eventsHeld());
  EXPECT_EQ(registeredPort(), 0);
  ASSERT_TRUE(state->loadedPreset()) << "the preset stays on screen";
  // One second is less than the four the list stays fresh, so the first reconnection does without
  // a new list.
  clock.advance(1000);
  state->setInputs(inputs(true));
  QTest::qWait(20);
  EXPECT_EQ(count(20), 1u) << "the list is fresh";
  EXPECT_TRUE(state->eventsHeld());

  state->setInputs(inputs(false));
  clock.advance(PresetEditorState::kListFreshMs);
  state->setInputs(inputs(true));
  // The same inputs a second time are no new connection and must not start a second load.
  state->setInputs(inputs(true));
  ASSERT_TRUE(eventually([] { return count(20) == 2; }));
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_EQ(count(20), 2u) << "once";
  EXPECT_EQ(count(21), 2u) << "the preset is read again after the events came back";
}

TEST_F(EditorStateTest, ScreenEditsShapeTheLoadedPreset) {
  loaded();
  // None of these edits advances the clock, so they share one debounce and reach the device as one
  // request.
  state->toggleSlot(1);
  EXPECT_TRUE(state->loadedPreset()->slots[1].enabled);
  // The arguments are positions in the chain, and slot 0 goes from the first to the last. Just
  // chainOrder changes: the slots list keeps its order, so slots[6] below is still the Reverb.
  state->reorderChain(0, 7);
  EXPECT_EQ(state->loadedPreset()->chainOrder, (QList<int>{1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(state->selectedSlot(), 0) << "the moved slot is selected";
  // A move onto its own position changes nothing, as the order sent at the end shows.
  state->reorderChain(3, 3);
  state->setVariant(6, 7);
  EXPECT_EQ(state->loadedPreset()->slots[6].variant, 7);
  // A new variant brings its own defaults in place of the old values, which belonged to other
  // controls.
  EXPECT_EQ(state->loadedPreset()->slots[6].params, (QList<double>{0.16666667, 0.2, 0.51388889, 0.2, 0.5}));
  // The volume is a whole number in the preset, and a half is rounded up: 64.5 becomes 65.
  state->setPresetVolume(64.5);
  EXPECT_EQ(state->loadedPreset()->presetVolume, 65);
  state->renamePreset(QStringLiteral("  Solo "));
  EXPECT_EQ(state->loadedPreset()->name, QStringLiteral("Solo"));
  EXPECT_EQ(state->presetNames()[5].name, QStringLiteral("Solo"));
  clock.advance(PresetEditorState::kApplyDebounceMs);
  ASSERT_TRUE(eventually([] { return count(22) == 1; }));
  const auto p = lastApply()["p"];
  EXPECT_EQ(p["chainOrder"], nlohmann::json({1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(p["name"], "Solo");
  EXPECT_EQ(p["presetVolume"], 65);
  EXPECT_EQ(p["slots"][1]["enabled"], true);
}

TEST_F(EditorStateTest, SlotActionsAndBundleTasksRunOneAtATime) {
  loaded();
  // The promise lets the test decide when the action ends. It is held by a shared pointer so that
  // the callable and the test use the same one.
  auto action = std::make_shared<QPromise<void>>();
  action->start();
  int runs = 0;
  state->slotAction([&] {
    ++runs;
    return action->future();
  });
  // The second callable must not even be called while the first action runs, so the counter stays
  // at 1.
  state->slotAction([&] {
    ++runs;
    return QtFuture::makeReadyFuture();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(state->slotActionBusy());
  // An exception in the future ends the action like a normal finish. Its text goes into the
  // message, and the busy flag clears so that the next action can run.
  action->setException(std::make_exception_ptr(std::runtime_error("no slot")));
  action->finish();
  ASSERT_TRUE(eventually([&] { return !state->slotActionBusy(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Slot action failed: no slot")});

  auto task = std::make_shared<QPromise<void>>();
  task->start();
  auto first = state->runBundleTask([&] { return task->future(); });
  EXPECT_TRUE(state->bundleBusy());
  EXPECT_TRUE(state->showsActivity());
  int second = 0;
  // A second task is turned away and not queued, so its callable is not run after the first one
  // ends either.
  state->runBundleTask([&] {
    ++second;
    return QtFuture::makeReadyFuture();
  });
  EXPECT_EQ(second, 0);
  // The poll would be due now, but the running task holds it back, so its snapshot cannot mix with
  // what the task is doing.
  clock.advance(PresetEditorState::kLivePollMs);
  QTest::qWait(0);
  EXPECT_EQ(count(40), 0u) << "no live poll during a bundle task";
  task->finish();
  ASSERT_TRUE(eventually([&] { return first.isFinished(); }));
  EXPECT_FALSE(state->bundleBusy());
}

}  // namespace
}  // namespace oskelo::app::pirodaxe
