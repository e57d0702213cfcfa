// Progress maths as tables, and the two models' handling of library events.
#include "shell/progress.h"

#include <gtest/gtest.h>

namespace oskelo::app {
namespace {

// Checks the progress functions as tables, then the two models that turn library messages into
// what a progress bar shows. For an import, a message sets the phase and the reported progress,
// importPhaseGoal turns them and the time spent in the phase into a goal, and each tick moves the
// shown fraction towards it by easeProgress. Firmware progress has no easing and shows its
// fraction as text. Both models get their surroundings as callbacks, so the tests control time,
// the mounted state and the running state through plain fields.
TEST(ImportPhase, Labels) {
  const struct {
    std::optional<int> id, epoch, total;
    std::optional<QString> label;
  } cases[] = {
      {1, {}, {}, "Loading"},   {2, {}, {}, "Preparing"}, {3, {}, {}, "Reading"}, {4, {}, {}, "Computing"},
      {5, 3, 10, "Processing (3/10)"}, {5, 3, 0, "Processing"}, {5, {}, 10, "Processing"}, {6, {}, {}, "Importing"},
      {7, {}, {}, "Done"},      {8, {}, {}, std::nullopt}, {{}, {}, {}, std::nullopt},
  };
  // The epoch pair is added when both numbers are there and the total is above zero, so 3 of 0
  // gives plain "Processing". Id 8 and a missing id have no label.
  for (const auto& c : cases) EXPECT_EQ(importPhaseLabel(c.id, c.epoch, c.total), c.label);
}

// Processing fills the stretch from 0.08 to 0.60: a reported 0.5 lies 0.45 into a range 0.85 wide,
// giving about 0.355. Importing climbs with time from 0.60 and stops at 0.99, so 3 seconds give
// 0.795, half of that way. Other phases creep up by 0.01 per 350 ms to at most 0.05 until the
// reported progress is higher, and Done is 1.0 whatever was reported.
TEST(ImportPhase, Goals) {
  const struct {
    std::optional<QString> phase;
    std::optional<double> target;
    qint64 elapsedMs;
    double goal;
  } cases[] = {
      {"Processing (3/10)", 0.5, 0, 0.08 + 0.52 * (0.45 / 0.85)},
      {"Processing", 0.01, 0, 0.08},
      {"Processing", 1.0, 0, 0.60},
      {"Importing", 0.1, 0, 0.60},
      {"Importing", 0.1, 3000, 0.795},
      {"Importing", 0.0, 9000, 0.99},
      {"Rendering", 0.0, 3000, 0.05},
      {"Rendering", 0.3, 3000, 0.3},  // never below the reported progress
      {"Loading", 0.0, 350, 0.01},
      {"Generating", 0.0, 700, 0.02},
      {"Done", 0.2, 0, 1.0},
      {"Reading", 0.4, 0, 0.4},
      {std::nullopt, std::nullopt, 0, 0.0},
  };
  for (const auto& c : cases) {
    // Names the phase in a failure message, which would otherwise show just two numbers.
    SCOPED_TRACE(c.phase.value_or("none").toStdString());
    EXPECT_NEAR(importPhaseGoal(c.phase, c.target, c.elapsedMs), c.goal, 1e-9);
  }
}

TEST(ImportPhase, Easing) {
  const struct {
    double current, goal, next;
  } cases[] = {
      {0.5, 0.4, 0.5},        // never backwards
      {0.3, 0.3003, 0.3003},  // closer than 0.0005: jump to the goal
      {0.0, 0.355, 0.02},     // at most 0.02 a step
      {0.0, 0.05, 0.01},      // a fifth of the distance
      {0.0, 0.003, 0.001},    // at least 0.001
      {0.1, 0.1008, 0.1008},  // the minimum step does not overshoot the goal
  };
  // A step is a fifth of the distance, held between 0.001 and 0.02 and cut off at the goal. From 0
  // to 0.355 a fifth is 0.071, so 0.02 is used; from 0 to 0.003 it is 0.0006, so 0.001 is used.
  for (const auto& c : cases) EXPECT_NEAR(easeProgress(c.current, c.goal), c.next, 1e-12) << c.current << " -> " << c.goal;
}

class ImportProgressTest : public ::testing::Test {
 protected:
  qint64 nowMs = 1000;
  int notices = 0;
  bool mounted = true;
  // The callbacks read the fields above at each call, so a test moves the clock or unmounts by
  // assignment. The fields stand before the model because members are initialised in order of
  // declaration.
  ImportProgress model{[this] { ++notices; }, [this] { return mounted; }, [this] { return nowMs; }};
};

TEST_F(ImportProgressTest, FirstEventShowsZeroAndTicksClimbTowardsTheGoal) {
  model.onMessage(R"({"phase_id":5,"progress":0.5,"e":3,"te":10})");
  EXPECT_EQ(model.phase(), QStringLiteral("Processing (3/10)"));
  // The reported 0.5 is a goal for the ticks and not a value to jump to, so the first event shows
  // zero.
  EXPECT_EQ(model.percentText(), QStringLiteral("0%"));
  EXPECT_TRUE(model.isSmoothing());
  const double goal = 0.08 + 0.52 * (0.45 / 0.85);
  double previous = 0;
  for (int i = 0; i < 200; ++i) {
    model.tick();
    // The small margin absorbs floating-point rounding in the difference.
    EXPECT_LE(*model.shown() - previous, 0.02 + 1e-12);
    EXPECT_GE(*model.shown(), previous);
    previous = *model.shown();
  }
  // Steps below 0.0005 are not shown, so the bar rests just short of the goal.
  EXPECT_NEAR(*model.shown(), goal, 0.0005);
  // The percent is cut off and not rounded: about 0.355 shows as 35.
  EXPECT_EQ(model.percent(), static_cast<int>(*model.shown() * 100));
  const int before = notices;
  model.tick();  // at the goal: no change, no notice
  EXPECT_EQ(notices, before);
}

TEST_F(ImportProgressTest, PhaseTextWinsAndAlternativeEpochKeysAreReadOnlyWithoutTheShortOnes) {
  model.onMessage(R"({"phase":"Rendering","phase_id":6})");
  EXPECT_EQ(model.phase(), QStringLiteral("Rendering"));
  model.onMessage(R"({"phase_id":5,"epoch":2,"total_epochs":4})");
  EXPECT_EQ(model.phase(), QStringLiteral("Processing (2/4)"));
  // With both spellings present the short keys win, giving 1/5 and not 9/9.
  model.onMessage(R"({"phase_id":5,"e":1,"epoch":9,"te":5,"total_epochs":9})");
  EXPECT_EQ(model.phase(), QStringLiteral("Processing (1/5)"));
}

TEST_F(ImportProgressTest, SamePhaseKeepsItsClockANewPhaseRestartsItAndClearsThePercent) {
  model.onMessage(R"({"phase_id":6,"progress":0.1})");
  nowMs += 3000;
  model.onMessage(R"({"phase_id":6,"progress":0.2})");
  model.tick();
  // Three seconds into Importing the goal is 0.795: the first tick moves by the 0.02 maximum.
  EXPECT_NEAR(*model.shown(), 0.02, 1e-12);
  // No progress comes with the new phase, so the percent is cleared while the shown fraction of
  // 0.02 stays.
  model.onMessage(R"({"phase_id":7})");
  EXPECT_EQ(model.phase(), QStringLiteral("Done"));
  EXPECT_EQ(model.percent(), std::nullopt);
  EXPECT_EQ(model.percentText(), QStringLiteral("2%"));  // falls back to the shown fraction
}

TEST_F(ImportProgressTest, ShownNeverDecreasesAndProgressIsClamped) {
  model.onMessage(R"({"phase":"Reading","progress":1.7})");
  EXPECT_EQ(model.target(), 1.0);
  // Enough ticks to reach the top: about 45 at the 0.02 maximum, then shrinking steps over the
  // last tenth.
  for (int i = 0; i < 100; ++i) model.tick();
  const double high = *model.shown();
  // Has no phase and reports less than is shown. The bar must hold its place and not run back.
  model.onMessage(R"({"progress":0.1})");
  for (int i = 0; i < 10; ++i) model.tick();
  EXPECT_EQ(*model.shown(), high);
}

// One value of the wrong type rejects the whole message, so a valid "Reading" beside a progress
// given as text is not taken over either. The epoch 1e10 does not fit a 32-bit int and counts as
// malformed too. One model serves all the texts, so anything accepted would also show in the later
// checks.
TEST_F(ImportProgressTest, MalformedMessagesAreIgnoredAsAWhole) {
  for (const char* text : {R"({"progress":"0.5","phase":"Reading"})", R"({"phase":5})", "[1]", "not json", R"({"loss":"x"})",
                           R"({"phase_id":5,"progress":0.5,"e":1e10,"te":10})"}) {
    model.onMessage(text);
    EXPECT_EQ(model.shown(), std::nullopt) << text;
    EXPECT_EQ(model.phase(), std::nullopt) << text;
  }
  EXPECT_EQ(notices, 0);
}

TEST_F(ImportProgressTest, ResetClearsAndMessagesAfterUnmountChangeNothing) {
  model.onMessage(R"({"phase_id":5,"progress":0.5,"loss":0.25})");
  EXPECT_EQ(model.loss(), 0.25);
  model.reset();
  EXPECT_EQ(model.percentText(), std::nullopt);
  EXPECT_FALSE(model.isSmoothing());
  EXPECT_FALSE(model.isActive());
  mounted = false;
  // Counted after reset(), so that a notice from the reset itself does not matter.
  const int before = notices;
  model.onMessage(R"({"phase_id":5,"progress":0.5})");
  EXPECT_EQ(model.shown(), std::nullopt);
  EXPECT_EQ(notices, before);
}

class FirmwareProgressTest : public ::testing::Test {
 protected:
  int notices = 0;
  bool mounted = true;
  bool running = true;
  // The third callback tells whether the operation still runs. Messages are dropped while it
  // returns false.
  FirmwareProgress model{[this] { ++notices; }, [this] { return mounted; }, [this] { return running; }};
};

// Each message changes just what it carries: a blank phase keeps "Downloading", and a missing
// progress keeps 50%. The percent is cut off, so 0.999 shows as 99%, and a progress of 2 is
// clamped to 100%.
TEST_F(FirmwareProgressTest, StatusTexts) {
  EXPECT_EQ(model.statusText(), std::nullopt);
  model.begin();
  EXPECT_EQ(model.statusText(), QStringLiteral("Preparing (0%)"));
  model.markUpdating();
  EXPECT_EQ(model.statusText(), QStringLiteral("Updating (0%)"));
  model.onMessage(R"({"phase":"Downloading","progress":0.999})");
  EXPECT_EQ(model.statusText(), QStringLiteral("Downloading (99%)"));
  model.onMessage(R"({"phase":"  ","progress":0.5})");
  EXPECT_EQ(model.statusText(), QStringLiteral("Downloading (50%)"));
  model.onMessage(R"({"phase":"Verifying"})");
  EXPECT_EQ(model.statusText(), QStringLiteral("Verifying (50%)"));
  model.onMessage(R"({"progress":2})");
  EXPECT_EQ(model.statusText(), QStringLiteral("Verifying (100%)"));
  model.reset();
  EXPECT_EQ(model.statusText(), std::nullopt);
}

TEST_F(FirmwareProgressTest, MessagesCountOnlyWhileTheOperationRunsAndTheyAreWellFormed) {
  model.begin();
  running = false;
  const int before = notices;
  model.onMessage(R"({"phase":"Downloading","progress":0.4})");
  EXPECT_EQ(model.statusText(), QStringLiteral("Preparing (0%)"));
  EXPECT_EQ(notices, before);
  running = true;
  // With the operation running again, these are refused for their content: a phase that is a
  // number, a progress given as text, and an object with neither key.
  model.onMessage(R"({"phase":3,"progress":0.4})");
  model.onMessage(R"({"progress":"0.4"})");
  model.onMessage(R"({"other":1})");
  EXPECT_EQ(model.statusText(), QStringLiteral("Preparing (0%)"));
  model.setFraction(0.25);
  model.resetSilently();
  EXPECT_EQ(model.fraction(), std::nullopt);
}

}  // namespace
}  // namespace oskelo::app
