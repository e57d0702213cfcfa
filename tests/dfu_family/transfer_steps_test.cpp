// The DFU class transfer's rules, one row per state it can read.
#include <gtest/gtest.h>

#include "dfu_family/dfu_family_transfer.h"

namespace oskelo::dfu_family {
namespace {

using namespace std::chrono_literals;
using usb_dfu::DfuState;
using usb_dfu::DfuStatusRecord;
using usb_dfu::DfuStep;

// Checks the decisions of a DFU transfer as plain functions, with no device and no waiting. One
// table maps a state to the step that leads back to idle, another maps a status read to the next
// step of a poll, and the last test covers the progress event built for an update step. A wait is
// only compared as a value inside a DfuStep, so long time-outs cost no time.
TEST(DfuClassRules, IdleStepPerState) {
  const struct {
    DfuState state;
    DfuStep step;
  } rows[] = {
      {DfuState::kAppIdle, DfuStep::done()},
      {DfuState::kAppDetach, DfuStep::done()},
      {DfuState::kDfuIdle, DfuStep::done()},
      {DfuState::kDnloadSync, DfuStep::abort_then(50ms)},
      {DfuState::kDnBusy, DfuStep::abort_then(50ms)},
      {DfuState::kDnloadIdle, DfuStep::abort_then(50ms)},
      {DfuState::kManifestSync, DfuStep::abort_then(50ms)},
      {DfuState::kManifest, DfuStep::abort_then(50ms)},
      {DfuState::kManifestWaitReset, DfuStep::abort_then(50ms)},
      {DfuState::kUploadIdle, DfuStep::wait_for(100ms)},
      {DfuState::kError, DfuStep::clear_then(0ms)},
  };
  // The state name in the message identifies the failing row, since the rows carry no text of
  // their own.
  for (const auto& r : rows) EXPECT_EQ(idle_step(r.state), r.step) << usb_dfu::dfu_state_name(r.state);
}

// Defaults to no poll time-out and a good status code, so a row spells out only what its case
// depends on.
DfuStatusRecord status_in(DfuState state, std::uint32_t poll_ms = 0,
                          usb_dfu::DfuStatusCode code = usb_dfu::DfuStatusCode::kOk) {
  return DfuStatusRecord{code, poll_ms, state, 0};
}

// One function serves both phases; the caller passes which state means busy and which means done.
// Downloading uses kDnBusy and kDnloadIdle, manifestation kManifest and kManifestWaitReset. That
// is why kDnBusy with a 40 ms time-out gives the general 100 ms wait in the last row: it is not
// the busy state of that phase.
TEST(DfuClassRules, DownloadAndManifestPolls) {
  const struct {
    const char* name;
    // Held as a Result so that a row can also stand for a status read that failed, which leads to
    // another poll and not to failure.
    Result<DfuStatusRecord> status;
    DfuState busy, done;
    DfuStep step;
  } rows[] = {
      {"block taken", status_in(DfuState::kDnloadIdle), DfuState::kDnBusy, DfuState::kDnloadIdle, DfuStep::done()},
      {"busy waits its poll time-out", status_in(DfuState::kDnBusy, 0x123456), DfuState::kDnBusy,
       DfuState::kDnloadIdle, DfuStep::wait_for(std::chrono::milliseconds(0x123456))},
      {"busy with no time-out polls at once", status_in(DfuState::kDnBusy, 0), DfuState::kDnBusy,
       DfuState::kDnloadIdle, DfuStep::wait_for(0ms)},
      {"error fails", status_in(DfuState::kError), DfuState::kDnBusy, DfuState::kDnloadIdle, DfuStep::fail()},
      {"another state waits", status_in(DfuState::kDnloadSync), DfuState::kDnBusy, DfuState::kDnloadIdle,
       DfuStep::wait_for(100ms)},
      {"a failed read waits", Result<DfuStatusRecord>(err_e()), DfuState::kDnBusy, DfuState::kDnloadIdle,
       DfuStep::wait_for(100ms)},
      {"the status code is not the loader's verdict",
       status_in(DfuState::kDnloadIdle, 0, usb_dfu::DfuStatusCode::kErrWrite), DfuState::kDnBusy,
       DfuState::kDnloadIdle, DfuStep::done()},
      {"manifestation done", status_in(DfuState::kManifestWaitReset), DfuState::kManifest,
       DfuState::kManifestWaitReset, DfuStep::done()},
      {"manifesting waits its poll time-out", status_in(DfuState::kManifest, 40), DfuState::kManifest,
       DfuState::kManifestWaitReset, DfuStep::wait_for(40ms)},
      {"busy is no manifest wait", status_in(DfuState::kDnBusy, 40), DfuState::kManifest,
       DfuState::kManifestWaitReset, DfuStep::wait_for(100ms)},
  };
  for (const auto& r : rows) EXPECT_EQ(status_poll_step(r.status, r.busy, r.done), r.step) << r.name;
}

TEST(UpdateEvents, TransferFractionIsCappedAndTheVersionFollowsTheContext) {
  DfuFamilyUsbContext c;
  c.firmware_version = "2.1.5";
  const auto half = update_event(UpdateStep::kTransferring, c, 50, 100);
  EXPECT_EQ(half.phase, "Upgrading");
  EXPECT_EQ(half.message, "Transferring firmware to device");
  // Transferring covers the range from 0.25 to 0.9 of the whole update: 50 of 100 bytes give 0.25
  // + 0.325 = 0.575.
  EXPECT_FLOAT_EQ(half.progress, 0.25f + 0.65f * 0.5f);
  EXPECT_EQ(half.firmware_version, "2.1.5");
  // 150 of 100 bytes counts as a full transfer, so progress stops at 0.9 and does not run into the
  // range of the later steps.
  EXPECT_FLOAT_EQ(update_event(UpdateStep::kTransferring, c, 150, 100).progress, 0.9f);
  const auto done = update_event(UpdateStep::kDone, DfuFamilyUsbContext{});
  EXPECT_EQ(done.phase, "Done");
  EXPECT_FLOAT_EQ(done.progress, 1.0f);
  // A context without a version gives an event without one, not an empty text.
  EXPECT_FALSE(done.firmware_version.has_value());
}

}  // namespace
}  // namespace oskelo::dfu_family
