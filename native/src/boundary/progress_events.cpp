// The percent filter of upload progress events.
#include "boundary/progress_events.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "boundary/ports.h"

namespace oskelo {

void UploadProgress::report(std::uint64_t done) {
  double x = static_cast<double>(done) / total_;
  std::int32_t percent = 0;
  if (!std::isnan(x)) {
    x = std::clamp(x, 0.0, 1.0);
    percent = static_cast<std::int32_t>(std::floor(100.0 * x));
  }
  if (percent == last_percent_) return;
  last_percent_ = percent;
  post_event(port_, Json{{"phase", "Uploading"}, {"progress", x}});
}

}  // namespace oskelo
