#include "queue/shard_executor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::queue {
namespace {
namespace fs = std::filesystem;

class ShardExecutorTest : public base::testing::SandboxedTest {
 protected:
  fs::path make_file(const fs::path& relative, std::string_view text) {
    const fs::path path = root() / relative;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(base::write_file(path, text).has_value());
    return path;
  }
  ShardReadScope scope_of(std::vector<fs::path> roots) {
    ShardReadScope scope;
    for (auto& root : roots) scope.roots.push_back(fs::weakly_canonical(root));
    return scope;
  }
};

TEST_F(ShardExecutorTest, ReadsOnlyInsideTheScope) {
  const fs::path inside = make_file("jobs/in/a.txt", "alpha");
  const fs::path outside = make_file("private/secret.txt", "top secret");
  fs::create_symlink(outside, root() / "jobs/in/link.txt");
  const ShardReadScope scope = scope_of({root() / "jobs/in"});
  EXPECT_EQ(read_safe_shard_input_text(inside, scope, {}), "alpha");
  EXPECT_EQ(read_safe_shard_input_text(outside, scope, {}), std::nullopt);
  EXPECT_EQ(read_safe_shard_input_text(root() / "jobs/in/link.txt", scope, {}), std::nullopt);
  EXPECT_EQ(read_safe_shard_input_text(root() / "jobs/in/../../private/secret.txt", scope, {}),
            std::nullopt);
  // The folder's text skips the link that leads out.
  EXPECT_EQ(read_safe_shard_input_text(root() / "jobs/in", scope, {}), "alpha");
  // A missing "batch_" entry stands for its folder.
  EXPECT_EQ(read_safe_shard_input_text(root() / "jobs/in/batch_03", scope, {}), "alpha");
  // Key material stays refused inside the scope.
  const fs::path key = make_file("jobs/in/MASTER.KEY", "k");
  EXPECT_EQ(read_safe_shard_input_text(key, scope, {}), std::nullopt);
}

// A job's own input may be a link; the scope then holds its target, and a target that is key
// material is still never read, whether the link names a folder of keys or a key file.
TEST_F(ShardExecutorTest, LinksToKeyMaterialAreRefusedEvenAsTheJobsOwnInput) {
  make_file("home/.ssh/id_ed25519", "PRIVATE KEY");
  make_file("home/.gnupg/secring.gpg", "GPG SECRET");
  make_file("home/app/vault.db", "DATABASE");
  fs::create_directories(root() / "jobs");
  const struct {
    std::string link;
    fs::path target;
  } cases[] = {{"notes", root() / "home/.ssh"},
               {"ring.txt", root() / "home/.gnupg/secring.gpg"},
               {"data.bin", root() / "home/app/vault.db"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path link = root() / "jobs" / c.link;
    if (fs::is_directory(c.target)) {
      fs::create_directory_symlink(c.target, link);
    } else {
      fs::create_symlink(c.target, link);
    }
    vault::QueueJobDto job;
    job.shards.push_back(vault::QueueShardDto{.input_ref = "local://" + link.string()});
    const ShardReadScope scope = ShardReadScope::for_own_job(job, std::nullopt);
    EXPECT_EQ(read_safe_shard_input_text(link, scope, {}), std::nullopt);
  }
  // A plain file given the same way is read.
  const fs::path plain = make_file("jobs/plain.txt", "plain text");
  vault::QueueJobDto job;
  job.shards.push_back(vault::QueueShardDto{.input_ref = "local://" + plain.string()});
  EXPECT_EQ(read_safe_shard_input_text(plain, ShardReadScope::for_own_job(job, std::nullopt), {}),
            "plain text");
}

TEST_F(ShardExecutorTest, FolderTextTakesEightSortedVisibleFiles) {
  for (int i = 0; i < 10; ++i) make_file("f/" + std::to_string(i) + ".txt", std::to_string(i));
  make_file("f/.hidden", "h");
  make_file("f/sub/deep.txt", "d");
  const auto text = read_safe_shard_input_text(root() / "f", scope_of({root() / "f"}), {});
  EXPECT_EQ(text, "0\n1\n2\n3\n4\n5\n6\n7");
}

TEST_F(ShardExecutorTest, ExecutorRedactsAndFallsBackToThePlaceholder) {
  auto vault = vault::VaultManager::open(root() / "vault");
  ASSERT_TRUE(vault) << vault.error();
  ShardExecutionContext context{.vault = vault->clone(), .worker_node_id = "node"};
  sync::QueueShardExecReq request{.job_id = "qjob_1",
                                  .shard_id = "qsh_1",
                                  .job_type = "ocr_pdf_vision",
                                  .model_id = "m1",
                                  .input_ref = "/etc/passwd"};
  auto refused = execute_queue_shard_locally(context, request);
  EXPECT_TRUE(refused.ok);
  EXPECT_EQ(refused.executed_via, "local_self");
  EXPECT_EQ(refused.summary.substr(0, 20), "BLAKE3:" + refused.output_blake3.substr(0, 12) + " ");
  // No knowledge filing for the placeholder, so no note about the knowledge base either.
  EXPECT_EQ(refused.summary.find(kKnowledgeUnavailableText), std::string::npos);

  request.sample_text = "mail me at someone@example.com";
  request.job_type = "markdown_pii_anonymize";
  auto sample = execute_queue_shard_locally(context, request);
  EXPECT_EQ(sample.pii_redacted_count, 1u);
  EXPECT_NE(sample.summary.find(kKnowledgeUnavailableText), std::string::npos);
}

// A shard text is filed under a file's address only when it was read from that file: a text
// that the request carried (a peer's) names the shard instead, so it cannot replace the
// knowledge base's document of a file that it is not.
TEST_F(ShardExecutorTest, OnlyATextReadFromAFileIsFiledUnderItsAddress) {
  auto vault = vault::VaultManager::open(root() / "vault");
  ASSERT_TRUE(vault) << vault.error();
  const fs::path inside = make_file("sync/notes.md", "the real notes");
  const std::string inside_uri = "local://" + inside.string();
  const std::string elsewhere_uri = "local://" + (root() / "docs/contract.pdf").string();
  std::vector<QueueKnowledgeFiling> filed;
  ShardExecutionContext context{
      .vault = vault->clone(),
      .worker_node_id = "node",
      .scope = scope_of({root() / "sync"}),
      .knowledge = {.ingest = [&](vault::VaultManager&, const QueueKnowledgeFiling& filing) {
        filed.push_back(filing);
        return base::ok();
      }}};
  const struct {
    std::string input_ref;
    std::string sample_text;
    std::string source_uri;
    std::string content;
    std::string title;
  } cases[] = {
      {inside_uri, "", inside_uri, "the real notes", "notes.md"},
      {elsewhere_uri, "forged contract text", "jorrimund://qjob_1/qsh_1", "forged contract text",
       "contract.pdf"},
      {inside_uri, "forged notes", "jorrimund://qjob_1/qsh_1", "forged notes", "notes.md"},
      {"", "plain sample", "jorrimund://qjob_1/qsh_1", "plain sample", "Jorrimund Shard qsh_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input_ref + " / " + c.sample_text);
    filed.clear();
    const sync::QueueShardExecReq request{.job_id = "qjob_1",
                                          .shard_id = "qsh_1",
                                          .job_type = "markdown_pii_anonymize",
                                          .model_id = "m1",
                                          .input_ref = c.input_ref,
                                          .sample_text = c.sample_text};
    EXPECT_TRUE(execute_queue_shard_locally(context, request).ok);
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].source_uri, c.source_uri);
    EXPECT_EQ(filed[0].content, c.content);
    EXPECT_EQ(filed[0].title, c.title);
  }
}

// Another machine's shard reads only what the sync folder shares with every peer: nothing of a
// local-only folder (nor of a folder below it, nor through a link or ".."), and nothing of a
// folder shared with chosen peers. Folder keys are exact bytes, as the sync engine keeps them.
TEST_F(ShardExecutorTest, APeersShardReadsOnlyFoldersSharedWithEveryPeer) {
  const fs::path sync = root() / "sync";
  make_file("sync/top.txt", "top");
  make_file("sync/shared/a.txt", "alpha");
  make_file("sync/private/pin.txt", "PIN 4821");
  make_file("sync/private/deeper/b.txt", "beta");
  make_file("sync/chosen/c.txt", "gamma");
  make_file("sync/Private/d.txt", "delta");
  fs::create_symlink(sync / "private/pin.txt", sync / "shared/pin-link.txt");
  sync::FolderPermissions rules;
  rules.rules["private"] = sync::visibility::LocalOnly{};
  rules.rules["chosen"] = sync::visibility::SelectedPeers{.allowed_peers = {"peer-a"}};
  const ShardReadScope scope = ShardReadScope::for_peer(sync, rules);
  const struct {
    fs::path path;
    std::optional<std::string> text;
  } cases[] = {{sync / "shared/a.txt", "alpha"},
               {sync / "Private/d.txt", "delta"},
               {sync / "private/pin.txt", std::nullopt},
               {sync / "private", std::nullopt},
               {sync / "private/deeper/b.txt", std::nullopt},
               {sync / "private/batch_01", std::nullopt},
               {sync / "shared/../private/pin.txt", std::nullopt},
               {sync / "shared/pin-link.txt", std::nullopt},
               {sync / "chosen/c.txt", std::nullopt},
               {sync, "top"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(read_safe_shard_input_text(c.path, scope, {}), c.text);
  }
  // Without rules every folder of the sync folder is shared with every peer.
  EXPECT_EQ(
      read_safe_shard_input_text(sync / "private/pin.txt", ShardReadScope::for_peer(sync, {}), {}),
      "PIN 4821");
}

// What the sync folder never synchronises is shared with no peer, so another machine's shard
// reads none of it: files the user's ignore file names, the engine's trash and partial
// downloads, the sync folder's own ".git" and the ignore file itself. A folder of ignored
// names is still read file by file, as the engine judges each file below it.
TEST_F(ShardExecutorTest, APeersShardReadsNothingTheSyncFolderIgnores) {
  const fs::path sync = root() / "sync";
  make_file("sync/.varmelloignore", "secrets/\n*.key\n");
  make_file("sync/secrets/pw.txt", "hunter2");
  make_file("sync/shared/id.key", "KEY");
  make_file("sync/shared/a.txt", "alpha");
  make_file("sync/.varmello-trash/20261231-120000/chosen/c.txt", "gamma");
  make_file("sync/.varmello-partial/part.bin", "partial");
  make_file("sync/.git/config", "url = https://user:token@example.com/repo");
  make_file("sync/notes.tmp/n.txt", "kept");
  const ShardReadScope scope = ShardReadScope::for_peer(sync, {});
  const struct {
    fs::path path;
    std::optional<std::string> text;
  } cases[] = {{sync / "secrets/pw.txt", std::nullopt},
               {sync / "secrets", std::nullopt},
               {sync / "shared/id.key", std::nullopt},
               {sync / "shared", "alpha"},
               {sync / ".varmello-trash/20261231-120000/chosen/c.txt", std::nullopt},
               {sync / ".varmello-partial/part.bin", std::nullopt},
               {sync / ".git/config", std::nullopt},
               {sync / ".git", std::nullopt},
               {sync / ".varmelloignore", std::nullopt},
               {sync / "notes.tmp", "kept"},
               {sync / "shared/a.txt", "alpha"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(read_safe_shard_input_text(c.path, scope, {}), c.text);
  }
  // A job of this machine reads its own sync folder's ignored files like any other.
  ShardReadScope own = scope_of({sync});
  EXPECT_EQ(read_safe_shard_input_text(sync / "secrets/pw.txt", own, {}), "hunter2");
}

TEST_F(ShardExecutorTest, SourceFilesAreCappedAndPruned) {
  for (int i = 0; i < 5; ++i) make_file("src/" + std::to_string(i) + ".md", "x");
  make_file("src/node_modules/n.js", "x");
  make_file("src/.git/HEAD", "x");
  EXPECT_EQ(resolve_queue_source_files((root() / "src").string(), 0, {}).size(), 1u);
  EXPECT_EQ(resolve_queue_source_files((root() / "src").string(), 100, {}).size(), 5u);
  EXPECT_EQ(resolve_queue_source_files((root() / "src/node_modules").string(), 4, {}).size(), 0u);
  EXPECT_EQ(resolve_queue_source_files("/a/missing.txt", 4, {}).size(), 0u);
  const auto one = resolve_queue_source_files((root() / "src/0.md").string(), 9, {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], "local://" + (root() / "src/0.md").string());
}

// The service's own folders give no shard inputs: not as the source (named directly, through a
// link or with ".."), not as a file of theirs, and not inside a wider source, whose other files
// are still listed.
TEST_F(ShardExecutorTest, SourceFilesLeaveOutTheServicesOwnFolders) {
  make_file("home/cfg/settings.json", "{}");
  make_file("home/cfg/vault/vault.db", "DATABASE");
  make_file("home/docs/a.md", "a");
  fs::create_symlink(root() / "home/cfg", root() / "home/docs-link");
  const base::WalledFolders walls({root() / "home/cfg"});
  const std::string cfg = (root() / "home/cfg").string();
  for (const std::string& source :
       {cfg, "local://" + cfg, cfg + "/", (root() / "home/docs/../cfg").string(),
        (root() / "home/docs-link").string(), cfg + "/settings.json"}) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(resolve_queue_source_files(source, 32, walls).empty());
  }
  for (const std::string& source : {(root() / "home").string(), (root() / "home").string() + "/"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(resolve_queue_source_files(source, 32, walls),
              std::vector<std::string>{"local://" + (root() / "home/docs/a.md").string()});
  }
  // Without a wall the same source lists the folder's files.
  EXPECT_EQ(resolve_queue_source_files(cfg, 32, {}).size(), 2u);
}

}  // namespace
}  // namespace varmello::queue
