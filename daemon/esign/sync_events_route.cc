// POST "/api/tessorin/sync-events": the cloud's e-signature events after a cursor, handed to the
// interface as they come. Every outcome is a 200 answer: offline, not signed in, a refusal of the
// network mode (through the shared egress guard, which logs it), a failed request or a refusing
// cloud are told in the body.
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "auth/service.h"
#include "base/json_bounded_parse.h"
#include "base/start_up_code.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/cloud_access.h"
#include "daemon/core/route_table.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/esign/esign_routes.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"

namespace varmello::daemon {

namespace {

struct SyncEventsQuery {
  std::optional<std::uint64_t> since;
};
VARMELLO_RECORD(SyncEventsQuery, JDEF(since));

constexpr std::string_view kEventsPath = "/api/v1/tessorin/events";
constexpr std::string_view kEgressService = "tessorin_sync_events";

http::Response answer(const nlohmann::json& body) { return http::json_text_response(body.dump()); }

}  // namespace

http::HandlerResult tessorin_sync_events_handler(AppState& state, http::Request& request) {
  auto query = http::query<SyncEventsQuery>(request);
  if (!query) co_return std::move(query).error();
  const sign::TessorinStoreFile store = co_await esign::read_store(state);
  const std::uint64_t cursor = query->since.value_or(store.last_event_cursor);
  const nlohmann::json offline = {
      {"cursor", cursor}, {"events", nlohmann::json::array()}, {"offline", true}, {"ok", true}};
  const std::string url =
      state.cloud_base_url + std::string(kEventsPath) + "?since=" + std::to_string(cursor);
  // The shared guard decides for every outside call (local-only mode refuses it) and logs its
  // refusals; no request leaves the machine then.
  if (enforce_outbound_egress(state, kEgressService, url)) co_return answer(offline);
  if (!state.auth || !(co_await state.auth->status()).authenticated) co_return answer(offline);
  auto token = co_await acquire_vurad_access_token(state, "Tessorin események szinkronjához");
  if (!token) co_return answer(offline);
  auto make_client = [] {
    return auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(12))
        .with_egress_service(std::string(kEgressService));
  };
  auto client = co_await blocking_task(std::move(make_client));
  if (!client) {
    crypto::secure_zero(*token);
    co_return answer({{"cursor", cursor},
                      {"error", client.error()},
                      {"events", nlohmann::json::array()},
                      {"ok", false}});
  }
  auth::HttpRequest call{.method = "GET",
                         .url = url,
                         .headers = {{"Authorization", "Bearer " + *token, true}},
                         .service = std::string(kEgressService),
                         .max_body_bytes = kSyncEventsAnswerLimit};
  crypto::secure_zero(*token);
  auto reply = co_await client->send(std::move(call));
  // A body that failed to arrive whole, one cut off at the limit included, is no document.
  if (!reply && reply.error().kind == auth::HttpErrorKind::body) {
    co_return answer({{"events", nlohmann::json::array()}});
  }
  if (!reply) {
    co_return answer({{"cursor", cursor},
                      {"error", reply.error().to_error().to_string()},
                      {"events", nlohmann::json::array()},
                      {"ok", false}});
  }
  if (!reply->success()) {
    co_return answer({{"cursor", cursor},
                      {"events", nlohmann::json::array()},
                      {"ok", false},
                      {"status", reply->status}});
  }
  auto parsed = base::json::parse_bounded_tree(reply->body);
  if (parsed.is_discarded()) co_return answer({{"events", nlohmann::json::array()}});
  co_return answer(parsed);
}

VARMELLO_START_UP_CODE void mount_esign_sync_routes(RouteTable& table) {
  table.post("tessorin_sync_events", "/api/tessorin/sync-events", tessorin_sync_events_handler);
}

}  // namespace varmello::daemon
