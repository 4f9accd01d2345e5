#pragma once
// The ticket store: support requests in the `tickets` table, each with a link to the outside
// page where it is filed (the identity service's ticket page when the user is signed in, the
// public issue tracker otherwise).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/projects/project_records.h"

namespace varmello::vault {

class VaultManager;

inline std::string default_ticket_cat() { return "support"; }

struct TicketDto {
  std::string id;
  std::string title;
  std::string category;
  std::string priority;
  std::string status;
  std::string body;
  std::string external_url;
  std::string created_by;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  friend bool operator==(const TicketDto&, const TicketDto&) = default;
};
VARMELLO_RECORD(TicketDto, JREQ(id), JREQ(title), JREQ(category), JREQ(priority), JREQ(status),
                JREQ(body), JREQ(external_url), JREQ(created_by), JREQ(created_at_ms),
                JREQ(updated_at_ms));

struct CreateTicketReq {
  std::string title;
  std::string category = default_ticket_cat();
  std::string priority = default_priority();
  std::string body;
  std::string external_url;
};
VARMELLO_RECORD(CreateTicketReq, JREQ(title), JDEF(category), JDEF(priority), JDEF(body),
                JDEF(external_url));

// An absent or null key keeps the stored value.
struct UpdateTicketReq {
  std::optional<std::string> title;
  std::optional<std::string> category;
  std::optional<std::string> priority;
  std::optional<std::string> status;
  std::optional<std::string> body;
  std::optional<std::string> external_url;
};
VARMELLO_RECORD(UpdateTicketReq, JDEF(title), JDEF(category), JDEF(priority), JDEF(status),
                JDEF(body), JDEF(external_url));

// Most recently updated first.
base::Result<std::vector<TicketDto>> list_tickets(VaultManager& vault);
// Status "open"; fails with "Ticket title cannot be empty".
base::Result<TicketDto> create_ticket(VaultManager& vault, CreateTicketReq request);
// Fails with "Ticket {} not found"; a blank title keeps the stored one.
base::Result<TicketDto> update_ticket(VaultManager& vault, std::string_view id,
                                      const UpdateTicketReq& request);
base::Result<bool> delete_ticket(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
