// The e-signature tools of the MCP endpoint through the service's route table: drafts and their
// document on disk, fields, variables and the review summary in the real signing store, the
// actions that wait for a person's approval in the governance file, and the refused signing.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/esign/esign_support.h"
#include "sign/state_machine.h"
#include "sign/store/tessorin_store.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// Runs each test against a service of its own in a fresh temporary directory. Tool calls,
// approvals and decisions go through the HTTP routes, while store(), edit() and audit() reach the
// files and the vault directly. That way a test can check what was really saved and can set up
// states that no tool offers.
class McpEsignToolsTest : public ::testing::Test {
 protected:
  // A tool call's result: {"isError", "text"}.
  std::pair<bool, std::string> call(const std::string& name, json args = json::object()) {
    auto response =
        api_.post("/mcp", {{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "tools/call"},
                           {"params", {{"name", name}, {"arguments", std::move(args)}}}});
    // A tool that refuses still answers with HTTP 200; the failure shows in isError. Another
    // status here means that the request did not get as far as a tool result.
    EXPECT_EQ(response.status, 200u) << response.body;
    auto answer = json_of(response);
    // The text is the tool's JSON on success and a line starting with "Error: " on failure, so it
    // is returned unparsed.
    return {answer["result"]["isError"].get<bool>(),
            answer["result"]["content"][0]["text"].get<std::string>()};
  }

  // For calls that must succeed. An error text is not JSON and would make the parser throw, so
  // after a failure a null value is returned and the expectation above reports the message.
  json ok(const std::string& name, json args = json::object()) {
    auto [failed, text] = call(name, std::move(args));
    EXPECT_FALSE(failed) << name << ": " << text;
    return failed ? json() : json::parse(text);
  }

  // Creates a draft through the tool and returns its id, so tests start from the same envelope an
  // agent would get.
  std::string draft(const std::string& title) {
    return ok("tessorin_create_draft_envelope", {{"title", title}})["id"];
  }

  // Loads the file anew on each call. The result is a snapshot, which is why tests can keep one as
  // "before" and compare it with a later one.
  sign::TessorinStoreFile store() {
    return sign::store::load_tessorin_store(api_.state().workspaces_dir);
  }

  // Changes an envelope in the store file as the e-signature routes would.
  template <class F>
  void edit(const std::string& id, F change) {
    // Sets values straight in the file, without the transition rules, so a test can reach states
    // such as completed. An id that is not there changes nothing and does not fail.
    auto work = [&](sign::TessorinStoreFile& file) -> base::Result<void> {
      for (auto& envelope : file.envelopes) {
        if (envelope.id == id) change(envelope);
      }
      return {};
    };
    // ASSERT returns only from this helper, not from the test that called it; the failure is
    // recorded and the test goes on.
    ASSERT_TRUE(sign::store::update_tessorin_store(api_.state().workspaces_dir, work));
  }

  // Returns the vault's events for one action, at most 2000. This is a different record from the
  // audit_chain inside the store file. A failed query looks like no events, so a test that expects
  // none does not tell the two apart.
  std::vector<vault::AuditChainEntryDto> audit(const std::string& action) {
    auto entries = vault::list_audit_chain_filtered(api_.state().vault, 2000, action, std::nullopt);
    return entries ? *entries : std::vector<vault::AuditChainEntryDto>{};
  }

  // Reads the list as the governance route shows it. The tests rely on the newest request being
  // first and take index 0 right after filing one.
  json approvals() { return json_of(api_.get("/api/agents/governance"))["approvals"]; }

  // Plays the person's part through the same route the interface would call, so the record a gated
  // tool later matches was written by the service and not by the test.
  void decide(const std::string& id, const std::string& decision) {
    auto decided =
        api_.post("/api/agents/governance/approvals/" + id + "/decide", {{"decision", decision}});
    ASSERT_EQ(decided.status, 200u) << decided.body;
  }

  // Members are built in the order they are declared, and the harness takes its path from the
  // directory, so config_ has to stay above api_. On teardown the harness goes first, while its
  // directory still exists.
  base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(McpEsignToolsTest, DraftsCarryTheirDocumentAndComeFirst) {
  EXPECT_EQ(ok("tessorin_list_envelopes"), json::array());
  // A store that has not been written yet has no envelopes but does offer templates.
  EXPECT_FALSE(ok("tessorin_list_templates").empty());

  // A number is not turned into a string; it counts as a missing title. The two checks below show
  // that the refusal comes before both the store and the disk are touched.
  auto refused = call("tessorin_create_draft_envelope", {{"title", 7}});
  EXPECT_TRUE(refused.first);
  EXPECT_EQ(refused.second, "Error: Missing required string parameter 'title'");
  EXPECT_TRUE(store().envelopes.empty());
  EXPECT_FALSE(fs::exists(config_.path() / "TessorinSync"));

  // The input covers three cleanups at once: spaces and a tab around the title, a carriage return
  // inside the body, and a trailing line feed.
  auto first = ok("tessorin_create_draft_envelope", {{"title", "  Bérleti szerződés \t"},
                                                     {"project_id", "prj_none"},
                                                     {"agent_id", "coder"},
                                                     {"body_text", "First line\r\nSecond line\n"}});
  const std::string id = first["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("env_[0-9a-f]{48}"))) << id;
  EXPECT_EQ(first["title"], "Bérleti szerződés");
  EXPECT_EQ(first["status"], "draft");
  EXPECT_EQ(first["project_id"], "prj_none");
  EXPECT_EQ(first["created_by"], "coder");
  EXPECT_EQ(first["provider_id"], "prov_quendrial_digital_id");
  EXPECT_EQ(first["requested_level"], "ades");
  EXPECT_EQ(first["sequential_order"], true);
  EXPECT_EQ(first["archive_years"], 5);
  EXPECT_EQ(first["source_file_name"], id + ".pdf");
  // Holds only because both stamps come from one clock reading.
  EXPECT_EQ(first["created_at_ms"], first["updated_at_ms"]);
  const fs::path pdf = config_.path() / "TessorinSync" / "Tessorin" / id / "source.pdf";
  EXPECT_EQ(first["local_pdf_path"], pdf.string());
  // The file is read back from disk, so the hash comparison below covers the bytes really written
  // and not just the ones built in memory.
  auto bytes = base::read_file(pdf);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->starts_with("%PDF-"));
  EXPECT_NE(bytes->find("Second line"), std::string::npos);
  // "line\r" would appear if the first body line had kept its carriage return.
  EXPECT_EQ(bytes->find("line\r"), std::string::npos);
  EXPECT_EQ(first["source_sha256"], esign::sha256_hex(*bytes));

  // Without a body the document holds the title only; the newest draft is listed first.
  const std::string second = draft("Second");
  auto listed = ok("tessorin_list_envelopes");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], second);
  EXPECT_EQ(listed[1]["id"], id);
  EXPECT_TRUE(fs::exists(config_.path() / "TessorinSync" / "Tessorin" / second / "source.pdf"));

  // Where the document cannot be written the draft is kept, naming no document.
  const fs::path drafts = config_.path() / "TessorinSync" / "Tessorin";
  fs::rename(drafts, config_.path() / "Tessorin.aside");
  // A plain file now sits where the folder should be, so the envelope's own folder cannot be
  // created below it and the write fails. The real folder was moved aside first and is put back
  // afterwards, so the earlier drafts keep their documents.
  ASSERT_TRUE(base::write_file(drafts, "not a folder"));
  auto without = ok("tessorin_create_draft_envelope", {{"title", "No room"}});
  // value() with a default accepts a key that is left out as well as an empty string; either way
  // the draft names no document.
  EXPECT_EQ(without.value("local_pdf_path", std::string()), "") << without;
  EXPECT_EQ(without.value("source_sha256", std::string()), "") << without;
  fs::remove(drafts);
  fs::rename(config_.path() / "Tessorin.aside", drafts);

  EXPECT_EQ(ok("tessorin_get_envelope", {{"envelope_id", id}})["title"], "Bérleti szerződés");
  // Changing one letter's case is enough to miss, since ids are matched exactly.
  std::string upper = id;
  upper[0] = 'E';
  EXPECT_EQ(call("tessorin_get_envelope", {{"envelope_id", upper}}).second,
            "Error: Tessorin envelope not found: " + upper);
}

TEST_F(McpEsignToolsTest, FieldsVariablesAndTheReviewSummary) {
  const std::string id = draft("Fields");
  // One page_index argument and the page the field should land on.
  struct PageCase {
    json page;
    std::uint32_t expected;
  };
  // The null entry means that the argument is left out. -3 is out of range, 1.5 is not an integer
  // and "2" is a string, so those three give page 0; only 4 is taken as it is.
  const PageCase pages[] = {{json(), 0}, {-3, 0}, {1.5, 0}, {"2", 0}, {4, 4}};
  std::set<std::string> field_ids;
  for (const auto& c : pages) {
    SCOPED_TRACE(c.page.dump());
    json args = {{"envelope_id", id}};
    if (!c.page.is_null()) args["page_index"] = c.page;
    auto envelope = ok("tessorin_detect_and_place_fields", args);
    // New fields are appended, so the last one belongs to this call.
    const auto& field = envelope["fields"].back();
    EXPECT_EQ(field["page_index"], c.expected);
    EXPECT_EQ(field["signer_id"], "sgn_1");
    EXPECT_EQ(field["x_norm"], 0.62);
    EXPECT_EQ(field["y_norm"], 0.8);
    EXPECT_EQ(field["w_norm"], 0.28);
    EXPECT_EQ(field["h_norm"], 0.08);
    EXPECT_EQ(field["label"], "Aláírás");
    EXPECT_EQ(field["locked_by_sign"], true);
    field_ids.insert(field["id"].get<std::string>());
  }
  // Five calls gave five different ids: the fields are otherwise alike apart from the page, so the
  // id is what tells them apart.
  EXPECT_EQ(field_ids.size(), 5u);
  // An empty signer id is a string and is stored, while a missing one becomes "sgn_1". With this
  // call the envelope has 5 + 1 = 6 fields.
  auto named = ok("tessorin_detect_and_place_fields", {{"envelope_id", id}, {"signer_id", ""}});
  EXPECT_EQ(named["fields"].back()["signer_id"], "");
  EXPECT_EQ(store().envelopes[0].fields.size(), 6u);
  EXPECT_EQ(call("tessorin_detect_and_place_fields", {{"envelope_id", "env_x"}}).second,
            "Error: Envelope not found: env_x");

  // Only the string survives; the number and the null are skipped without failing the call.
  auto vars = ok("tessorin_prefill_fields",
                 {{"envelope_id", id}, {"vars", {{"name", "Anna"}, {"age", 3}, {"x", nullptr}}}});
  EXPECT_EQ(vars["template_vars"], json({{"name", "Anna"}}));
  // The second call overwrites name and adds city. The third passes a string in place of an
  // object, changes nothing and still reports both variables.
  vars = ok("tessorin_prefill_fields",
            {{"envelope_id", id}, {"vars", {{"name", "Béla"}, {"city", "Pécs"}}}});
  EXPECT_EQ(vars["template_vars"], json({{"city", "Pécs"}, {"name", "Béla"}}));
  EXPECT_EQ(
      ok("tessorin_prefill_fields", {{"envelope_id", id}, {"vars", "no"}})["template_vars"].size(),
      2u);

  // The number in the middle is dropped and the empty string is kept, so two points remain. "none"
  // is not an array and gives an empty list of flags, not a flag called "none".
  auto reviewed =
      ok("tessorin_prepare_review_summary", {{"envelope_id", id},
                                             {"summary_points", {"Fizetés havonta", 3, ""}},
                                             {"risk_flags", "none"}});
  EXPECT_EQ(reviewed["status"], "ready_for_review");
  const auto& summary = reviewed["review_summary"];
  EXPECT_EQ(summary["summary_points"], json({"Fizetés havonta", ""}));
  EXPECT_EQ(summary["risk_flags"], json::array());
  EXPECT_EQ(summary["prepared_by"], "MCP Prepared-for-Me");
  EXPECT_EQ(summary["anonim_checked"], true);
  EXPECT_EQ(summary["closing_mode"], "lock_on_final");
  // The summary and the transition share one clock reading, so these are equal and not merely
  // close.
  EXPECT_EQ(summary["prepared_at_ms"], reviewed["updated_at_ms"]);

  // The status is set in the file because the tools would want signers and an approval first,
  // which this test is not about.
  edit(id, [](sign::EnvelopeDto& e) { e.status = sign::EnvelopeStatus::sent; });
  auto before = store().envelopes[0];
  auto sent = call("tessorin_prepare_review_summary", {{"envelope_id", id}});
  EXPECT_TRUE(sent.first);
  EXPECT_EQ(sent.second,
            "Error: Érvénytelen Tessorin állapotátmenet: 'sent' -> 'ready_for_review'");
  // The refused call carried no points, so a summary stored before the transition check would show
  // up here as an empty list. The unchanged stamp shows that the envelope was not touched either.
  EXPECT_EQ(store().envelopes[0].review_summary->summary_points,
            before.review_summary->summary_points);
  EXPECT_EQ(store().envelopes[0].updated_at_ms, before.updated_at_ms);
}

// An agent prepares envelopes; once one has gone out to its signers (or ended), its fields and
// variables are what the person approved and the signers see, and no agent tool changes them.
TEST_F(McpEsignToolsTest, FieldsAndVariablesStayAsTheyWereOnceTheEnvelopeIsSent) {
  const std::string id = draft("Sent");
  // Both calls succeed on the draft. They leave one field and one variable, the state every later
  // round has to find unchanged.
  ok("tessorin_detect_and_place_fields", {{"envelope_id", id}});
  ok("tessorin_prefill_fields", {{"envelope_id", id}, {"vars", {{"name", "Anna"}}}});
  // Covers states after sending as well as an ended envelope. Each round forces the next status,
  // so the same envelope serves for all four.
  for (auto status : {sign::EnvelopeStatus::sent, sign::EnvelopeStatus::partially_signed,
                      sign::EnvelopeStatus::completed, sign::EnvelopeStatus::voided}) {
    edit(id, [status](sign::EnvelopeDto& e) { e.status = status; });
    const std::string name(base::json::enum_text(status));
    SCOPED_TRACE(name);
    // The status name is the only part of the message that varies, so comparing the full text also
    // proves which status the check saw.
    const std::string refused =
        "Error: A(z) '" + name +
        "' állapotú Tessorin boríték mezői és változói már nem módosíthatók. (The fields and "
        "variables of an envelope that is no longer being prepared cannot be changed.)";
    EXPECT_EQ(call("tessorin_detect_and_place_fields", {{"envelope_id", id}}),
              std::pair(true, refused));
    EXPECT_EQ(call("tessorin_prefill_fields", {{"envelope_id", id}, {"vars", {{"name", "Béla"}}}}),
              std::pair(true, refused));
    // Reads the stored envelope, since an error answer alone would not show that nothing was
    // written.
    EXPECT_EQ(store().envelopes[0].fields.size(), 1u);
    EXPECT_EQ(store().envelopes[0].template_vars.at("name"), "Anna");
  }
}

TEST_F(McpEsignToolsTest, ActionsWaitForThePersonsApproval) {
  const std::string id = draft("Lease");
  const std::string target = "tessorin:" + id;
  const std::string waiting =
      "Error: Human approval required in Thaddrien -> Governance before 'mcp-agent' can execute "
      "'tessorin_send_envelope' on '" +
      target + "'.";
  EXPECT_EQ(call("tessorin_send_envelope", {{"envelope_id", id}}).second, waiting);
  // A blank agent id falls back to "mcp-agent", so this is the same request again. It finds the
  // one that is waiting and files no other: one request, but two audit events below.
  EXPECT_EQ(call("tessorin_send_envelope", {{"envelope_id", id}, {"agent_id", "  "}}).second,
            waiting);
  auto filed = approvals();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["tool"], "tessorin_send_envelope");
  EXPECT_EQ(filed[0]["target_uri"], target);
  EXPECT_EQ(filed[0]["agent_id"], "mcp-agent");
  EXPECT_EQ(filed[0]["agent_name"], "mcp-agent");
  EXPECT_EQ(filed[0]["status"], "pending");
  EXPECT_EQ(filed[0]["summary"],
            "Tessorin kötelező emberi jóváhagyás (tessorin_send_envelope): 'Lease' (" + id + ")");
  auto events = audit("agent_approval_requested");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, target);
  auto details = json::parse(events[0].detail_json);
  EXPECT_EQ(details["tool"], "tessorin_send_envelope");
  EXPECT_EQ(details["agent_id"], "mcp-agent");
  EXPECT_EQ(details["mandatory_hitl"], true);
  // Neither of the waiting calls moved the envelope.
  EXPECT_EQ(store().envelopes[0].status, sign::EnvelopeStatus::draft);

  decide(filed[0]["id"], "approve");
  // Approved, but the send check still holds: a draft from an agent has no signers yet.
  EXPECT_EQ(call("tessorin_send_envelope", {{"envelope_id", id}}).second,
            "Error: Legalább egy címzettet / aláírót meg kell adni küldés előtt.");
  // Signers are added in the file, since the tools used here do not add any. The approval given
  // above still matches, so the next send needs no new decision.
  edit(id, [](sign::EnvelopeDto& e) {
    e.signers.push_back(
        sign::SignerRecord{.id = "sgn_1", .name = "Anna", .email = "a@example.org"});
  });
  auto sent = ok("tessorin_send_envelope", {{"envelope_id", id}});
  EXPECT_EQ(sent["status"], "sent");
  EXPECT_EQ(store().envelopes[0].status, sign::EnvelopeStatus::sent);
  // Sending again is accepted: the approved record still matches, and the move from sent to sent
  // is not refused.
  EXPECT_EQ(ok("tessorin_send_envelope", {{"envelope_id", id}})["status"], "sent");

  // The approval is the agent's, the tool's and the envelope's: nothing else opens with it.
  auto other = call("tessorin_send_envelope", {{"envelope_id", id}, {"agent_id", "coder"}});
  EXPECT_NE(other.second.find("before 'coder' can execute"), std::string::npos) << other.second;
  auto remind = call("tessorin_remind_signers", {{"envelope_id", id}});
  EXPECT_TRUE(remind.first);
  auto voided = call("tessorin_void_envelope",
                     {{"envelope_id", id}, {"agent_id", "coder"}, {"agent_name", " Coder "}});
  // The agent name is shown with its spaces, since trimming serves only to detect a blank one.
  EXPECT_NE(voided.second.find("before ' Coder ' can execute 'tessorin_void_envelope'"),
            std::string::npos)
      << voided.second;
  // One request from before plus three new ones makes four. With the newest first, index 0 is the
  // void, 1 the reminder, 2 the send by coder and 3 the approved send.
  auto all = approvals();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["tool"], "tessorin_void_envelope");
  EXPECT_EQ(all[0]["agent_name"], " Coder ");
  EXPECT_EQ(all[1]["tool"], "tessorin_remind_signers");
  EXPECT_EQ(all[2]["agent_id"], "coder");
  EXPECT_EQ(store().envelopes[0].status, sign::EnvelopeStatus::sent);

  decide(all[1]["id"], "approve");
  auto before = store().envelopes[0];
  auto reminded = ok("tessorin_remind_signers", {{"envelope_id", id}});
  // Both stamps can fall in the same millisecond, so the test asks for not earlier instead of
  // later.
  EXPECT_GE(reminded["updated_at_ms"].get<std::uint64_t>(), before.updated_at_ms);
  // The tool stamps the envelope and logs the reminder but leaves this counter alone.
  EXPECT_EQ(reminded["reminder_count"], before.reminder_count);
  EXPECT_EQ(reminded["status"], "sent");

  decide(all[0]["id"], "approve");
  // An approval does not open a forbidden transition: completed to voided is refused. An envelope
  // that is voided already may be voided again, as the call after it shows.
  edit(id, [](sign::EnvelopeDto& e) { e.status = sign::EnvelopeStatus::completed; });
  EXPECT_EQ(call("tessorin_void_envelope", {{"envelope_id", id}, {"agent_id", "coder"}}).second,
            "Error: Érvénytelen Tessorin állapotátmenet: 'completed' -> 'voided'");
  edit(id, [](sign::EnvelopeDto& e) { e.status = sign::EnvelopeStatus::voided; });
  EXPECT_EQ(ok("tessorin_void_envelope", {{"envelope_id", id}, {"agent_id", "coder"}})["status"],
            "voided");
  // Five calls were turned away while waiting: two by the default agent and the three variations.
  // Approved calls, even those that failed afterwards, add no event of this kind.
  EXPECT_TRUE(audit("agent_approval_requested").size() == 5u);
}

// An approved void or reminder writes the store's audit-chain entry the routes write for the
// same action ("envelope_void" / "envelope_remind", "status=<status>"), by the approved agent.
TEST_F(McpEsignToolsTest, ApprovedVoidAndRemindWriteTheRoutesAuditEntries) {
  // The action's entries of one envelope, as (actor, action, details, document hash).
  const auto entries_of = [&](const std::string& envelope_id) {
    // Other envelopes and actions without the "envelope_" prefix are left out, so what remains can
    // be compared as a whole list, order included.
    std::vector<std::vector<std::string>> out;
    for (const auto& entry : store().audit_chain) {
      if (entry.envelope_id != envelope_id || !entry.action.starts_with("envelope_")) continue;
      out.push_back({entry.actor, entry.action, entry.details, entry.doc_sha256});
    }
    return out;
  };
  const std::string by_route = draft("By the route");
  const std::string by_agent = draft("By the agent");
  // Each draft has its own document and therefore its own hash. Giving both the same made-up one
  // lets the two lists be compared with a single expected value.
  for (const std::string& id : {by_route, by_agent}) {
    edit(id, [](sign::EnvelopeDto& e) { e.source_sha256 = std::string(64, 'a'); });
  }
  // The reminder comes before the void on both sides, so its entry is logged while the envelope is
  // still a draft.
  for (const char* action : {"remind", "void"}) {
    auto answered = api_.post("/api/tessorin/envelopes/" + by_route + "/action/" + action, {});
    ASSERT_EQ(answered.status, 200u) << answered.body;
  }
  for (const char* tool : {"tessorin_remind_signers", "tessorin_void_envelope"}) {
    SCOPED_TRACE(tool);
    const json args = {{"envelope_id", by_agent}, {"agent_id", "coder"}};
    // The first call files the request, which is then at index 0 for the decision, and the second
    // call with the same arguments carries the action out.
    ASSERT_TRUE(call(tool, args).first);  // waits for the person
    decide(approvals()[0]["id"], "approve");
    ok(tool, args);
  }
  const std::string hash(64, 'a');
  // The two expected lists differ only in the actor: the route logs "local-operator", the tool
  // logs the agent id that was approved.
  EXPECT_EQ(entries_of(by_route), (std::vector<std::vector<std::string>>{
                                      {"local-operator", "envelope_remind", "status=draft", hash},
                                      {"local-operator", "envelope_void", "status=voided", hash}}));
  EXPECT_EQ(entries_of(by_agent), (std::vector<std::vector<std::string>>{
                                      {"coder", "envelope_remind", "status=draft", hash},
                                      {"coder", "envelope_void", "status=voided", hash}}));
  // Route and tool entries sit in one chain, so this checks that their mixture still verifies and
  // not just each entry on its own.
  EXPECT_TRUE(sign::verify_audit_chain(store().audit_chain));
}

TEST_F(McpEsignToolsTest, UnknownEnvelopesAndMissingArguments) {
  // An id of the wrong type is refused before the approval step, so there is neither a request nor
  // an audit event.
  auto missing = call("tessorin_void_envelope", {{"envelope_id", 5}});
  EXPECT_EQ(missing.second, "Error: Missing required string parameter 'envelope_id'");
  EXPECT_TRUE(approvals().empty());
  EXPECT_TRUE(audit("agent_approval_requested").empty());

  // The envelope is looked up only for its title before the approval, so a request for an unknown
  // one is still filed. The summary then shows the id twice, the first time in place of the title.
  EXPECT_TRUE(call("tessorin_void_envelope", {{"envelope_id", "env_gone"}}).first);
  auto filed = approvals();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["summary"],
            "Tessorin kötelező emberi jóváhagyás (tessorin_void_envelope): 'env_gone' (env_gone)");
  decide(filed[0]["id"], "approve");
  // The missing envelope comes to light only after the approval, when the change looks it up in
  // the store.
  EXPECT_EQ(call("tessorin_void_envelope", {{"envelope_id", "env_gone"}}).second,
            "Error: Envelope not found: env_gone");

  auto unknown = json_of(api_.post("/mcp", {{"jsonrpc", "2.0"},
                                            {"id", 3},
                                            {"method", "tools/call"},
                                            {"params", {{"name", "tessorin_nope"}}}}));
  // Accepts either way of refusing an unknown tool, a protocol error without a result or a result
  // marked as an error; only a successful result fails.
  EXPECT_FALSE(unknown.contains("result") && !unknown["result"].value("isError", false))
      << unknown.dump();
}

TEST_F(McpEsignToolsTest, SigningIsRefusedAndAuditedWhateverTheApprovals) {
  const std::string id = draft("Never signed");
  // Called without arguments on purpose: the refusal does not depend on an envelope id, and the
  // audit entry then holds a null agent.
  auto [failed, text] = call("tessorin_sign_document");
  EXPECT_TRUE(failed);
  EXPECT_EQ(
      text,
      "Error: TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT: AI agentek számára a dokumentumok aláírása "
      "szigorúan tiltott!");
  EXPECT_TRUE(call("tessorin_sign_document", {{"envelope_id", id}, {"agent_id", ""}}).first);
  // Two attempts give two events, also for the one without arguments.
  auto events = audit("TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT");
  ASSERT_EQ(events.size(), 2u);
  std::vector<json> details;
  for (const auto& event : events) {
    EXPECT_EQ(event.target, "tessorin");
    details.push_back(json::parse(event.detail_json));
  }
  EXPECT_EQ(details[0]["tool"], "tessorin_sign_document");
  // A set makes the check independent of the order in which the events are listed. Null and the
  // empty string have to stay two different values.
  std::set<std::string> agents;
  for (const auto& d : details)
    agents.insert(d["agent_id"].is_null() ? "null" : d["agent_id"].dump());
  EXPECT_EQ(agents, (std::set<std::string>{"null", "\"\""}));
  // No request is filed either, so there is nothing a person could approve to make signing
  // possible.
  EXPECT_TRUE(approvals().empty());
  EXPECT_EQ(store().envelopes[0].status, sign::EnvelopeStatus::draft);
  // The tool is refused when called by name and also does not appear in the list that clients are
  // given.
  auto listed =
      json_of(api_.post("/mcp", {{"jsonrpc", "2.0"}, {"id", 4}, {"method", "tools/list"}}));
  for (const auto& tool : listed["result"]["tools"])
    EXPECT_NE(tool["name"], "tessorin_sign_document");
}

}  // namespace
}  // namespace varmello::daemon
