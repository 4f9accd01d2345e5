// The transfer routes through the real service: jobs between temporary folders steered while
// they run, with the "/ws" socket following; items pages and the CSV files byte for byte; the
// preflight, the smart-copy plan, the inboxes and the desktop integration answers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "daemon/transfers/transfers_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::copying;
using testing::HttpReply;
using testing::settled;
using testing::WebSocketClient;
using testing::write_file;

// A 64-bit unsigned factor, so that products such as 12 * kMiB compare with fs::file_size without
// a sign mismatch.
constexpr std::uint64_t kMiB = 1024 * 1024;

class TransfersRoutesTest : public testing::TransfersServiceTest {
 protected:
  // The statuses of one job's rows in the audit log. The route lists the newest row first, so
  // inserting each match at the front turns the order round; callers rely on front() being the
  // earliest status.
  std::vector<std::string> audit_statuses(const std::string& id) {
    std::vector<std::string> statuses;  // oldest first
    const json audit = call_json("GET", "/api/transfers/audit?limit=1000");
    for (const json& row : audit["entries"]) {
      if (row["job_id"] == id) statuses.insert(statuses.begin(), row["status"].get<std::string>());
    }
    return statuses;
  }
};

TEST_F(TransfersRoutesTest, JobIsSteeredThroughTheRoutesWhileItRunsAndTheSocketFollows) {
  write_file(source_ / "big.bin", 12 * kMiB, 'b');
  write_file(source_ / "small.txt", 10, 's');
  // Opened before the job is created, so that the "queued" frame is not missed. The frames stay
  // unread until the loop near the end of the test.
  WebSocketClient socket(service_->port(), "/ws", service_->token());

  // A 12 MiB copy slowed to 4 MiB/s, so that every control meets it running.
  json created = call_json("POST", "/api/transfers",
                           json{{"sources", {source_.string()}},
                                {"dest_dir", "local://" + dest_.string()},
                                {"mode", "copy"},
                                {"options", {{"bandwidth_limit_mbps", 4}}}});
  const std::string id = created["id"];
  EXPECT_EQ(created["status"], "queued");
  // The request left out verification and the conflict policy, so these are the defaults. The two
  // files come from the one folder given as source.
  EXPECT_EQ(created["verify_after_copy"], false);
  EXPECT_EQ(created["conflict_policy"], "overwrite_newer");
  EXPECT_EQ(created["total_files"], 2);

  // At 4 MiB/s the 12 MiB last about three seconds. Each control has to land inside that window,
  // hence the wait for copying before the pause and again after the resume and the restart.
  wait_for(id, copying);
  EXPECT_EQ(call_json("POST", "/api/transfers/" + id + "/pause"), json({{"ok", true}}));
  json paused = listed_job(id);
  EXPECT_EQ(paused["status"], "paused");
  EXPECT_EQ(paused["resumable"], true);
  // Pausing a paused job succeeds too, but must not add a second audit row; the count of "paused"
  // rows below checks that.
  EXPECT_EQ(call_json("POST", "/api/transfers/" + id + "/pause"), json({{"ok", true}}));

  EXPECT_EQ(call_json("POST", "/api/transfers/" + id + "/resume"), json({{"ok", true}}));
  wait_for(id, copying);
  EXPECT_EQ(call_json("POST", "/api/transfers/" + id + "/continue", json::object(), 400)["error"],
            "A m\u0171velet jelenleg is fut");

  json restarted = call_json("POST", "/api/transfers/" + id + "/restart");
  // Restart answers with the job itself, queued again and with its progress back at zero, where
  // pause and resume answer just "ok".
  EXPECT_EQ(restarted["status"], "queued");
  EXPECT_EQ(restarted["bytes_done"], 0);
  wait_for(id, copying);

  // Cancel answers at once; the run then ends the job.
  EXPECT_EQ(call_json("POST", "/api/transfers/" + id + "/cancel"), json({{"ok", true}}));
  json cancelled = wait_for(id, settled);
  EXPECT_EQ(cancelled["status"], "cancelled");

  // A body that is not JSON continues with the defaults: the unfinished items run again.
  HttpReply continued = call("POST", "/api/transfers/" + id + "/continue");
  EXPECT_EQ(continued.status, 200u) << continued.body;
  json completed = wait_for(id, settled);
  EXPECT_EQ(completed["status"], "completed");
  // The source folder is recreated by name below the destination. The full size shows that the
  // copy cut short by the cancel was finished and not left partial.
  EXPECT_EQ(fs::file_size(dest_ / "source" / "big.bin"), 12 * kMiB);
  // The run writes its audit row just after it announces the end.
  EXPECT_TRUE(base::testing::eventually([&] {
    auto statuses = audit_statuses(id);
    return std::find(statuses.begin(), statuses.end(), "completed") != statuses.end();
  }));

  // Every item is done by now, so a retry finds nothing to run and is refused instead of being a
  // silent success.
  EXPECT_EQ(call_json("POST", "/api/transfers/" + id + "/retry-failed", std::nullopt, 400)["error"],
            "Nincs folytathat\u00f3 vagy \u00fajrapr\u00f3b\u00e1lhat\u00f3 f\u00e1jl ebben a "
            "feladatban");

  json deleted = call_json("DELETE", "/api/transfers/" + id);
  EXPECT_EQ(deleted["ok"], true);
  EXPECT_EQ(deleted["audit_entry"]["status"], "deleted");
  EXPECT_EQ(deleted["audit_entry"]["job_id"], id);
  // The first delete removed the job, so a second one is an error, with status 400 and not 404.
  EXPECT_EQ(call_json("DELETE", "/api/transfers/" + id, std::nullopt, 400)["error"],
            "Transfer job not found");
  EXPECT_TRUE(listed_job(id).is_null());

  std::vector<std::string> statuses = audit_statuses(id);
  ASSERT_FALSE(statuses.empty());
  // Creating and starting the job write no row to this log, so the pause is the earliest one.
  // Between the two fixed ends just the presence of the other statuses is checked, not their
  // order.
  EXPECT_EQ(statuses.front(), "paused");
  EXPECT_EQ(statuses.back(), "deleted");
  for (std::string expected : {"resumed", "restarted", "cancelled", "completed"}) {
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), expected), statuses.end()) << expected;
  }
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "paused"), 1);

  // The socket saw every status the job went through, then its deletion.
  std::set<std::string> seen;
  // Reads until the deletion frame arrives; a read that yields nothing fails the test instead of
  // looping on.
  for (;;) {
    std::optional<std::string> frame = socket.read();
    ASSERT_TRUE(frame) << "no job_deleted frame; statuses seen: " << seen.size();
    json event = json::parse(*frame);
    if (event["type"] == "job_deleted") {
      EXPECT_EQ(event["job_id"], id);
      break;
    }
    // The event must stay non-const: operator[] then adds a null for a missing key, so a frame
    // without a job simply compares unequal. On a const json a missing key would be undefined
    // behaviour.
    if (event["job"]["id"] == id) seen.insert(event["job"]["status"].get<std::string>());
  }
  // The set folds repeated frames, such as those of the several runs, into one entry per status.
  // "resumed" and "restarted" are missing because they are audit statuses; the job itself goes
  // back to "queued" or "running".
  EXPECT_EQ(seen, (std::set<std::string>{"queued", "running", "paused", "cancelled", "completed"}));

  // The vault's audit chain holds the start and the deletion.
  auto started = chain("transfer_started");
  // One entry although the job ran several times: resume, restart and continue add no further
  // "transfer_started".
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].target, "local://" + dest_.string());
  json details = json::parse(started[0].detail_json);
  EXPECT_EQ(details["first_source"], source_.string());
  EXPECT_EQ(details["job_id"], id);
  // The chain writes the mode capitalised, unlike the "copy" of the request, and counts the
  // sources as sent: one folder, not its two files.
  EXPECT_EQ(details["mode"], "Copy");
  EXPECT_EQ(details["sources"], 1);
  auto removed = chain("transfer_deleted");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].target, id);
}

TEST_F(TransfersRoutesTest, CreationRefusesWhatItCannotCopyAndCreatesNothing) {
  write_file(source_ / "a.txt", 3, 'a');
  write_file(source_ / "b.txt", 3, 'b');
  struct Case {
    json body;
    std::string error;
  };
  // Each body has a single fault, so the error text tells which check refused it. In the fourth
  // the first source is valid and the second is not, which must refuse the whole job; the last is
  // valid apart from giving one new name to two sources.
  const std::vector<Case> cases = {
      {{{"sources", {(source_ / "a.txt").string()}},
        {"dest_dir", "catalog://VL-VOL-1/x"},
        {"mode", "copy"}},
       "Destination must currently be a local:// directory"},
      {{{"sources", {(source_ / "a.txt").string()}}, {"dest_dir", "gopher://x"}, {"mode", "copy"}},
       "Unsupported VFS scheme: gopher"},
      {{{"sources", {(source_ / "a.txt").string()}}, {"dest_dir", ""}, {"mode", "copy"}},
       "Empty VFS URI"},
      {{{"sources", {(source_ / "a.txt").string(), "peer://node/x"}},
        {"dest_dir", dest_.string()},
        {"mode", "move"}},
       "Source must currently be a local:// path"},
      {{{"sources", {(source_ / "a.txt").string(), (source_ / "b.txt").string()}},
        {"dest_dir", dest_.string()},
        {"mode", "copy"},
        {"target_name", "renamed"}},
       "Target rename is only supported when transferring a single file or folder"},
  };
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(call_json("POST", "/api/transfers", body, 400)["error"], error);
  }
  // Checked after all the cases, so a refused request that still left a job or a chain entry
  // behind would show up here.
  EXPECT_EQ(call_json("GET", "/api/transfers"), json::array());
  EXPECT_TRUE(chain("transfer_started").empty());

  // Bodies the HTTP layer refuses before the handler.
  EXPECT_EQ(call("POST", "/api/transfers", json{{"sources", json::array()}}).status, 422u);
  EXPECT_EQ(testing::http_request(service_->port(), "POST", "/api/transfers",
                                  {{"x-varmello-token", service_->token()}}, "{}")
                .status,
            415u);
}

// The service's configuration folder (its keys, tokens and databases) is neither a source nor a
// destination of a job, by its own path or through a link.
TEST_F(TransfersRoutesTest, CreationRefusesTheServicesOwnFolders) {
  write_file(source_ / "a.txt", 3, 'a');
  // The link lies outside the configuration folder and points into it, so a check on the path's
  // text alone would let it through.
  fs::create_directory_symlink(state().vault_dir, dir_.path() / "vault_link");
  const std::string refusal = "Az \u00e1tvitel nem \u00e9rintheti a szolg\u00e1ltat";
  // The folder is tried as a destination by URI, as a destination through the link, and as a
  // source.
  const std::vector<json> bodies = {
      {{"sources", {(source_ / "a.txt").string()}},
       {"dest_dir", "local://" + state().vault_dir.string()},
       {"mode", "copy"}},
      {{"sources", {(source_ / "a.txt").string()}},
       {"dest_dir", (dir_.path() / "vault_link").string()},
       {"mode", "move"}},
      {{"sources", {state().vault_dir.string()}}, {"dest_dir", dest_.string()}, {"mode", "copy"}},
  };
  for (const json& body : bodies) {
    SCOPED_TRACE(body.dump());
    json refused = call_json("POST", "/api/transfers", body, 400);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with(refusal)) << refused.dump();
  }
  EXPECT_EQ(call_json("GET", "/api/transfers"), json::array());
  EXPECT_TRUE(chain("transfer_started").empty());
  // The second body asked for a move, so the file still being in place shows that the refusal came
  // before the source was touched.
  EXPECT_TRUE(fs::exists(source_ / "a.txt"));
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(TransfersRoutesTest, MoveOfTwoSourcesIsAuditedAsSent) {
  write_file(source_ / "a.txt", 3, 'a');
  write_file(source_ / "b.txt", 3, 'b');
  // The trailing slash is there to show that the audit chain keeps the destination as it was sent,
  // not in a normalised form.
  const std::string dest_text = dest_.string() + "/";
  // A target name of blanks counts as none. Taken as a real name it would be refused here, since a
  // rename is not supported for two sources.
  json created =
      call_json("POST", "/api/transfers",
                json{{"sources", {(source_ / "a.txt").string(), (source_ / "b.txt").string()}},
                     {"dest_dir", dest_text},
                     {"mode", "move"},
                     {"target_name", "   "}});
  const std::string id = created["id"];
  EXPECT_EQ(wait_for(id, settled)["status"], "completed");
  EXPECT_TRUE(fs::exists(dest_ / "b.txt"));
  EXPECT_FALSE(fs::exists(source_ / "b.txt"));
  auto started = chain("transfer_started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].target, dest_text);
  json details = json::parse(started[0].detail_json);
  EXPECT_EQ(details["first_source"], (source_ / "a.txt").string());
  EXPECT_EQ(details["mode"], "Move");
  EXPECT_EQ(details["sources"], 2);
  // Without a linked account the job's meta context names the local actor. (The run writes
  // its audit row just after it announces the end.)
  json rows;
  // The last answer stays in rows after the polling. A timeout does not end the test at this
  // point, so the ASSERT below guards the access to rows[0].
  EXPECT_TRUE(base::testing::eventually([&] {
    rows = call_json("GET", "/api/transfers/audit")["entries"];
    return !rows.empty();
  }));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]["actor_sub"], "local");
}

TEST_F(TransfersRoutesTest, ControlsOfUnknownJobs) {
  // Pausing or cancelling a job that does not exist is accepted as done, while the controls that
  // would start work answer 400 and the items route answers 404, in its CSV form as well.
  EXPECT_EQ(call_json("POST", "/api/transfers/nope/pause"), json({{"ok", true}}));
  EXPECT_EQ(call_json("POST", "/api/transfers/nope/cancel"), json({{"ok", true}}));
  for (std::string route : {"resume", "restart", "continue", "retry-failed"}) {
    SCOPED_TRACE(route);
    EXPECT_EQ(call_json("POST", "/api/transfers/nope/" + route, std::nullopt, 400)["error"],
              "Transfer job not found");
  }
  EXPECT_EQ(call_json("GET", "/api/transfers/nope/items", std::nullopt, 404)["error"],
            "Transfer job not found");
  EXPECT_EQ(call_json("GET", "/api/transfers/nope/items?format=csv", std::nullopt, 404)["error"],
            "Transfer job not found");
}

// 120 items: every third failed (with the error texts below), every fifth of the rest done.
core::TransferJobCloudSnapshot items_snapshot() {
  core::TransferJobCloudSnapshot snapshot;
  snapshot.id = "job-items";
  // Quotes, a comma and a line break in one label, so that the audit CSV has to quote and escape
  // it.
  snapshot.label = "Ment\u00e9s \"k\u00e9p\", 2026\nm\u00e1sodik sor";
  snapshot.dest_dir = "/dest";
  // By the two conditions below 40 items are failed (0, 3, .. 117), 16 are running (multiples of 5
  // that are not multiples of 3: 24 - 8) and 64 keep the default status.
  for (int i = 0; i < 120; ++i) {
    core::TransferItem item;
    item.id = "item-" + std::to_string(i);
    item.source_path = "/src/file-" + std::to_string(i) + ".txt";
    item.dest_path = "/dest/Photo-" + std::to_string(i) + ".txt";
    item.total_bytes = 100 + i;
    if (i % 3 == 0) {
      item.status = core::TransferItemStatus::failed;
      if (i == 0) {
        item.source_path = "/src/say \"hi\", ok.txt";
      } else if (i == 3) {
        item.error = std::nullopt;
      } else {
        item.error = "Permission DENIED";
      }
    } else if (i % 5 == 0) {
      item.status = core::TransferItemStatus::running;
    }
    snapshot.remaining_items.push_back(item);
  }
  // Item 0 gets its own error text here, item 3 has none and the other 38 share one, which makes
  // the three error groups the tests expect.
  snapshot.remaining_items[0].error = "Disk full";
  return snapshot;
}

TEST_F(TransfersRoutesTest, ItemsArePagedFilteredAndSearched) {
  const std::string id = restore_job(items_snapshot());
  json page = call_json("GET", "/api/transfers/" + id + "/items");
  EXPECT_EQ(page["job_id"], id);
  EXPECT_EQ(page["total"], 120);
  EXPECT_EQ(page["offset"], 0);
  EXPECT_EQ(page["limit"], 50);
  ASSERT_EQ(page["items"].size(), 50u);
  EXPECT_EQ(page["items"][0]["id"], "item-0");
  EXPECT_EQ(page["items"][49]["id"], "item-49");
  ASSERT_EQ(page["error_groups"].size(), 3u);

  struct Case {
    std::string query;
    int total;
    std::size_t page_size;
    int limit;
  };
  // The limit is clamped to 1..500, and an offset past the end gives an empty page with the full
  // total. A status is trimmed and matched without regard to case; "verifying" and "whatever" do
  // not filter at all, so all 120 items count. The search ignores case as well and covers
  // destination paths and error texts. "CSV" in capitals still gets JSON.
  const std::vector<Case> cases = {
      {"limit=0", 120, 1, 1},
      {"limit=1000", 120, 120, 500},
      {"offset=200", 120, 0, 50},
      {"status=%20FAILED%20", 40, 40, 50},
      {"status=running", 0, 0, 50},  // restored running items are pending again
      {"status=pending", 80, 50, 50},
      {"status=verifying", 120, 50, 50},
      {"status=whatever&limit=500", 120, 120, 500},
      {"q=photo-11", 11, 11, 50},  // Photo-11 and Photo-110 .. Photo-119
      {"q=permission&status=done", 0, 0, 50},
      {"q=permission", 38, 38, 50},
      {"format=CSV&limit=2", 120, 2, 2},
  };
  for (const auto& [query, total, page_size, limit] : cases) {
    SCOPED_TRACE(query);
    json answer = call_json("GET", "/api/transfers/" + id + "/items?" + query);
    EXPECT_EQ(answer["total"], total);
    EXPECT_EQ(answer["items"].size(), page_size);
    EXPECT_EQ(answer["limit"], limit);
    // The groups describe the whole job, so neither the filters nor the page change their number.
    EXPECT_EQ(answer["error_groups"].size(), 3u);
  }
  // A limit that is not a number is refused, not clamped like one out of range.
  EXPECT_EQ(call("GET", "/api/transfers/" + id + "/items?limit=many").status, 400u);
}

TEST_F(TransfersRoutesTest, ErrorsCsvIsExact) {
  const std::string id = restore_job(items_snapshot());
  // The CSV form ignores the status filter and the limit: all 40 failed items are expected in
  // spite of "status=done&limit=1".
  HttpReply csv = call("GET", "/api/transfers/" + id + "/items?format=csv&status=done&limit=1");
  ASSERT_EQ(csv.status, 200u);
  EXPECT_EQ(csv.headers["content-type"], "text/csv; charset=utf-8");
  EXPECT_EQ(csv.headers["content-disposition"],
            "attachment; filename=\"quendrial-transfer-errors.csv\"");
  std::string expected = "source_path,dest_path,total_bytes,error\n";
  // Quotes inside a field are doubled, and the comma in the path stays within the quoted field.
  expected += "\"/src/say \"\"hi\"\", ok.txt\",\"/dest/Photo-0.txt\",100,\"Disk full\"\n";
  expected += "\"/src/file-3.txt\",\"/dest/Photo-3.txt\",103,\"I/O error\"\n";
  // The remaining failed items 6, 9, .. 117 are 38 lines; the size is 100 plus the index, as the
  // snapshot sets it.
  for (int i = 6; i < 120; i += 3) {
    expected += "\"/src/file-" + std::to_string(i) + ".txt\",\"/dest/Photo-" + std::to_string(i) +
                ".txt\"," + std::to_string(100 + i) + ",\"Permission DENIED\"\n";
  }
  EXPECT_EQ(csv.body, expected);
}

TEST_F(TransfersRoutesTest, AuditExportIsExactInBothForms) {
  // Asked before a job exists, so the export is the header alone and the JSON form an empty list.
  HttpReply empty = call("GET", "/api/transfers/audit?format=csv");
  const std::string header =
      "id,job_id,mode,label,actor_sub,device_name,source_summary,dest_summary,total_files,"
      "completed_files,failed_files,total_bytes,verified_blake3,status,started_at_ms,"
      "finished_at_ms,duration_ms\n";
  EXPECT_EQ(empty.body, header);
  EXPECT_EQ(header.size(), 188u);
  EXPECT_EQ(call_json("GET", "/api/transfers/audit"), json({{"entries", json::array()}}));

  // A restored job has no run: cancelling it settles it at once with an audit row.
  const std::string id = restore_job(items_snapshot());
  EXPECT_EQ(call_json("POST", "/api/transfers/" + id + "/cancel"), json({{"ok", true}}));
  // A limit of 0 still returns the row, so it is raised to at least one here too.
  json rows = call_json("GET", "/api/transfers/audit?limit=0")["entries"];
  ASSERT_EQ(rows.size(), 1u);
  const json& row = rows[0];
  EXPECT_EQ(row["status"], "cancelled");
  EXPECT_EQ(row["verified_blake3"], false);

  HttpReply csv = call("GET", "/api/transfers/audit?format=csv&limit=2");
  EXPECT_EQ(csv.headers["content-type"], "text/csv; charset=utf-8");
  EXPECT_EQ(csv.headers["content-disposition"],
            "attachment; filename=\"quendrial-transfer-audit.csv\"");
  // Wraps a value in quotes without doubling those inside it, so it suits just the fields that
  // hold none; the label is written out by hand below for that reason.
  auto text = [](const json& value) { return "\"" + value.get<std::string>() + "\""; };
  auto number = [](const json& value) { return std::to_string(value.get<std::uint64_t>()); };
  // Ids, names and times differ from run to run, so they are taken from the JSON row, which also
  // checks that both forms agree. The line break in the label stays inside its quotes, so this one
  // record spans two lines of text.
  std::string line = text(row["id"]) + "," + text(row["job_id"]) + ",\"copy\"," +
                     "\"Ment\u00e9s \"\"k\u00e9p\"\", 2026\nm\u00e1sodik sor\"," +
                     text(row["actor_sub"]) + "," + text(row["device_name"]) + "," +
                     text(row["source_summary"]) + "," + text(row["dest_summary"]) + "," +
                     number(row["total_files"]) + "," + number(row["completed_files"]) + "," +
                     number(row["failed_files"]) + "," + number(row["total_bytes"]) +
                     ",false,\"cancelled\"," + number(row["started_at_ms"]) + "," +
                     number(row["finished_at_ms"]) + "," + number(row["duration_ms"]) + "\n";
  EXPECT_EQ(csv.body, header + line);
  // A restored job has no meta context: its texts are empty and quoted all the same.
  EXPECT_EQ(row["actor_sub"], "");

  // The format has to be exactly "csv". Another case, a trailing space or an empty value falls
  // back to JSON without an error.
  for (std::string format : {"CSV", "csv%20", ""}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(call_json("GET", "/api/transfers/audit?format=" + format)["entries"].size(), 1u);
  }
  // Negative, non-numeric and empty limits are all refused, whereas 0 was accepted above.
  for (std::string limit : {"-1", "many", ""}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(call("GET", "/api/transfers/audit?limit=" + limit).status, 400u);
  }
}

}  // namespace
}  // namespace varmello::daemon
