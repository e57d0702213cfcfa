// The fault queue of a simulated device: faults a test asked for, each applying to `count`
// matching requests after letting `after` of them pass, used up in the order they were added.
#pragma once

#include <deque>
#include <optional>

namespace oskelo::devsim {

// Takes the first fault for which `matches(fault)` holds, or none when it still lets this
// request pass or no fault matches. `Fault` has unsigned members `count` and `after`.
template <class Fault, class Matches>
std::optional<Fault> take_fault(std::deque<Fault>& faults, Matches&& matches) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!matches(*it)) continue;
    if (it->after > 0) {
      --it->after;
      return std::nullopt;
    }
    Fault f = *it;
    if (--it->count == 0) faults.erase(it);
    return f;
  }
  return std::nullopt;
}

}  // namespace oskelo::devsim
