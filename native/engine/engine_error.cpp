// The engine's one failure text, with the detail kept aside for diagnosis.
#include "engine/engine_error.h"

#include <utility>

namespace oskelo::engine {

Error engine_error(std::string detail) {
  return Error::wrap(kEngineErrorText, Error(std::move(detail)));
}

const std::string& engine_error_detail(const Error& error) {
  return error.cause ? error.cause->message : error.message;
}

}  // namespace oskelo::engine
