#pragma once
// The empty JSON object: the default of the free-form object fields of several records.

#include "base/json.h"

namespace varmello::vault {

inline base::json::Value empty_json_object() {
  return base::json::Value::from_canonical_text("{}");
}

}  // namespace varmello::vault
