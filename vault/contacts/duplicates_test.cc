/*
 * Saves contacts through a real vault and checks which clusters detection returns, in what order
 * and with which members. Clusters are flattened to text lines, so one comparison covers kind,
 * reason, key and member order. One test covers the key rules and the dropping of repeated groups,
 * the other the stability of the order over many clusters.
 */
#include "vault/contacts/duplicates.h"

#include <gtest/gtest.h>

#include "vault/contacts/contacts_test_support.h"

namespace varmello::vault {
namespace {

class DuplicatesTest : public testing::VaultTest {};

// Ids are appended in item order, so a change in the order of members fails the comparison as
// well.
std::vector<std::string> describe(const std::vector<DuplicateContactClusterDto>& clusters) {
  std::vector<std::string> out;
  for (const auto& cluster : clusters) {
    std::string line = cluster.entity_kind + " " + cluster.match_reason + " " + cluster.match_value;
    for (const auto& item : cluster.items) line += " " + item.id;
    out.push_back(line);
  }
  return out;
}

TEST_F(DuplicatesTest, KeysKindsAndSignatures) {
  auto vault = open_vault();
  testing::save_person(
      vault,
      {.id = "p1", .name = "Anna  Kiss", .email = " Anna@X.hu ", .phone = "+36 30 123 4567"});
  testing::save_person(
      vault, {.id = "p2", .name = "anna kiss", .email = "anna@x.hu", .phone = "36-30-1234567"});
  // Joins the e-mail group through an extra address only. The main address repeated among the
  // extras must not make p3 a cluster of its own, and the 06 prefix keeps the phone apart from the
  // +36 form.
  testing::save_person(vault, {.id = "p3",
                               .name = "Bob",
                               .email = "b@x.hu",
                               .phone = "06 30 123 4567",
                               .extra_emails = {"anna@x.hu", "b@x.hu"}});
  // p4 and p5 agree in name and phone, yet both keys fall below the minimum lengths (six digits
  // where seven are needed), so no cluster may appear.
  testing::save_person(vault, {.id = "p4", .name = "Bo", .phone = "123456"});
  testing::save_person(vault, {.id = "p5", .name = "Bo", .phone = "123456"});
  testing::save_person(
      vault, {.id = "p6", .name = "Anna Kiss", .email = "anna@x.hu", .merged_into_id = "p1"});
  testing::save_company(
      vault, {.name = "ABC", .tax_number = " 12345678 ", .registration_number = "01-09"});
  testing::save_company(vault, {.id = "c2", .name = "abc", .tax_number = "12345678"});
  testing::save_company(vault, {.id = "c3", .name = "Other", .tax_number = "1234-5678"});

  const auto all = detect_contact_duplicates(vault, std::nullopt).value();
  const auto lines = describe(all);
  // A name match of p1 and p2 adds no line, because the phone pass has already recorded the
  // signature "p:p1|p2". In the same way a name match of the two ABC companies repeats their tax
  // number group.
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "person email anna@x.hu p1 p3 p2");  // directory order: by name bytes
  EXPECT_EQ(lines[1], "person phone 36301234567 p1 p2");
  // The first company was saved without a chosen id, so only the start of the line can be
  // compared.
  EXPECT_TRUE(lines[2].starts_with("company tax_number 12345678 ")) << lines[2];
  EXPECT_EQ(all[2].items[0].source, "company");

  EXPECT_EQ(describe(detect_contact_duplicates(vault, std::string(" COMPANY ")).value()).size(),
            1u);
  EXPECT_TRUE(detect_contact_duplicates(vault, std::string("people")).value().empty());
  EXPECT_TRUE(detect_contact_duplicates(vault, std::string("")).value().empty());
}

TEST_F(DuplicatesTest, ClustersComeInTheOrderOfTheirKeysAndNeverVary) {
  // Many clusters of one kind: an order taken from a hash map would differ from the order of
  // the directory, and between builds.
  auto vault = open_vault();
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // Starting at 100 keeps every number at three digits, so the byte order of the names agrees
    // with the counting order that the expected list is built in.
    const std::string number = std::to_string(100 + i);
    const std::string email = "user" + number + "@example.com";
    testing::save_person(vault, {.id = "a" + number, .name = "Person A" + number, .email = email});
    testing::save_person(vault, {.id = "b" + number, .name = "Person B" + number, .email = email});
    expected.push_back("person email " + email + " a" + number + " b" + number);
  }
  const auto first = describe(detect_contact_duplicates(vault, std::string("person")).value());
  EXPECT_EQ(first, expected);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(describe(detect_contact_duplicates(vault, std::string("person")).value()), first);
  }
}

}  // namespace
}  // namespace varmello::vault
