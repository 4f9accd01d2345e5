// A folder watch rule over a folder larger than its per-run limit: run after run it reaches
// every file, takes up new and changed ones, and keeps its counts and status. The service runs on
// a manual clock an hour ahead of the real time, so the documents are written an hour after the
// files' last real status change, as for files placed in a folder long before the rule ran.

#include "daemon/knowledge/watch_rule_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "base/clock.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

class WatchRuleRunTest : public ::testing::Test {
 protected:
  WatchRuleRunTest() { ::setenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA", "1", 1); }
  ~WatchRuleRunTest() override { ::unsetenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA"); }

  static std::uint64_t real_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

  // Sets the file's modification time to `ms` after the epoch.
  static void set_modified(const fs::path& file, std::uint64_t ms) {
    const auto signed_ms = static_cast<std::int64_t>(ms);
    const struct timespec times[2] = {
        {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
        {.tv_sec = signed_ms / 1000, .tv_nsec = (signed_ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
  }

  // A text file modified an hour before the service's clock, as the files of a folder the user
  // points a rule at are.
  void write_old(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    set_modified(file, clock_.now_ms() - 3'600'000);
  }

  // A file edited now by the service's clock, after the documents were written.
  void write_now(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
    set_modified(file, clock_.now_ms());
  }

  static std::string note_name(int i) {
    std::string digits = std::to_string(i);
    return "note-" + std::string(3 - digits.size(), '0') + digits + ".txt";
  }

  std::string add_rule(const fs::path& folder) {
    auto created = json_of(api_.post(
        "/api/brain/watchers",
        {{"name", "Jegyzetek"}, {"target_path", folder.string()}, {"interval_minutes", 5}}));
    return created["rule"]["id"];
  }

  json run_rule(const std::string& id) {
    return json_of(api_.post("/api/brain/watchers/" + id + "/run", json::object()));
  }

  // The stored documents of the folder's files, by source URI, with their text.
  std::map<std::string, std::string> stored_under(const fs::path& folder) {
    std::map<std::string, std::string> docs;
    const std::string prefix = "local://" + folder.string() + "/";
    for (const auto& doc : json_of(api_.get("/api/brain/docs?limit=1000"))) {
      const std::string uri = doc["source_uri"];
      if (uri.starts_with(prefix)) docs[uri.substr(prefix.size())] = doc["markdown_anonymized"];
    }
    return docs;
  }

  base::ManualClock clock_{real_now_ms() + 3'600'000};
  base::ScopedClockOverride clock_override_{clock_};
  base::testing::TempDir home_;
  base::testing::TempDir files_;
  testing::RouteHarness api_{home_.path() / ".config" / "quendrial"};
  fs::path folder_ = fs::canonical(files_.path());
};

TEST_F(WatchRuleRunTest, AFolderOfMoreThanAHundredFilesIsCoveredInTwoRuns) {
  for (int i = 0; i < 130; ++i) write_old(folder_ / note_name(i), "Feljegyzés " + note_name(i));
  const std::string id = add_rule(folder_);

  auto first = run_rule(id);
  EXPECT_EQ(first["ok"], true) << first;
  EXPECT_EQ(first["ingested"], 100) << first;
  EXPECT_EQ(first["status"], "ok") << first;
  EXPECT_EQ(stored_under(folder_).size(), 100u);

  // The second run takes the 30 files the first did not reach; the 70 it still has room for
  // are the unchanged ones, counted as the store counts an unchanged file.
  auto second = run_rule(id);
  EXPECT_EQ(second["ingested"], 100) << second;
  EXPECT_EQ(second["status"], "ok") << second;
  auto docs = stored_under(folder_);
  EXPECT_EQ(docs.size(), 130u);
  for (int i = 0; i < 130; ++i) EXPECT_TRUE(docs.contains(note_name(i))) << note_name(i);

  auto rules = json_of(api_.get("/api/brain/watchers"));
  ASSERT_TRUE(rules.is_array()) << rules;
  EXPECT_EQ(rules[0]["last_ingested_count"], 100) << rules;
  EXPECT_EQ(rules[0]["last_status"], "ok") << rules;
}

TEST_F(WatchRuleRunTest, NewAndChangedFilesOfALargeFolderAreTakenUpAtTheNextRun) {
  for (int i = 0; i < 130; ++i) write_old(folder_ / note_name(i), "Régi " + note_name(i));
  const std::string id = add_rule(folder_);
  (void)run_rule(id);
  (void)run_rule(id);
  ASSERT_EQ(stored_under(folder_).size(), 130u);

  // A file edited in place (same size, new time), one rewritten longer, and a new file at the
  // end of the walk's order: each is in the knowledge base after one more run.
  write_now(folder_ / note_name(3), "Új   " + note_name(3));
  write_now(folder_ / note_name(120), "Átírt, hosszabb szöveg " + note_name(120));
  write_now(folder_ / "zz-latest.txt", "A legfrissebb feljegyzés");
  auto third = run_rule(id);
  EXPECT_EQ(third["ingested"], 100) << third;
  EXPECT_EQ(third["status"], "ok") << third;
  auto docs = stored_under(folder_);
  EXPECT_EQ(docs.size(), 131u);
  EXPECT_NE(docs[note_name(3)].find("Új"), std::string::npos) << docs[note_name(3)];
  EXPECT_NE(docs[note_name(120)].find("hosszabb"), std::string::npos) << docs[note_name(120)];
  EXPECT_NE(docs["zz-latest.txt"].find("legfrissebb"), std::string::npos);
}

TEST_F(WatchRuleRunTest, ASmallFolderKeepsCountingItsUnchangedFiles) {
  for (int i = 0; i < 3; ++i) write_old(folder_ / note_name(i), "Kevés " + note_name(i));
  const std::string id = add_rule(folder_);
  for (int run = 0; run < 3; ++run) {
    auto ran = run_rule(id);
    EXPECT_EQ(ran["ingested"], 3) << ran;
    EXPECT_EQ(ran["status"], "ok") << ran;
  }
  EXPECT_EQ(stored_under(folder_).size(), 3u);
}

// A file replaced after the documents were written by another of the same size that keeps an old
// modification time (`cp -p`, `rsync -a`, an unpacked archive): its rename into place moves its
// status-change time, so the next run reads the new text.
TEST_F(WatchRuleRunTest, AFileReplacedWithAnOldModificationTimeIsReadAgain) {
  // The documents are written at the real time, before the replacement is renamed into place.
  clock_.set_ms(real_now_ms());
  for (int i = 0; i < 3; ++i) write_old(folder_ / note_name(i), "Régi " + note_name(i));
  const std::string id = add_rule(folder_);
  ASSERT_EQ(run_rule(id)["ingested"], 3);
  ASSERT_NE(stored_under(folder_)[note_name(1)].find("Régi"), std::string::npos);

  const fs::path replacement = folder_ / ".incoming";
  std::ofstream(replacement) << "Csere " + note_name(1);
  set_modified(replacement, clock_.now_ms() - 3'600'000);
  ASSERT_EQ(fs::file_size(replacement), fs::file_size(folder_ / note_name(1)));
  ASSERT_EQ(std::rename(replacement.c_str(), (folder_ / note_name(1)).c_str()), 0);

  auto ran = run_rule(id);
  EXPECT_EQ(ran["ingested"], 3) << ran;
  EXPECT_EQ(ran["status"], "ok") << ran;
  auto docs = stored_under(folder_);
  EXPECT_EQ(docs.size(), 3u);
  EXPECT_NE(docs[note_name(1)].find("Csere"), std::string::npos) << docs[note_name(1)];
}

}  // namespace
}  // namespace varmello::daemon
