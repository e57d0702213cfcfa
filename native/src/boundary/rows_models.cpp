// Neural amp model import into an AMP slot and conversion to a file.
#include <optional>
#include <string>

#include "nam/fit_overrides.h"
#include "boundary/rows.h"
#include "discovery/routing.h"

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

}  // namespace

ReplyText import_nam_model(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const ModelJobArgs job, read_model_job_args(args));
  (void)s, (void)path, (void)job;
  if (use_hub_path(args)) return not_served();  // import_nam_to_slot_hub[_with_input]
  return not_served();  // check_nam_for_device, then import_nam_to_slot[_with_input]
}

ReplyText convert_model_file(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const ModelJobArgs job, read_model_job_args(args));
  (void)path, (void)job;
  return not_served();  // convert_model_file[_with_input]
}

}  // namespace oskelo::rows
