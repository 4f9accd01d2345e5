#pragma once
// The body of a contact's update route read as a patch: a JSON object whose keys replace the
// stored values, every other key keeping its stored one (a window sends only what it changed).
// A whole record is a patch of every key, so whole-record callers are served as before. The
// body is checked before the store is touched: a body that does not fit the record answers 422
// as json_body does; only then is the patch applied to the stored fields.

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <utility>

#include "base/json.h"
#include "base/json_body.h"
#include "base/json_value_nlohmann.h"
#include "daemon/http/extract.h"

namespace varmello::daemon {

// `stored` with each key of `patch` put over it, read back as R by the strict reader.
template <class R>
std::expected<R, base::json::ReadFailure> patched_record(const R& stored,
                                                         const nlohmann::json& patch) {
  nlohmann::json merged = nlohmann::json::parse(base::json::to_json(stored));
  for (const auto& [key, value] : patch.items()) merged[key] = value;
  return base::json::read_json<R>(merged.dump());
}

// The body as a patch of R: refused as json_body refuses (415, 413, 400), and 422 when it is not
// an object or does not fit R over a blank record (the strict reader's text, with the key path).
template <class R>
boost::asio::awaitable<http::Extracted<nlohmann::json>> patch_body(http::Request& request) {
  auto body = co_await http::json_body<base::json::Value>(request);
  if (!body) co_return std::unexpected(std::move(body).error());
  nlohmann::json patch = base::json::value_to_nlohmann(*body);
  std::expected<R, base::json::ReadFailure> checked =
      patch.is_object() ? patched_record(R{}, patch) : base::json::read_json<R>(patch.dump());
  if (!checked) {
    co_return std::unexpected(
        http::refusal_response(base::json::refusal_for_failure(checked.error())));
  }
  // The array form is a whole record: its object form is the patch.
  if (!patch.is_object()) patch = nlohmann::json::parse(base::json::to_json(*checked));
  co_return patch;
}

// The vault's patch step: `patch` over the stored request (the body was checked already).
template <class R>
base::Result<R> apply_patch(R stored, const nlohmann::json& patch) {
  auto patched = patched_record(stored, patch);
  if (!patched) return base::Error::invalid(patched.error().message());
  return std::move(*patched);
}

}  // namespace varmello::daemon
