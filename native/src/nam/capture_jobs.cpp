#include "nam/capture_jobs.h"

#include <filesystem>
#include <utility>

#include "nam/fit_settings.h"
#include "nam/import_progress.h"
#include "nam/renderers.h"
#include "nam/work_folders.h"

namespace oskelo::nam {
namespace {

struct Fitted {
  FrameBytes frame;
  std::filesystem::path work_dir;
};

Result<NamRunResult> render(const CaptureJob& job) {
  if (!job.source.wav_path) {
    post_import_phase(kPhaseRendering, 0.04);
    return render_nam_over_reference(job.model_path);
  }
  post_import_phase(kPhaseReadingInput, 0.01);
  OSK_TRY(const MonoSamples input, read_wav_file_mono(*job.source.wav_path));
  post_import_phase(kPhaseRendering, 0.04);
  return render_nam_over_samples(input.samples.data(), input.samples.size(), input.rate, job.model_path);
}  // the source samples are wiped here, whatever the render came to

// Steps shared by both jobs: start, render, work folder, settings, fit. The rendered signals
// are released (wiped) before the frame goes anywhere.
Result<Fitted> render_and_fit(const CaptureJob& job) {
  post_import_phase(kPhaseStarted, 0.0);
  OSK_TRY(const NamRunResult rendered, render(job));
  OSK_TRY(std::filesystem::path work_dir, make_work_dir(kWorkDirPrefix));
  FitSettings settings;
  if (job.overrides) OSK_TRY_STATUS(apply_fit_overrides(*job.overrides, settings));
  post_import_phase(kPhaseFitting, 0.05);
  auto frame = spawn_fit_job(rendered.input, rendered.rate, rendered.output, rendered.rate, settings, job.fit);
  if (!frame) return std::move(frame).error();
  return Fitted{std::move(frame).value(), std::move(work_dir)};
}

void finish(const std::filesystem::path& work_dir) {
  post_import_phase(kPhaseDone, 1.0);
  (void)remove_work_dir(work_dir);  // a folder left behind is harmless
}

}  // namespace

Result<AmpSlotList> import_model_to_slot(const CaptureJob& job, std::uint32_t slot, const AmpSlotWriter& writer) {
  OSK_TRY(Fitted fitted, render_and_fit(job));
  post_import_phase(kPhaseDelivering, 0.95);
  auto uploaded = writer(slot, fitted.frame, job.name);
  FrameBytes().swap(fitted.frame);
  if (uploaded) finish(fitted.work_dir);
  return uploaded;
}

Result<ModelConversionResult> convert_model_to_file(const CaptureJob& job) {
  const std::string output_name = safe_output_name(job.model_path, job.name);
  OSK_TRY(Fitted fitted, render_and_fit(job));
  post_import_phase(kPhaseDelivering, 0.95);
  auto written = write_model_output(output_name, fitted.frame);
  FrameBytes().swap(fitted.frame);
  if (!written) return std::move(written).error();
  finish(fitted.work_dir);
  return ModelConversionResult{written->path, written->bytes};
}

}  // namespace oskelo::nam
