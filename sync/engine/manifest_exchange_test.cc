/*
 * Checks that a manifest cut into parts comes out equal after joining, both directly and over an
 * in-memory stream. big_manifest supplies predictable folders, and the tests vary the cut size and
 * the receive bound around it. The stream tests use one stream pair for several exchanges, so each
 * exchange has to leave the stream at a message boundary for the next.
 */
#include "sync/engine/manifest_exchange.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/net_test_support.h"
#include "sync/engine/stream_pair_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

// A folder of `files` files in 100-file folders, as a manifest.
control::Manifest big_manifest(std::size_t files) {
  control::Manifest manifest;
  for (std::size_t i = 0; i < files; ++i) {
    std::string folder = "projects/folder-" + std::to_string(i / 100);
    manifest.entries[folder + "/a-rather-long-file-name-" + std::to_string(i) + ".txt"] =
        EntryPresent{i, 1'700'000'000'000 + i, std::string(64, 'a' + static_cast<char>(i % 6)), i};
    // Each folder is recorded once, at its first file: 3,000 files give 30 folders.
    if (i % 100 == 0) manifest.dirs[folder] = DirPresent{i};
    // Some files were edited since their last agreement.
    if (i % 10 == 3) {
      manifest.agreed_hashes[folder + "/a-rather-long-file-name-" + std::to_string(i) + ".txt"] =
          std::string(64, 'f');
    }
  }
  // A folder rule is included so that comparing whole manifests also shows whether the first part
  // carried it.
  manifest.folder_scope_updates["projects"] = FolderScopeUpdate{"shared_all", {"peer"}, 5};
  return manifest;
}

TEST(ManifestExchange, AFolderTooLargeForOneFrameTravelsInParts) {
  control::Manifest manifest = big_manifest(200'000);
  ControlMsg whole = manifest;
  EXPECT_GT(encode_control_msg(whole).size(), kMaxControlFrame);  // why parts are needed

  // Passing an lvalue selects the copying overload, which leaves manifest intact for the
  // comparisons below.
  auto parts = split_manifest(manifest);
  ASSERT_GT(parts.size(), 1u);
  control::Manifest joined;
  for (const auto& part : parts) {
    ControlMsg message = part;
    EXPECT_LT(encode_control_msg(message).size(), kMaxControlFrame);
    joined.entries.insert(part.entries.begin(), part.entries.end());
    joined.dirs.insert(part.dirs.begin(), part.dirs.end());
    joined.agreed_hashes.insert(part.agreed_hashes.begin(), part.agreed_hashes.end());
  }
  // Only the first part holds the rules, so they are taken from it and not merged in the loop.
  joined.folder_scope_updates = parts[0].folder_scope_updates;
  EXPECT_EQ(joined, manifest);

  // Over a stream: sent in parts, received whole.
  run_coroutine([&]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pair = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pair);
    FrameTimeouts timeouts;
    // Neither coroutine runs yet. The && below runs both together, so the receiver drains the
    // stream while the sender is still writing.
    auto sending = send_manifest(pair->near->send, manifest, ManifestForm::parts, timeouts);
    auto receiving = recv_manifest(pair->far->recv, ManifestForm::parts, timeouts);
    auto [sent, received] = co_await (std::move(sending) && std::move(receiving));
    CO_ASSERT_OK(sent);
    CO_ASSERT_OK(received);
    EXPECT_EQ(*received, manifest);
  });
}

// What goes over the stream is split_manifest's parts, message by message; received, a path that
// two parts give keeps the record given last.
TEST(ManifestExchange, PartsTravelAsSplitAndTheLastRecordOfAPathWins) {
  control::Manifest manifest = big_manifest(3'000);
  // The shortest path has 47 characters and counts 47 * 2 + 192 = 286 bytes, so 3,000 entries come
  // to at least 858,000 and need 14 or more parts of 65,536.
  auto parts = split_manifest(manifest, 64 * 1024);
  ASSERT_GT(parts.size(), 3u);
  run_coroutine([&]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pair = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pair);
    FrameTimeouts timeouts;
    // This send is awaited to its end before anything is read, so the memory stream has to hold
    // all the parts by itself.
    auto sent = co_await send_manifest(pair->near->send, manifest, ManifestForm::parts, timeouts,
                                       64 * 1024);
    CO_ASSERT_OK(sent);
    for (const auto& part : parts) {
      auto message = co_await recv_control(pair->far->recv, timeouts);
      CO_ASSERT_OK(message);
      // Splitting the same manifest at the same size gives the same parts, so they can be compared
      // one by one.
      EXPECT_EQ(*message, ControlMsg(part));
    }
    // Reading the PhaseDone here also clears the stream: left there, it would be the first message
    // recv_manifest meets below, which is an error.
    auto done = co_await recv_control(pair->far->recv, timeouts);
    CO_ASSERT_OK(done);
    EXPECT_TRUE(std::holds_alternative<control::PhaseDone>(*done));

    control::Manifest first, second;
    first.entries["a"] = EntryDeleted{1};
    first.entries["b"] = EntryDeleted{1};
    first.dirs["d"] = DirDeleted{1};
    // Entry b and folder d appear in both parts with different records, so the result shows which
    // one was kept.
    second.entries["b"] = EntryDeleted{2};
    second.entries["c"] = EntryDeleted{2};
    second.dirs["d"] = DirPresent{2};
    for (ControlMsg message :
         {ControlMsg(first), ControlMsg(second), ControlMsg(control::PhaseDone{})})
      CO_ASSERT_OK(co_await send_control(pair->near->send, message, timeouts));
    auto received = co_await recv_manifest(pair->far->recv, ManifestForm::parts, timeouts);
    CO_ASSERT_OK(received);
    control::Manifest expected;
    expected.entries = {{"a", EntryDeleted{1}}, {"b", EntryDeleted{2}}, {"c", EntryDeleted{2}}};
    expected.dirs = {{"d", DirPresent{2}}};
    EXPECT_EQ(*received, expected);
  });
}

// The parts a peer sends are held until its closing PhaseDone: past the bound on all of them
// together the manifest is refused, whatever comes after; within it, it is taken whole.
TEST(ManifestExchange, PartsBeyondTheBoundAreRefused) {
  control::Manifest manifest = big_manifest(3'000);
  auto parts = split_manifest(manifest, 64 * 1024);
  ASSERT_GT(parts.size(), 3u);
  std::size_t total = 0;
  // PhaseDone is not counted, because recv_manifest returns on it before adding its bytes.
  for (const auto& part : parts) total += encode_control_msg(ControlMsg(part)).size();
  run_coroutine([&]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pair = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pair);
    FrameTimeouts timeouts;
    // The refused run has to come last. With total - 1 the bound is passed only at the final part,
    // so the PhaseDone after it stays unread and would spoil another exchange on this stream.
    const std::vector<std::size_t> bounds = {total, total - 1};
    for (std::size_t bound : bounds) {
      auto sending =
          send_manifest(pair->near->send, manifest, ManifestForm::parts, timeouts, 64 * 1024);
      auto receiving = recv_manifest(pair->far->recv, ManifestForm::parts, timeouts, bound);
      auto [sent, received] = co_await (std::move(sending) && std::move(receiving));
      // The receiver's refusal is a returned value, not an exception, so && does not cancel the
      // sender, and the send is expected to succeed under both bounds.
      CO_ASSERT_OK(sent);
      if (bound == total) {
        CO_ASSERT_OK(received);
        EXPECT_EQ(*received, manifest);
      } else {
        EXPECT_FALSE(received);
        if (!received) {
          EXPECT_EQ(received.error().message(),
                    "Peer manifest exceeds " + std::to_string(bound) + " bytes");
        }
      }
    }
  });
}

// The form follows from the peer's capability alone, whatever else it lists, and an empty manifest
// still gives a part to send.
TEST(ManifestExchange, PartsOnlyWithAPeerThatTakesThem) {
  EXPECT_EQ(manifest_form({"resume-v1", "dirs-v1", "scopes-v1"}), ManifestForm::single);
  EXPECT_EQ(manifest_form({"resume-v1", "manifest-parts-v1"}), ManifestForm::parts);
  control::Manifest empty;
  auto parts = split_manifest(empty);
  ASSERT_EQ(parts.size(), 1u);  // an empty folder is still one part
}

}  // namespace
}  // namespace varmello::sync
