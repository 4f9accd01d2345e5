/*
 * Drives the file routes and pins their statuses, error texts and effects on disk. Most tests use
 * a fixture whose api_ calls the routes in process and whose root_ is a folder of the user's
 * inside dir_, beside the service's config folder, so they can check both the answer and the files
 * left behind. The byte range parser is tested directly. The last two tests start the service and
 * speak HTTP to it, which brings in the token check and the headers as a client receives them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/siphash.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "daemon/files/byte_range_query.h"
#include "daemon/files/dir_signature.h"
#include "daemon/files/files_test_support.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using http::Method;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

// The whole body of an answer, also when it is streamed from a file.
std::string body_of(const http::Response& response) {
  // Without a source the bytes are already in the body, as with error answers.
  if (!response.source) return response.body;
  std::string all;
  std::vector<char> buffer(65536);
  // A read of zero bytes is the end. A failed read stops the loop too, so a broken stream gives a
  // short text and the caller's comparison fails.
  for (;;) {
    auto got = response.source->read(std::span<char>(buffer.data(), buffer.size()));
    if (!got || *got == 0) break;
    all.append(buffer.data(), *got);
  }
  return all;
}

// Percent-encodes a query value, so that "&", "%" or "+" in a path stays part of `uri`. Example:
// ":" is 0x3A, its high half gives "3" and its low half, 10, gives "A", hence "%3A".
std::string encode(std::string_view text) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Taken as unsigned, since a UTF-8 byte above 0x7F could be negative as a char, which isalnum
  // does not accept and which would index outside kHex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

using testing::read_text;

class FilesRoutesTest : public testing::FilesFixture {
 protected:
  http::Response get(std::string_view route, const fs::path& path, http::Headers headers = {}) {
    return api_.call(Method::get, std::string(route) + "?uri=" + encode(path.string()), {},
                     std::move(headers));
  }
  // The audit actions from oldest to newest: the listing comes newest first, so it is walked
  // backwards. At most 2000 records are asked for.
  std::vector<std::string> actions() {
    auto entries = vault::list_audit_chain_filtered(api_.state().vault, 2000, {}, {});
    std::vector<std::string> result;
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) result.push_back(it->action);
    return result;
  }
};

TEST_F(FilesRoutesTest, ListsLocalFoldersAndFocusesFiles) {
  write("b.txt", "bee");
  write("A/inner.txt", "x");
  write(".hidden", "h");
  auto listing = json_of(get("/api/vfs/list", root_));
  std::vector<std::string> names;
  for (auto& entry : listing["entries"]) names.push_back(entry["name"]);
  // ".hidden" is left out here and makes the third entry once show_hidden is true.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b.txt"}));
  EXPECT_EQ(listing["uri"], "local://" + root_.string());
  EXPECT_TRUE(listing["entries"][1]["badges"]["share_mode"].is_null());
  auto hidden = json_of(api_.get("/api/vfs/list?show_hidden=true&uri=" + encode(root_.string())));
  EXPECT_EQ(hidden["entries"].size(), 3u);
  // A location that names a file is not an error: the answer is a listing with that file's name as
  // its focus.
  auto focused = json_of(get("/api/vfs/list", root_ / "b.txt"));
  EXPECT_EQ(focused["focus_name"], "b.txt");

  struct Case {
    std::string uri;
    std::string error;
  };
  // Three different refusals: a scheme that is known but not served, a scheme that is unknown, and
  // a served scheme whose volume does not exist.
  const Case cases[] = {
      {"peer://node/x", "VFS scheme 'peer' is planned for a later phase"},
      {"bogus://x", "Unsupported VFS scheme: bogus"},
      {"catalog://nope/a", "Catalog volume 'nope' not found"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.uri);
    auto answer = api_.get("/api/vfs/list?uri=" + encode(test.uri));
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), test.error);
  }
  // `uri` has no default, so a request without it is refused.
  EXPECT_EQ(api_.get("/api/vfs/list").status, 400u);
}

TEST_F(FilesRoutesTest, DirSignatureFollowsEntriesNotContents) {
  const fs::path folder = root_ / "sig";
  fs::create_directories(folder);
  // Asks the route anew on each call, so every comparison sees the folder as it is at that moment.
  auto signature = [&] { return json_of(get("/api/vfs/dir-sig", folder))["signature"]; };
  // The hash of the eight zero bytes of the count alone.
  char hex[17];
  // Sixteen hex digits and the closing zero fill the 17 characters. The padding to 16 matters,
  // because a hash with leading zeros would otherwise come out shorter than the route's text.
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(crypto::siphash13_zero_key(std::string(8, '\0'))));
  EXPECT_EQ(signature(), std::string(hex) + ":0");
  write("sig/.dot", "hidden");
  // A hidden entry changes neither the hash nor the count behind the colon.
  EXPECT_EQ(signature(), std::string(hex) + ":0");

  auto file = write("sig/a.txt", "1234");
  const auto first = signature();
  // The modification time is put back after each rewrite, so it cannot explain a difference.
  // "1234" to "abcd" keeps the size at 4 and the signature must stay; "abcde" makes it 5 and the
  // signature must change.
  const auto mtime = fs::last_write_time(file);
  std::ofstream(file, std::ios::binary) << "abcd";
  fs::last_write_time(file, mtime);
  EXPECT_EQ(signature(), first);
  std::ofstream(file, std::ios::binary) << "abcde";
  fs::last_write_time(file, mtime);
  EXPECT_NE(signature(), first);
  fs::remove(file);
  // A folder now has the name the file had; the name alone must not bring the first signature
  // back.
  fs::create_directory(folder / "a.txt");
  EXPECT_NE(signature(), first);
  // A link that leads nowhere still counts: the folder "a.txt" and the link make 2, with ".dot"
  // left out.
  fs::create_symlink(folder / "missing", folder / "dangling");
  auto counted = json_of(get("/api/vfs/dir-sig", folder));
  EXPECT_EQ(counted["count"], 2);
  EXPECT_EQ(counted["uri"], folder.string());

  EXPECT_EQ(error_of(api_.get("/api/vfs/dir-sig?uri=bogus%3A%2F%2Fx")), "Invalid URI");
  // An archive location is answered with an empty signature and a count of 0, not with an error,
  // unlike the unknown scheme above.
  EXPECT_EQ(json_of(api_.get("/api/vfs/dir-sig?uri=archive%3A%2F%2F%2Fa.zip!%2F")),
            json({{"count", 0}, {"signature", ""}, {"uri", "archive:///a.zip!/"}}));
  auto missing = get("/api/vfs/dir-sig", folder / "none");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(error_of(missing), "No such file or directory (os error 2)");
}

// Both ends of a range are inclusive. An open or too long range is cut to the end of the file and
// to 4,194,304 bytes: from 0 the last byte is 4,194,303, from 10 it is 4,194,313. No value means
// that the header gives nothing to serve.
TEST(ParseByteRange, TheServedRange) {
  constexpr std::uint64_t kTenMiB = 10 * 1024 * 1024;
  struct Case {
    std::string header;
    std::uint64_t size;
    std::optional<InclusiveRange> expected;
  };
  // A suffix counts from the end: "-10" of 50 bytes starts at 50 - 10 = 40, "-100" is longer than
  // the file and starts at 0, and "-0" asks for nothing. A start at or past the size is refused,
  // as is an end before the start. The unit must be lower case, while blanks and one leading "+"
  // are accepted, and of a list only the first range counts. 18446744073709551616 is 2^64 and does
  // not fit in 64 bits; one less still fits and is cut like any other end.
  const Case cases[] = {
      {"bytes=0-", kTenMiB, InclusiveRange{0, 4'194'303}},
      {"bytes=0-99", 50, InclusiveRange{0, 49}},
      {"bytes=-100", 50, InclusiveRange{0, 49}},
      {"bytes=-10", 50, InclusiveRange{40, 49}},
      {"bytes=-0", 50, std::nullopt},
      {"bytes=50-", 50, std::nullopt},
      {"bytes=60-70", 50, std::nullopt},
      {"bytes=20-10", 50, std::nullopt},
      {"items=0-1", 50, std::nullopt},
      {"Bytes=0-1", 50, std::nullopt},
      {"bytes=a-1", 50, std::nullopt},
      {"bytes=0-b", 50, std::nullopt},
      {"bytes=0-1", 0, std::nullopt},
      {"bytes=5", 50, std::nullopt},
      {"bytes=", 50, std::nullopt},
      {"  bytes= 1 - 2 , 5-9 ", 50, InclusiveRange{1, 2}},
      {"bytes=+3-+4", 50, InclusiveRange{3, 4}},
      {"bytes=+-4", 50, std::nullopt},
      {"bytes=18446744073709551616-", 50, std::nullopt},
      {"bytes=10-18446744073709551615", kTenMiB, InclusiveRange{10, 4'194'313}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.header);
    EXPECT_EQ(parse_byte_range(test.header, test.size), test.expected);
  }
}

TEST_F(FilesRoutesTest, RawReadsWholeAndRanges) {
  std::string content(50, 'x');
  // The letters repeat every 26 bytes, so a slice taken from a slightly wrong offset differs. The
  // tail from 45 is "tuvwx", as 45 % 26 is 19.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  auto file = write("data.txt", content);
  auto whole = get("/api/vfs/raw", file);
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(body_of(whole), content);
  EXPECT_EQ(whole.header("content-type").value_or(""), "text/plain; charset=utf-8");
  EXPECT_EQ(whole.header("accept-ranges").value_or(""), "bytes");

  // The end, 99, is cut to 49. The range now covers the whole file, but the answer is still a 206
  // with a content-range, because a range was asked for.
  auto range = get("/api/vfs/raw", file, {{"range", "bytes=0-99"}});
  EXPECT_EQ(range.status, 206u);
  EXPECT_EQ(range.header("content-range").value_or(""), "bytes 0-49/50");
  EXPECT_EQ(body_of(range), content);
  auto tail = get("/api/vfs/raw", file, {{"range", "bytes=45-"}});
  EXPECT_EQ(body_of(tail), content.substr(45));
  // Byte 60 lies past the 50 bytes. This refusal is plain text, so the body is compared directly
  // instead of through error_of.
  auto bad = get("/api/vfs/raw", file, {{"range", "bytes=60-"}});
  EXPECT_EQ(bad.status, 416u);
  EXPECT_EQ(bad.body, "Invalid Range");
  // A control byte in the header value makes the route leave the range aside: the whole file comes
  // with 200, not a 416.
  auto ignored = get("/api/vfs/raw", file, {{"range", "bytes=0-1\x7f"}});
  EXPECT_EQ(ignored.status, 200u);

  auto folder = get("/api/vfs/raw", root_);
  EXPECT_EQ(error_of(folder), "Cannot read directory as raw file: " + root_.string());
  auto catalog = api_.get("/api/vfs/raw?uri=catalog%3A%2F%2Fv%2Fa");
  EXPECT_EQ(error_of(catalog), "Raw read for 'catalog' is not implemented yet");
  auto big = root_ / "big.bin";
  std::ofstream(big).close();
  // Growing an empty file sets its size without writing the content here. 67,108,864 is 64 * 1024
  // * 1024, the largest size still answered whole; one byte more is refused.
  fs::resize_file(big, 67'108'864);
  EXPECT_EQ(get("/api/vfs/raw", big).status, 200u);
  fs::resize_file(big, 67'108'865);
  EXPECT_EQ(error_of(get("/api/vfs/raw", big)),
            "File '" + big.string() + "' exceeds the 64 MB raw view limit");
  // Ranges of a file above the whole-answer limit are served.
  auto far = get("/api/vfs/raw", big, {{"range", "bytes=-1"}});
  // The last of 67,108,865 bytes has offset 67,108,864, so the first and last positions are equal.
  EXPECT_EQ(far.status, 206u);
  EXPECT_EQ(far.header("content-range").value_or(""), "bytes 67108864-67108864/67108865");
}

TEST_F(FilesRoutesTest, PreviewOfFilesAndFolders) {
  auto folder = json_of(get("/api/vfs/preview", root_));
  EXPECT_EQ(folder["mime_hint"], "inode/directory");
  // 300 * 1024 is 307,200 bytes, above the 262,144 (256 * 1024) that a preview returns, so the
  // text is cut and marked as truncated.
  std::string text(300 * 1024, 'a');
  auto file = write("long.txt", text);
  auto preview = json_of(get("/api/vfs/preview", file));
  EXPECT_EQ(preview["truncated"], true);
  EXPECT_EQ(preview["text_preview"].get<std::string>().size(), 262'144u);
  // The length 5 is given because a string built from the literal alone would end at the zero
  // byte. That byte is what makes the file count as not text.
  auto zero = json_of(get("/api/vfs/preview", write("zero.bin", std::string("ab\0cd", 5))));
  EXPECT_EQ(zero["is_text"], false);
  EXPECT_EQ(error_of(api_.get("/api/vfs/preview?uri=catalog%3A%2F%2Fv")),
            "Preview for 'catalog' is not implemented yet");
}

// Locations that must never reach anything outside the tree, or anything but a regular file.
TEST_F(FilesRoutesTest, AttackTableOfTheReadingAndEditingRoutes) {
  // The file lies in dir_, beside root_ and not in it, so its content shows whether a route
  // reached out of the tree.
  const fs::path outside = dir_.path() / "outside.txt";
  std::ofstream(outside) << "keep me";
  // Nothing ever writes to this pipe, so a route that opened it for a plain read would hang the
  // test and not merely fail it.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root_ / "zero-link");
  fs::create_symlink(outside, root_ / "out-link");
  const std::string pipe = (root_ / "pipe").string();

  struct ReadCase {
    std::string route;
    std::string uri;
    std::string error;
  };
  // The type is judged after links are followed, yet the message names the location as it was
  // asked for: "zero-link" appears, not "/dev/zero".
  const ReadCase reads[] = {
      {"/api/vfs/raw", pipe, "Not a regular file: " + pipe},
      {"/api/vfs/preview", pipe, "Not a regular file: " + pipe},
      {"/api/vfs/raw", "/dev/zero", "Not a regular file: /dev/zero"},
      {"/api/vfs/preview", (root_ / "zero-link").string(),
       "Not a regular file: " + (root_ / "zero-link").string()},
      {"/api/vfs/raw", "local:///dev/null", "Not a regular file: /dev/null"},
  };
  for (const auto& test : reads) {
    SCOPED_TRACE(test.route + " " + test.uri);
    auto answer = api_.get(test.route + "?uri=" + encode(test.uri));
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), test.error);
  }
  auto ranged =
      api_.call(Method::get, "/api/vfs/raw?uri=" + encode(pipe), {}, {{"range", "bytes=0-10"}});
  // A ranged read of the same pipe fails with a text of its own, so the table above does not cover
  // it.
  EXPECT_EQ(error_of(ranged), "Failed to read local file range");

  struct EditCase {
    std::string route;
    json body;
    std::string error;
  };
  // An entry name must be a single component: "..", "/" and a backslash are refused even where the
  // backslash is an ordinary character for the file system. "/" fails for a different reason per
  // route: it has no parent to be renamed in, and it is a folder that a save would overwrite.
  const EditCase edits[] = {
      {"/api/vfs/mkdir",
       {{"parent_uri", root_.string()}, {"name", ".."}},
       "Invalid entry name: '..'"},
      {"/api/vfs/mkdir",
       {{"parent_uri", root_.string()}, {"name", "../escape"}},
       "Invalid entry name: '../escape'"},
      {"/api/vfs/rename", {{"uri", pipe}, {"new_name", "..\\x"}}, "Invalid entry name: '..\\x'"},
      {"/api/vfs/rename", {{"uri", pipe}, {"new_name", "a/b"}}, "Invalid entry name: 'a/b'"},
      {"/api/vfs/rename", {{"uri", "/"}, {"new_name", "x"}}, "Path has no parent directory"},
      {"/api/vfs/write",
       {{"uri", "archive://" + root_.string() + "/a.zip!/x"}, {"content", ""}},
       "write_text currently supports local:// files"},
      {"/api/vfs/write", {{"uri", "/"}, {"content", ""}}, "Cannot overwrite a directory: /"},
      {"/api/vfs/delete", {{"uris", {"ftp://host/x"}}}, "delete currently supports local:// paths"},
      {"/api/vfs/reveal", {{"uri", ""}}, "Invalid URI"},
      {"/api/vfs/reveal", {{"uri", "ftp://host/x"}}, "Reveal requires local:// path"},
  };
  for (const auto& test : edits) {
    SCOPED_TRACE(test.route + " " + test.body.dump());
    auto answer = api_.post(test.route, test.body);
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), test.error);
  }
  // "../escape" under root_ would have been created here.
  EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
  // The body is written as raw JSON text, so the escape reaches the JSON parser and becomes a zero
  // byte there. Had the path ended at that byte, the save would have made "a" in root_, which the
  // check below rules out.
  auto nul = api_.call(Method::post, "/api/vfs/write",
                       R"({"uri":")" + root_.string() + R"(/a\u0000b","content":"x"})");
  EXPECT_EQ(nul.status, 400u) << nul.body;
  EXPECT_EQ(error_of(nul), "Path contains a NUL byte");
  EXPECT_FALSE(fs::exists(root_ / "a"));
  // "%00" is added after encoding, which would turn its "%" into "%25". Cut at the zero byte, the
  // path would name the existing outside.txt and the read would succeed.
  auto nul_read = api_.get("/api/vfs/raw?uri=" + encode(outside.string()) + "%00.txt");
  EXPECT_EQ(error_of(nul_read), "Path contains a NUL byte");
  // Deleting the link removes the link, never its target.
  auto unlinked = api_.post("/api/vfs/delete", {{"uris", {(root_ / "out-link").string()}}});
  EXPECT_EQ(json_of(unlinked)["deleted"], 1);
  EXPECT_EQ(read_text(outside), "keep me");
  // A well-formed local path that does not exist is a 404, unlike the malformed or foreign
  // locations in the table.
  EXPECT_EQ(api_.post("/api/vfs/reveal", {{"uri", (root_ / "none").string()}}).status, 404u);
}

// A local location must name an absolute path: "local://../../x", "..\\..\\x" and the like were
// written and read against the service's working folder (a backslash read as "/"). Each is
// refused with the location's own text, and nothing lands beside the working folder.
TEST_F(FilesRoutesTest, RelativeLocalLocationsAreRefused) {
  // Two levels deep, so that "../../x" leads to root_/x and plain "x" to the file in the working
  // folder. Both exist with known texts, and an overwrite would show in the checks at the end.
  const fs::path working = root_ / "a" / "b";
  fs::create_directories(working);
  write("a/b/x", "inside the working folder");
  write("x", "above the working folder");
  const fs::path before = fs::current_path();
  fs::current_path(working);
  const std::string refusal =
      "A helyi hely csak abszolút útvonal lehet (Invalid local URI, expected "
      "local:///<absolute path>): ";
  struct Case {
    std::string uri;
    std::string canonical;
  };
  const Case cases[] = {
      {"local://../../x", "local://../../x"},
      {"..\\..\\x", "local://../../x"},
      {"local://..\\..\\x", "local://../../x"},
      {"../x", "local://../x"},
      {"local://x", "local://x"},
      {"x", "local://x"},
      {"./x", "local://./x"},
      {"local://C:\\x", "local://C:/x"},
      {"local://", "local://"},
  };
  for (const auto& [uri, canonical] : cases) {
    SCOPED_TRACE(uri);
    auto written = api_.post("/api/vfs/write", {{"uri", uri}, {"content", "overwritten"}});
    EXPECT_EQ(written.status, 400u) << written.body;
    EXPECT_EQ(error_of(written), refusal + canonical);
    auto raw = api_.get("/api/vfs/raw?uri=" + encode(uri));
    EXPECT_EQ(raw.status, 400u) << raw.body;
    EXPECT_EQ(error_of(raw), refusal + canonical);
    auto listed = api_.get("/api/vfs/list?uri=" + encode(uri));
    EXPECT_EQ(listed.status, 400u) << listed.body;
    auto made = api_.post("/api/vfs/mkdir", {{"parent_uri", uri}, {"name", "made"}});
    EXPECT_EQ(made.status, 400u) << made.body;
    auto deleted = api_.post("/api/vfs/delete", {{"uris", {uri}}});
    // Only the count is checked for the delete; an error answer has no such field and reads as 0.
    EXPECT_NE(json_of(deleted).value("deleted", 0), 1) << deleted.body;
  }
  // The working folder belongs to the whole process, so it is put back for the tests that run
  // later in it.
  fs::current_path(before);
  EXPECT_EQ(read_text(root_ / "x"), "above the working folder");
  EXPECT_EQ(read_text(root_ / "a" / "b" / "x"), "inside the working folder");
  EXPECT_FALSE(fs::exists(root_ / "made"));
  EXPECT_FALSE(fs::exists(root_ / "a" / "made"));
  EXPECT_FALSE(fs::exists(working / "made"));
}

TEST_F(FilesRoutesTest, EditingRoutesAndTheirAudit) {
  // Neither "new" nor "deep" exists yet; the save makes the missing folders. The answer counts
  // bytes, not characters: "é" takes 2 in UTF-8.
  auto target = root_ / "new" / "deep" / "note.txt";
  auto saved =
      api_.post("/api/vfs/write", {{"uri", "local://" + target.string()}, {"content", "é"}});
  EXPECT_EQ(json_of(saved), json({{"ok", true}, {"bytes", 2}}));
  ::chmod(target.c_str(), 0600);
  // Saving over a file keeps its permissions, here 0600, and empty content is a valid save that
  // leaves a file of 0 bytes.
  api_.post("/api/vfs/write", {{"uri", target.string()}, {"content", ""}});
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The blanks around the name are dropped before the folder is made. Making "docs" again
  // succeeds, whereas a file that already has the name is a failure.
  auto made =
      json_of(api_.post("/api/vfs/mkdir", {{"parent_uri", root_.string()}, {"name", "  docs "}}));
  EXPECT_EQ(made, json({{"ok", true}, {"uri", "local://" + (root_ / "docs").string()}}));
  EXPECT_EQ(api_.post("/api/vfs/mkdir", {{"parent_uri", root_.string()}, {"name", "docs"}}).status,
            200u);
  auto clash = api_.post("/api/vfs/mkdir",
                         {{"parent_uri", target.parent_path().string()}, {"name", "note.txt"}});
  EXPECT_TRUE(error_of(clash).starts_with("Failed to create directory")) << clash.body;

  // Renaming an entry to the name it already has counts as a clash with itself, and the message
  // holds the whole path, not just the name.
  auto same = api_.post("/api/vfs/rename", {{"uri", target.string()}, {"new_name", "note.txt"}});
  EXPECT_EQ(error_of(same), "A destination with name '" + target.string() + "' already exists");
  auto renamed =
      json_of(api_.post("/api/vfs/rename", {{"uri", target.string()}, {"new_name", " memo.txt "}}));
  EXPECT_EQ(renamed["uri"], "local://" + (target.parent_path() / "memo.txt").string());

  write("docs/a/b.txt", "b");
  // A missing path is passed over without an error, so two locations give a count of 1. The folder
  // goes with everything in it.
  auto deleted = json_of(api_.post(
      "/api/vfs/delete", {{"uris", {(root_ / "docs").string(), (root_ / "missing").string()}}}));
  EXPECT_EQ(deleted["deleted"], 1);
  EXPECT_FALSE(fs::exists(root_ / "docs"));
  auto file = write("one.txt", "1");
  // The list is worked through in order: one.txt is already gone when the archive location is
  // refused. A caller must not read an error as "nothing was deleted".
  auto partial = api_.post("/api/vfs/delete", {{"uris", {file.string(), "archive:///a.zip!/x"}}});
  EXPECT_EQ(error_of(partial), "delete currently supports local:// paths");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(json_of(api_.post("/api/vfs/delete", {{"uris", json::array()}}))["deleted"], 0);
  // Saves and new folders leave no record here, nor does the rename that was refused.
  EXPECT_EQ(actions(), (std::vector<std::string>{"file_renamed", "file_deleted", "file_deleted"}));
  // Newest first, so index 2 is the rename. Its detail keeps the name as it was sent, blanks
  // included, although the file on disk is "memo.txt".
  auto last = vault::list_audit_chain_filtered(api_.state().vault, 3, {}, {});
  EXPECT_EQ((*last)[0].target, "-");
  EXPECT_EQ(json::parse((*last)[2].detail_json)["new_name"], " memo.txt ");
}

// The editor's save never replaces the service's own files, by any path that leads to their
// folders; the user's files beside them still take it.
TEST_F(FilesRoutesTest, SaveNeverLandsInTheServiceFolders) {
  // The canonical paths have no links left in them, so the links and the ".." in the targets below
  // are the only detours.
  const fs::path config = fs::canonical(dir_.path() / "config");
  const fs::path vault = fs::canonical(api_.state().vault_dir);
  std::ofstream(config / "tessorin-store.json") << "{}";
  fs::create_directory_symlink(config, root_ / "shortcut");
  fs::create_symlink(config / "tessorin-store.json", root_ / "store-link.json");
  const std::string database = read_text(vault / "catalog.db");
  // Each target reaches a service folder in another way: directly, through a linked folder,
  // through "..", through a link to the file itself, and into a folder that does not exist yet.
  // The last one matters because a save makes missing folders, so the refusal has to come before
  // that step.
  const fs::path targets[] = {
      config / "tessorin-store.json",
      vault / "catalog.db",
      root_ / "shortcut" / "tessorin-store.json",
      root_ / ".." / "config" / "new.txt",
      root_ / "store-link.json",
      vault / "made" / "here.txt",
  };
  for (const fs::path& target : targets) {
    // Both spellings of a location must meet the same refusal.
    for (const std::string& uri : {target.string(), "local://" + target.string()}) {
      SCOPED_TRACE(uri);
      auto answer = api_.post("/api/vfs/write", {{"uri", uri}, {"content", "replaced"}});
      EXPECT_EQ(answer.status, 403u) << answer.body;
      EXPECT_NE(error_of(answer).find("service's own"), std::string::npos) << answer.body;
    }
  }
  EXPECT_EQ(read_text(config / "tessorin-store.json"), "{}");
  EXPECT_EQ(read_text(vault / "catalog.db"), database);
  EXPECT_FALSE(fs::exists(config / "new.txt"));
  EXPECT_FALSE(fs::exists(vault / "made"));
  // The same file name in the user's folder is accepted: the folder decides, not the name.
  auto mine = api_.post("/api/vfs/write",
                        {{"uri", (root_ / "tessorin-store.json").string()}, {"content", "mine"}});
  EXPECT_EQ(json_of(mine)["bytes"], 4);
  EXPECT_EQ(read_text(root_ / "tessorin-store.json"), "mine");
}

// Deleting and renaming never take the service's own files or folders (nor a folder that holds
// them), by any path that leads there; a link to them is the user's own entry and goes itself,
// and the user's files beside them are deleted and renamed as before.
TEST_F(FilesRoutesTest, DeleteAndRenameNeverTakeTheServiceFolders) {
  const fs::path config = fs::canonical(dir_.path() / "config");
  const fs::path vault = fs::canonical(api_.state().vault_dir);
  std::ofstream(config / "tessorin-store.json") << "{}";
  const std::string database = read_text(vault / "catalog.db");
  fs::create_directory_symlink(config, root_ / "shortcut");
  // Besides files, the list holds the service folders themselves and dir_, which contains them and
  // would take them along. "shortcut/../config/vault" needs the link followed before ".." is
  // applied: that leads to dir_/config/vault, while striking out "shortcut/.." as text would give
  // root_/config/vault, which does not exist.
  const fs::path targets[] = {
      config / "tessorin-store.json",
      vault / "catalog.db",
      root_ / "shortcut" / "tessorin-store.json",
      root_ / ".." / "config" / "tessorin-store.json",
      vault,
      vault / ".",
      root_ / "shortcut" / ".." / "config" / "vault",
      config,
      dir_.path(),
  };
  for (const fs::path& target : targets) {
    for (const std::string& uri : {target.string(), "local://" + target.string()}) {
      SCOPED_TRACE(uri);
      // The first location is only a missing file. It stands ahead of the service's own entry to
      // show that one such entry refuses the whole request.
      auto deleted = api_.post("/api/vfs/delete", {{"uris", {(root_ / "x").string(), uri}}});
      EXPECT_EQ(deleted.status, 403u) << deleted.body;
      EXPECT_NE(error_of(deleted).find("service's own"), std::string::npos) << deleted.body;
      auto renamed = api_.post("/api/vfs/rename", {{"uri", uri}, {"new_name", "moved-away"}});
      EXPECT_EQ(renamed.status, 403u) << renamed.body;
      EXPECT_NE(error_of(renamed).find("service's own"), std::string::npos) << renamed.body;
      // The bulk rename is a separate route to the same effect, so it must give the same refusal.
      auto applied = api_.post("/api/ops/rename/apply", {{"uris", {uri}}, {"mask", "[N]-old"}});
      EXPECT_EQ(applied.status, 403u) << applied.body;
      EXPECT_NE(error_of(applied).find("service's own"), std::string::npos) << applied.body;
    }
  }
  EXPECT_EQ(read_text(config / "tessorin-store.json"), "{}");
  // Compared inside EXPECT_TRUE, so a failure does not print the two database contents.
  EXPECT_TRUE(read_text(vault / "catalog.db") == database);
  EXPECT_FALSE(fs::exists(config / "moved-away"));

  // The link is the user's: it is renamed and deleted itself, what it leads to stays.
  auto link = api_.post("/api/vfs/rename",
                        {{"uri", (root_ / "shortcut").string()}, {"new_name", "to-config"}});
  EXPECT_EQ(link.status, 200u) << link.body;
  auto unlinked = api_.post("/api/vfs/delete", {{"uris", {(root_ / "to-config").string()}}});
  EXPECT_EQ(json_of(unlinked)["deleted"], 1) << unlinked.body;
  EXPECT_EQ(read_text(config / "tessorin-store.json"), "{}");
  // Named like the service's database but lying in root_, so it can be renamed and deleted.
  const fs::path mine = write("catalog.db", "mine");
  auto renamed = api_.post("/api/vfs/rename", {{"uri", mine.string()}, {"new_name", "c.db"}});
  EXPECT_EQ(renamed.status, 200u) << renamed.body;
  auto deleted = api_.post("/api/vfs/delete", {{"uris", {(root_ / "c.db").string()}}});
  EXPECT_EQ(json_of(deleted)["deleted"], 1) << deleted.body;
}

// No folder is made in the service's own folders (a folder at the name of a file the service
// writes later would keep it from writing it), by any path that leads there.
TEST_F(FilesRoutesTest, MkdirNeverLandsInTheServiceFolders) {
  const fs::path config = fs::canonical(dir_.path() / "config");
  const fs::path vault = fs::canonical(api_.state().vault_dir);
  fs::create_directory_symlink(config, root_ / "shortcut");
  // The last parent does not exist. Neither it nor "made" may be there afterwards, so the refusal
  // has to come before any folder is created.
  const fs::path parents[] = {config, vault, root_ / "shortcut", root_ / ".." / "config",
                              vault / "deeper"};
  for (const fs::path& parent : parents) {
    SCOPED_TRACE(parent.string());
    auto answer = api_.post("/api/vfs/mkdir",
                            {{"parent_uri", "local://" + parent.string()}, {"name", " made "}});
    EXPECT_EQ(answer.status, 403u) << answer.body;
    EXPECT_NE(error_of(answer).find("service's own"), std::string::npos) << answer.body;
  }
  EXPECT_FALSE(fs::exists(config / "made"));
  EXPECT_FALSE(fs::exists(vault / "made"));
  EXPECT_FALSE(fs::exists(vault / "deeper"));
  // The name is checked ahead of the folder: ".." inside config gives the name error, not the 403.
  auto refused = api_.post("/api/vfs/mkdir", {{"parent_uri", config.string()}, {"name", ".."}});
  EXPECT_EQ(error_of(refused), "Invalid entry name: '..'");
  // "configs" starts with the same letters as the walled "config", so folders must be compared by
  // whole components and not as text prefixes. Its parent, dir_, holds the service's folders but
  // may still take new ones.
  auto mine =
      api_.post("/api/vfs/mkdir", {{"parent_uri", dir_.path().string()}, {"name", "configs"}});
  EXPECT_EQ(mine.status, 200u) << mine.body;
  EXPECT_TRUE(fs::is_directory(dir_.path() / "configs"));
}

// A link to a folder named with a trailing "/" (or "/.") is still the link: deleting it removes
// the link and leaves the folder it leads to, with everything in it, alone.
TEST_F(FilesRoutesTest, DeletingALinkWithATrailingSlashKeepsWhatItLeadsTo) {
  auto kept = write("elsewhere/photo.jpg", "precious");
  // With a trailing slash the system calls resolve the link and act on the folder behind it, so
  // the ending has to be dropped before the delete.
  for (const std::string suffix : {"/", "//", "/.", "/./"}) {
    SCOPED_TRACE(suffix);
    const fs::path link = root_ / "link";
    fs::create_symlink(root_ / "elsewhere", link);
    auto answer = api_.post("/api/vfs/delete", {{"uris", {"local://" + link.string() + suffix}}});
    // Stops the test at once, because a link left in place would make create_symlink throw in the
    // next round.
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(json_of(answer)["deleted"], 1);
    // Looks at the link itself. A plain exists follows it and would also be false for a leftover
    // link whose folder had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(read_text(kept), "precious");
  }
}

TEST(FilesRoutesService, ThroughTheRealServer) {
  base::testing::TempDir dir;
  const fs::path file = dir.path() / "served.txt";
  std::ofstream(file) << "0123456789";
  testing::InProcessService service(dir.path() / "config");
  // The port and the token are of use only once the service runs, so a failed start ends the test
  // with its reason.
  ASSERT_TRUE(service.started()) << service.start_error();
  const std::string target = "/api/vfs/raw?uri=" + encode(file.string());
  // The token is checked before the file is served: the same target without it gives 401.
  EXPECT_EQ(testing::http_request(service.port(), "GET", target).status, 401u);
  auto ranged = testing::http_request(
      service.port(), "GET", target,
      {{"authorization", "Bearer " + service.token()}, {"range", "bytes=2-4"}});
  EXPECT_EQ(ranged.status, 206u);
  // Both ends are inclusive, so 2-4 of the ten digits is three bytes.
  EXPECT_EQ(ranged.body, "234");
  EXPECT_EQ(ranged.headers["content-range"], "bytes 2-4/10");
  service.stop();
}

// A file a browser would run as a page (an SVG or XHTML file with a script, opened from its
// thumbnail in a tab of its own, the token in the address) is answered sandboxed, whole or by
// range; files a browser only shows keep their answer as it was.
TEST(FilesRoutesService, RawFilesABrowserWouldRunAreSandboxed) {
  base::testing::TempDir dir;
  testing::InProcessService service(dir.path() / "config");
  ASSERT_TRUE(service.started()) << service.start_error();
  // Every file gets this same text, whatever its name, so the type and the sandbox can only follow
  // from the extension.
  const std::string script =
      "<svg xmlns='http://www.w3.org/2000/svg'><script>fetch('/api/vault/secrets')</script></svg>";
  struct Case {
    std::string name;
    std::string content_type;
    bool sandboxed;
  };
  // The extension counts in either case. An HTML file is sent as plain text, which a browser shows
  // and does not run, so it needs no sandbox.
  const Case cases[] = {
      {"drawing.svg", "image/svg+xml", true},  {"DRAWING.SVG", "image/svg+xml", true},
      {"photo.png", "image/png", false},       {"page.html", "text/plain; charset=utf-8", false},
      {"paper.pdf", "application/pdf", false},
  };
  for (const auto& [name, content_type, sandboxed] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(dir.path() / name) << script;
    // The token goes in the query because a tab opened from an address cannot add an authorization
    // header.
    const std::string target =
        "/api/vfs/raw?uri=" + encode((dir.path() / name).string()) + "&token=" + service.token();
    // The empty map asks for the whole file and the other for ten bytes. Whether it is empty also
    // picks the expected status, 200 or 206, and the headers must match in both.
    for (const auto& headers :
         std::vector<std::map<std::string, std::string>>{{}, {{"range", "bytes=0-9"}}}) {
      auto answer = testing::http_request(service.port(), "GET", target, headers);
      ASSERT_EQ(answer.status, headers.empty() ? 200u : 206u) << answer.body;
      EXPECT_EQ(answer.headers["content-type"], content_type);
      EXPECT_EQ(answer.headers.count("content-security-policy"), sandboxed ? 1u : 0u);
      if (sandboxed) {
        EXPECT_EQ(answer.headers["content-security-policy"], "sandbox");
        EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff");
      }
    }
  }
  service.stop();
}

}  // namespace
}  // namespace varmello::daemon
