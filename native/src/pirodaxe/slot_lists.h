// The list and info steps that the slot operations and the writers share.
#pragma once

#include <vector>

#include "pirodaxe/hub.h"
#include "pirodaxe/slot_protocol.h"

namespace oskelo::pirodaxe {

inline constexpr Duration kSlotInfoTimeout = 520ms;

// The list command alone: "e" for a non-zero status or a short reply, or the request's error.
Result<SlotListReply> hub_slot_list(const SlotFamily& family);

// One slot's info; "e" for a non-zero status or a reply that does not parse.
Result<SlotInfo> hub_slot_info(const SlotFamily& family, std::uint32_t slot, Duration timeout = kSlotInfoTimeout);

// The whole list as the operations answer it (fallbacks included).
Result<AmpSlotList> amp_slot_list();
Result<IrSlotList> ir_slot_list();

}  // namespace oskelo::pirodaxe
