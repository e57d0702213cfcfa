// The family simulators that replace the identity-only devices of the catalog: each family adds
// its register_device_kind() call here.
#include "devsim/catalog.h"
#include "devsim/dfu_family_sim.h"
#include "devsim/kt730_sim.h"
#include "devsim/pirodaxe_sim.h"
#include "devsim/tolbar_venna_sim.h"

namespace oskelo::devsim {

void register_family_kinds() {
  register_pirodaxe_sim();
  register_dfu_family_sim();
  register_kt730_sim();
  register_tolbar_venna_sim();
}

}  // namespace oskelo::devsim
