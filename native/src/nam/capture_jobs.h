// The model capture jobs behind operations 8 and 41: render a model file over the reference
// capture or the caller's WAV file, fit the device's amp model to the pair, and put the sealed
// result into an AMP slot or a file, with the steps' progress on the import port. A job runs on
// the calling thread (its fit's pipe reader aside) and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "boundary/slot_records.h"
#include "nam/conversion_records.h"
#include "nam/fit_job.h"
#include "nam/fit_overrides.h"

namespace oskelo::nam {

// What the model is rendered over: the caller's WAV file (mixed to one channel), or the
// reference capture when none is named.
struct CaptureSource {
  std::optional<std::string> wav_path;
};

// Writes a sealed frame unchanged into an AMP slot and answers the fresh slot list: the hub's
// writer for the Pirodaxe family, the DFU-family link's for the others.
using AmpSlotWriter =
    std::function<Result<AmpSlotList>(std::uint32_t slot, ByteView frame, const std::optional<std::string>& name)>;

struct CaptureJob {
  std::string model_path;
  CaptureSource source;
  std::optional<std::string> name;          // the slot's name, or the output file's
  std::optional<FitOverrides> overrides;   // none: the settings' defaults
  FitEntry fit = &fit_amp_model;          // the engine's, or a stand-in
};

// Operation 8's job: phases 1, (3,) 4, 5 with training, 6, 7. The result is the writer's, or
// the first failure's code; after a failure no further phase is posted.
Result<AmpSlotList> import_model_to_slot(const CaptureJob& job, std::uint32_t slot, const AmpSlotWriter& writer);

// Operation 41's job: the same steps ending with the frame written to a file of its own.
Result<ModelConversionResult> convert_model_to_file(const CaptureJob& job);

}  // namespace oskelo::nam
