/*
 * Builds and recognises the store-unavailable error by its fixed message, looked for along the
 * whole cause chain, so that wrapping one keeps it recognisable.
 */
#include "base/store_unavailable.h"

namespace varmello::base {

Error store_unavailable_error(std::string detail) {
  return Error::io(std::string(kStoreUnavailableMessage)).with_cause(Error::io(std::move(detail)));
}

bool is_store_unavailable(const Error& error) {
  for (const Error* current = &error; current != nullptr; current = current->cause()) {
    if (current->message() == kStoreUnavailableMessage) return true;
  }
  return false;
}

}  // namespace varmello::base
