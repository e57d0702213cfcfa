// Decoding a request and running the operation it names.
#pragma once

#include <cstdint>

#include "boundary/args.h"
#include "boundary/replies.h"

namespace oskelo {

// Decodes `request` (null, empty or white space: no arguments) and runs operation `op`.
// Never throws: anything unexpected inside a row becomes a failure reply.
ReplyText handle_request(std::uint32_t op, const char* request);

// Whether the dispatcher has a row for `op` (every number of the operation list, nothing else).
bool has_row(std::uint32_t op);

// Runs operation `op` with already decoded arguments.
ReplyText dispatch(std::uint32_t op, const OpArgs& args);

}  // namespace oskelo
