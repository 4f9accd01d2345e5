// The drive's zero-knowledge backup, listing and restore against the loopback stand-in of the
// cloud service, signed in through a real OpenID Connect provider.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "auth/http_client.h"
#include "base/file_io.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/drives/drive_cloud_backup.h"
#include "daemon/drives/drive_cloud_files.h"
#include "daemon/drives/drive_cloud_test_fixture.h"
#include "daemon/drives/drives_test_support.h"
#include "daemon/drives/restore_writer.h"
#include "testing/cloud_standin.h"
#include "vault/db/sqlite.h"
#include "vault/privacy/zk_envelope.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using drive_cloud_testing::CloudStandinTest;
using drive_cloud_testing::DriveCloudTest;
using nlohmann::json;
using testing::error_of;
using testing::json_of;
using varmello::testing::CloudStandin;

const std::vector<std::pair<std::string, std::string>> kBackedUp = {
    {"docs/b.txt", "bravo!"},
    {"photos/raw/y.raw", "raw bytes, larger"},
    {"photos/x.jpg", "jpeg bytes"},
    {"top.bin", "t"}};

TEST_F(DriveCloudTest, BackupListingAndRestoreRoundTripWithSealedBlobs) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();

  auto synced = api_.post("/api/drives/" + id + "/cloud-sync", json::object());
  ASSERT_EQ(synced.status, 200u) << synced.body;
  const json result = json_of(synced);
  EXPECT_TRUE(synced.body.starts_with(R"({"ok":true,"drive_id":")")) << synced.body;
  EXPECT_EQ(result["mode"], "backup");
  EXPECT_EQ(result["uploaded_files"], 4);
  EXPECT_EQ(result["skipped_files"], 2);  // the empty file and the one over 24 MiB
  EXPECT_EQ(result["structure_entries"], 9);
  std::uint64_t plain_bytes = 0;
  for (const auto& [path, content] : kBackedUp) plain_bytes += content.size();
  EXPECT_EQ(result["uploaded_bytes"], plain_bytes + 4 * 34);

  // Only ciphertext reached the cloud, each object under its key and tier.
  auto blobs = cloud_.blobs(token);
  ASSERT_EQ(blobs.size(), 4u);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const auto& [path, content] = kBackedUp[i];
    SCOPED_TRACE(path);
    EXPECT_EQ(blobs[i].key, "Cobrelane/Disk/" + path);
    EXPECT_EQ(blobs[i].tier, path.starts_with("photos") ? "hetzner_3x" : "cloud_2x");
    EXPECT_EQ(blobs[i].bytes.substr(0, 6), std::string("QVZK1\0", 6));
    EXPECT_EQ(blobs[i].bytes.size(), content.size() + 34);
    // The plain text is nowhere in the blob (a one-byte file's byte may turn up by chance).
    if (content.size() > 4) {
      EXPECT_EQ(blobs[i].bytes.find(content), std::string::npos);
    }
  }
  for (const auto& sent : cloud_.requests()) {
    if (sent.method != "PUT" || sent.path != CloudStandin::kFilePath) continue;
    EXPECT_EQ(sent.header("authorization"), "Bearer " + token);
    EXPECT_EQ(sent.header("x-quendrial-zk-aead"), "qvzk1-chacha20poly1305");
    EXPECT_EQ(sent.header("content-type"), "application/octet-stream");
  }

  auto listing = api_.get("/api/drives/" + id + "/cloud-files");
  ASSERT_EQ(listing.status, 200u) << listing.body;
  const json files = json_of(listing);
  EXPECT_EQ(files["cloud_folder"], "Disk");
  ASSERT_EQ(files["files"].size(), 4u);
  EXPECT_EQ(files["files"][1]["rel_path"], "photos/raw/y.raw");
  EXPECT_EQ(files["total_bytes"], plain_bytes + 4 * 34);

  const fs::path target = dir_.path() / "restored" / "here";
  auto restored = api_.post("/api/drives/" + id + "/cloud-restore",
                            {{"target_dir", "  " + target.string() + " "}});
  ASSERT_EQ(restored.status, 200u) << restored.body;
  const json answer = json_of(restored);
  EXPECT_EQ(answer["restored_files"], 4) << restored.body;
  EXPECT_EQ(answer["restored_bytes"], plain_bytes);
  EXPECT_EQ(answer["target_dir"], target.string());
  for (const auto& [path, content] : kBackedUp) {
    EXPECT_EQ(base::read_file(target / path).value_or("<missing>"), content) << path;
  }

  // Without overwrite, files already there are left alone and not downloaded.
  const int downloads = cloud_.count("GET", CloudStandin::kFilePath);
  auto again = json_of(api_.post("/api/drives/" + id + "/cloud-restore",
                                 {{"target_dir", target.string()}, {"overwrite", false}}));
  EXPECT_EQ(again["skipped_files"], 4);
  EXPECT_EQ(again["restored_files"], 0);
  EXPECT_EQ(cloud_.count("GET", CloudStandin::kFilePath), downloads + 1);  // the listing only

  // One named file, restored onto the attached drive itself.
  ASSERT_TRUE(base::write_file(root_ / "top.bin", "changed"));
  auto single =
      json_of(api_.post("/api/drives/" + id + "/cloud-restore", {{"rel_path", "/top.bin"}}));
  EXPECT_EQ(single["restored_files"], 1);
  EXPECT_EQ(base::read_file(root_ / "top.bin").value_or(""), "t");
}

TEST_F(DriveCloudTest, RestoreNeverWritesOutsideTheChosenFolder) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  const fs::path target = dir_.path() / "target";
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(target);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, target / "link");
  for (const char* key : {"Cobrelane/Disk/../../escape.txt", "Cobrelane/Disk/a\\..\\..\\b",
                          "Cobrelane/Disk/link/evil.txt", "Cobrelane/Disk/ok.txt"}) {
    cloud_.set_blob(token, key, "cloud_2x", "plain bytes");
  }
  auto full = api_.post("/api/drives/" + id + "/cloud-restore", {{"target_dir", target.string()}});
  ASSERT_EQ(full.status, 200u) << full.body;
  const json answer = json_of(full);
  EXPECT_EQ(answer["restored_files"], 1);
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_EQ(answer["errors"][0], "link/evil.txt: Az útvonal a célmappán kívülre vezet");
  EXPECT_FALSE(answer["ok"].get<bool>());
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(dir_.path() / "escape.txt"));
  EXPECT_EQ(base::read_file(target / "ok.txt").value_or(""), "plain bytes");  // not sealed

  const struct {
    std::string rel_path;
    std::string error;
  } refused[] = {
      {"a/../../x", "Útvonal-visszalépés ('..') nem engedélyezett: a/../../x"},
      {"  //  ", "Az útvonal nem lehet üres"},
      {"a\\b", "Érvénytelen karakter az útvonalban: a\\b"},
  };
  for (const auto& [rel_path, error] : refused) {
    SCOPED_TRACE(rel_path);
    auto answer = api_.post("/api/drives/" + id + "/cloud-restore",
                            {{"rel_path", rel_path}, {"target_dir", target.string()}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), error);
  }
}

// The cloud holds at most what a backup uploads (24 MiB sealed): a larger answer, from a
// damaged or hostile store, is refused as it arrives instead of being held whole in memory and
// written out, and the restore goes on with the next file.
TEST_F(DriveCloudTest, RestoreRefusesAnObjectLargerThanAnyBackup) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  const std::uint64_t largest = kMaxCloudFileBytes + vault::kZkBlobMinimumSize;
  cloud_.set_blob(token, "Cobrelane/Disk/fits.bin", "cloud_2x", std::string(largest, 'f'));
  cloud_.set_blob(token, "Cobrelane/Disk/huge.bin", "cloud_2x", std::string(largest + 1, 'h'));
  cloud_.set_blob(token, "Cobrelane/Disk/small.txt", "cloud_2x", "small");
  const fs::path target = dir_.path() / "restored";

  auto restored =
      api_.post("/api/drives/" + id + "/cloud-restore", {{"target_dir", target.string()}});
  ASSERT_EQ(restored.status, 200u);
  const json answer = json_of(restored);
  EXPECT_FALSE(answer["ok"].get<bool>());
  EXPECT_EQ(answer["restored_files"], 2);
  EXPECT_EQ(answer["restored_bytes"], largest + 5);
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_TRUE(answer["errors"][0].get<std::string>().starts_with("huge.bin: "))
      << answer["errors"][0];
  EXPECT_TRUE(answer["errors"][0].get<std::string>().ends_with(": answer body larger than " +
                                                               std::to_string(largest) + " bytes"))
      << answer["errors"][0];
  EXPECT_FALSE(fs::exists(target / "huge.bin"));
  EXPECT_EQ(fs::file_size(target / "fits.bin"), largest);
  EXPECT_EQ(base::read_file(target / "small.txt").value_or(""), "small");
}

// The listing's total is the sum of sizes the cloud names: sizes whose sum passes 64 bits
// (a damaged or hostile listing) give the largest total, never a sum that wrapped round to a
// small one.
TEST_F(DriveCloudTest, ListingTotalDoesNotWrapPastTheLargestSize) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  const json listing = {
      {"files",
       {{{"key", "Cobrelane/Disk/a.bin"}, {"name", "a.bin"}, {"size", UINT64_MAX}},
        {{"key", "Cobrelane/Disk/b.bin"}, {"name", "b.bin"}, {"size", 2}}}}};
  cloud_.fail_next("GET", std::string(CloudStandin::kFilePath), 200, listing.dump());

  auto answer = api_.get("/api/drives/" + id + "/cloud-files");
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const json files = json_of(answer);
  ASSERT_EQ(files["files"].size(), 2u);
  EXPECT_EQ(files["files"][0]["size"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(files["total_bytes"].get<std::uint64_t>(), UINT64_MAX) << answer.body;
}

// A listing is read up to kCloudListingAnswerLimit, well above what the backup's 10,000 entries
// can fill: a longer answer, from a damaged or hostile store, fails the listing with a clear
// error instead of being held whole in memory; an answer at the limit is still read.
TEST_F(DriveCloudTest, ListingLongerThanAnyBackupIsRefused) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  const auto listing_of_size = [](std::uint64_t size) {
    std::string body =
        R"({"files":[{"key":"Cobrelane/Disk/a.bin","name":"a.bin","size":1}],"pad":")";
    const std::string end = "\"}";
    body.append(size - body.size() - end.size(), 'x');
    return body + end;
  };

  cloud_.fail_next("GET", std::string(CloudStandin::kFilePath), 200,
                   listing_of_size(kCloudListingAnswerLimit));
  auto fits = api_.get("/api/drives/" + id + "/cloud-files");
  ASSERT_EQ(fits.status, 200u) << fits.body.substr(0, 200);
  EXPECT_EQ(json_of(fits)["files"].size(), 1u);

  cloud_.fail_next("GET", std::string(CloudStandin::kFilePath), 200,
                   listing_of_size(kCloudListingAnswerLimit + 1));
  auto refused = api_.get("/api/drives/" + id + "/cloud-files");
  EXPECT_EQ(refused.status, 502u) << refused.body.substr(0, 200);
  EXPECT_NE(error_of(refused).find("answer body larger than " +
                                   std::to_string(kCloudListingAnswerLimit) + " bytes"),
            std::string::npos)
      << error_of(refused);
}

// The cloud's answer to an upload is read up to kCloudUploadAnswerLimit: a longer one, from a
// damaged or hostile store, fails that file with a clear error instead of being held whole in
// memory; an answer at the limit still counts as the upload it confirms.
TEST_F(DriveCloudTest, UploadAnswerLongerThanTheLimitFailsThatFile) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  const std::string put_path(CloudStandin::kFilePath);

  cloud_.fail_next("PUT", put_path, 200, std::string(kCloudUploadAnswerLimit, 'o'), 4);
  const json fits = json_of(api_.post("/api/drives/" + id + "/cloud-sync", json::object()));
  EXPECT_TRUE(fits["ok"].get<bool>()) << fits["errors"];
  EXPECT_EQ(fits["uploaded_files"], 4);

  cloud_.fail_next("PUT", put_path, 200, std::string(kCloudUploadAnswerLimit + 1, 'o'), 4);
  const json refused = json_of(api_.post("/api/drives/" + id + "/cloud-sync", json::object()));
  EXPECT_FALSE(refused["ok"].get<bool>());
  EXPECT_EQ(refused["uploaded_files"], 0);
  ASSERT_EQ(refused["errors"].size(), 4u);
  for (const json& error : refused["errors"]) {
    EXPECT_NE(error.get<std::string>().find("answer body larger than " +
                                            std::to_string(kCloudUploadAnswerLimit) + " bytes"),
              std::string::npos)
        << error;
  }
}

// Without overwrite, a name is checked before its file is downloaded; what the user makes there
// while the download runs (a file, a folder, a link) is kept, and the file counts as skipped.
TEST_F(DriveCloudTest, RestoreWithoutOverwriteKeepsWhatAppearedDuringTheDownload) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  cloud_.set_blob(token, "Cobrelane/Disk/docs/b.txt", "cloud_2x", "the cloud's copy");
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"file", [](const fs::path& at) { ASSERT_TRUE(base::write_file(at, "the user's file")); }},
      {"folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"link", [](const fs::path& at) { fs::create_symlink("nowhere", at); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    const fs::path target = dir_.path() / "during" / name;
    const fs::path destination = target / "docs" / "b.txt";
    fs::create_directories(destination.parent_path());
    cloud_.before_next("GET", std::string(CloudStandin::kFilePath),
                       [&, make = make] { make(destination); });
    auto answer = api_.post(
        "/api/drives/" + id + "/cloud-restore",
        {{"rel_path", "docs/b.txt"}, {"target_dir", target.string()}, {"overwrite", false}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json result = json_of(answer);
    EXPECT_EQ(result["restored_files"], 0) << answer.body;
    EXPECT_EQ(result["skipped_files"], 1) << answer.body;
    EXPECT_TRUE(result["ok"].get<bool>()) << answer.body;
    const auto status = fs::symlink_status(destination);
    if (std::string_view(name) == "file") {
      EXPECT_EQ(base::read_file(destination).value_or(""), "the user's file");
    } else if (std::string_view(name) == "folder") {
      EXPECT_TRUE(fs::is_directory(status));
    } else {
      EXPECT_TRUE(fs::is_symlink(status));
    }
    // Nothing of the download is left beside it.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(destination.parent_path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"b.txt"});
  }
  // With overwrite (the default) the cloud's copy still takes the place of a file there.
  const fs::path target = dir_.path() / "during" / "overwrite";
  fs::create_directories(target / "docs");
  ASSERT_TRUE(base::write_file(target / "docs" / "b.txt", "old"));
  auto replaced = json_of(api_.post("/api/drives/" + id + "/cloud-restore",
                                    {{"rel_path", "docs/b.txt"}, {"target_dir", target.string()}}));
  EXPECT_EQ(replaced["restored_files"], 1);
  EXPECT_EQ(base::read_file(target / "docs" / "b.txt").value_or(""), "the cloud's copy");
}

// The cloud lists by plain text prefix, so the listing for "Cobrelane/Disk" also holds the backup
// of a drive labelled "Disk2", a key that is the folder's name itself and keys of a drive whose
// name begins the same way: none of them is this drive's, so none is listed or restored here.
TEST_F(DriveCloudTest, ListingAndRestoreKeepToTheDrivesOwnCloudFolder) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  ASSERT_EQ(api_.post("/api/drives/" + id + "/cloud-sync", json::object()).status, 200u);
  for (const char* key : {"Cobrelane/Disk2/secret.txt", "Cobrelane/Disk", "Cobrelane/Diskette/x"}) {
    cloud_.set_blob(token, key, "cloud_2x", "another drive's bytes");
  }

  auto listing = api_.get("/api/drives/" + id + "/cloud-files");
  ASSERT_EQ(listing.status, 200u) << listing.body;
  const json files = json_of(listing);
  std::vector<std::string> listed;
  for (const json& file : files["files"]) listed.push_back(file["rel_path"]);
  std::vector<std::string> own;
  for (const auto& [path, content] : kBackedUp) own.push_back(path);
  EXPECT_EQ(listed, own) << listing.body;

  const fs::path target = dir_.path() / "restored";
  auto restored =
      api_.post("/api/drives/" + id + "/cloud-restore", {{"target_dir", target.string()}});
  ASSERT_EQ(restored.status, 200u) << restored.body;
  EXPECT_EQ(json_of(restored)["restored_files"], 4) << restored.body;
  EXPECT_FALSE(fs::exists(target / "Cobrelane"));
  EXPECT_FALSE(fs::exists(target / "Disk"));
}

TEST_F(DriveCloudTest, RestoreNeverWritesIntoTheServiceFolders) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  const fs::path vault_dir = api_.state().vault_dir;

  // A target inside the service's folders is refused before anything is made or downloaded.
  const int downloads = cloud_.count("GET", CloudStandin::kFilePath);
  for (const fs::path& target : {vault_dir, vault_dir / "restored", vault_dir / "x" / ".."}) {
    SCOPED_TRACE(target.string());
    auto answer = api_.post("/api/drives/" + id + "/cloud-restore",
                            {{"rel_path", "top.bin"}, {"target_dir", target.string()}});
    EXPECT_EQ(answer.status, 403u);
    EXPECT_EQ(error_of(answer),
              std::string(kRestoreIntoServiceFolderMessage) + ": " + target.string());
  }
  EXPECT_FALSE(fs::exists(vault_dir / "restored"));
  EXPECT_EQ(cloud_.count("GET", CloudStandin::kFilePath), downloads);

  // A target that holds them: cloud names that lead into them fail one by one, the rest land.
  const fs::path holder = dir_.path();
  const std::string own = fs::relative(vault_dir, holder).string();
  const fs::path database = vault_dir / "catalog.db";
  ASSERT_TRUE(fs::exists(database));
  for (const std::string& rel_path :
       std::vector<std::string>{own + "/catalog.db", own + "/new/settings.json", "fine.txt"}) {
    cloud_.set_blob(token, "Cobrelane/Disk/" + rel_path, "cloud_2x", "from the cloud");
  }
  auto full = api_.post("/api/drives/" + id + "/cloud-restore", {{"target_dir", holder.string()}});
  ASSERT_EQ(full.status, 200u) << full.body;
  const json answer = json_of(full);
  EXPECT_EQ(answer["restored_files"], 1);
  const std::string refused(kRestoreIntoServiceFolderMessage);
  EXPECT_EQ(answer["errors"],
            json({own + "/catalog.db: " + refused, own + "/new/settings.json: " + refused}));
  EXPECT_NE(base::read_file(database).value_or(""), "from the cloud");
  EXPECT_FALSE(fs::exists(vault_dir / "new"));
  EXPECT_EQ(base::read_file(holder / "fine.txt").value_or(""), "from the cloud");
}

TEST_F(DriveCloudTest, CloudAndDriveFailures) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();

  for (const auto& [method, path] : std::initializer_list<std::pair<http::Method, std::string>>{
           {http::Method::post, "/api/drives/DRV-NONE/cloud-sync"},
           {http::Method::get, "/api/drives/DRV-NONE/cloud-files"},
           {http::Method::post, "/api/drives/DRV-NONE/cloud-restore"}}) {
    SCOPED_TRACE(path);
    auto answer = api_.call(method, path, method == http::Method::get ? "" : "{}");
    EXPECT_EQ(error_of(answer), "Drive not found");
    EXPECT_EQ(answer.status, path.ends_with("cloud-sync") ? 400u : 404u);
  }

  cloud_.fail_next("GET", std::string(CloudStandin::kFilePath), 403, "nope");
  auto listing = api_.get("/api/drives/" + id + "/cloud-files");
  EXPECT_EQ(listing.status, 502u);
  EXPECT_EQ(error_of(listing), "Quendrial Cloud listázási hiba (403 Forbidden): nope");

  cloud_.fail_next("PUT", std::string(CloudStandin::kFilePath), 413, "too big", 4);
  auto synced = json_of(api_.post("/api/drives/" + id + "/cloud-sync", json::object()));
  EXPECT_FALSE(synced["ok"].get<bool>());
  ASSERT_EQ(synced["errors"].size(), 4u);
  EXPECT_EQ(synced["errors"][0], "docs/b.txt: HTTP 413 Payload Too Large too big");

  auto missing =
      json_of(api_.post("/api/drives/" + id + "/cloud-restore",
                        {{"rel_path", "nope.txt"}, {"target_dir", (dir_.path() / "t").string()}}));
  ASSERT_EQ(missing["errors"].size(), 1u);
  EXPECT_TRUE(missing["errors"][0].get<std::string>().starts_with("nope.txt: HTTP 404 Not Found"));

  // The drive is attached, so without a target it restores onto itself; a detached drive needs
  // a folder.
  fs::rename(root_, dir_.path() / "unplugged");
  auto offline = api_.post("/api/drives/" + id + "/cloud-restore", {{"target_dir", "  "}});
  EXPECT_EQ(offline.status, 400u);
  EXPECT_EQ(error_of(offline),
            "A meghajtó nincs csatlakoztatva: válassz célmappát a visszaállításhoz.");
}

TEST_F(DriveCloudTest, SingleFileUploadTakesRegularFilesUpTo24MiB) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  ASSERT_TRUE(base::write_file(root_ / "exact.bin", ""));
  fs::resize_file(root_ / "exact.bin", kMaxCloudFileBytes);
  const auto client =
      auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(30));
  const auto upload = [&](std::string drive_id, std::string rel_path) {
    return run(upload_single_drive_file_to_vurad_cloud(api_.state(), client, token,
                                                       std::move(drive_id), std::move(rel_path),
                                                       std::string(kCloudTierBackup)));
  };
  auto exact = upload(id, "exact.bin");
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, kMaxCloudFileBytes + 34);
  EXPECT_EQ(cloud_.blob(token, "Cobrelane/Disk/exact.bin")->tier, "cloud_2x");

  const std::size_t requests = cloud_.requests().size();
  const struct {
    std::string drive_id, rel_path, error;
  } refused[] = {
      {id, "big.bin", "Érvénytelen vagy túl nagy fájl (>24 MB): big.bin"},
      {id, "empty.dat", "Érvénytelen vagy túl nagy fájl (>24 MB): empty.dat"},
      {id, "/docs/", "Érvénytelen vagy túl nagy fájl (>24 MB): docs"},
      {id, "../etc/passwd", "Útvonal-visszalépés ('..') nem engedélyezett: ../etc/passwd"},
      {"DRV-NONE", "top.bin", "A meghajtó nem található ezen a gépen: DRV-NONE"},
  };
  for (const auto& [drive_id, rel_path, error] : refused) {
    SCOPED_TRACE(rel_path);
    auto answer = upload(drive_id, rel_path);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), error);
  }
  auto missing = upload(id, "gone.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Fájl nem található " + (root_ / "gone.txt").string() +
                                           ": No such file or directory (os error 2)");
  EXPECT_EQ(cloud_.requests().size(), requests);  // nothing was sent for a refused file
}

TEST_F(DriveCloudTest, AFileALinkLeadsOffTheDriveNeverLeavesTheMachine) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  const std::string secret = "a file elsewhere on this machine";
  ASSERT_TRUE(base::write_file(dir_.path() / "private.txt", secret));
  fs::create_symlink(dir_.path() / "private.txt", root_ / "link.txt");
  fs::create_directory_symlink(dir_.path(), root_ / "up");
  // A file the scan saw as an ordinary one is a link by the time of the backup.
  fs::remove(root_ / "top.bin");
  fs::create_symlink(dir_.path() / "private.txt", root_ / "top.bin");

  const auto client =
      auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(30));
  for (const std::string rel_path : {"link.txt", "up/private.txt", "top.bin"}) {
    SCOPED_TRACE(rel_path);
    auto answer = run(upload_single_drive_file_to_vurad_cloud(
        api_.state(), client, token, id, rel_path, std::string(kCloudTierBackup)));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(),
              "A fájl a meghajtón kívülre vagy a szolgáltatás saját mappáiba mutat: " + rel_path);
  }
  EXPECT_TRUE(cloud_.blobs(token).empty());

  auto synced = api_.post("/api/drives/" + id + "/cloud-sync", json::object());
  ASSERT_EQ(synced.status, 200u) << synced.body;
  EXPECT_EQ(json_of(synced)["uploaded_files"], 3) << synced.body;
  for (const auto& blob : cloud_.blobs(token)) EXPECT_NE(blob.key, "Cobrelane/Disk/top.bin");
}

TEST_F(DriveCloudTest, ALinkInABackedUpFolderNeverCarriesUpAFileThePolicyKeepsOff) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string id = backed_up_drive();
  // Since the scan, files catalogued as ordinary ones in backed-up folders became links: one to
  // the file kept off the cloud, one to a file backed up itself; and a backed-up folder became a
  // link to a folder kept off.
  fs::remove(root_ / "docs" / "b.txt");
  fs::create_symlink("a.txt", root_ / "docs" / "b.txt");
  fs::remove(root_ / "top.bin");
  fs::create_symlink("photos/x.jpg", root_ / "top.bin");
  fs::rename(root_ / "photos" / "raw", root_ / "kept");
  fs::create_directory_symlink(root_ / "kept", root_ / "photos" / "raw");
  ASSERT_EQ(
      api_.put("/api/drives/" + id + "/file-rule", {{"rel_path", "kept"}, {"mode", "off"}}).status,
      200u);

  auto synced = api_.post("/api/drives/" + id + "/cloud-sync", json::object());
  ASSERT_EQ(synced.status, 200u) << synced.body;
  const json result = json_of(synced);
  EXPECT_EQ(result["uploaded_files"], 2) << synced.body;
  EXPECT_EQ(result["skipped_files"], 4) << synced.body;  // the two above, the empty, the big
  std::vector<std::string> keys;
  for (const auto& blob : cloud_.blobs(token)) keys.push_back(blob.key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Cobrelane/Disk/photos/x.jpg", "Cobrelane/Disk/top.bin"}));
}

TEST(DriveFileWallTest, OnlyFilesWhoseLinksStayOnTheDrivePass) {
  base::testing::TempDir dir;
  const fs::path drive = dir.path() / "drive";
  const fs::path own = drive / "service";  // the service's own folder, inside the drive here
  fs::create_directories(drive / "docs");
  fs::create_directories(own);
  for (const fs::path& file : {drive / "docs" / "a.txt", own / "key.bin", dir.path() / "off.txt"}) {
    ASSERT_TRUE(base::write_file(file, "x"));
  }
  fs::create_symlink(drive / "docs" / "a.txt", drive / "inner-link.txt");
  fs::create_symlink(dir.path() / "off.txt", drive / "off-link.txt");
  fs::create_directory_symlink(own, drive / "service-link");
  fs::create_directory_symlink(dir.path(), drive / "up");
  // The drive reached through a link of its own still holds its files.
  fs::create_directory_symlink(drive, dir.path() / "drive-link");

  const base::WalledFolders own_folders(std::vector<fs::path>{fs::canonical(own)});
  const struct {
    fs::path mount, file;
    bool passes;
  } cases[] = {
      {drive, drive / "docs" / "a.txt", true},
      {drive, drive / "inner-link.txt", true},
      {dir.path() / "drive-link", dir.path() / "drive-link" / "docs" / "a.txt", true},
      {drive, drive / "off-link.txt", false},
      {drive, drive / "up" / "off.txt", false},
      {drive, drive / "service" / "key.bin", false},
      {drive, drive / "service-link" / "key.bin", false},
      {drive, drive / "missing.txt", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file.string());
    EXPECT_EQ(drive_file_stays_on_drive(test.mount, test.file, own_folders), test.passes);
  }
}

TEST_F(DriveCloudTest, NoKeyNoUpload) {
  // Signed out with a locked vault and no account there is no key to seal with.
  const auto client =
      auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(5));
  auto sent = run(upload_vurad_blob_bytes("payload", api_.state(), "", client, "t", "k",
                                          std::string(kCloudTierBackup)));
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().message().starts_with(
      "Zero-Knowledge fájltitkosítás nem érhető el — lépj be Quendrial ID-vel vagy oldd fel a "
      "Vaultot (Zero-Knowledge kulcs nem elérhető"))
      << sent.error().message();
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(DriveCloudTest, LocalOnlyModeRefusesTheCloudRoutesBeforeAnyToken) {
  sign_in();
  const std::string id = backed_up_drive();
  ASSERT_EQ(api_.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  api_.state().cloud_base_url = "https://cloud.quendrial.app";
  const int tokens = provider_->count("token");
  const std::pair<http::Method, std::string> routes[] = {
      {http::Method::post, "/api/drives/" + id + "/cloud-sync"},
      {http::Method::get, "/api/drives/" + id + "/cloud-files"},
      {http::Method::post, "/api/drives/" + id + "/cloud-restore"}};
  for (const auto& [method, path] : routes) {
    SCOPED_TRACE(path);
    auto answer = api_.call(method, path, method == http::Method::get ? "" : "{}");
    EXPECT_EQ(answer.status, 451u) << answer.body;
    EXPECT_EQ(json_of(answer)["code"], "offline_egress_blocked");
  }
  EXPECT_EQ(provider_->count("token"), tokens);
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(DriveCloudTest, WithoutSignInTheCloudRoutesAskForIt) {
  const std::string id = backed_up_drive();
  auto answer = api_.post("/api/drives/" + id + "/cloud-sync", json::object());
  EXPECT_EQ(answer.status, 401u);
  EXPECT_TRUE(
      error_of(answer).starts_with("Előbb lépj be Quendrial ID-vel a Quendrial Cloud "
                                   "feltöltéshez ("))
      << answer.body;
  EXPECT_EQ(cloud_.requests().size(), 0u);
}

TEST(CloudNamesTest, QueryEncodingFolderNamesAndPathNormalForm) {
  EXPECT_EQ(encode_query_value("a b/c~d"), "a%20b%2Fc~d");
  EXPECT_EQ(encode_query_value("é"), "%C3%A9");
  EXPECT_EQ(encode_query_value("A-Z_0.9"), "A-Z_0.9");
  EXPECT_EQ(encode_query_value("Cobrelane/Photos/2024/x y.jpg"),
            "Cobrelane%2FPhotos%2F2024%2Fx%20y.jpg");
  const std::pair<std::string, std::string> folders[] = {{"Backup Disk #1", "Backup_Disk__1"},
                                                         {"  ***  ", "DRV-1"},
                                                         {"___", "DRV-1"},
                                                         {"a/b", "a_b"},
                                                         {"Fotók", "Fot_k"},
                                                         {"x.y-z_1", "x.y-z_1"}};
  for (const auto& [name, expected] : folders) {
    SCOPED_TRACE(name);
    EXPECT_EQ(drive_cloud_folder_name(name, "DRV-1"), expected);
  }
  const std::pair<std::string, std::string> paths[] = {
      {"/a//b/", "a/b"}, {" x/ y z:1 ", "x/ y z:1"},  {"a/../b", ""}, {"a/./b", ""}, {" // ", ""},
      {"a\\b", ""},      {std::string("a\0b", 3), ""}};
  for (const auto& [path, expected] : paths) {
    SCOPED_TRACE(path);
    auto normal = sanitize_restore_rel_path(path);
    EXPECT_EQ(normal.value_or(""), expected);
  }
}

// A drive that is not attached here is never read at its mount path, even where a folder of
// that name exists (another drive mounted there now, or this path on another machine): its
// files count as skipped and nothing reaches the cloud. Needs no sign-in: nothing is sent.
class DetachedDriveBackupTest : public CloudStandinTest {
 protected:
  void SetUp() override { start_runner(); }
};

TEST_F(DetachedDriveBackupTest, NothingOfADetachedDriveIsReadOrSent) {
  const fs::path root = make_drive("stick");
  const std::string id = scan(api_, root, "Stick")["summary"]["id"];
  ASSERT_EQ(api_.put("/api/drives/" + id + "/sharing",
                     {{"share_policy", {{"cloud_sync_mode", "backup"}}}})
                .status,
            200u);
  {
    auto lock = api_.state().vault.lock_database(vault::DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    ASSERT_TRUE(lock->connection().execute(
        "UPDATE drives SET last_device_name = 'another-machine' WHERE id = ?1", id));
  }
  const auto client =
      auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(30));
  auto backup = run(backup_drive_files_to_vurad_cloud(api_.state(), client, "token", id));
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_TRUE(backup->ok);
  EXPECT_EQ(backup->uploaded_files, 0u);
  EXPECT_EQ(backup->skipped_files, 5u);
  EXPECT_TRUE(backup->errors.empty());

  auto single = run(upload_single_drive_file_to_vurad_cloud(
      api_.state(), client, "token", id, "docs/a.txt", std::string(kCloudTierBackup)));
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message(), "A meghajtó nem található ezen a gépen: " + id);
  EXPECT_TRUE(cloud_.requests().empty());
}

}  // namespace
}  // namespace varmello::daemon
