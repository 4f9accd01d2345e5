// The file browser's routes through the service's route table on a temporary configuration,
// home folder and tree, and once through the real quendrial-service program on a loopback port.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "daemon/browse/browse_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "daemon/http/form.h"
#include "vault/audit_chain.h"
#include "vault/catalog/local_scan.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::error_of;
using testing::json_of;
using testing::write_file_of_size;

// Percent-encodes a query value but leaves "/" as it is, so paths stay readable in a failing test.
// A space becomes "%20" and ":" becomes "%3A".
std::string encode(std::string_view text) {
  std::string out;
  // The unsigned type matters: a negative char is not a valid argument for isalnum, and it would
  // print as more than two hex digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      // Four bytes hold "%", two hex digits and the terminating NUL.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members are declared in order of dependence: the paths come from dir_, and the home folder
// is redirected before the harness is built. Destruction runs in reverse, so the temporary folder
// outlives everything that uses it.
class BrowseRoutesTest : public ::testing::Test {
 protected:
  base::testing::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path root_ = dir_.path() / "tree";
  testing::ScopedHome scoped_home_{home_};
  testing::RouteHarness api_{dir_.path() / "config"};

  // Desktop and Pictures are deliberately absent, so the quick folder list has to skip them.
  void SetUp() override {
    fs::create_directories(home_ / "Downloads");
    fs::create_directories(home_ / "Documents");
    fs::create_directories(root_);
  }
  json search(const std::string& query) {
    auto answer = api_.get("/api/browse/search?" + query);
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return json_of(answer);
  }
  // Sorted because a directory walk yields entries in no fixed order. Tests that care about the
  // order of hits index the array instead.
  std::vector<std::string> names(const json& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit["name"]);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The expected status is checked here, so callers that only need a successful save can ignore
  // the result.
  json save(const json& body, unsigned status = 200) {
    auto answer = api_.post("/api/browse/save-file", body);
    EXPECT_EQ(answer.status, status) << answer.body;
    return json_of(answer);
  }
};

TEST_F(BrowseRoutesTest, QuickPlacesWithoutMeshOrCatalogue) {
  auto answer = api_.get("/api/browse/quick-places");
  ASSERT_EQ(answer.status, 200u);
  const json places = json_of(answer);
  std::vector<std::string> keys;
  // Parsed a second time because the plain json type sorts its keys; ordered_json keeps them as
  // sent, which is what this check is about.
  const auto ordered = nlohmann::ordered_json::parse(answer.body);
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"quick_folders", "volumes", "machines",
                                            "catalog_volumes", "host_os", "host_is_windows",
                                            "default_save_uri", "default_save_path"}));
  // Three entries in the order home, downloads, documents: the fixture made just these folders,
  // and no sync folder shows up.
  EXPECT_EQ(places["quick_folders"],
            json::parse(R"([
              {"id":"home","label":"Home","uri":"local://)" +
                        home_.string() + R"(","os_path":")" + home_.string() + R"(","kind":"home"},
              {"id":"downloads","label":"Downloads","uri":"local://)" +
                        (home_ / "Downloads").string() + R"(","os_path":")" +
                        (home_ / "Downloads").string() + R"(","kind":"downloads"},
              {"id":"documents","label":"Documents","uri":"local://)" +
                        (home_ / "Documents").string() + R"(","os_path":")" +
                        (home_ / "Documents").string() + R"(","kind":"documents"}])"));
  for (const auto& volume : places["volumes"]) EXPECT_NE(volume["id"], "varmello-p2p-sync");
  // The machine directory holds this machine alone, with its own drives.
  ASSERT_EQ(places["machines"].size(), 1u) << places["machines"].dump();
  EXPECT_EQ(places["machines"][0]["browse_uri"], "local:///");
  EXPECT_TRUE(places["machines"][0]["is_self"]);
  // Each volume becomes one drive of this machine, so the two counts agree whatever disks the test
  // host has.
  EXPECT_EQ(places["machines"][0]["drives"].size(), places["volumes"].size());
  EXPECT_EQ(places["catalog_volumes"], json::array());
  EXPECT_EQ(places["host_os"], "linux");
  EXPECT_EQ(places["host_is_windows"], false);
  EXPECT_EQ(places["default_save_uri"], "local://" + (home_ / "Downloads").string());
  EXPECT_EQ(places["default_save_path"], (home_ / "Downloads").string());

  write_file_of_size(root_ / "scanned" / "a.txt", 3);
  // Scanning after the first request also shows that the catalogue is read anew for each answer:
  // the list was empty above and has one volume below.
  ASSERT_TRUE(vault::scan_local_path(api_.state().vault, (root_ / "scanned").string(),
                                     std::string("Archive"), false));
  const json catalogued = json_of(api_.get("/api/browse/quick-places"))["catalog_volumes"];
  ASSERT_EQ(catalogued.size(), 1u);
  EXPECT_EQ(catalogued[0]["label"], "Archive");
  EXPECT_EQ(catalogued[0]["file_count"], 1);
  EXPECT_EQ(catalogued[0]["is_online"], true);
}

// Counts as they add up: the files are 100, 50 and 1 bytes, 151 in total, and the three folders
// are docs, sub and empty, so a selected folder counts itself. The relative path, the archive
// address, the missing folder and the path with a NUL add nothing and do not fail the request.
TEST_F(BrowseRoutesTest, EstimateCountsATreeExactly) {
  write_file_of_size(root_ / "docs" / "a.txt", 100);
  write_file_of_size(root_ / "docs" / "sub" / "b.txt", 50);
  fs::create_directories(root_ / "docs" / "empty");
  const fs::path single = write_file_of_size(root_ / "one.bin", 1);
  auto answer =
      api_.post("/api/browse/estimate",
                {{"uris",
                  {"local://" + (root_ / "docs").string(), "  " + single.string() + " ",
                   "relative/path", "archive:///x.zip", "local://" + root_.string() + "/missing",
                   single.string() + std::string("\0/ignored", 9)}},
                 {"target", " LOCAL "},
                 {"ignored", 1}});
  ASSERT_EQ(answer.status, 200u) << answer.body;
  // The target " LOCAL " is trimmed and compared without regard to case, which gives 350.0. The
  // mode is "p2p_package" despite only 151 bytes, so size alone does not decide it.
  EXPECT_EQ(json_of(answer), json::parse(R"({"file_count":3,"folder_count":3,"total_bytes":151,
      "truncated":false,"estimated_mbps":350.0,"eta_seconds":1,
      "recommended_mode":"p2p_package"})"));

  // With no body members at all, the speed falls back to 24.0 and nothing is left to transfer,
  // hence an estimate of 0 seconds.
  EXPECT_EQ(json_of(api_.post("/api/browse/estimate", json::object())),
            json::parse(R"({"file_count":0,"folder_count":0,"total_bytes":0,"truncated":false,
      "estimated_mbps":24.0,"eta_seconds":0,"recommended_mode":"inline_file"})"));
  // The same request as a JSON array, with values taken by position: uris, target, peer_transport.
  // The answer is 12.0 and not the LAN speed, so the target outranks the transport.
  const json as_array =
      json_of(api_.post("/api/browse/estimate", {{single.string()}, "cloud", "LAN"}));
  EXPECT_EQ(as_array["estimated_mbps"], 12.0);
  EXPECT_EQ(as_array["file_count"], 1);
  // Without a target the transport decides, and "lan-direct" gives the LAN speed of 85.0.
  EXPECT_EQ(json_of(api_.post("/api/browse/estimate",
                              {{"peer_transport", "lan-direct"}}))["estimated_mbps"],
            85.0);
  EXPECT_EQ(
      api_.call(http::Method::post, "/api/browse/estimate", "{}", {{"content-type", "text/plain"}})
          .status,
      415u);
  // A repeated key is refused even though both values are equal and valid.
  EXPECT_EQ(
      api_.call(http::Method::post, "/api/browse/estimate", R"({"uris":[],"uris":[]})").status,
      422u);
}

// Checks both sides of the size limit for sending a file inline, and the cap on how many files a
// walk counts.
TEST_F(BrowseRoutesTest, EstimateModeThresholdAndTruncation) {
  auto sized = [&](const std::string& name, std::uintmax_t size) {
    const fs::path path = root_ / name;
    // The file must exist before resize_file can set its length, so it is created empty and closed
    // first.
    std::ofstream(path).close();
    fs::resize_file(path, size);  // sparse: no bytes written
    return path.string();
  };
  auto mode_of = [&](const std::string& path) {
    return json_of(api_.post("/api/browse/estimate", {{"uris", {path}}}))["recommended_mode"];
  };
  // The limit is 25 * 1024 * 1024 = 26,214,400 bytes and is inclusive; one byte more changes the
  // mode.
  EXPECT_EQ(mode_of(sized("exact.bin", 26'214'400)), "inline_file");
  EXPECT_EQ(mode_of(sized("over.bin", 26'214'401)), "p2p_package");

  fs::create_directories(root_ / "many");
  // 5100 files exceed the cap of 5000 by enough to show that counting stops at the cap. The one
  // folder counted is "many" itself.
  for (int i = 0; i < 5100; ++i) std::ofstream(root_ / "many" / std::to_string(i));
  const json big = json_of(
      api_.post("/api/browse/estimate", {{"uris", {"local://" + (root_ / "many").string()}}}));
  EXPECT_EQ(big["truncated"], true);
  EXPECT_EQ(big["file_count"], 5000);
  EXPECT_EQ(big["folder_count"], 1);
}

// The tree holds more entries than the largest page of hits, so the default and both ends of the
// limit can be seen. A dot folder checks how hidden places are treated.
TEST_F(BrowseRoutesTest, SearchFolderScopeLimitsAndRefusals) {
  write_file_of_size(root_ / "Report-2024.pdf", 4);
  write_file_of_size(root_ / "inner" / "report.txt", 2);
  write_file_of_size(root_ / ".cache" / "report-cached.md", 2);
  for (int i = 0; i < 250; ++i) write_file_of_size(root_ / "bulk" / ("f" + std::to_string(i)), 0);
  const std::string dir = "dir=" + encode("local://" + root_.string());

  // With neither a query nor a folder there is nothing to search, and the answer is an empty
  // array, not an error.
  EXPECT_EQ(search(""), json::array());
  // A dir that names a file gives no hits, even though the file's own name matches the query.
  EXPECT_EQ(search("q=report&dir=" + encode((root_ / "Report-2024.pdf").string())), json::array());
  // "+" stands for a space in a query string, so the text arrives as " REPORT " and has to be
  // trimmed and matched without regard to case.
  const json found = search("q=+REPORT+&" + dir);
  EXPECT_EQ(names(found),
            (std::vector<std::string>{"Report-2024.pdf", "report-cached.md", "report.txt"}));
  for (const auto& hit : found) EXPECT_EQ(hit["source_label"], "Ez a mappa");
  EXPECT_EQ(names(search("q=report&kind=doc&" + dir)),
            (std::vector<std::string>{"Report-2024.pdf", "report-cached.md", "report.txt"}));
  // ".cache" is not listed as a folder, although the search above did find a file inside it.
  EXPECT_EQ(names(search("kind=folder&" + dir)), (std::vector<std::string>{"bulk", "inner"}));
  EXPECT_EQ(search(dir).size(), 80u);
  // A limit of 0 is raised to 1, so it means neither "no hits" nor "no limit".
  EXPECT_EQ(search("limit=0&" + dir).size(), 1u);
  EXPECT_EQ(search("limit=1000&" + dir).size(), 200u);

  auto letters = api_.get("/api/browse/search?limit=abc&" + dir);
  EXPECT_EQ(letters.status, 400u);
  EXPECT_NE(letters.body.find("Failed to deserialize query string"), std::string::npos);
  // A parameter given twice is refused as a bad query; neither value is picked.
  EXPECT_EQ(api_.get("/api/browse/search?q=a&q=b").status, 400u);
}

// Follows the order of sources: catalogue hits come first, then the walk of the active folder,
// then the quick folders. Three files with "budget" in their names each reach the result by a
// different way.
TEST_F(BrowseRoutesTest, SearchCatalogueThenActiveFolderThenQuickFolders) {
  const fs::path catalogued = root_ / "library";
  write_file_of_size(catalogued / "budget-plan.xlsx", 9);
  ASSERT_TRUE(vault::scan_local_path(api_.state().vault, catalogued.string(),
                                     std::string("Library"), false));
  const fs::path offline = root_ / "unplugged";
  write_file_of_size(offline / "budget-old.csv", 1);
  ASSERT_TRUE(
      vault::scan_local_path(api_.state().vault, offline.string(), std::string("Old disk"), false));
  // Removing the folder after the scan takes the volume offline while its catalogue entries
  // remain, so its file can still be found by name.
  fs::remove_all(offline);
  write_file_of_size(home_ / "Documents" / "budget-home.md", 1);

  const std::string dir = "dir=" + encode("local://" + root_.string());
  const json hits = search("scope=all&q=budget&" + dir);
  ASSERT_EQ(hits.size(), 3u) << hits.dump();
  // The catalogue hit of the online volume hides the walk's hit of the same file.
  EXPECT_EQ(hits[0]["name"], "budget-plan.xlsx");
  // An online catalogue hit is addressed by its real local path, which is also what lets it hide
  // the walk's hit of the same file.
  EXPECT_EQ(hits[0]["uri"], "local://" + (catalogued / "budget-plan.xlsx").string());
  EXPECT_EQ(hits[0]["source_label"], "Library");
  EXPECT_EQ(hits[0]["transport"], "catalog");
  EXPECT_EQ(hits[0]["is_online"], true);
  EXPECT_EQ(hits[1]["name"], "budget-old.csv");
  EXPECT_EQ(hits[1]["is_online"], false);
  EXPECT_EQ(hits[1]["uri"].get<std::string>().rfind("catalog://", 0), 0u);
  EXPECT_EQ(hits[2]["name"], "budget-home.md");
  EXPECT_EQ(hits[2]["source_label"], "Home");  // the home walk reaches it before Documents
  EXPECT_EQ(hits[2]["volume_id"], "local");

  // This scope skips the catalogue: the offline file disappears, and budget-plan.xlsx is now found
  // by walking the active folder.
  const json local = search("scope=local&q=budget&" + dir);
  EXPECT_EQ(names(local), (std::vector<std::string>{"budget-home.md", "budget-plan.xlsx"}));
  // "Local" with a capital is no known scope and gives the same three hits as "all".
  EXPECT_EQ(search("scope=Local&q=budget&" + dir).size(), 3u);  // scopes match exactly

  // The single place goes to the catalogue hit, since the limit is filled in source order.
  const json active = search("scope=all&q=plan&kind=doc&limit=1&" + dir);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0]["source_label"], "Library");
  // With no query text the catalogue adds nothing ahead of the walk, so the first hit comes from
  // the active folder.
  const json no_catalogue = search("scope=all&" + dir + "&kind=folder");
  ASSERT_FALSE(no_catalogue.empty());
  EXPECT_EQ(no_catalogue[0]["source_label"], "Aktív mappa");
}

// Each successful save also leaves an audit entry, and the count near the end covers the whole
// test; adding a save before it changes that number.
TEST_F(BrowseRoutesTest, SaveFileWritesTextAndBase64) {
  const std::string dest = "local://" + root_.string();
  const json saved = save({{"dest_dir", dest}, {"filename", "notes.txt"}, {"content_text", "hi"}});
  EXPECT_EQ(saved, json({{"bytes", 2},
                         {"filename", "notes.txt"},
                         {"local_uri", "local://" + (root_ / "notes.txt").string()},
                         {"ok", true},
                         {"parent_uri", "local://" + root_.string()},
                         {"saved_path", (root_ / "notes.txt").string()}}));
  EXPECT_EQ(read_text(root_ / "notes.txt"), "hi");

  // The explicit length of 8 keeps the leading NUL byte, which would otherwise end the string at
  // once.
  const std::string bytes("\x00\x01\xfe\xff png", 8);
  const std::string b64 = base::base64_encode(bytes);
  save({{"dest_dir", root_.string()}, {"filename", "raw.bin"}, {"content_base64", b64}});
  EXPECT_EQ(read_text(root_ / "raw.bin"), bytes);
  // Three things at once: outer blanks are trimmed, the data URL prefix is cut off, and the Base64
  // content wins over content_text.
  save({{"dest_dir", dest},
        {"filename", "url.bin"},
        {"content_base64", "  data:image/png;base64," + b64 + " "},
        {"content_text", "ignored"}});
  EXPECT_EQ(read_text(root_ / "url.bin"), bytes);
  // Empty text is still content and creates a file of 0 bytes; only leaving out both content
  // members is an error.
  EXPECT_EQ(save({{"dest_dir", dest}, {"filename", "empty.txt"}, {"content_text", ""}})["bytes"],
            0);

  // A destination that names a file saves beside it; "default" uses the default folder.
  save({{"dest_dir", (root_ / "notes.txt").string()},
        {"filename", "beside.txt"},
        {"content_text", "b"}});
  EXPECT_TRUE(fs::is_regular_file(root_ / "beside.txt"));
  // The blanks around "default" are ignored. The sub-folder "a/b\c" turns into the one name
  // "a-b-c", and the missing folder is created by the save.
  const json defaulted = save({{"dest_dir", " default "},
                               {"filename", "d.txt"},
                               {"content_text", "d"},
                               {"default_subdir", "a/b\\c"}});
  EXPECT_EQ(defaulted["saved_path"], (home_ / "Downloads" / "a-b-c" / "d.txt").string());
  // A sub-folder of ".." is left out altogether, so the file lands in Downloads itself and not in
  // the home folder above it.
  save({{"filename", "e.txt"}, {"content_text", "e"}, {"default_subdir", ".."}});
  EXPECT_TRUE(fs::is_regular_file(home_ / "Downloads" / "e.txt"));

  // The positional form, and an audit entry per saved file.
  save({dest, "array.txt", "A", nullptr, nullptr, nullptr});
  // The array's six values follow the order of the request record, and its nulls count as absent
  // members.
  EXPECT_EQ(read_text(root_ / "array.txt"), "A");
  auto audit = vault::list_audit_chain_filtered(api_.state().vault, 50, "file_saved", {});
  ASSERT_TRUE(audit);
  // Eight saves so far: notes.txt, raw.bin, url.bin, empty.txt, beside.txt, d.txt, e.txt and
  // array.txt. The newest entry comes first, so index 0 is the last save.
  EXPECT_EQ(audit->size(), 8u);
  EXPECT_EQ(json::parse((*audit)[0].detail_json)["filename"], "array.txt");
}

// Whatever folders a file name carries, the file must end up directly in the chosen folder. Links
// inside that folder get the same care.
TEST_F(BrowseRoutesTest, SaveFileKeepsEveryNameInsideTheChosenFolder) {
  const fs::path folder = root_ / "inbox";
  fs::create_directories(folder);
  const fs::path outside = root_ / "outside.txt";
  write_file_of_size(outside, 3, 'o');
  const std::string dest = "local://" + folder.string();
  // Only the last component of a name is kept. The third case also yields outside.txt, but the
  // first one has taken that name, hence "_1". The name ".." leaves nothing usable and becomes
  // attachment.bin. Backslashes turn into underscores and the leading dots go, so "..\..\x.txt"
  // ends as "_.._x.txt". The order of the cases therefore matters.
  const std::pair<std::string, std::string> cases[] = {
      {"../outside.txt", "outside.txt"},
      {"../../../../etc/passwd", "passwd"},
      {outside.string(), "outside_1.txt"},
      {"sub/dir/name.txt", "name.txt"},
      {"..", "attachment.bin"},
      {"..\\..\\x.txt", "_.._x.txt"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const json saved = save({{"dest_dir", dest}, {"filename", name}, {"content_text", "new"}});
    EXPECT_EQ(saved["filename"], expected);
    EXPECT_EQ(fs::path(saved["saved_path"].get<std::string>()).parent_path(), folder);
  }
  EXPECT_EQ(read_text(outside), "ooo");
  // The tree still holds just inbox and outside.txt, so no case left a file or folder beside the
  // chosen one.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_), {}).size(), 2u);

  // A link in the folder that points outside is replaced by the saved file, never written
  // through, with or without overwrite.
  fs::create_symlink(outside, folder / "link.txt");
  // A link whose target is missing looks absent to a check that follows links. The name must count
  // as taken all the same, which gives dangling_1.txt and leaves the target uncreated.
  fs::create_symlink(root_ / "dangling-target", folder / "dangling.txt");
  EXPECT_EQ(
      save({{"dest_dir", dest}, {"filename", "dangling.txt"}, {"content_text", "x"}})["filename"],
      "dangling_1.txt");
  EXPECT_FALSE(fs::exists(root_ / "dangling-target"));
  // With overwrite the link itself is replaced: the name becomes a regular file, and the file it
  // pointed to keeps its "ooo".
  save({{"dest_dir", dest}, {"filename", "link.txt"}, {"content_text", "x"}, {"overwrite", true}});
  EXPECT_EQ(read_text(outside), "ooo");
  EXPECT_FALSE(fs::is_symlink(folder / "link.txt"));
  EXPECT_EQ(read_text(folder / "link.txt"), "x");
}

// The counter goes before the extension and takes the first free number, so saves of a.txt give
// a_1.txt and then a_2.txt.
TEST_F(BrowseRoutesTest, SaveFileOverwriteAndFreeNames) {
  const std::string dest = root_.string();
  auto name_of = [&](const json& body) { return save(body)["filename"].get<std::string>(); };
  EXPECT_EQ(name_of({{"dest_dir", dest}, {"filename", "a.txt"}, {"content_text", "1"}}), "a.txt");
  EXPECT_EQ(name_of({{"dest_dir", dest}, {"filename", "a.txt"}, {"content_text", "2"}}), "a_1.txt");
  EXPECT_EQ(name_of({{"dest_dir", dest}, {"filename", "a.txt"}, {"content_text", "3"}}), "a_2.txt");
  EXPECT_EQ(
      name_of(
          {{"dest_dir", dest}, {"filename", "a.txt"}, {"content_text", "4"}, {"overwrite", true}}),
      "a.txt");
  EXPECT_EQ(read_text(root_ / "a.txt"), "4");
  // Overwriting touches only the named file; the numbered copies keep their content.
  EXPECT_EQ(read_text(root_ / "a_1.txt"), "2");
  EXPECT_EQ(name_of({{"dest_dir", dest}, {"filename", "a"}, {"content_text", "x"}}), "a");
  // A name without an extension gets the counter at its end.
  EXPECT_EQ(name_of({{"dest_dir", dest}, {"filename", "a"}, {"content_text", "x"}}), "a_1");
}

// Every request here must fail before anything is written, which the last check confirms by
// finding the folder still empty.
TEST_F(BrowseRoutesTest, SaveFileRefusals) {
  const std::string dest = root_.string();
  EXPECT_EQ(error_of(api_.post("/api/browse/save-file", {{"dest_dir", dest}, {"filename", "x"}})),
            "Provide either content_text or content_base64");
  // Four ways to be malformed: a wrong length, characters outside the alphabet, "hi" without its
  // padding, and a line break inside the text. The decoder accepts none of them.
  for (const std::string bad : {"abc", "@@@@", "aGk", "aG\nk="}) {
    SCOPED_TRACE(bad);
    auto answer = api_.post("/api/browse/save-file",
                            {{"dest_dir", dest}, {"filename", "x"}, {"content_base64", bad}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer).rfind("Invalid base64 payload: ", 0), 0u) << error_of(answer);
  }
  for (const char* key : {"dest_dir", "default_subdir"}) {
    SCOPED_TRACE(key);
    json body = {{"dest_dir", dest}, {"filename", "x"}, {"content_text", "x"}};
    // The length of 19 carries the text past its NUL byte; as a plain C string it would end after
    // "/sub". The default_subdir case fails even though a dest_dir is given, so the member is
    // checked also when it would not be used.
    body[key] = root_.string() + std::string("/sub\0/../../escaped", 19);
    auto answer = api_.post("/api/browse/save-file", body);
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), "Path contains a NUL byte");
  }
  auto no_name = api_.post("/api/browse/save-file", {{"dest_dir", dest}, {"content_text", "x"}});
  EXPECT_EQ(no_name.status, 422u);
  EXPECT_NE(no_name.body.find("missing field `filename`"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(root_));
}

// What the page hands over is never written over the service's own files, by any path that
// leads to their folders; the user's folders beside them still take it.
TEST_F(BrowseRoutesTest, SaveFileNeverLandsInTheServiceFolders) {
  // Canonical paths remove links in the temporary folder's own path, so the cases below differ
  // only in the detour each one adds on purpose.
  const fs::path config = fs::canonical(dir_.path() / "config");
  const fs::path vault = fs::canonical(api_.state().vault_dir);
  std::ofstream(config / "tessorin-store.json") << "{}";
  fs::create_directory_symlink(config, root_ / "shortcut");
  const json cases[] = {
      {{"dest_dir", config.string()}, {"filename", "tessorin-store.json"}, {"overwrite", true}},
      {{"dest_dir", "local://" + vault.string()}, {"filename", "catalog.db"}, {"overwrite", true}},
      {{"dest_dir", (root_ / "shortcut").string()}, {"filename", "tessorin-store.json"}},
      {{"dest_dir", (root_ / ".." / "config").string()}, {"filename", "new.txt"}},
      {{"dest_dir", (config / "tessorin-store.json").string()},
       {"filename", "tessorin-store.json"},
       {"overwrite", true}},
      {{"dest_dir", (vault / "made" / "here").string()}, {"filename", "x.txt"}},
  };
  for (json body : cases) {
    SCOPED_TRACE(body.dump());
    // The loop takes each case by value, because the shared content is added to the copy while the
    // table is const.
    body["content_text"] = "replaced";
    auto answer = api_.post("/api/browse/save-file", body);
    EXPECT_EQ(answer.status, 403u) << answer.body;
    EXPECT_NE(error_of(answer).find("service's own"), std::string::npos) << answer.body;
  }
  EXPECT_EQ(read_text(config / "tessorin-store.json"), "{}");
  EXPECT_NE(read_text(vault / "catalog.db"), "replaced");
  EXPECT_FALSE(fs::exists(config / "new.txt"));
  // The refusal has to come before the destination's missing folders are created, or "made" would
  // be left behind.
  EXPECT_FALSE(fs::exists(vault / "made"));
  // The same file name is accepted in an ordinary folder: the place decides, not the name.
  EXPECT_EQ(save({{"dest_dir", root_.string()},
                  {"filename", "tessorin-store.json"},
                  {"content_text", "mine"}})["filename"],
            "tessorin-store.json");
  EXPECT_EQ(read_text(root_ / "tessorin-store.json"), "mine");
}

TEST_F(BrowseRoutesTest, SaveFileSizeLimit) {
  // 64 * 1024 * 1024 = 67,108,864 bytes, the largest content accepted; the limit is inclusive.
  const std::string exact(67'108'864, 'z');
  const json saved =
      save({{"dest_dir", root_.string()}, {"filename", "big.bin"}, {"content_text", exact}});
  EXPECT_EQ(saved["bytes"], 67'108'864);
  EXPECT_EQ(fs::file_size(root_ / "big.bin"), 67'108'864u);
  // One byte more still fits the route's larger body limit, so the request reaches the handler and
  // gets its specific message.
  auto over = api_.post(
      "/api/browse/save-file",
      {{"dest_dir", root_.string()}, {"filename", "over.bin"}, {"content_text", exact + "z"}});
  EXPECT_EQ(over.status, 413u);
  EXPECT_EQ(error_of(over), "File exceeds 64 MB universal save limit");
  EXPECT_FALSE(fs::exists(root_ / "over.bin"));
}

// Runs the routes in a separate process, which adds what the harness tests do not look at: the
// token check, the process environment and real HTTP.
TEST(BrowseRoutesService, ThroughTheRealServer) {
  base::testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  write_file_of_size(home / "Documents" / "quarterly-report.md", 5);
  // Port 0 lets the system pick a free port, which is read back through service.port(). HOME is
  // passed to the child, so its places lie in the temporary folder.
  testing::ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt",
      {{"HOME", home.string()},
       {"VARMELLO_CONFIG_DIR", (dir.path() / "crash").string()},
       {"QUENDRIAL_CONFIG_DIR", ""}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const std::map<std::string, std::string> token = {{"x-varmello-token", service.token()}};
  // Without the token header both routes answer 401, even though the search has no parameters.
  for (const char* target : {"/api/browse/quick-places", "/api/browse/search"}) {
    EXPECT_EQ(testing::http_request(service.port(), "GET", target).status, 401u);
  }

  auto places = testing::http_request(service.port(), "GET", "/api/browse/quick-places", token);
  ASSERT_EQ(places.status, 200u);
  const json quick = json::parse(places.body)["quick_folders"];
  // Only the home folder and Documents exist here, so documents is the second entry and there is
  // no downloads entry.
  ASSERT_EQ(quick.size(), 2u);
  EXPECT_EQ(quick[1]["id"], "documents");

  auto hits = testing::http_request(service.port(), "GET",
                                    "/api/browse/search?scope=local&q=quarterly", token);
  ASSERT_EQ(hits.status, 200u);
  const json found = json::parse(hits.body);
  // The home folder and Documents are both searched and both contain the file, yet it is reported
  // once, under the first of them.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["source_label"], "Home");

  auto headers = token;
  headers["content-type"] = "application/json";
  // With no dest_dir and no Downloads folder, the default is "Varmello" in the home folder,
  // created by the save. The name loses its "../", and "aGVsbG8=" decodes to "hello".
  auto saved = testing::http_request(
      service.port(), "POST", "/api/browse/save-file", headers,
      json({{"filename", "../from-web.txt"}, {"content_base64", "aGVsbG8="}}).dump());
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(read_text(home / "Varmello" / "from-web.txt"), "hello");
}

}  // namespace
}  // namespace varmello::daemon
