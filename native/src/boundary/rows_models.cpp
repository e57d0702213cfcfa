// Neural amp model import into an AMP slot and conversion to a file.
#include <optional>
#include <string>

#include "boundary/rows.h"
#include "dfu_family/presence.h"
#include "dfu_family/queries.h"
#include "dfu_family/slots.h"
#include "discovery/routing.h"
#include "nam/capture_jobs.h"
#include "nam/device_check.h"
#include "nam/fit_overrides.h"
#include "pirodaxe/slot_ops.h"

namespace oskelo::rows {
namespace {

// The input WAV path "d", the name "n" and the overrides "e", "sp", "sl", in that order.
struct ModelJobArgs {
  std::optional<std::string> input_wav;
  std::optional<std::string> name;
  std::optional<FitOverrides> overrides;  // only when at least one override is given
};

Result<ModelJobArgs> read_model_job_args(const OpArgs& args) {
  ModelJobArgs out;
  OSK_TRY(out.input_wav, arg_opt_string(args, "d"));
  OSK_TRY(out.name, arg_opt_string(args, "n"));
  FitOverrides o;
  OSK_TRY(o.epochs, arg_opt_i32(args, "e"));
  OSK_TRY(o.iterations_per_epoch, arg_opt_i32(args, "sp"));
  OSK_TRY(o.segment_length, arg_opt_i32(args, "sl"));
  if (o.epochs || o.iterations_per_epoch || o.segment_length) out.overrides = o;
  return out;
}

// What the device check asks a DFU-family device: its runtime version over MIDI, else its boot
// loader's in DFU mode. This build has no loader version query, so a device in DFU mode gives
// no version and a model that needs one is refused.
VersionQueries dfu_family_device() {
  VersionQueries q;
  q.list_dfu_family_midi_devices = [] { return Result<std::uint8_t>(list_dfu_family_midi_devices()); };
  q.query_dfu_family_runtime_version = [] { return dfu_family::query_dfu_family_runtime_version(); };
  q.open_dfu_family_dfu_device = [] { return open_dfu_family_dfu_device(); };
  q.query_dfu_family_dfu_info = [] { return Result<std::optional<DfuVersionInfo>>(std::nullopt); };
  return q;
}

nam::CaptureJob capture_job(std::string model_path, const ModelJobArgs& a) {
  nam::CaptureJob job;
  job.model_path = std::move(model_path);
  job.source.wav_path = a.input_wav;
  job.name = a.name;
  job.overrides = a.overrides;
  return job;
}

}  // namespace

ReplyText import_nam_model(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const ModelJobArgs job, read_model_job_args(args));
  if (use_hub_path(args)) {
    return write_amp_slot_list_reply(nam::import_model_to_slot(capture_job(path, job), s, &pirodaxe::hub_write_amp_slot));
  }
  if (const Status allowed = nam::check_nam_for_device(path, dfu_family_device()); !allowed) {
    return op_reply_error(allowed.error().message);
  }
  return write_amp_slot_list_reply(nam::import_model_to_slot(capture_job(path, job), s, &dfu_family::dfu_family_write_amp_slot));
}

ReplyText convert_model_file(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const ModelJobArgs job, read_model_job_args(args));
  return write_convert_reply(nam::convert_model_to_file(capture_job(path, job)));
}

}  // namespace oskelo::rows
