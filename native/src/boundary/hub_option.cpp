// Definition of the hub option flag.
#include "boundary/hub_option.h"

namespace oskelo {

std::atomic<bool> hub_option_flag{false};

}  // namespace oskelo
