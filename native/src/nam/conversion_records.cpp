// JSON form and reply writer of the model conversion record.
#include "nam/conversion_records.h"

namespace oskelo {

Json to_json(const ModelConversionResult& result) {
  Json obj = Json::object();
  json_put_str(obj, "output_path", result.output_path);
  json_put_u64(obj, "profile_bytes", result.profile_bytes);
  return obj;
}

ReplyText write_convert_reply(const Result<ModelConversionResult>& result) {
  return write_record_reply(result, [](const ModelConversionResult& r) { return to_json(r); });
}

}  // namespace oskelo
