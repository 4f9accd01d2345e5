/*
 * Runs the ticket functions against a real vault opened by the fixture, with a clock the tests
 * move by hand. One test takes a single ticket from creation to deletion, and the other checks the
 * list order when times are equal.
 */
#include "vault/tickets/tickets.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"
#include "vault/deployment.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class TicketsTest : public testing::VaultTest {};

TEST_F(TicketsTest, CreateUpdateListDelete) {
  auto vault = open_vault();
  auto ticket = create_ticket(vault, {.title = "  Sync stuck  "}).value();
  EXPECT_TRUE(testing::has_shape(ticket.id, "tkt_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
  EXPECT_EQ(ticket.title, "Sync stuck");
  EXPECT_EQ(ticket.status, "open");
  EXPECT_EQ(ticket.category, "support");
  // No link was given and this vault has no signed-in account, so the fallback is the issue
  // tracker.
  EXPECT_EQ(ticket.external_url, kIssueTrackerUrl);
  EXPECT_EQ(create_ticket(vault, {.title = " "}).error().message(), "Ticket title cannot be empty");

  clock().advance(std::chrono::milliseconds(2));
  UpdateTicketReq change;
  // A blank title must not replace the stored one, while the status beside it still changes.
  change.title = " ";
  change.status = "closed";
  auto updated = update_ticket(vault, ticket.id, change).value();
  EXPECT_EQ(updated.title, "Sync stuck");
  EXPECT_EQ(updated.status, "closed");
  EXPECT_EQ(updated.updated_at_ms, static_cast<std::int64_t>(testing::kStartMs + 2));
  // Comparing the whole list also shows that the refused blank-title ticket left no row.
  EXPECT_EQ(list_tickets(vault).value(), std::vector<TicketDto>{updated});
  EXPECT_EQ(update_ticket(vault, "tkt_x", change).error().message(), "Ticket tkt_x not found");
  EXPECT_TRUE(delete_ticket(vault, ticket.id).value());
  // The row is already gone, so the second call succeeds with false.
  EXPECT_FALSE(delete_ticket(vault, ticket.id).value());
}

// Tickets filed within one millisecond keep the order they were filed in, newest first, as
// tickets filed apart do.
TEST_F(TicketsTest, TicketsOfOneMillisecondListNewestFiledFirst) {
  auto vault = open_vault();
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return create_ticket(vault, {.title = "Ticket " + std::to_string(k)}).value().id;
  });
  // Equal update times leave the order to the rowid.
  EXPECT_EQ(testing::ids_of(list_tickets(vault).value()), testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
