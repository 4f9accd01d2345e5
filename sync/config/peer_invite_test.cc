/*
 * Checks invitation parsing and formatting with tables of texts, then joins the two in a round
 * trip. The parsing tables hold one accepted or refused text per row, and each row runs under a
 * trace of its text so that a failure names it. Refusals are compared by their full message, which
 * also shows which check of the parser fired first.
 */
#include "sync/config/peer_invite.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

// One generated id serves every row; the parser validates node ids, so a made-up word would be
// refused before the part under test.
const std::string kNode = testing::new_node_id();

TEST(ParsePeerUriTest, ReadsNodeAddressesAndQuery) {
  // Time is pinned for the whole test so that added_at_ms can be compared exactly instead of
  // within a range.
  base::ManualClock clock(1'700'000'000'123);
  base::ScopedClockOverride override_clock(clock);
  struct Case {
    std::string text;
    std::vector<std::string> addrs;
    std::string label;
    bool is_hub;
  };
  // The rows cover outer and inner blanks, empty list pieces, a long IPv6 form shortened to
  // "[2001:db8::1]:80", kept duplicates, the accepted hub spellings, repeated keys where the last
  // wins, and a label of plus signs that decodes to blanks and trims to nothing.
  const Case cases[] = {
      {"  qv-peer://" + kNode + "@10.0.0.1:4433, 192.168.1.2:5,, ,[::1]:7  ",
       {"10.0.0.1:4433", "192.168.1.2:5", "[::1]:7"},
       "",
       false},
      {"qv-peer:// " + kNode + " @[2001:0db8:0000:0000:0000:0000:0000:0001]:80",
       {"[2001:db8::1]:80"},
       "",
       false},
      {"qv-peer://" + kNode + "@10.0.0.1:1,10.0.0.1:1", {"10.0.0.1:1", "10.0.0.1:1"}, "", false},
      {"qv-peer://" + kNode + "@10.0.0.1:1?hub=1&label=Office+PC",
       {"10.0.0.1:1"},
       "Office PC",
       true},
      {"qv-peer://" + kNode + "@10.0.0.1:1?hub=TRUE", {"10.0.0.1:1"}, "", false},
      {"qv-peer://" + kNode + "@10.0.0.1:1?hub=yes", {"10.0.0.1:1"}, "", true},
      {"qv-peer://" + kNode + "@10.0.0.1:1?hub= true ", {"10.0.0.1:1"}, "", true},
      {"qv-peer://" + kNode + "@10.0.0.1:1?hub", {"10.0.0.1:1"}, "", false},
      {"qv-peer://" + kNode + "@10.0.0.1:1?hub=1&hub=0", {"10.0.0.1:1"}, "", false},
      {"qv-peer://" + kNode + "@10.0.0.1:1?label=a&label=%C3%81rva%2Bb",
       {"10.0.0.1:1"},
       "\u00c1rva+b",
       false},
      {"qv-peer://" + kNode + "@10.0.0.1:1?label=+++&Label=x&other=1", {"10.0.0.1:1"}, "", false},
  };
  for (const auto& [text, addrs, label, is_hub] : cases) {
    SCOPED_TRACE(text);
    auto peer = parse_qv_peer_uri(text);
    // An assertion, since the lines below dereference the result.
    ASSERT_TRUE(peer) << peer.error();
    EXPECT_EQ(peer->node_id, kNode);
    EXPECT_EQ(peer->addrs, addrs);
    EXPECT_EQ(peer->label, label);
    EXPECT_EQ(peer->is_hub, is_hub);
    EXPECT_EQ(peer->added_at_ms, 1'700'000'000'123u);
  }
}

TEST(ParsePeerUriTest, Messages) {
  const std::string format =
      "Érvénytelen qv-peer:// formátum (qv-peer://<node_id>@<ip>:<port> szükséges)";
  const std::string no_at = "Hiányzó '@' elválasztó a peer azonosító és IP:port között";
  const std::string none = "Legalább egy érvényes IP:port cím szükséges az qv-peer:// meghívóban";
  // Rows follow the parser's order of checks. The scheme is case-sensitive, a second '@' ends up
  // in the address piece, and one bad address refuses the whole invitation even between two good
  // ones. The address quoted in a message is the trimmed piece, so " bad " is reported as 'bad'.
  const std::pair<std::string, std::string> cases[] = {
      {"QV-PEER://" + kNode + "@10.0.0.1:1", format},
      {"qv-partner://" + kNode + "@10.0.0.1:1", format},
      {"qv-peer://" + kNode, no_at},
      {"qv-peer://" + kNode + "?x=1@10.0.0.1:1", no_at},  // the "@" is in the query
      {"qv-peer://nothex@10.0.0.1:1", "Érvénytelen peer azonosító (node_id): 'nothex'"},
      {"qv-peer://@10.0.0.1:1", "Érvénytelen peer azonosító (node_id): ''"},
      {"qv-peer://" + kNode + "@10.0.0.1:1@10.0.0.2:2",
       "Érvénytelen IP:port cím: '10.0.0.1:1@10.0.0.2:2'"},
      {"qv-peer://" + kNode + "@laptop:4433", "Érvénytelen IP:port cím: 'laptop:4433'"},
      {"qv-peer://" + kNode + "@::1:4433", "Érvénytelen IP:port cím: '::1:4433'"},
      {"qv-peer://" + kNode + "@10.0.0.1", "Érvénytelen IP:port cím: '10.0.0.1'"},
      {"qv-peer://" + kNode + "@10.0.0.1:1, bad ,10.0.0.2:2", "Érvénytelen IP:port cím: 'bad'"},
      {"qv-peer://" + kNode + "@?label=x", none},
      {"qv-peer://" + kNode + "@ , ,", none},
      {"qv-peer://" + kNode + "@10.0.0.1:1?label=a%00b",
       "Érvénytelen NUL bájt az qv-peer:// meghívóban"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto peer = parse_qv_peer_uri(text);
    ASSERT_FALSE(peer);
    // Only the outer message is compared; the cause attached by the node id and address branches
    // is not looked at.
    EXPECT_EQ(peer.error().message(), message);
  }
}

TEST(FormatPeerUriTest, Forms) {
  EXPECT_EQ(
      format_qv_peer_uri(" " + kNode + " ", {"10.0.0.1:1", "[::1]:2"}, std::nullopt, MeshHub::no),
      "qv-peer://" + kNode + "@10.0.0.1:1,[::1]:2");
  // A label of blanks must vanish together with its '?'.
  EXPECT_EQ(format_qv_peer_uri(kNode, {"10.0.0.1:1"}, "  ", MeshHub::no),
            "qv-peer://" + kNode + "@10.0.0.1:1");
  EXPECT_EQ(format_qv_peer_uri(kNode, {"10.0.0.1:1"}, " My PC/2 ", MeshHub::yes),
            "qv-peer://" + kNode + "@10.0.0.1:1?label=My+PC%2F2&hub=1");
  // The formatter doesn't insist on addresses: an empty list leaves "@" directly before the query.
  EXPECT_EQ(format_qv_peer_uri(kNode, {}, std::nullopt, MeshHub::yes),
            "qv-peer://" + kNode + "@?hub=1");

  // '&' would split the query and "Á" is not ASCII, so this label comes back intact only if
  // encoding and decoding agree.
  auto round_trip =
      parse_qv_peer_uri(format_qv_peer_uri(kNode, {"10.0.0.1:1"}, "Árva & Co", MeshHub::yes));
  ASSERT_TRUE(round_trip) << round_trip.error();
  EXPECT_EQ(round_trip->label, "Árva & Co");
  EXPECT_TRUE(round_trip->is_hub);
}

}  // namespace
}  // namespace varmello::sync
