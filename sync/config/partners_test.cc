/*
 * Tests partner grants from request to saved file: access mode texts, token hashing, grant
 * creation, the invitation link in both directions, and partners.json. Most tests share a fixture
 * that fixes the clock and supplies a valid request, which each test then changes in the fields it
 * is about. Error tests compare the message text, since that is how they tell which check refused
 * the input.
 */
#include "sync/config/partners.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/clock.h"
#include "base/encoding.h"
#include "crypto/sha256.h"
#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

using testing::file_mode;
using testing::read_text;
using testing::write_text;

// Made once and shared by the tests; expected links and labels are built from it because its text
// is not written down here.
const std::string kHost = testing::new_node_id();
constexpr std::uint64_t kNow = 1'700'000'000'000;

// The accepted rows mix letter case and outer blanks with the aliases. In the refused rows the
// second text is what the message must quote, after trimming and lowering.
TEST(PartnerAccessModeTest, ParseAcceptsAliasesOnly) {
  const std::pair<std::string, PartnerAccessMode> accepted[] = {
      {"read_only", PartnerAccessMode::read_only},   {"READ_ONLY", PartnerAccessMode::read_only},
      {"ro", PartnerAccessMode::read_only},          {"ReadOnly", PartnerAccessMode::read_only},
      {"drop_box", PartnerAccessMode::drop_box},     {"Upload", PartnerAccessMode::drop_box},
      {"dropbox", PartnerAccessMode::drop_box},      {"write_only", PartnerAccessMode::drop_box},
      {" RW ", PartnerAccessMode::read_write},       {"readwrite", PartnerAccessMode::read_write},
      {"read_write", PartnerAccessMode::read_write},
  };
  for (const auto& [text, mode] : accepted) {
    EXPECT_EQ(parse_partner_access_mode(text), mode) << text;
  }
  const std::pair<std::string, std::string> refused[] = {
      {" Read-Only ", "read-only"}, {"   ", ""}, {"admin", "admin"}};
  for (const auto& [text, quoted] : refused) {
    auto mode = parse_partner_access_mode(text);
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error().message(), "Érvénytelen partner jogosultsági mód: '" + quoted + "'");
  }
  // The JSON reader takes the three full names and no aliases, so a hand-edited "ro" makes the
  // record fail to decode. DamagedStateFileIsKeptWhenTheNextSaveReplacesIt relies on this.
  EXPECT_FALSE(base::json::read_json<PartnerAccessMode>("\"ro\""));
  EXPECT_EQ(base::json::read_json<PartnerAccessMode>("\"drop_box\"").value(),
            PartnerAccessMode::drop_box);
}

TEST(PartnerTokenTest, HashIsOfThePrefixedToken) {
  std::string hash = hash_partner_token("qvp_abc");
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Would fail if the fixed prefix were dropped and the bare token hashed.
  EXPECT_NE(hash, base::hex_encode(crypto::sha256("qvp_abc")));
  EXPECT_EQ(hash, hash_partner_token("qvp_abc"));
  EXPECT_NE(hash, hash_partner_token("qvp_abd"));
}

class PartnerGrantTest : public testing::SandboxTest {
 protected:
  // Must stay above override_clock, which is built from it: members are constructed in order of
  // declaration and destroyed in reverse, so the clock outlives its override.
  base::ManualClock clock{kNow};
  base::ScopedClockOverride override_clock{clock};
  // The blanks around the name and channel and the backslashes in the folder are deliberate; they
  // let the tests see which fields are cleaned and which are copied as they are.
  PartnerGrantRequest request() const {
    PartnerGrantRequest r;
    r.partner_name = "  Acme Kft.  ";
    r.shared_folder = "\\Projects\\Acme\\";
    r.access_mode = PartnerAccessMode::read_write;
    r.talk_channel_id = " chn_1 ";
    return r;
  }
};

// Follows each request field into the grant. Blank organisation text becomes an empty string,
// while a blank node id becomes no value at all, because that field is optional.
TEST_F(PartnerGrantTest, CreatesAGrantWithAHashedToken) {
  PartnerGrantRequest r = request();
  r.partner_org = "  ";
  r.partner_email = " a@acme.example ";
  r.partner_node_id = "   ";
  r.partner_pq_key_id = " pq-1 ";
  r.ttl_days = 1;
  auto created = create_partner_grant(r);
  ASSERT_TRUE(created) << created.error();
  const PartnerGrant& grant = created->grant;
  EXPECT_TRUE(grant.id.starts_with("prt_"));
  // 4 characters of prefix and 16 digits; the token is 4 + 48.
  EXPECT_EQ(grant.id.size(), 20u);
  EXPECT_EQ(created->token.size(), 52u);
  EXPECT_TRUE(created->token.starts_with("qvp_"));
  EXPECT_EQ(grant.token_hash, hash_partner_token(created->token));
  // Skips the four characters of "qvp_". They cannot occur in a hexadecimal hash, so searching for
  // the whole token would pass whatever the hash held.
  EXPECT_EQ(grant.token_hash.find(created->token.substr(4)), std::string::npos);
  EXPECT_EQ(grant.partner_name, "Acme Kft.");
  EXPECT_EQ(grant.partner_org, "");
  EXPECT_EQ(grant.partner_email, "a@acme.example");
  EXPECT_EQ(grant.partner_node_id, std::nullopt);
  EXPECT_EQ(grant.partner_pq_key_id, "pq-1");
  EXPECT_EQ(grant.shared_folder, "Projects/Acme");
  // The outer blanks must survive, as the channel id is not trimmed.
  EXPECT_EQ(grant.talk_channel_id, " chn_1 ");
  EXPECT_EQ(grant.created_at_ms, kNow);
  EXPECT_EQ(grant.expires_at_ms, kNow + 86'400'000);
  EXPECT_FALSE(grant.revoked);
  EXPECT_EQ(grant.last_access_ms, std::nullopt);

  // The same request under the same fixed clock must still give a new id and token, so neither may
  // be derived from the time or the fields.
  auto other = create_partner_grant(r);
  ASSERT_TRUE(other);
  EXPECT_NE(other->grant.id, grant.id);
  EXPECT_NE(other->token, created->token);
}

TEST_F(PartnerGrantTest, ExpiryRules) {
  // The last row is 18,446,744,073,709,551 days. Times 86,400,000 that exceeds 64 bits, so the
  // product stops at the maximum, and adding the creation time must leave it there.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0},
      {2, kNow + 2 * 86'400'000},
      {std::numeric_limits<std::uint64_t>::max() / 1000, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& [ttl, expected] : cases) {
    PartnerGrantRequest r = request();
    r.ttl_days = ttl;
    EXPECT_EQ(create_partner_grant(r)->grant.expires_at_ms, expected) << ttl;
  }
}

TEST_F(PartnerGrantTest, RefusesBadRequestsInOrder) {
  const std::string folder_message = "Érvényes megosztott mappa megadása kötelező.";
  struct Case {
    std::string name;
    std::string folder;
    std::optional<std::string> node_id;
    std::string message;
  };
  // The first row breaks the name, folder and node id together and expects the name message; the
  // second breaks folder and node id and expects the folder message. This pins the order of the
  // checks. The NUL rows pass an explicit length (4 + 1 + 10 = 15), because a string built from
  // the bare literal would end at the NUL and leave the valid folder "docs".
  const Case cases[] = {
      {"  ", "../etc", "bad", "Partner neve kötelező."},
      {"Acme", "a/../b", "bad", folder_message},
      {"Acme", "a/b..c", std::nullopt, folder_message},
      {"Acme", "///", std::nullopt, folder_message},
      {"Acme", std::string("docs\0/../../etc", 15), std::nullopt, folder_message},
      {"Acme", std::string("docs\0", 5), std::nullopt, folder_message},
      {"Acme", "docs", " bad ", "Érvénytelen partner Node ID: "},
  };
  for (const auto& [name, folder, node_id, message] : cases) {
    SCOPED_TRACE(message);
    PartnerGrantRequest r = request();
    r.partner_name = name;
    r.shared_folder = folder;
    r.partner_node_id = node_id;
    auto created = create_partner_grant(r);
    ASSERT_FALSE(created);
    // Compares the start alone, since the node id message goes on with the parser's own text.
    EXPECT_TRUE(created.error().message().starts_with(message)) << created.error().message();
  }
  PartnerGrantRequest good = request();
  // An accepted id is stored without its outer blanks.
  good.partner_node_id = " " + kHost + " ";
  EXPECT_EQ(create_partner_grant(good)->grant.partner_node_id, kHost);
}

TEST_F(PartnerGrantTest, InvitationRoundTrip) {
  PartnerGrantRequest r = request();
  r.ttl_days = 3;
  auto created = *create_partner_grant(r);
  // The id and label carry outer blanks and the second address is in a long form, so the round
  // trip also covers the clean-up done while writing.
  std::string uri =
      format_qv_partner_uri(" " + kHost + " ", {"10.0.0.1:4433", "[2001:0db8::0001]:5"},
                            created.grant, created.token, "  Árva & Társa  ");
  // Stops at "prt_" because the digits after it are random.
  EXPECT_TRUE(uri.starts_with("qv-partner://" + kHost + "@10.0.0.1:4433,[2001:db8::1]:5?gid=prt_"));
  // Form encoding writes a space as "+", the "&" inside the label as "%26", and "Á" as its two
  // UTF-8 bytes, "%C3%81".
  EXPECT_NE(uri.find("&dir=Projects%2FAcme&mode=read_write&label=%C3%81rva+%26+T%C3%A1rsa&exp="),
            std::string::npos);

  auto parsed = parse_qv_partner_uri(uri);
  ASSERT_TRUE(parsed) << parsed.error();
  // Values are listed in the order PartnerInviteParsed declares its fields. Comparing the whole
  // record makes a field lost on the way fail the test.
  EXPECT_EQ(*parsed, (PartnerInviteParsed{kHost,
                                          {"10.0.0.1:4433", "[2001:db8::1]:5"},
                                          created.grant.id,
                                          created.token,
                                          "Projects/Acme",
                                          PartnerAccessMode::read_write,
                                          "Árva & Társa",
                                          created.grant.expires_at_ms}));

  // A blank label is written as an empty value, and the parser then falls back to the first eight
  // characters of the host id.
  std::string no_label = format_qv_partner_uri(kHost, {}, created.grant, created.token, "   ");
  EXPECT_NE(no_label.find("@?gid="), std::string::npos);
  EXPECT_NE(no_label.find("&label=&exp="), std::string::npos);
  EXPECT_EQ(parse_qv_partner_uri(no_label)->host_label, "Partner Host " + kHost.substr(0, 8));
}

TEST_F(PartnerGrantTest, ParseInvitationRules) {
  const std::string head = "qv-partner://" + kHost;
  struct Case {
    std::string uri;
    std::vector<std::string> addrs;
    PartnerAccessMode mode;
    std::string label;
    std::uint64_t expires;
    std::string folder;
  };
  // The first row has no "@" and the second an empty address list; both give no addresses. In the
  // third, the later label wins and "+two+" decodes to " two ", blanks kept, while "%2B42" decodes
  // to "+42" and reads as 42. The remaining rows hold expiry texts that do not fit an unsigned
  // 64-bit number, and all of them give 0.
  const Case cases[] = {
      {head + "?gid=g&tok=t&dir=d",
       {},
       PartnerAccessMode::read_only,
       "Partner Host " + kHost.substr(0, 8),
       0,
       "d"},
      {head + "@?gid=g&tok=t&dir=/a\\b/",
       {},
       PartnerAccessMode::read_only,
       "Partner Host " + kHost.substr(0, 8),
       0,
       "a/b"},
      {head + "@ 10.0.0.1:1 ,,?gid=g&tok=t&dir=d&mode=Upload&label=one&label=+two+&exp=%2B42",
       {"10.0.0.1:1"},
       PartnerAccessMode::drop_box,
       " two ",
       42,
       "d"},
      {head + "@?gid=g&tok=t&dir=d&exp=-1",
       {},
       PartnerAccessMode::read_only,
       "Partner Host " + kHost.substr(0, 8),
       0,
       "d"},
      {head + "@?gid=g&tok=t&dir=d&exp=",
       {},
       PartnerAccessMode::read_only,
       "Partner Host " + kHost.substr(0, 8),
       0,
       "d"},
      {head + "@?gid=g&tok=t&dir=d&exp=99999999999999999999",
       {},
       PartnerAccessMode::read_only,
       "Partner Host " + kHost.substr(0, 8),
       0,
       "d"},
      {head + "@?gid=g&tok=t&dir=d&exp=soon",
       {},
       PartnerAccessMode::read_only,
       "Partner Host " + kHost.substr(0, 8),
       0,
       "d"},
  };
  for (const auto& [uri, addrs, mode, label, expires, folder] : cases) {
    SCOPED_TRACE(uri);
    auto parsed = parse_qv_partner_uri(uri);
    // Asserts before the fields are read, because a failed result holds no invitation to look at.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->addrs, addrs);
    EXPECT_EQ(parsed->access_mode, mode);
    EXPECT_EQ(parsed->host_label, label);
    EXPECT_EQ(parsed->expires_at_ms, expires);
    EXPECT_EQ(parsed->shared_folder, folder);
    EXPECT_EQ(parsed->grant_id, "g");
    EXPECT_EQ(parsed->token, "t");
  }
}

TEST_F(PartnerGrantTest, ParseInvitationMessages) {
  const std::string head = "qv-partner://" + kHost;
  const std::string incomplete = "Hiányos partner meghívó paraméterek (gid/tok/dir szükséges)";
  // Several rows fix which check speaks first. "mode=owner" without gid, tok or dir reports the
  // mode, as that fails while the query is still being read. "dir=///" normalises to nothing and
  // counts as missing, not as a bad path. "docs%00" gives the NUL message because that test runs
  // before the folder is examined.
  const std::pair<std::string, std::string> cases[] = {
      {"QV-PARTNER://" + kHost + "@?gid=g&tok=t&dir=d",
       "Partner meghívó URI-nak `qv-partner://` előtaggal kell kezdődnie"},
      {"qv-partner://  @10.0.0.1:1?gid=g", "Hiányzó host node_id az qv-partner:// URI-ból"},
      {"qv-partner://xyz@?gid=g&tok=t&dir=d",
       "Érvénytelen host node_id az qv-partner:// URI-ban: "},
      {head + "@10.0.0.1:1@10.0.0.2:2?gid=g&tok=t&dir=d",
       "Érvénytelen partner végpont cím '10.0.0.1:1@10.0.0.2:2'"},
      {head + "@?mode=owner", "Érvénytelen partner jogosultsági mód: 'owner'"},
      {head + "@?tok=t&dir=d", incomplete},
      {head + "@?gid=g&tok=&dir=d", incomplete},
      {head + "@?gid=g&tok=t&dir=///", incomplete},
      {head + "@?gid=g&tok=t&dir=a/../b", "Érvénytelen mappa-útvonal az qv-partner:// URI-ban"},
      {head + "@?gid=g&tok=t&dir=docs%00", "Érvénytelen NUL bájt az qv-partner:// URI-ban"},
      {head + "@?gid=g&tok=t%00x&dir=d", "Érvénytelen NUL bájt az qv-partner:// URI-ban"},
      {head + "@?gid=g&tok=t&dir=d&label=a%00", "Érvénytelen NUL bájt az qv-partner:// URI-ban"},
  };
  for (const auto& [uri, message] : cases) {
    SCOPED_TRACE(uri);
    auto parsed = parse_qv_partner_uri(uri);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().message().starts_with(message)) << parsed.error().message();
  }
}

// Saves one grant and one incoming tunnel, then checks the text on disk, the file mode and the
// state read back.
TEST_F(PartnerGrantTest, StateFile) {
  PartnerStateFile empty = load_partner_state(root() / "missing");
  EXPECT_TRUE(empty.grants.empty() && empty.incoming.empty());

  auto created = *create_partner_grant(request());
  PartnerStateFile state;
  state.grants.push_back(created.grant);
  state.incoming.push_back(PartnerIncomingTunnel{"ptun_g",
                                                 "g",
                                                 kHost,
                                                 "Host",
                                                 {"10.0.0.1:1"},
                                                 "d",
                                                 PartnerAccessMode::drop_box,
                                                 "tok",
                                                 0,
                                                 kNow});
  // This directory does not exist yet, so the save has to create it.
  std::filesystem::path directory = root() / "app";
  ASSERT_TRUE(save_partner_state(directory, state));
  std::filesystem::path file = directory / "partners.json";
  std::string text = read_text(file);
  EXPECT_EQ(text, base::json::to_json_pretty(state));
  EXPECT_FALSE(text.ends_with("\n"));
  // An absent optional field is written as null, not left out.
  EXPECT_NE(text.find("\"partner_node_id\": null"), std::string::npos);
  // The host's plain token must not reach the disk. The joined tunnel is different: its own "tok"
  // is part of the saved record.
  EXPECT_EQ(text.find(created.token), std::string::npos);
  EXPECT_EQ(file_mode(file), 0600u);
  EXPECT_EQ(load_partner_state(directory), state);

  write_text(file, R"({"grants": [], "extra": 1})");
  EXPECT_EQ(load_partner_state(directory), PartnerStateFile{});
}

TEST_F(PartnerGrantTest, DamagedStateFileIsKeptWhenTheNextSaveReplacesIt) {
  std::filesystem::path file = root() / "partners.json";
  // Well-formed JSON that still fails to decode, since "ro" is not one of the stored mode names;
  // one bad field spoils the whole file.
  const std::string damaged =
      R"({"grants": [{"id": "prt_1", "partner_name": "A", "shared_folder": "d",
          "access_mode": "ro", "token_hash": "h", "created_at_ms": 1}]})";
  write_text(file, damaged);
  // Loading gives the empty state and reports no error, so the save below is the step that could
  // destroy the old grants.
  PartnerStateFile state = load_partner_state(root());
  EXPECT_TRUE(state.grants.empty());

  state.grants.push_back(create_partner_grant(request())->grant);
  ASSERT_TRUE(save_partner_state(root(), state));
  EXPECT_EQ(load_partner_state(root()), state);
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root())) {
    // Matches by prefix because the rest of the name holds a time.
    if (entry.path().filename().native().starts_with("partners.json.corrupt-")) {
      EXPECT_EQ(read_text(entry.path()), damaged);
      ++kept;
    }
  }
  // One copy and no more: the damaged file is set aside once, with its text unchanged.
  EXPECT_EQ(kept, 1);
}

TEST_F(PartnerGrantTest, RecordDefaults) {
  // Gives just the required fields, so each value checked below comes from the record's defaults.
  // That is how a file lacking the optional fields still loads.
  auto grant = base::json::read_json<PartnerGrant>(
      R"({"id":"prt_1","partner_name":"A","shared_folder":"d","access_mode":"read_only",
          "token_hash":"h","created_at_ms":5})");
  ASSERT_TRUE(grant) << grant.error().message();
  EXPECT_EQ(grant->partner_org, "");
  EXPECT_EQ(grant->partner_node_id, std::nullopt);
  EXPECT_EQ(grant->expires_at_ms, 0u);
  EXPECT_FALSE(grant->revoked);
  auto missing = base::json::read_json<PartnerGrant>(R"({"id":"prt_1"})");
  ASSERT_FALSE(missing);
  // "id" is present, so the first required field missing in record order is the one named.
  EXPECT_EQ(missing.error().text, "missing field `partner_name`");
}

}  // namespace
}  // namespace varmello::sync
