// The container runner's model files: the ".nam" reader, the container choice, the model built
// from its records with the extended layer options, and, for a small model, the pass over a
// short signal and the whole runner from a file. Larger models are only built: the runner's
// own limit on working memory (1 GiB) holds for them, and running them would make each input
// slow.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "nam/container_forward.h"
#include "nam/container_model.h"
#include "nam/container_runner.h"
#include "nam/nam_records.h"

using namespace oskelo;
using namespace oskelo::nam;

namespace {

constexpr std::uint64_t kSmallWidth = 32;   // channels, bottleneck and head widths
constexpr std::uint64_t kSmallReach = 2048; // frames the model looks back
constexpr std::uint64_t kSmallLayers = 64;
constexpr std::size_t kSignal = 64;

bool small_conv(const NamConv& c) { return c.out <= kSmallWidth && c.in <= kSmallWidth && c.kernel <= kSmallReach; }

// Whether the pass over a short signal stays quick: narrow stages and a short look-back.
bool small_model(const NamModel& m) {
  if (m.arrays.size() > 4) return false;
  std::uint64_t reach = 0;
  std::uint64_t layers = 0;
  for (const NamLayerArray& a : m.arrays) {
    if (a.channels > kSmallWidth || a.bottleneck > kSmallWidth || a.head_out > kSmallWidth) return false;
    if (!small_conv(a.rechannel) || !small_conv(a.head_rechannel)) return false;
    reach += a.head_rechannel.kernel;
    for (const NamLayer& l : a.layers) {
      if (++layers > kSmallLayers) return false;
      if (!small_conv(l.dilated) || !small_conv(l.mixin) || !small_conv(l.one_by_one)) return false;
      if (l.dilation > kSmallReach) return false;
      reach += (l.kernel - 1) * l.dilation;
      if (reach > kSmallReach) return false;
    }
  }
  if (m.head) {
    if (m.head->layers.size() > 8 || m.head->in_channels > kSmallWidth || m.head->out_channels > kSmallWidth) {
      return false;
    }
    for (const NamHeadLayer& h : m.head->layers) {
      if (!small_conv(h.conv)) return false;
    }
  }
  return true;
}

// A rate the runner resamples to without making the signal long.
bool near_rate(const std::optional<double>& rate) {
  return !rate || (*rate >= 1000.0 && *rate <= 192000.0);
}

const std::string& model_path() {
  static const std::string path = "/tmp/oskelo_fuzz_container_" + std::to_string(::getpid()) + ".nam";
  return path;
}

void run_from_file(std::string_view text) {
  std::FILE* f = std::fopen(model_path().c_str(), "wb");
  if (!f) return;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  if (!written) return;
  std::vector<float> signal(kSignal);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(i % 7) * 0.1f - 0.3f;
  const auto run = run_container_model(signal.data(), signal.size(), 48000, model_path());
  std::remove(model_path().c_str());  // libFuzzer ends without running exit handlers
  if (run) {
    if (run->output.empty() || run->output.size() > run->input.size() || run->input.size() != run->output.size()) {
      __builtin_trap();
    }
  } else if (run.error().message.empty()) {
    __builtin_trap();  // every refusal carries its code
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = read_nam_file(text);
  if (!parsed) return 0;
  auto file = resolve_container(std::move(parsed).value());
  if (!file) {
    if (file.error().message.rfind("E_W_", 0) != 0) __builtin_trap();
    return 0;
  }
  auto model = build_nam_model(*file);
  if (!model) {
    if (model.error().message.rfind("E_W_", 0) != 0) __builtin_trap();
    return 0;
  }
  if (!small_model(*model)) return 0;
  const std::vector<float> signal(kSignal, 0.25f);
  if (auto out = run_nam_model(*model, signal)) {
    if (out->empty() || out->size() > signal.size()) __builtin_trap();
  }
  if (near_rate(model->sample_rate)) run_from_file(text);
  return 0;
}
