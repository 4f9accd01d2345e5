#pragma once
// A store that is not there to answer. When the file a store keeps its data in is missing and the
// service does not make a new one in its place on its own (it would hide the loss), every use of
// the store fails with kStoreUnavailableMessage over the store's own notice, and the HTTP layer
// answers it 503 (Service Unavailable): the request was fine, the data is not there yet.

#include <string>
#include <string_view>

#include "base/error.h"

namespace varmello::base {

inline constexpr std::string_view kStoreUnavailableMessage =
    "Az adatt\u00e1r nem \u00e9rhet\u0151 el (The store is unavailable)";

// kStoreUnavailableMessage over `detail` (the store's notice: what is missing and what to do).
Error store_unavailable_error(std::string detail);

// Whether `error` or one of its causes is kStoreUnavailableMessage.
bool is_store_unavailable(const Error& error);

}  // namespace varmello::base
