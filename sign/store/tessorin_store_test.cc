/*
 * Runs the store functions against a real file in each test's own directory and judges them by the
 * returned store, the bytes on disk and the files beside it. The copy the store keeps in memory is
 * one per process and outlives a test, but it is used only when path, length and hash all match.
 * Tests therefore choose what is parsed again by changing the file's bytes or by having the copy
 * forgotten.
 */
#include "sign/store/tessorin_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::sign::store {
namespace {

namespace fs = std::filesystem;

// The store's path is spelled out here rather than taken from tessorin_store_path, so a store
// written to another place shows up as a missing file.
class TessorinStoreTest : public base::testing::SandboxedTest {
 protected:
  fs::path workspaces() const { return root() / "config" / "workspaces"; }
  fs::path store_file() const { return root() / "config" / "tessorin-store.json"; }
};

TEST_F(TessorinStoreTest, PathIsBesideTheWorkspacesDirectory) {
  EXPECT_EQ(tessorin_store_path("/a/b/workspaces"), fs::path("/a/b/tessorin-store.json"));
  // A bare relative name has no parent path, so the file goes inside the directory itself.
  EXPECT_EQ(tessorin_store_path("workspaces"), fs::path("workspaces/tessorin-store.json"));
}

TEST_F(TessorinStoreTest, AFirstLoadSeedsProvidersAndTemplatesAndWritesThem) {
  const TessorinStoreFile store = load_tessorin_store(workspaces());
  ASSERT_EQ(store.providers.size(), 11u);
  ASSERT_EQ(store.templates.size(), 3u);
  EXPECT_EQ(store.providers[0].id, "prov_quendrial_digital_id");
  EXPECT_TRUE(store.providers[0].is_default);
  EXPECT_EQ(store.providers[10].id, "prov_csc_v2");
  EXPECT_EQ(store.providers[10].priority_rank, 11u);
  EXPECT_FALSE(store.providers[1].gdpr_opt_in_at_ms.has_value());
  EXPECT_EQ(store.templates[1].id, "tpl_nda_hu");
  EXPECT_EQ(store.templates[1].default_roles, (std::vector<std::string>{"Signer", "Witness"}));
  EXPECT_TRUE(store.envelopes.empty());
  EXPECT_FALSE(store.reminder_config.enabled);
  EXPECT_EQ(store.reminder_config.remind_after_hours, 48u);
  EXPECT_EQ(store.reminder_config.max_reminders, 3u);

  auto text = base::read_file(store_file());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->substr(0, 4), "{\n  ");
  EXPECT_NE(text->find("Tanúsítványtár"), std::string::npos) << "non-ASCII is written as itself";
  EXPECT_NE(text->back(), '\n');
  EXPECT_FALSE(fs::exists(fs::path(store_file()).replace_extension("json.tmp")));
}

TEST_F(TessorinStoreTest, OnlyEmptyListsAreSeeded) {
  fs::create_directories(store_file().parent_path());
  // An empty object is valid JSON, not damage: it reads as a store with both lists empty, and both
  // get seeded.
  ASSERT_TRUE(base::write_file_atomic(store_file(), "{}"));
  auto seeded = load_tessorin_store(workspaces());
  seeded.providers.resize(1);
  seeded.providers[0].display_name = "mine";
  seeded.templates.clear();
  ASSERT_TRUE(save_tessorin_store(workspaces(), seeded));
  // The save kept this store in memory, and seeding applies to a kept copy just as to a parsed
  // file: one provider is enough to leave that list alone, while the empty template list is filled
  // again.
  const auto again = load_tessorin_store(workspaces());
  ASSERT_EQ(again.providers.size(), 1u);
  EXPECT_EQ(again.providers[0].display_name, "mine");
  EXPECT_EQ(again.templates.size(), 3u);
}

TEST_F(TessorinStoreTest, ADamagedFileIsSetAsideNeverWrittenOver) {
  fs::create_directories(store_file().parent_path());
  ASSERT_TRUE(base::write_file_atomic(store_file(), "{\"envelopes\": [ broken"));
  const auto store = load_tessorin_store(workspaces());
  // These providers exist only in the returned store: the read came with a notice, and seeding
  // writes nothing back in that case.
  EXPECT_EQ(store.providers.size(), 11u);
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(store_file().parent_path())) {
    if (entry.path().filename().string().starts_with("tessorin-store.json.corrupt-")) {
      ++copies;
      EXPECT_EQ(*base::read_file(entry.path()), "{\"envelopes\": [ broken");
    }
  }
  EXPECT_EQ(copies, 1);
}

// A store holding a value this version does not know (an envelope status a newer version
// added, met after a rollback or in a configuration folder copied from another machine) is not
// damage: it is refused, with that said, and left byte for byte for the version that wrote it.
// No read sets it aside, and no change, save or seeding writes an empty store in its place.
TEST_F(TessorinStoreTest, AStoreFromANewerVersionIsRefusedAndLeftAsItIs) {
  TessorinStoreFile store = load_tessorin_store(workspaces());
  EnvelopeDto envelope;
  envelope.id = "env_lease";
  envelope.title = "Lease";
  envelope.status = EnvelopeStatus::sent;
  store.envelopes.push_back(envelope);
  ASSERT_TRUE(save_tessorin_store(workspaces(), store));
  std::string newer = base::read_file(store_file()).value();
  // The search counts on the single space after the colon. The 16 characters replaced below are 8
  // for the quoted key, 2 for colon and space, and 6 for the quoted value.
  const auto at = newer.find("\"status\": \"sent\"");
  ASSERT_NE(at, std::string::npos);
  newer.replace(at, 16, "\"status\": \"countersigned\"");
  // The new value is 9 characters longer, so the file no longer matches the copy kept by the save
  // and has to be parsed.
  ASSERT_TRUE(base::write_file(store_file(), newer));

  auto read = read_tessorin_store(workspaces());
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().to_string().find("newer version"), std::string::npos) << read.error();
  EXPECT_NE(read.error().to_string().find("countersigned"), std::string::npos) << read.error();

  bool changed = false;
  auto updated = update_tessorin_store(workspaces(), [&](TessorinStoreFile&) {
    changed = true;
    return base::Result<void>();
  });
  EXPECT_FALSE(updated);
  EXPECT_FALSE(changed);
  // The refusal comes from the writable check made before the write. The locked save below it has
  // no such check and would replace the file with the empty store.
  EXPECT_FALSE(save_tessorin_store(workspaces(), empty_tessorin_store()));
  // The readers that only show the store get the seeded empty one, and write nothing.
  EXPECT_TRUE(load_tessorin_store(workspaces()).envelopes.empty());
  EXPECT_FALSE(tessorin_store_notice(workspaces()));

  EXPECT_EQ(base::read_file(store_file()).value(), newer);
  for (const auto& entry : fs::directory_iterator(store_file().parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tessorin-store.json.corrupt-"))
        << entry.path();
  }
}

TEST_F(TessorinStoreTest, AFailedChangeLeavesTheFileAlone) {
  (void)load_tessorin_store(workspaces());
  const auto before = *base::read_file(store_file());
  base::Result<int> outcome = update_tessorin_store(workspaces(), [](TessorinStoreFile& store) {
    // The edit lands in the update's own store, which is dropped when the change fails, so neither
    // the file nor the copy in memory sees it.
    store.providers.clear();
    return base::Result<int>(base::Error::not_found("nope"));
  });
  EXPECT_FALSE(outcome);
  EXPECT_EQ(*base::read_file(store_file()), before);
}

// Every change is one read-modify-write under the lock: eight threads adding envelopes at once
// lose none of them.
TEST_F(TessorinStoreTest, ConcurrentChangesAreNeverLost) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Read and save share one hold of the lock. With a separate hold for each, two threads
        // could both start from cursor 5 and both write 6, losing one envelope.
        auto added = update_tessorin_store(workspaces(), [&](TessorinStoreFile& store) {
          EnvelopeDto envelope;
          envelope.id = "env_" + std::to_string(t) + "_" + std::to_string(i);
          envelope.title = "t";
          store.envelopes.insert(store.envelopes.begin(), envelope);
          store.last_event_cursor += 1;
          return base::Result<void>();
        });
        ASSERT_TRUE(added) << added.error();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto store = load_tessorin_store(workspaces());
  EXPECT_EQ(store.envelopes.size(), std::size_t{kThreads * kPerThread});
  EXPECT_EQ(store.last_event_cursor, std::uint64_t{kThreads * kPerThread});
}

// The store read last is kept, but only for the very file it came from: a file another writer
// put in its place, even in place with the same length, is read again.
TEST_F(TessorinStoreTest, AFileReplacedByAnotherWriterIsReadAgain) {
  TessorinStoreFile store = load_tessorin_store(workspaces());
  EnvelopeDto envelope;
  envelope.id = "env_a";
  envelope.title = "Lease A";
  store.envelopes.push_back(envelope);
  ASSERT_TRUE(save_tessorin_store(workspaces(), store));
  ASSERT_EQ(load_tessorin_store(workspaces()).envelopes.at(0).title, "Lease A");

  std::string text = base::read_file(store_file()).value();
  const auto at = text.find("Lease A");
  ASSERT_NE(at, std::string::npos);
  // The last letter of the title is at offset 6. Changing it keeps the file's length, so only the
  // hash tells the two versions apart.
  text[at + 6] = 'B';
  ASSERT_TRUE(base::write_file(store_file(), text));
  EXPECT_EQ(load_tessorin_store(workspaces()).envelopes.at(0).title, "Lease B");

  // A change starts from that version.
  ASSERT_TRUE(update_tessorin_store(workspaces(), [](TessorinStoreFile& fresh) {
    fresh.envelopes.at(0).description = "changed";
    return base::Result<void>();
  }));
  const auto changed = load_tessorin_store(workspaces());
  EXPECT_EQ(changed.envelopes.at(0).title, "Lease B");
  EXPECT_EQ(changed.envelopes.at(0).description, "changed");

  // A missing file has no identity, which differs from the kept one, so the old envelope is not
  // served from memory.
  fs::remove(store_file());
  EXPECT_TRUE(load_tessorin_store(workspaces()).envelopes.empty());
}

TEST_F(TessorinStoreTest, TheCopyKeptInMemoryIsForgottenOnceUnusedAndTheFileReadAgain) {
  TessorinStoreFile store = load_tessorin_store(workspaces());
  EnvelopeDto envelope;
  envelope.id = "env_a";
  envelope.title = "Lease A";
  store.envelopes.push_back(envelope);
  ASSERT_TRUE(save_tessorin_store(workspaces(), store));

  using namespace std::chrono_literals;
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    const char* label;
    std::chrono::steady_clock::time_point at;
    std::chrono::steady_clock::duration unused;
    bool forgotten;
  };
  // The order matters: the first step leaves the copy in place and the second drops it, so the
  // third finds nothing and gives false even with an idle limit of zero.
  const Case cases[] = {
      {"used by the save just now", now, 1h, false},
      {"unused for longer than asked", now + 2h, 1h, true},
      {"nothing kept any more", now + 2h, 0s, false},
  };
  for (const Case& step : cases) {
    SCOPED_TRACE(step.label);
    EXPECT_EQ(forget_unused_tessorin_store(step.at, step.unused), step.forgotten);
  }

  // Read again from the file, whole, and kept again.
  EXPECT_EQ(load_tessorin_store(workspaces()).envelopes.at(0).title, "Lease A");
  // True here shows that the load above put a copy back in memory. It was used slightly after
  // `now`, so it counts as idle for just under 2 hours, still over the limit of 1.
  EXPECT_TRUE(forget_unused_tessorin_store(now + 2h, 1h));
  ASSERT_TRUE(update_tessorin_store(workspaces(), [](TessorinStoreFile& fresh) {
    fresh.envelopes.at(0).description = "changed";
    return base::Result<void>();
  }));
  // The update's save kept a copy too. Dropping it makes the last load parse the file, which shows
  // that the change reached the disk.
  EXPECT_TRUE(forget_unused_tessorin_store(now + 2h, 1h));
  EXPECT_EQ(load_tessorin_store(workspaces()).envelopes.at(0).description, "changed");
}

}  // namespace
}  // namespace varmello::sign::store
