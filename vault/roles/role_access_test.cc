/*
 * Checks the access decision at two levels. The first two tests call decide_role_access on lists
 * built in memory, one running a table of actions over the built-in roles and the other finding
 * roles through assignments. The last test goes through evaluate_role_access and a real vault, so
 * it also covers seeding, storing an assignment and reading it back.
 */
#include "vault/roles/role_access.h"

#include <gtest/gtest.h>

#include "vault/roles/builtin_roles.h"
#include "vault/roles/role_store.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

// The Hungarian texts are repeated here because the originals have internal linkage in
// role_access.cc; a change of wording there must be made here as well.
constexpr std::string_view kNoRole = "Nincs hozzárendelt szerepkör ehhez az alanyhoz / géphez.";
constexpr std::string_view kLan =
    "A szerepkör csak helyi LAN hálózaton engedélyezi a gép távoli szerkesztését.";

// One question to a named role and the answer expected. The rows below fill the fields by
// position, so their order matters.
struct Case {
  std::string role;
  std::string action;
  bool is_lan = false;
  std::uint64_t tokens = 0;
  bool allowed = false;
  std::string reason;  // empty: not checked
};

TEST(RoleAccessTest, DecisionTableOverBuiltInRoles) {
  const auto roles = builtin_roles();
  // The rows sit on the edges of the rules: 100000 tokens against 100001, the same write with and
  // without LAN, and an action that is padded, differs in case or is empty. Together, "anything"
  // allowed and "machine_read" refused pin role_supplier_ext to the level presence_only, while the
  // refused empty action pins role_client_view to hidden.
  const Case cases[] = {
      {"role_employee_std", "ai_infer", false, 100000, true, ""},
      {"role_employee_std", "ai_infer", false, 100001, false,
       "Token keret túllépve (max 100000/nap)."},
      {"role_owner_admin", "ai_infer", false, 1'000'000'000, true, ""},
      {"role_supplier_ext", "ai_infer", false, 0, false,
       "Ez a szerepkör nem használhat AI modellt."},
      {"role_ai_agent", "remote_admin_write", false, 0, false, std::string(kLan)},
      {"role_ai_agent", "remote_admin_write", true, 0, true,
       "Engedélyezve (AI Agent (Szabályozott Vault) \u00b7 full_lan_only)"},
      {"role_ai_agent", "machine_edit", false, 0, false,
       "A(z) 'machine_edit' művelet nincs engedélyezve a(z) 'AI Agent (Szabályozott Vault)' "
       "szerepkörben."},
      {"role_employee_std", "remote_admin_write", true, 0, false, ""},
      {"role_supplier_ext", "machine_read", false, 0, false,
       "A(z) 'machine_read' művelet nincs engedélyezve a(z) 'Beszállító / Külső partner' "
       "szerepkörben."},
      {"role_supplier_ext", "anything", false, 0, true, ""},
      {"role_client_view", "channel_read", false, 0, true, ""},
      {"role_client_view", "channel_draft", false, 0, false, ""},
      {"role_client_view", "machine_read", false, 0, false, ""},
      {"role_client_view", "", false, 0, false, ""},
      {"role_client_view", "  channel_read ", false, 0, true, ""},
      {"role_client_view", "Channel_Read", false, 0, false, ""},
      {"role_owner_admin", "channel_delete", false, 0, true, ""},
      {"role_employee_std", "channel_edit", false, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.action);
    // The assignment list can stay empty because a named role is looked up directly.
    auto answer = decide_role_access(
        roles, {},
        {.role_id = c.role, .is_lan = c.is_lan, .action = c.action, .requested_tokens = c.tokens});
    EXPECT_EQ(answer.allowed, c.allowed) << answer.reason;
    if (!c.reason.empty()) {
      EXPECT_EQ(answer.reason, c.reason);
    }
    // Holds for refused rows too, since a refusal by a known role still names it.
    EXPECT_EQ(answer.role_id, c.role);
  }
}

TEST(RoleAccessTest, FindsTheRoleThroughAssignments) {
  const auto roles = builtin_roles();
  // Position alone makes an entry newer: the times are all 0 and the decision does not sort.
  const std::vector<RoleAssignmentDto> assignments = {
      {.id = "newer",
       .role_id = "role_owner_admin",
       .subject_id = "anna",
       .machine_ids = {"pc-1", "pc-2"}},
      {.id = "older", .role_id = "role_client_view", .subject_id = "anna"},
      {.id = "ghost", .role_id = "missing", .subject_id = "bob"},
      {.id = "bob_old", .role_id = "role_owner_admin", .subject_id = "bob"},
  };
  // The action "x" has no rule of its own; these checks look at which role was found, not at
  // whether it allows anything.
  const auto role_for = [&](RoleAccessEvalReq request) {
    request.action = "x";
    return decide_role_access(roles, assignments, request);
  };
  // The subject is trimmed and compared without regard to ASCII case.
  EXPECT_EQ(role_for({.subject_id = " ANNA ", .machine_id = "pc-1"}).role_id, "role_owner_admin");
  // Without a machine, the list of the newer assignment does not exclude it.
  EXPECT_EQ(role_for({.subject_id = "anna", .machine_id = ""}).role_id, "role_owner_admin");
  // Machine ids are case-sensitive, so the newer assignment is passed over and the older one,
  // which lists no machines, applies. The trailing space in the next check has the same effect.
  EXPECT_EQ(role_for({.subject_id = "anna", .machine_id = "PC-1"}).role_id, "role_client_view");
  EXPECT_EQ(role_for({.subject_id = "anna", .machine_id = "pc-1 "}).role_id, "role_client_view");
  // The newest matching assignment names a missing role: no fallback to the older one.
  auto bob = role_for({.subject_id = "bob"});
  EXPECT_FALSE(bob.role_id);
  EXPECT_EQ(bob.reason, kNoRole);
  EXPECT_EQ(bob.machine_access_level, "hidden");
  // A named role wins over assignments, and is compared untrimmed.
  EXPECT_FALSE(role_for({.role_id = "nope", .subject_id = "anna"}).role_id);
  EXPECT_FALSE(role_for({.role_id = " role_owner_admin", .subject_id = "anna"}).role_id);
  // A blank role id is treated as absent, so the assignments decide.
  EXPECT_EQ(role_for({.role_id = "  ", .subject_id = "anna"}).role_id, "role_owner_admin");
}

class RoleAccessStoreTest : public testing::VaultTest {};

TEST_F(RoleAccessStoreTest, FirstQuestionSeedsAndAssignmentsDecide) {
  auto vault = open_vault();
  // Nothing is assigned yet, so the answer is a refusal, yet asking has already filled the role
  // table, as the count below shows.
  auto answer = evaluate_role_access(vault, {.subject_id = "anna", .action = "machine_read"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->allowed);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM role_definitions"), 5);
  ASSERT_TRUE(
      upsert_role_assignment(vault, {.role_id = "role_employee_std", .subject_id = "anna"}));
  // The subject was stored as "anna"; "Anna" finds it, and the level read_all lets machine_read
  // through.
  answer = evaluate_role_access(vault, {.subject_id = "Anna", .action = "machine_read"});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->allowed);
  EXPECT_EQ(answer->reason, "Engedélyezve (Munkavállaló (Alap munkatér) \u00b7 read_all)");
}

}  // namespace
}  // namespace varmello::vault
