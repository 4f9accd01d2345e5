/*
 * Builds the parts of the dashboard that need no folder or peer data: the relay's state as text,
 * the record for a mode without an engine, and the shortened peer id. Each function works from its
 * arguments alone and takes no lock.
 */
#include "sync/service/dashboard_records.h"

#include "net/endpoint.h"

namespace varmello::sync {

RelayStatusDto relay_status_record(const net::RelayStatus& status) {
  RelayStatusDto record;
  switch (status.state) {
    case net::RelayState::none:
      record.state = "none";
      break;
    case net::RelayState::connecting:
      record.state = "connecting";
      break;
    case net::RelayState::connected:
      record.state = "connected";
      break;
    case net::RelayState::unreachable:
      // Only this state fills `error` and `reason`; in the others both stay null, whatever
      // status.error holds.
      record.state = "unreachable";
      record.error = kRelayUnreachableText;
      record.reason = status.error;
      break;
  }
  record.url = status.url;
  if (status.relayed_address) record.relayed_address = status.relayed_address->to_string();
  return record;
}

SyncDashboardDto empty_dashboard(std::string_view mode, std::optional<std::string> bridge_url,
                                 std::optional<std::string> error) {
  SyncDashboardDto record;
  record.engine_mode = std::string(mode);
  record.bridge_url = std::move(bridge_url);
  record.status = EngineStatus{};
  record.status.state_label = mode == "disabled" ? "Kikapcsolva" : "Nem elérhető";
  record.sync_interval_secs = kDashboardDefaultIntervalSecs;
  record.last_error = std::move(error);
  return record;
}

std::string short_peer_id(std::string_view endpoint_id) {
  // substr stops at the end of a shorter id, and the ellipsis is added even then.
  return std::string(endpoint_id.substr(0, 8)) + "…";
}

}  // namespace varmello::sync
