// The reply record of the model conversion to a file (operation 41).
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "boundary/replies.h"

namespace oskelo {

struct ModelConversionResult {
  std::string output_path{};
  std::uint64_t profile_bytes = 0;
};

Json to_json(const ModelConversionResult& result);

ReplyText write_convert_reply(const Result<ModelConversionResult>& result);

}  // namespace oskelo
