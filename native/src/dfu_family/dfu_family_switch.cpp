// The switch of a running DFU-family device to its boot loader.
#include "dfu_family/dfu_family_update.h"
#include "dfu_family/frame.h"
#include "dfu_family/link.h"

namespace oskelo::dfu_family {

Status switch_dfu_family_to_dfu_mode() {
  OSK_TRY(DfuFamilySession session, DfuFamilySession::open());
  // No reply comes: the device leaves its ports for the boot loader. The session closes the link
  // as it ends.
  return session.link().send(DFU_FAMILY_CMD_ENTER_DFU, {});
}

}  // namespace oskelo::dfu_family
