#pragma once
// The answer to a save made from a copy of a record that another window changed since it was
// loaded (base/record_revision.h): 409 with the Hungarian text in `error` and its English twin
// in `error_en`, so that the page can offer to reload and an agent can tell what happened.

#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/record_revision.h"
#include "daemon/http/api_error.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

inline constexpr unsigned kStaleRecordStatus = 409;

struct StaleRecordBody {
  bool ok = false;
  std::string error;
  std::string error_en;
};
VARMELLO_RECORD(StaleRecordBody, JREQ(ok), JREQ(error), JREQ(error_en));

inline http::Response stale_record_answer() {
  return http::json_response(
      StaleRecordBody{.ok = false,
                      .error = std::string(base::kStaleRecordMessage),
                      .error_en = std::string(base::kStaleRecordMessageEnglish)},
      kStaleRecordStatus);
}

// The answer that refuses an operation's failure: the stale-save answer for a stale save,
// otherwise `api_err(failure_status, error)`.
inline http::Response failure_answer(unsigned failure_status, const base::Error& error) {
  if (base::is_stale_record(error)) return stale_record_answer();
  return http::api_err(failure_status, error);
}

}  // namespace varmello::daemon
