// The switch of a running DFU-family device to its boot loader.
#include "dfu_family/dfu_family_update.h"

namespace oskelo::dfu_family {

Status switch_dfu_family_to_dfu_mode() { return err_e(); }

}  // namespace oskelo::dfu_family
