// The USB presence test that gates the hub's connection attempts.
#include "pirodaxe/hub.h"

namespace oskelo::pirodaxe {

// Replaced by the USB seam's device list once it is on this branch.
Result<bool> hub_default_runtime_present() { return true; }

}  // namespace oskelo::pirodaxe
