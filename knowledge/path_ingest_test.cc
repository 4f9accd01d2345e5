#include "knowledge/path_ingest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "knowledge/fixture_files_test_support.h"
#include "knowledge/queue_ingest.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/knowledge/brain_search.h"
#include "vault/vault_test_support.h"

namespace varmello::knowledge {
namespace {

using namespace knowledge::testing;
namespace fs = std::filesystem;

class PathIngestTest : public vault::testing::VaultTest {
 protected:
  vault::VaultManager unlocked_vault() {
    vault::VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  PathsIngestResult ingest(vault::VaultManager& vault, std::vector<fs::path> roots,
                           std::uint64_t limit = 150) {
    return run_paths_ingest_blocking(vault, {.source_machine = "ws-01",
                                             .roots = std::move(roots),
                                             .sensitivity = "internal",
                                             .extra_tags = {"extra", "extra"},
                                             .file_limit = limit});
  }
  PathsIngestResult ingest_deferring(vault::VaultManager& vault, std::vector<fs::path> roots,
                                     std::uint64_t limit = 150) {
    return run_paths_ingest_blocking(vault, {.source_machine = "ws-01",
                                             .roots = std::move(roots),
                                             .sensitivity = "internal",
                                             .file_limit = limit,
                                             .defer_unchanged = true});
  }
  // Sets the file's modification time to `ms` after the epoch, on the vault clock's scale.
  static void set_modified(const fs::path& file, std::int64_t ms) {
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                      {.tv_sec = ms / 1000, .tv_nsec = (ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
  }
  // The real current time in unix milliseconds. A file's status-change time is always the real
  // time of its last change, so the vault clock is set against it: ahead of it for a document
  // written after the file's last change, at it for a change made after the write.
  static std::int64_t real_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  static std::string doc_text(vault::VaultManager& vault, const fs::path& file) {
    auto found = vault::search_brain_docs(vault, "local://" + file.string(), {}, {}, {}, {}, 5);
    for (const auto& doc : found.value()) {
      if (doc.source_uri == "local://" + file.string()) return doc.markdown_anonymized;
    }
    return "<none>";
  }
};

// The mixed folder of the knowledge base: office archives, a PDF from a real writer, a table, a
// web page and source code, with a contact in several of them.
TEST_F(PathIngestTest, FixtureFolderIsIngestedRedactedAndRehydrated) {
  const fs::path docs = dir() / "docs";
  fs::create_directories(docs / ".git");
  write_zip(docs / "brief.docx", docx_members("Anna Kovács anna.kovacs@pelda.hu"));
  write_zip(docs / "sheet.xlsx", xlsx_members("Budget line owner bela@pelda.hu"));
  write_zip(docs / "deck.pptx", pptx_members({"Kickoff slide", "Roadmap slide"}));
  write_zip(docs / "memo.odt", odt_members("Open memo paragraph"));
  write_pdf(docs / "report.pdf", {"Quarterly report of the Nordic office written by cairo",
                                  "Questions go to anna.kovacs@pelda.hu any time"});
  write_text(docs / "people.csv", "name,mail\nAnna,anna.kovacs@pelda.hu\n");
  write_text(docs / "page.html", "<p>Welcome page</p>");
  write_text(docs / "tool.py", "print('hello tool')\n");
  write_text(docs / "blob.bin", "unsupported");
  write_text(docs / ".git" / "config.txt", "never ingested");

  vault::VaultManager vault = unlocked_vault();
  auto result = ingest(vault, {docs});
  EXPECT_EQ(result.ingested, 8u);
  EXPECT_EQ(result.skipped, 1u);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_GE(result.pii_tokens, 4u);

  EXPECT_NE(doc_text(vault, docs / "brief.docx").find("Anna Kovács"), std::string::npos);
  EXPECT_NE(doc_text(vault, docs / "sheet.xlsx").find("Budget line owner"), std::string::npos);
  EXPECT_NE(doc_text(vault, docs / "deck.pptx").find("Roadmap slide"), std::string::npos);
  EXPECT_NE(doc_text(vault, docs / "memo.odt").find("Open memo paragraph"), std::string::npos);
  EXPECT_NE(doc_text(vault, docs / "report.pdf").find("Nordic office"), std::string::npos);
  EXPECT_NE(doc_text(vault, docs / "people.csv").find("| name | mail |"), std::string::npos);
  EXPECT_NE(doc_text(vault, docs / "page.html").find("Welcome page"), std::string::npos);
  EXPECT_NE(doc_text(vault, docs / "tool.py").find("```py\nprint('hello tool')"),
            std::string::npos);
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM brain_docs WHERE markdown_anonymized LIKE "
                      "'%anna.kovacs@pelda.hu%'"),
            0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs WHERE source_uri LIKE '%.git%'"), 0);

  // The e-mail comes back only while the vault is unlocked.
  const auto docx = vault::search_brain_docs(vault, "brief.docx", {}, {}, {}, {}, 1).value();
  ASSERT_EQ(docx.size(), 1u);
  EXPECT_EQ(docx[0].tags, (std::vector<std::string>{"docx", "office_doc", "extra"}));
  EXPECT_EQ(docx[0].source_machine, "ws-01");
  EXPECT_EQ(docx[0].source_kind, "local_file");
  auto back = vault::rehydrate_brain_doc(vault, docx[0].id).value();
  EXPECT_NE(back->rehydrated_markdown.find("anna.kovacs@pelda.hu"), std::string::npos);
  vault.lock();
  back = vault::rehydrate_brain_doc(vault, docx[0].id).value();
  EXPECT_EQ(back->rehydrated_markdown.find("anna.kovacs@pelda.hu"), std::string::npos);
  ASSERT_TRUE(vault.unlock_with_password("correct horse"));

  // Changing one file and ingesting again updates that one document.
  write_text(docs / "page.html", "<p>Welcome back page</p>");
  auto again = ingest(vault, {docs, docs / "page.html"});
  EXPECT_EQ(again.ingested, 8u);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs"), 8);
  EXPECT_NE(doc_text(vault, docs / "page.html").find("Welcome back page"), std::string::npos);
}

TEST_F(PathIngestTest, LimitsRootsAndExclusions) {
  const fs::path root = dir() / "r";
  for (int i = 0; i < 5; ++i) write_text(root / ("u" + std::to_string(i) + ".bin"), "x");
  write_text(root / "a.txt", "one");
  write_text(root / "node_modules" / "b.txt", "two");
  write_text(root / "target" / "c.txt", "three");
  vault::VaultManager vault = open_vault();
  auto result = ingest(vault, {root, root / "target" / "c.txt"});
  EXPECT_EQ(result.ingested, 2u);  // a.txt, and the named file inside "target"
  EXPECT_EQ(result.skipped, 5u);
  EXPECT_EQ(ingest(vault, {root}, 1).ingested, 1u);
  EXPECT_EQ(ingest(vault, {root / "node_modules"}).ingested, 0u);
  const auto missing = ingest(vault, {dir() / "missing", root / "a.txt"});
  EXPECT_EQ(missing.ingested, 1u);
  EXPECT_EQ(missing.errors,
            (std::vector<std::string>{"A megadott mappa nem található: " + (dir() / "missing").string()}));
}

// Each document is written at a vault clock time set against the real time: an hour ahead of it,
// so the file's rewrite (whose status-change time is the real time) lies an hour before the write,
// or at it, for a file replaced after the write. The rewrite's modification time is then stamped
// relative to the write. Only a file of the stored size whose modification and status-change
// times both lie well before the write passes as unchanged and keeps its document; the manual
// form (no deferring) always re-reads it.
TEST_F(PathIngestTest, DeferringLeavesOutOnlyFilesUntouchedSinceTheirDocument) {
  constexpr std::int64_t kHour = 3'600'000;
  struct Case {
    const char* label;
    std::string rewritten;
    std::int64_t written_from_now_ms;
    std::int64_t modified_from_write_ms;
    bool replaced_by_rename;
    bool read_again;
  };
  const Case cases[] = {
      {"same size, changed an hour before the write", "Second text!", kHour, -kHour, false, false},
      {"same size, modified a second before the write", "Second text!", kHour, -1'000, false, true},
      {"same size, modified after the write", "Second text!", kHour, 60'000, false, true},
      {"other size, changed an hour before the write", "A longer second text", kHour, -kHour, false,
       true},
      // `cp -p`, `rsync -a` or an unpacked archive: the replacement keeps an old modification
      // time, but its rename into place moves the status-change time past the write.
      {"same size, renamed into place after the write with an old modification time",
       "Second text!", 0, -kHour, true, true},
  };
  vault::VaultManager vault = open_vault();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = dir() / ("case" + std::to_string(n++)) / "note.txt";
    clock().set_ms(static_cast<std::uint64_t>(real_now_ms() + c.written_from_now_ms));
    const auto written = static_cast<std::int64_t>(clock().now_ms());
    write_text(file, "First text!!");
    set_modified(file, written - 2 * kHour);
    ASSERT_EQ(ingest_deferring(vault, {file}).ingested, 1u);
    if (c.replaced_by_rename) {
      const fs::path replacement = file.parent_path() / "note.txt.part";
      write_text(replacement, c.rewritten);
      set_modified(replacement, written + c.modified_from_write_ms);
      ASSERT_EQ(std::rename(replacement.c_str(), file.c_str()), 0);
    } else {
      write_text(file, c.rewritten);
      set_modified(file, written + c.modified_from_write_ms);
    }
    const auto again = ingest_deferring(vault, {file});
    EXPECT_EQ(again.ingested, 1u);
    EXPECT_TRUE(again.errors.empty());
    const std::string heading = "# note.txt\n\n";
    EXPECT_EQ(doc_text(vault, file), heading + (c.read_again ? c.rewritten : "First text!!"));
    EXPECT_EQ(ingest(vault, {file}).ingested, 1u);
    EXPECT_EQ(doc_text(vault, file), heading + c.rewritten);
  }
}

// A limit below the folder's size goes to new files first; the unchanged ones fill what is left,
// with the counts the store's unchanged answer would give. The documents are written an hour
// after the files were (the vault clock an hour ahead of the real time their status changed).
TEST_F(PathIngestTest, DeferringTakesNewFilesBeforeUnchangedOnesWithinTheLimit) {
  clock().set_ms(static_cast<std::uint64_t>(real_now_ms() + 3'600'000));
  const auto start = static_cast<std::int64_t>(clock().now_ms());
  const fs::path root = dir() / "many";
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    write_text(root / name, std::string("old file ") + name + " of c@pelda.hu");
    set_modified(root / name, start - 3'600'000);
  }
  vault::VaultManager vault = unlocked_vault();
  const auto stored = ingest_deferring(vault, {root});
  ASSERT_EQ(stored.ingested, 3u);
  ASSERT_GT(stored.pii_tokens, 0u);
  EXPECT_EQ(ingest_deferring(vault, {root}).pii_tokens, stored.pii_tokens);

  for (const char* name : {"d.txt", "e.txt"}) write_text(root / name, "new file");
  const auto limited = ingest_deferring(vault, {root}, 2);
  EXPECT_EQ(limited.ingested, 2u);
  EXPECT_EQ(doc_text(vault, root / "d.txt"), "# d.txt\n\nnew file");
  EXPECT_EQ(doc_text(vault, root / "e.txt"), "# e.txt\n\nnew file");
  EXPECT_EQ(ingest_deferring(vault, {root}, 4).ingested, 4u);
  EXPECT_EQ(ingest_deferring(vault, {root}).ingested, 5u);
}

// A file this process read into its document passes as unchanged while its status stays as it
// was read, also when its times lie within the margin of the document's write (a folder copied in
// just before a rule's run): it is not read again at every run, and the run's limit goes to the
// files after it.
TEST_F(PathIngestTest, AFileReadByAnEarlierRunWaitsWhileItStaysAsItWasRead) {
  clock().set_ms(static_cast<std::uint64_t>(real_now_ms()));
  const fs::path root = dir() / "copied";
  write_text(root / "a.txt", "copied just now");
  vault::VaultManager vault = unlocked_vault();
  ASSERT_EQ(ingest_deferring(vault, {root}, 1).ingested, 1u);

  write_text(root / "b.txt", "the next file");
  EXPECT_EQ(ingest_deferring(vault, {root}, 1).ingested, 1u);
  EXPECT_EQ(doc_text(vault, root / "b.txt"), "# b.txt\n\nthe next file");

  // Changed again (another status), it is read again.
  write_text(root / "a.txt", "copied again!!!");
  EXPECT_EQ(ingest_deferring(vault, {root}, 1).ingested, 1u);
  EXPECT_EQ(doc_text(vault, root / "a.txt"), "# a.txt\n\ncopied again!!!");
}

TEST(ResolveRoots, LocationTexts) {
  EXPECT_EQ(resolve_folder_path("  ").error().message(), "Hiányzó mappa útvonal.");
  EXPECT_EQ(resolve_folder_path("local:///home/u/docs").value(), fs::path("/home/u/docs"));
  EXPECT_EQ(resolve_folder_path("/nowhere/x").value(), fs::path("/nowhere/x"));
  EXPECT_EQ(resolve_folder_path("foo://x").error().message(),
            "A megadott mappa nem található: foo://x");
  EXPECT_EQ(resolve_multi_roots(" ", {}).error().message(), "Hiányzó mappa útvonal.");
  EXPECT_EQ(resolve_multi_roots("/a", {"/a", "foo://x", "/b"}).value(),
            (std::vector<fs::path>{"/a", "/b"}));
}

TEST_F(PathIngestTest, QueueFilesAndShards) {
  const fs::path root = dir() / "q";
  write_text(root / "a.txt", "alpha c@pelda.hu");
  write_text(root / "u.bin", "x");
  write_text(root / "1" / "2" / "3" / "4.txt", "four levels");
  write_text(root / "1" / "2" / "3" / "4" / "5.txt", "five levels");
  auto refs = collect_queue_file_references({root, root / "a.txt"}, 32);
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(refs, (std::vector<std::string>{"local://" + (root / "1/2/3/4.txt").string(),
                                            "local://" + (root / "a.txt").string()}));
  EXPECT_EQ(collect_queue_file_references({root}, 1).size(), 1u);
  EXPECT_EQ(queue_job_title(" ", "/home/u/docs"), "Ysmerwood PII & Markdown Index (docs)");
  EXPECT_EQ(queue_job_title(" ", "/"), "Ysmerwood PII & Markdown Index (Folder)");

  vault::VaultManager vault = unlocked_vault();
  auto filed = ingest_queue_shard(vault, "local://" + (root / "a.txt").string(), "ws-01").value();
  ASSERT_TRUE(filed.doc);
  EXPECT_EQ(filed.doc->pii_tokens_count, 1u);
  EXPECT_EQ(filed.doc->source_uri, "local://" + (root / "a.txt").string());
  // The raw bytes of a file the extraction cannot convert.
  filed = ingest_queue_shard(vault, (root / "u.bin").string(), "ws-01").value();
  ASSERT_TRUE(filed.doc);
  EXPECT_EQ(filed.doc->markdown_anonymized, "x");
}

}  // namespace
}  // namespace varmello::knowledge
