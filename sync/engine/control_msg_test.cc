/*
 * Pins the JSON form of the sync control messages by passing them through encode_control_msg,
 * decode_control_msg and control_msg_debug_text. Literal texts fix the wire form in both
 * directions, and a table of odd and faulty inputs fixes what the reader accepts. Manifests get
 * two further checks: their text must equal what the general JSON writer gives for the same maps,
 * and compact and spaced input must lead to the same result. The tests share no state beyond the
 * small nonce helper, so they can run in any order.
 */
#include "sync/engine/control_msg.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace varmello::sync {
namespace {

// The other 15 bytes stay zero, so a nonce of 255 shows that bytes travel as unsigned decimal
// numbers up to their upper limit.
Nonce nonce_of(std::uint8_t first) {
  Nonce nonce{};
  nonce[0] = first;
  return nonce;
}

TEST(ControlMsg, WritesTheOuterKeyFormLeavingOutDefaults) {
  struct Case {
    ControlMsg message;
    std::string json;
  };
  std::string zeros16 = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
  // The opening zero plus 31 from the loop make the 32 elements of an AuthMac; its length is
  // fixed, so the array is written in full even when all zero.
  std::string zeros32 = "[0";
  for (int i = 1; i < 32; ++i) zeros32 += ",0";
  zeros32 += "]";
  control::Manifest manifest;
  // Inserted out of order on purpose: std::map sorts its keys, so the expected text lists "a"
  // before "b".
  manifest.entries["b"] = EntryDeleted{2};
  manifest.entries["a"] = EntryPresent{1, 2, "h", 3};
  // The rows come in pairs around the defaults: an empty known_peers is still written as [] while
  // empty capabilities vanish, and a header offset of 0 is left out while 3 is written. The
  // comparison is of text, so member order counts too.
  const Case cases[] = {
      {control::Hello{1, "pc", {}, {}, {}, {}},
       R"({"Hello":{"protocol_version":1,"device_name":"pc","nonce":)" + zeros16 +
           R"(,"auth_mac":)" + zeros32 + R"(,"known_peers":[]}})"},
      {control::HelloAck{"pc", nonce_of(255), {}, {"p1"}, {"resume-v1", "dirs-v1"}},
       R"({"HelloAck":{"device_name":"pc","nonce":[255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"auth_mac":)" +
           zeros32 + R"(,"known_peers":["p1"],"capabilities":["resume-v1","dirs-v1"]}})"},
      {manifest,
       R"({"Manifest":{"entries":{"a":{"kind":"present","size":1,"modified_ms":2,"sha256":"h","updated_at_ms":3},"b":{"kind":"deleted","deleted_at_ms":2}}}})"},
      {control::RequestFile{"a.txt"}, R"({"RequestFile":{"path":"a.txt"}})"},
      {control::RequestFileFrom{"a", 10, "h"},
       R"({"RequestFileFrom":{"path":"a","offset":10,"expected_sha256":"h"}})"},
      {control::FileHeader{"a", 5, 6, 7, "h", 0},
       R"({"FileHeader":{"path":"a","size":5,"modified_ms":6,"updated_at_ms":7,"sha256":"h"}})"},
      {control::FileHeader{"a", 5, 6, 7, "h", 3},
       R"({"FileHeader":{"path":"a","size":5,"modified_ms":6,"updated_at_ms":7,"sha256":"h","offset":3}})"},
      {control::FileHeader{"a", 9, 6, 7, "h", 0, {{0, 4}, {6, 3}}},
       R"({"FileHeader":{"path":"a","size":9,"modified_ms":6,"updated_at_ms":7,"sha256":"h","holes":[{"offset":0,"length":4},{"offset":6,"length":3}]}})"},
      {control::FileNotFound{"x"}, R"({"FileNotFound":{"path":"x"}})"},
      {control::FileEnd{}, R"("FileEnd")"},
      {control::PhaseDone{}, R"("PhaseDone")"},
      {control::Error{"no"}, R"({"Error":{"message":"no"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(encode_control_msg(c.message), c.json);
    auto decoded = decode_control_msg(c.json);
    // Must stop the test here, since the next line dereferences the result and a failed decode
    // holds no message.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, c.message);
  }
}

TEST(ControlMsg, ReadingRules) {
  struct Case {
    const char* json;
    bool decodes;
  };
  // A variant without fields reads both as a bare string and as an object holding null, but
  // "Hello" as a bare string fails because its fields are required. Unknown members are skipped,
  // whereas a repeated member, a second variant beside the first or text after the message is
  // refused. Numbers must be whole and not negative, and byte arrays must have their full length.
  const Case cases[] = {
      {R"( {"FileEnd": null} )", true},
      {R"("PhaseDone")", true},
      {R"("Hello")", false},
      {R"("Nope")", false},
      {R"({"Nope": {}})", false},
      {R"({"RequestFile": {"path": "a", "extra": [1, {"x": 2}]}})", true},
      {R"({"RequestFile": {}})", false},
      {R"({"RequestFile": {"path": "a", "path": "b"}})", false},
      {R"({"RequestFile": {"path": "a"}, "FileEnd": null})", false},
      {R"({})", false},
      {"", false},
      {R"({"RequestFile": {"path": "a"}} x)", false},
      {R"({"Manifest": {"entries": {}}})", true},
      {R"({"Manifest": {"dirs": {}}})", false},
      {R"({"FileHeader": {"path": "a", "size": 1.5, "modified_ms": 1, "updated_at_ms": 1, "sha256": ""}})",
       false},
      {R"({"FileHeader": {"path": "a", "size": -1, "modified_ms": 1, "updated_at_ms": 1, "sha256": ""}})",
       false},
      {R"({"HelloAck": {"device_name": "d", "nonce": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],
           "auth_mac": [], "known_peers": []}})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decode_control_msg(c.json).has_value(), c.decodes);
  }

  std::string hello = encode_control_msg(control::Hello{});
  std::string wide = hello;
  // The 10 characters replaced end with the first nonce element, so only that byte changes. 256 is
  // one past what a byte holds and must be refused, not wrapped to 0. Should the encoder's text
  // change, find gives npos and replace throws, so the check cannot pass unnoticed.
  wide.replace(wide.find("\"nonce\":[0"), 10, "\"nonce\":[256");
  EXPECT_FALSE(decode_control_msg(wide));
  std::string without_peers = hello;
  // The 17 characters include the leading comma, which keeps the rest valid JSON; the refusal then
  // comes from the absent required member and not from broken syntax.
  without_peers.replace(without_peers.find(",\"known_peers\":[]"), 17, "");
  EXPECT_FALSE(decode_control_msg(without_peers));

  // Map keys follow another rule than record fields: a path listed twice is accepted and the later
  // record wins, here deleted_at_ms 2 over 1.
  auto twice = decode_control_msg(
      R"({"Manifest": {"entries": {"a": {"kind": "deleted", "deleted_at_ms": 1},
                                   "a": {"kind": "deleted", "deleted_at_ms": 2}}}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(std::get<control::Manifest>(*twice).entries.at("a"), EntryState(EntryDeleted{2}));
}

// A manifest is written record by record in the text the general writer gives each map, and
// every manifest reads back as it was written.
TEST(ControlMsg, ManifestsOfEveryShapeTravelAsTheGeneralWriterPutsThem) {
  // The first manifest stays empty, which checks that entries is written even with nothing in it.
  std::vector<control::Manifest> manifests(6);
  manifests[1].entries[""] = EntryDeleted{0};
  manifests[2].entries["a\"b\\c\n\t\x01"] = EntryPresent{0, 1, "h\"", 2};
  // ~0ull is 18446744073709551615, the largest 64-bit value; a detour through a signed integer or
  // a double would not bring it back intact.
  manifests[2].entries["árvíztűrő/tükörfúrógép €"] = EntryPresent{~0ull, ~0ull, "", ~0ull};
  manifests[2].dirs["árvíztűrő"] = DirPresent{7};
  manifests[3].dirs["gone"] = DirDeleted{~0ull};
  manifests[4].entries["a"] = EntryPresent{1, 2, std::string(64, 'f'), 3};
  manifests[4].folder_scopes["team"] = {"p1", "p2"};
  manifests[5].folder_scope_updates["team"] = FolderScopeUpdate{"shared_all", {"p"}, 9};
  // Every fifth entry is deleted, giving 60 deleted and 240 present over seven directories. Keys
  // sort as text, so "d0/f105" comes before "d0/f7".
  for (int i = 0; i < 300; ++i) {
    manifests[5].entries["d" + std::to_string(i % 7) + "/f" + std::to_string(i)] =
        i % 5 ? EntryState(EntryPresent{std::uint64_t(i), 2, "h" + std::to_string(i), 4})
              : EntryState(EntryDeleted{std::uint64_t(i)});
  }
  for (const auto& manifest : manifests) {
    // The optional maps are appended in the record's field order, since whole texts are compared.
    // A manifest above that sets another field, such as agreed_hashes, needs its part added here
    // as well.
    std::string expected = R"({"Manifest":{"entries":)" + base::json::to_json(manifest.entries);
    if (!manifest.dirs.empty()) expected += R"(,"dirs":)" + base::json::to_json(manifest.dirs);
    if (!manifest.folder_scopes.empty())
      expected += R"(,"folder_scopes":)" + base::json::to_json(manifest.folder_scopes);
    if (!manifest.folder_scope_updates.empty()) {
      expected +=
          R"(,"folder_scope_updates":)" + base::json::to_json(manifest.folder_scope_updates);
    }
    expected += "}}";
    SCOPED_TRACE(expected.substr(0, 200));
    EXPECT_EQ(encode_control_msg(manifest), expected);
    auto decoded = decode_control_msg(expected);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, ControlMsg(manifest));
  }
}

// The compact form is read directly; whatever it holds, it reads as the same manifest with a
// space in it (which the general reader alone reads) does, faults included.
TEST(ControlMsg, AManifestReadsTheSameWhicheverReaderTakesIt) {
  const std::string present =
      R"({"kind":"present","size":1,"modified_ms":2,"sha256":"h","updated_at_ms":3})";
  // No row says whether it should decode, only that both forms must agree. The numbers straddle
  // the 64-bit limit, ending in 615 and 616. In the raw literal, \xff reaches the reader as a
  // backslash and letters, an escape JSON does not have, while the row after it is not raw and
  // carries a real 0x01 byte.
  const std::string bodies[] = {
      R"({"entries":{}})",
      R"({"entries":{"a":)" + present + R"(,"b":{"kind":"deleted","deleted_at_ms":9}}})",
      R"({"entries":{"b":{"kind":"deleted","deleted_at_ms":1},"a":)" + present + "}}",
      R"({"entries":{"a":{"kind":"deleted","deleted_at_ms":1},"a":{"kind":"deleted","deleted_at_ms":2}}})",
      R"({"dirs":{"d":{"kind":"present","updated_at_ms":1}},"entries":{}})",
      R"({"entries":{},"dirs":{"d":{"kind":"deleted","deleted_at_ms":1},"e":{"kind":"present","updated_at_ms":2}}})",
      R"({"entries":{"a\"\u00e9":)" + present + "}}",
      R"({"entries":{"a":{"size":1,"kind":"present","modified_ms":2,"sha256":"h","updated_at_ms":3}}})",
      R"({"entries":{"a":{"kind":"deleted","deleted_at_ms":18446744073709551615}}})",
      R"({"entries":{"a":{"kind":"deleted","deleted_at_ms":18446744073709551616}}})",
      R"({"entries":{"a":{"kind":"deleted","deleted_at_ms":01}}})",
      R"({"entries":{"a":{"kind":"deleted","deleted_at_ms":1.5}}})",
      R"({"entries":{"a":{"kind":"deleted","deleted_at_ms":-1}}})",
      R"({"entries":{"a":{"kind":"deleted"}}})",
      R"({"entries":{"a":{"kind":"present","size":1}}})",
      R"({"entries":{"a":{"kind":"moved","deleted_at_ms":1}}})",
      R"({"entries":{"\xff":{"kind":"deleted","deleted_at_ms":1}}})",
      "{\"entries\":{\"a\x01\":{\"kind\":\"deleted\",\"deleted_at_ms\":1}}}",
      R"({"entries":{},"entries":{}})",
      R"({"dirs":{}})",
      R"({"entries":{},"folder_scopes":{"t":["p"]}})",
      R"({"entries":{},"unknown":1})",
      R"({"entries":{"a":)" + present + R"(,}})",
      R"({"entries":{"a":)" + present,
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    auto compact = decode_control_msg(R"({"Manifest":)" + body + "}");
    auto spaced = decode_control_msg(R"({"Manifest": )" + body + "}");
    // The message is built only when the two differ, so exactly one of them holds an error, and
    // the conditional picks that one.
    ASSERT_EQ(compact.has_value(), spaced.has_value())
        << (compact ? spaced.error() : compact.error()).to_string();
    // When both refuse the body there is nothing to compare; their error texts may differ.
    if (compact) {
      EXPECT_EQ(*compact, *spaced);
    }
  }
  // Whatever follows a complete compact manifest must still be noticed, be it stray text or one
  // closing brace too many.
  EXPECT_FALSE(decode_control_msg(R"({"Manifest":{"entries":{}}} x)"));
  EXPECT_FALSE(decode_control_msg(R"({"Manifest":{"entries":{}}}})"));
}

TEST(ControlMsg, DebugText) {
  control::Manifest manifest;
  manifest.entries["a"] = EntryPresent{1, 2, "h", 3};
  manifest.dirs["d"] = DirDeleted{4};
  manifest.folder_scope_updates["f"] = FolderScopeUpdate{"shared_all", {"p"}, 9};
  struct Case {
    ControlMsg message;
    std::string text;
  };
  // Unlike the wire form, this text shows empty maps and lists. The length 9 is needed because the
  // string holds a zero byte, at which a plain literal would end. A combining accent and a
  // zero-width space appear as escapes, while "ü" stays readable.
  const Case cases[] = {
      {control::FileEnd{}, "FileEnd"},
      {control::RequestFile{"a\"b\\c\td\n\r"}, R"(RequestFile { path: "a\"b\\c\td\n\r" })"},
      {control::Error{std::string("e\xcc\x81 \xe2\x80\x8b\0z", 9)},
       R"(Error { message: "e\u{301} \u{200b}\0z" })"},
      {control::HelloAck{"pc", {}, {}, {}, {}},
       "HelloAck { device_name: \"pc\", nonce: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "
       "auth_mac: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
       "0, 0, 0, 0, 0, 0], known_peers: [], capabilities: [] }"},
      {manifest,
       R"(Manifest { entries: {"a": Present { size: 1, modified_ms: 2, sha256: "h", updated_at_ms: 3 }}, dirs: {"d": Deleted { deleted_at_ms: 4 }}, folder_scopes: {}, folder_scope_updates: {"f": FolderScopeUpdate { mode: "shared_all", allowed_peers: ["p"], updated_at_ms: 9 }}, agreed_hashes: {} })"},
      {control::RequestFileFrom{"ü", 7, "h"},
       R"(RequestFileFrom { path: "ü", offset: 7, expected_sha256: "h" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(control_msg_debug_text(c.message), c.text);
}

}  // namespace
}  // namespace varmello::sync
