// The engine's one failure: every fault inside the engine reads "Error." to its callers.
#pragma once

#include <string>

#include "base/result.h"

namespace oskelo::engine {

// The text every engine failure carries at the entry points.
inline constexpr const char* kEngineErrorText = "Error.";

// An engine failure. `detail` says what went wrong for diagnosis (tests, nam-render); it rides
// in the error's cause and never becomes the message.
Error engine_error(std::string detail);

// The diagnostic detail of an engine failure, or its message when it carries none.
const std::string& engine_error_detail(const Error& error);

}  // namespace oskelo::engine
