// The vocabulary of a host's DFU polling loops: each loop reads a state or a status, asks a
// small rule function what to do next, and does it. Keeping the rules apart from the loops lets
// every transition be checked on its own, and keeps each loop a few lines long.
#pragma once

#include <chrono>

namespace oskelo::usb_dfu {

struct DfuStep {
  enum class Action {
    kDone,         // the loop has reached what it waited for
    kFail,         // the device reported a failure: the loop ends with "e"
    kWait,         // wait, then read again
    kAbort,        // send DFU_ABORT, wait, then read again
    kClearStatus,  // send DFU_CLRSTATUS, wait, then read again
  };
  Action action = Action::kFail;
  std::chrono::milliseconds wait{0};

  static DfuStep done() { return {Action::kDone, {}}; }
  static DfuStep fail() { return {Action::kFail, {}}; }
  static DfuStep wait_for(std::chrono::milliseconds d) { return {Action::kWait, d}; }
  static DfuStep abort_then(std::chrono::milliseconds d) { return {Action::kAbort, d}; }
  static DfuStep clear_then(std::chrono::milliseconds d) { return {Action::kClearStatus, d}; }
  friend bool operator==(const DfuStep&, const DfuStep&) = default;
};

}  // namespace oskelo::usb_dfu
