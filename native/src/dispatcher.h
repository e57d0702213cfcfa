// Decoding a request and running the operation it names.
#pragma once

#include <cstdint>

#include "args.h"
#include "replies.h"

namespace oskelo {

// Decodes `request` (null, empty or white space: no arguments) and runs operation `op`.
// Never throws: anything unexpected inside a row becomes a failure reply.
ReplyText handle_request(std::uint32_t op, const char* request);

// Runs operation `op` with already decoded arguments.
ReplyText dispatch(std::uint32_t op, const OpArgs& args);

}  // namespace oskelo
