// The pieces of the peer RPC without a network: proofs and their secrets, reading the request
// and answer records, and the node key file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"
#include "sync/remote/rpc_records.h"

namespace varmello::sync {
namespace {

const std::string kCaller(64, 'a');
const std::string kCallee(64, 'b');
constexpr std::uint64_t kMinute = 60'000;

TEST(RpcAuthTest, ProofHoldsForTwoBucketsEitherSide) {
  const std::string secret = sync_key_secret("ABCD-efgh ijkl");
  const std::uint64_t bucket = 29'000'000;
  const std::string proof = compute_rpc_auth_proof(secret, kCaller, kCallee, bucket);
  ASSERT_EQ(proof.size(), 64u);
  const std::vector<std::pair<std::int64_t, bool>> cases = {
      {-3, false}, {-2, true}, {-1, true}, {0, true}, {1, true}, {2, true}, {3, false}};
  for (const auto& [offset, accepted] : cases) {
    const std::uint64_t now = (bucket + offset) * kMinute + 59'999;
    EXPECT_EQ(verify_rpc_auth_proof(secret, kCaller, kCallee, proof, now), accepted) << offset;
  }
}

TEST(RpcAuthTest, WhatAProofMustMatch) {
  const std::string secret = sync_key_secret("key");
  const std::uint64_t now = 5 * kMinute;
  const std::string proof = compute_rpc_auth_proof(secret, kCaller, kCallee, 5);
  std::string upper = proof;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name, secret, caller, callee, proof;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"as made", secret, kCaller, kCallee, proof, true},
      {"upper case", secret, kCaller, kCallee, upper, true},
      {"spaces around", secret, kCaller, kCallee, "  " + proof + "\n", true},
      {"63 characters", secret, kCaller, kCallee, proof.substr(1), false},
      {"not hex", secret, kCaller, kCallee, proof.substr(0, 63) + "g", false},
      {"other callee", secret, kCaller, std::string(64, 'c'), proof, false},
      {"caller and callee swapped", secret, kCallee, kCaller, proof, false},
      {"other secret", sync_key_secret("other"), kCaller, kCallee, proof, false},
      {"empty secret", "", kCaller, kCallee, proof, false},
      {"empty proof", secret, kCaller, kCallee, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verify_rpc_auth_proof(c.secret, c.caller, c.callee, c.proof, now), c.accepted)
        << c.name;
  }
  EXPECT_EQ(compute_rpc_auth_proof("", kCaller, kCallee, 5), "");
  EXPECT_EQ(compute_rpc_auth_proof(secret, "", kCallee, 5), "");
  // Buckets start at 0 on a clock before the first minutes.
  EXPECT_TRUE(verify_rpc_auth_proof(secret, kCaller, kCallee,
                                    compute_rpc_auth_proof(secret, kCaller, kCallee, 0), 0));
}

TEST(RpcAuthTest, SecretsAreNormalisedAndTheAccountOneIsKeyed) {
  // White space (Unicode too) and dashes go, letters are lowered.
  EXPECT_EQ(sync_key_secret("AB-CD\u00A0ef"), sync_key_secret("abcdef"));
  EXPECT_EQ(sync_key_secret("abcdef"), sha256_hex("abcdef"));
  EXPECT_EQ(sync_key_secret(" - \t"), "");

  const std::vector<std::uint8_t> key(32, 1);
  const std::vector<std::uint8_t> other(32, 2);
  EXPECT_EQ(account_secret(" Anna@Example.org ", key), account_secret("anna@example.org", key));
  // Letters beyond ASCII are lowered too, and Unicode white space is trimmed.
  EXPECT_EQ(account_secret("\u00A0\u00C1GOTA@P\u00C9LDA.HU\u3000", key),
            account_secret("\u00E1gota@p\u00E9lda.hu", key));
  EXPECT_NE(account_secret("\u00E1gota@p\u00E9lda.hu", key), account_secret("agota@pelda.hu", key));
  EXPECT_NE(account_secret("anna@example.org", key), account_secret("anna@example.org", other));
  // Knowing the account is not enough: its plain hash is not the secret.
  EXPECT_NE(account_secret("anna@example.org", key), sha256_hex("anna@example.org"));
  EXPECT_EQ(account_secret("anna@example.org", {}), "");
  EXPECT_EQ(account_secret("  ", key), "");
}

TEST(RpcRecordsTest, RequestsThatReadAndRequestsThatDoNot) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"auth":{},"op":{"op":"ping"}})", true},
      {R"({"op":{"extra":1,"op":"list_displays"},"auth":{"future":true}})", true},
      {R"({"auth":{},"op":{"op":"Ping"}})", false},
      {R"({"auth":{},"op":{"op":"reboot"}})", false},
      {R"({"auth":{},"op":{}})", false},
      {R"({"auth":{},"op":{"op":"ping","op":"ping"}})", false},
      {R"({"auth":{}})", false},
      {R"({"auth":{},"auth":{},"op":{"op":"ping"}})", false},
      {R"({"auth":{"share_code":null},"op":{"op":"ping"}})", false},
      {R"({"auth":{},"op":{"op":"capture_display","display_index":1}})", false},
      {R"({"auth":{},"op":{"op":"capture_display","display_index":1,"max_width":-1}})", false},
      {R"({"auth":{},"op":{"op":"capture_all_displays","max_width":4294967296}})", false},
      {R"({"auth":{},"op":{"op":"fetch_talk_attachment","attachment_id":"a","offset":18446744073709551615,"max_bytes":4294967295}})",
       true},
      {R"({"auth":{},"op":{"op":"talk_exchange","envelope":{"room":"r"}}})", false},
      {R"({"auth":{},"op":{"op":"queue_execute_shard","req":{"job_id":"j","shard_id":"s"}}})",
       false},
      {R"({"auth":{},"op":{"op":"monitor_admin_update","req":{"custom_name":null}}})", true},
      {R"({"auth":{},"op":{"op":"send_input","event":{}}} x)", false},
      {"", false},
  };
  for (const auto& [text, readable] : cases) {
    auto request = base::json::read_json<RemoteRpcReq>(text);
    EXPECT_EQ(request.has_value(), readable) << text;
  }
  auto input =
      base::json::read_json<RemoteRpcReq>(R"({"auth":{},"op":{"op":"send_input","event":{}}})");
  ASSERT_TRUE(input);
  EXPECT_EQ(std::get<rpc_op::SendInput>(input->op).event.display_index, 1u);
}

TEST(RpcRecordsTest, TheLeadingAuthBlockIsReadFromTheFirstBytesAlone) {
  RemoteRpcReq written{
      .auth = RemoteRpcAuth{.share_code = "1234-5678-9012", .viewer_name = "Anna \"A\" {x}"},
      .op = rpc_op::ClipboardPush{.text = std::string(100'000, 'x')}};
  const std::string json = base::json::to_json(written);
  // What this system writes: the block ends long before the request does.
  auto from_prefix = leading_rpc_auth(std::string_view(json).substr(0, 512));
  ASSERT_TRUE(from_prefix.has_value());
  EXPECT_EQ(*from_prefix, written.auth);

  struct Case {
    std::string prefix;
    bool found;
  };
  const Case cases[] = {
      {R"( { "auth" : {"viewer_name":"v"} , "op")", true},
      {R"({"auth":{}})", true},
      {R"({"auth":{"viewer_name":"not ended)", false},
      {R"({"auth":{"viewer_name":"a}b)", false},     // the brace is in the string: not ended
      {R"({"op":{"op":"ping"},"auth":{}})", false},  // not the first key
      {R"({"auth":[]})", false},
      {R"({"auth":{"auth_bucket_min":"x"}})", false},  // not a valid block
      {R"(["auth",{}])", false},
      {"", false},
  };
  for (const auto& [prefix, found] : cases) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(leading_rpc_auth(prefix).has_value(), found);
  }
}

TEST(RpcRecordsTest, WrittenRequestAndErrorAnswer) {
  RemoteRpcReq request{.auth = RemoteRpcAuth{.auth_bucket_min = 7, .viewer_name = "v"},
                       .op = rpc_op::CaptureDisplay{.display_index = 2, .max_width = 640}};
  EXPECT_EQ(base::json::to_json(request),
            R"({"auth":{"account_hash":"","sync_key_hash":"","auth_proof_sync":"",)"
            R"("auth_proof_account":"","auth_bucket_min":7,"share_code":"","viewer_name":"v"},)"
            R"("op":{"op":"capture_display","display_index":2,"max_width":640}})");
  RemoteRpcReq ping{.auth = {}, .op = rpc_op::Ping{}};
  EXPECT_NE(base::json::to_json(ping).find(R"("op":{"op":"ping"})"), std::string::npos);
  EXPECT_EQ(base::json::to_json(RemoteRpcResp::err("nope")),
            R"({"ok":false,"error":"nope","device_name":"","os":"","allow_control":false,)"
            R"("displays":[],"thumbs":[],"input_result":null,"text":"","mesh_peers":[],)"
            R"("queue_result":null,"attachment_chunk":null})");
}

TEST(RpcRecordsTest, AnswersThatReadAndAnswersThatDoNot) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"ok":true})", true},
      {R"({"ok":false})", true},
      {R"({"error":"x"})", false},
      {R"({"ok":true,"ok":true})", false},
      {R"({"ok":true,"newer":[1,2]})", true},
      {R"({"ok":true,"input_result":null,"queue_result":null,"attachment_chunk":null})", true},
      {R"({"ok":true,"text":null})", false},
      {R"({"ok":true,"attachment_chunk":{"attachment_id":"a","mime":"m","total_bytes":1,"offset":0,"eof":true}})",
       false},
      {R"({"ok":true,"attachment_chunk":{"attachment_id":"a","name":"n","mime":"m","total_bytes":1,"offset":0,"eof":true}})",
       true},
      {R"({"ok":true,"queue_result":{"ok":true,"worker_node_id":"w","worker_name":"n","output_blake3":"b"}})",
       false},
      {R"({"ok":true,"queue_result":{"ok":false,"worker_node_id":"w","worker_name":"n","output_blake3":"b","summary":"s","x":1}})",
       true},
      {R"({"ok":true,"queue_result":{"ok":true,"worker_node_id":"w","worker_name":"n","output_blake3":"b","summary":"s","elapsed_ms":-1}})",
       false},
  };
  for (const auto& [text, readable] : cases) {
    auto answer = base::json::read_json<RemoteRpcResp>(text);
    EXPECT_EQ(answer.has_value(), readable) << text;
  }
}

class NodeKeyTest : public ::testing::Test {
 protected:
  std::filesystem::path key_path() const { return dir_.path() / "vault" / "remote_p2p.key"; }
  ::varmello::base::testing::TempDir dir_;
};

TEST_F(NodeKeyTest, MadeOnceThenKeptAcrossStarts) {
  auto made = load_or_create_remote_secret(key_path());
  ASSERT_TRUE(made) << made.error();
  struct stat info {};
  ASSERT_EQ(::stat(key_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto text = base::read_file(key_path());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 64u);
  auto again = load_or_create_remote_secret(key_path());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->public_key(), made->public_key());

  // Upper-case digits and a line end are read as the same key.
  std::string upper = *text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(base::write_file(key_path(), " " + upper + "\n"));
  auto read = load_or_create_remote_secret(key_path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->public_key(), made->public_key());
  // Without a path every start has a new id.
  auto fleeting = load_or_create_remote_secret(std::nullopt);
  ASSERT_TRUE(fleeting);
  EXPECT_NE(fleeting->public_key(), made->public_key());
}

TEST_F(NodeKeyTest, ADamagedKeyFileIsAnErrorAndIsLeftAlone) {
  std::filesystem::create_directories(key_path().parent_path());
  const std::vector<std::string> damaged = {std::string(62, 'a'), std::string(63, 'a'),
                                            std::string(63, 'a') + "z", "", std::string(66, 'a')};
  for (const std::string& content : damaged) {
    ASSERT_TRUE(base::write_file(key_path(), content));
    auto loaded = load_or_create_remote_secret(key_path());
    EXPECT_FALSE(loaded) << content;
    auto kept = base::read_file(key_path());
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, content);
  }
  // A folder where the file should be cannot be read either.
  std::filesystem::remove(key_path());
  std::filesystem::create_directories(key_path());
  EXPECT_FALSE(load_or_create_remote_secret(key_path()));
}

TEST(ShareGrantTest, CodesAreFiledByTheirDigits) {
  base::ManualClock clock(1'000'000);
  base::ScopedClockOverride override(clock);
  auto node = RemoteP2pNode::disabled();
  boost::asio::io_context io;
  // Named, so that its captures outlive the coroutine it starts.
  auto body = [&]() -> boost::asio::awaitable<void> {
    co_await node->register_share_grant("1234 5678 9012", true, 1'000'500);
    co_await node->register_share_grant("12-34", false, 2'000'000);
    co_await node->register_share_grant("9999-0000-1111", false, 2'000'000);
    co_await node->update_share_grant("999900001111", false, std::nullopt);
    auto grants = co_await node->list_share_grants();
    // The denied one is gone; the others are keyed by their digits.
    EXPECT_EQ(grants.size(), 2u);
    auto state = co_await node->identity();
    EXPECT_EQ(state.share_grants.count("123456789012"), 1u);
    EXPECT_EQ(state.share_grants.at("123456789012").code, "1234-5678-9012");
    EXPECT_EQ(state.share_grants.at("1234").code, "12-34");
    // At its expiry instant a grant is removed.
    clock.set_ms(1'000'500);
    grants = co_await node->list_share_grants();
    EXPECT_EQ(grants.size(), 1u);
    co_await node->remove_share_grant("12 34");
    grants = co_await node->list_share_grants();
    EXPECT_TRUE(grants.empty());
  };
  boost::asio::co_spawn(io, body(), boost::asio::detached);
  io.run();
}

}  // namespace
}  // namespace varmello::sync
