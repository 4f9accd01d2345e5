#pragma once
// Small answer shapes shared by the contact routes.

#include <string>

#include "base/json.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct OkFlagAnswer {
  bool ok = false;
};
VARMELLO_RECORD(OkFlagAnswer, JREQ(ok));

// A record as a JSON answer whose objects list their keys in byte order.
template <class T>
http::Response sorted_json_response(const T& value) {
  base::json::Value sorted;
  base::json::Value::parse(base::json::to_json(value), sorted);
  return http::json_text_response(sorted.text());
}

}  // namespace varmello::daemon
