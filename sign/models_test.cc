/*
 * Pins the JSON form of the signing models from both sides: what the reader accepts, fills in or
 * refuses, and the exact text the writer gives back. Most cases go through `read_json` first and
 * then look at single members, at the error text or at the output of `to_json`. Because whole
 * stretches of that output are compared, a renamed key, a new member or a changed order shows up
 * here even when reading still works.
 */
#include "sign/models.h"

#include <gtest/gtest.h>

namespace varmello::sign {
namespace {

using base::json::read_json;
using base::json::to_json;

// The unknown key `notes` is skipped whatever its type, and it is not carried into the output.
// Optional members without a value are written as null rather than left out, and the last check
// also fixes the order of the closing keys.
TEST(SignModels, MinimalEnvelopeReadsWithDefaultsAndWritesEveryKey) {
  auto envelope = read_json<EnvelopeDto>(
      R"({"id":"e1","title":"T","status":"draft","created_at_ms":1,"updated_at_ms":2,"notes":5})");
  ASSERT_TRUE(envelope) << envelope.error().message();
  EXPECT_EQ(envelope->provider_kind, ProviderKind::quendrial_digital_id);
  EXPECT_EQ(envelope->requested_level, SignatureLevel::ades);
  EXPECT_EQ(envelope->doc_mdp_mode, DocMdpMode::lock_on_final);
  EXPECT_EQ(envelope->auth_policy, AuthPolicy::quendrial_preferred);
  EXPECT_EQ(envelope->retention_days, 30u);
  std::string written = to_json(*envelope);
  EXPECT_EQ(written.find("notes"), std::string::npos);
  EXPECT_NE(written.find(R"("review_summary":null,"sanitize_report":null)"), std::string::npos);
  EXPECT_TRUE(written.ends_with(
      R"("expires_at_ms":null,"completed_at_ms":null,"last_reminded_at_ms":null,"reminder_count":0})"));
}

TEST(SignModels, ReadingRulesGiveTheReaderTexts) {
  struct Case {
    std::string json;
    std::string message_start;
  };
  // The first case lacks both `title` and `status`, and the text names `title`: the first missing
  // field ends the read. 256 is one above what a u8 holds. The array case has two elements while
  // its message says 3, so that number is not the array's own length.
  const std::vector<Case> cases = {
      {R"({"id":"e1","created_at_ms":1,"updated_at_ms":2})", "missing field `title`"},
      {R"({"id":"e1","title":"T","created_at_ms":1,"updated_at_ms":2})", "missing field `status`"},
      {R"({"id":"e1","title":"T","title":"U","status":"draft","created_at_ms":1,"updated_at_ms":2})",
       "duplicate field `title`"},
      {R"({"id":"e1","title":"T","status":"Draft","created_at_ms":1,"updated_at_ms":2})",
       "unknown variant `Draft`, expected one of `draft`, `ready_for_review`, `sent`, "
       "`in_progress`, `partially_signed`, `completed`, `declined`, `voided`, `expired`, "
       "`failed`"},
      {R"({"id":"e1","title":null,"status":"draft","created_at_ms":1,"updated_at_ms":2})",
       "invalid type: null, expected a string"},
      {R"({"id":"e1","title":"T","status":"draft","archive_years":256,"created_at_ms":1,"updated_at_ms":2})",
       "invalid value: integer `256`, expected u8"},
      {R"(["e1","T"])", "invalid length 3, expected struct EnvelopeDto with 35 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto envelope = read_json<EnvelopeDto>(c.json);
    ASSERT_FALSE(envelope);
    // Compared by its start only, so text that follows the reason does not matter here.
    EXPECT_TRUE(envelope.error().message_without_path().starts_with(c.message_start))
        << envelope.error().message();
  }
}

// An enumeration value may also come as an object with the variant as its one key and null as its
// value. With just two variants the refusal reads "`a` or `b`", not the "one of" list used for the
// envelope status.
TEST(SignModels, EnumerationObjectFormAndLegalCapacityText) {
  auto envelope = read_json<EnvelopeDto>(
      R"({"id":"e","title":"T","status":{"sent":null},"requested_level":{"qes":null},"created_at_ms":1,"updated_at_ms":2})");
  ASSERT_TRUE(envelope) << envelope.error().message();
  EXPECT_EQ(envelope->status, EnvelopeStatus::sent);
  EXPECT_EQ(envelope->requested_level, SignatureLevel::qes);
  auto row = read_json<BulkSendRow>(R"({"name":"a","email":"b","legal_capacity":"x"})");
  ASSERT_FALSE(row);
  EXPECT_TRUE(row.error().message_without_path().starts_with(
      "unknown variant `x`, expected `personal` or `company`"))
      << row.error().message();
}

TEST(SignModels, SignerFieldAndStoreDefaults) {
  auto signer = read_json<SignerRecord>(R"({"id":"s","name":"n","email":"e"})");
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->role, SignerRole::signer);
  EXPECT_EQ(signer->status, "pending");
  EXPECT_TRUE(to_json(*signer).ends_with(R"("provider_used":null})"));
  auto field = read_json<SignFieldRecord>(
      R"({"id":"f","signer_id":"s","field_type":"text","page_index":0,"x_norm":0,"y_norm":0,"w_norm":0.5,"h_norm":0.1})");
  ASSERT_TRUE(field) << field.error().message();
  // An absent `required` reads as true, so a field is optional only when the JSON says so.
  EXPECT_TRUE(field->required);
  auto store = read_json<TessorinStoreFile>("{}");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->reminder_config.remind_after_hours, 48u);
  EXPECT_EQ(store->reminder_config.max_reminders, 3u);
  EXPECT_EQ(to_json(*store),
            R"({"envelopes":[],"templates":[],"providers":[],"local_certs":[],"stamps":[],)"
            R"("audit_chain":[],"last_event_cursor":0,"reminder_config":{"enabled":false,)"
            R"("remind_after_hours":48,"max_reminders":3,"connect_channel_id":"",)"
            R"("custom_message":""}})");
  // The defaults cover absent lists, not incomplete elements: one certificate with nothing but an
  // `id` makes the whole store fail to read.
  auto bad_store = read_json<TessorinStoreFile>(R"({"local_certs":[{"id":"c"}]})");
  EXPECT_FALSE(bad_store);
}

TEST(SignModels, StoreFileIsWrittenPrettyWithEveryKey) {
  TessorinStoreFile store;
  // Filled by position, so this line depends on the order of the stamp's members.
  store.stamps.push_back({"stmp_1", "Aláírás", "", "", "", "", 1});
  std::string pretty = base::json::to_json_pretty(store);
  EXPECT_TRUE(pretty.starts_with("{\n  \"envelopes\": [],\n  \"templates\": [],\n"));
  EXPECT_NE(pretty.find("    {\n      \"id\": \"stmp_1\",\n      \"label\": \"Aláírás\",\n"
                        "      \"kind\": \"\","),
            std::string::npos)
      << pretty;
  auto back = read_json<TessorinStoreFile>(pretty);
  ASSERT_TRUE(back);
  // The two stores are compared through their compact text, so a member the codec does not write
  // would go unnoticed.
  EXPECT_EQ(to_json(*back), to_json(store));
}

TEST(SignModels, DisplayNames) {
  EXPECT_EQ(display_name(SignatureLevel::ades_qc), "AdesQc");
  EXPECT_EQ(display_name(DocMdpMode::unlocked), "Unlocked");
  EXPECT_EQ(display_name(SignerRole::witness), "Witness");
}

}  // namespace
}  // namespace varmello::sign
