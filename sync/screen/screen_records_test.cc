#include "sync/screen/screen_records.h"

#include <gtest/gtest.h>

namespace varmello::sync {
namespace {

RemoteDisplayInfo display() {
  return {2, 7, "Monitor 2", -1920, -5, 1920, 1080, 3840, 2160, false};
}

TEST(ScreenRecords, DisplayInfoWritesTenKeysInOrderAndNeedsEachOfThem) {
  std::string text = base::json::to_json(display());
  EXPECT_EQ(text, R"({"index":2,"display_id":7,"name":"Monitor 2","x":-1920,"y":-5,"width":1920,)"
                  R"("height":1080,"pixel_width":3840,"pixel_height":2160,"is_main":false})");
  EXPECT_EQ(base::json::read_json<RemoteDisplayInfo>(text), display());
  std::string without_main = text;
  without_main.erase(without_main.find(",\"is_main\":false"), 16);
  auto refused = base::json::read_json<RemoteDisplayInfo>(without_main);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message_without_path().find("missing field `is_main`"),
            std::string::npos);
  EXPECT_FALSE(base::json::read_json<RemoteDisplayInfo>(R"({"index":1,"index":1})"));
}

TEST(ScreenRecords, AnEmptyInputEventMeansDisplayOne) {
  auto event = base::json::read_json<RemoteInputEvent>("{}");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event, RemoteInputEvent{});
  EXPECT_EQ(event->display_index, 1u);
  EXPECT_EQ(base::json::to_json(*event),
            R"({"display_index":1,"action":"","x_pct":0.0,"y_pct":0.0,"delta_y":0,"text":"",)"
            R"("key":"","modifiers":[]})");
}

TEST(ScreenRecords, InputResultAndThumbKeysFollowTheirRules) {
  EXPECT_FALSE(base::json::read_json<RemoteInputResult>(R"({"ok":true,"detail":""})"));
  auto thumb =
      base::json::read_json<RemoteThumbMeta>(R"({"display":)" + base::json::to_json(display()) +
                                             R"(,"byte_offset":0,"byte_len":3,"capture_ms":9})");
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->error, "");
  EXPECT_FALSE(base::json::read_json<RemoteThumbMeta>(
      R"({"display":)" + base::json::to_json(display()) + R"(,"byte_offset":0,"byte_len":3})"));
}

TEST(ScreenRecords, FrameEntriesFromThumbsTakeOnlyPicturesInsideThePayload) {
  const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5};
  struct Case {
    std::string name;
    std::uint64_t offset;
    std::uint64_t length;
    std::string data_url;
  };
  for (const auto& c : std::vector<Case>{
           {"inside", 1, 2, "data:image/jpeg;base64,AgM="},
           {"ends at the end", 2, 3, "data:image/jpeg;base64,AwQF"},
           {"empty", 2, 0, ""},
           {"beyond", 4, 2, ""},
           {"overflowing", 3, std::numeric_limits<std::uint64_t>::max(), ""},
       }) {
    SCOPED_TRACE(c.name);
    RemoteThumbMeta thumb{display(), c.offset, c.length, 12, "err"};
    auto entry = frame_entry_from_thumb(thumb, payload);
    EXPECT_EQ(entry.text(), R"({"capture_ms":12,"data_url":")" + c.data_url +
                                R"(","display":{"display_id":7,"height":1080,"index":2,)"
                                R"("is_main":false,"name":"Monitor 2","pixel_height":2160,)"
                                R"("pixel_width":3840,"width":1920,"x":-1920,"y":-5},)"
                                R"("error":"err"})");
  }
}

// A peer's metas may name any range of its payload; an honest peer appends each picture once,
// so the pictures taken together never hold more bytes than the payload. Metas that name the
// same bytes again are not encoded again: a small answer cannot grow into a huge one.
TEST(ScreenRecords, FrameEntriesFromThumbsTakeNoMoreBytesThanThePayloadHolds) {
  const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6};
  std::vector<RemoteThumbMeta> thumbs = {
      {display(), 0, 2, 1, ""},
      {display(), 2, 4, 2, ""},
  };
  auto honest = frame_entries_from_thumbs(thumbs, payload);
  ASSERT_EQ(honest.size(), 2u);
  EXPECT_NE(honest[0].text().find(R"("data_url":"data:image/jpeg;base64,AQI=")"),
            std::string::npos);
  EXPECT_NE(honest[1].text().find(R"("data_url":"data:image/jpeg;base64,AwQFBg==")"),
            std::string::npos);

  std::vector<RemoteThumbMeta> repeated(1000, RemoteThumbMeta{display(), 0, 6, 1, ""});
  auto entries = frame_entries_from_thumbs(repeated, payload);
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_NE(entries[0].text().find(R"("data_url":"data:image/jpeg;base64,AQIDBAUG")"),
            std::string::npos);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    ASSERT_NE(entries[i].text().find(R"("data_url":"")"), std::string::npos) << i;
  }
}

TEST(ScreenRecords, FrameEntriesFromLocalCaptures) {
  std::vector<DisplayCapture> captures = {
      {display(), std::vector<std::uint8_t>{}, 3},
      {display(), std::string("no tool"), 4},
  };
  auto entries = frame_entries_from_captures(captures);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].text().find(R"("data_url":"data:image/jpeg;base64,")"), std::string::npos);
  EXPECT_NE(entries[0].text().find(R"("error":"")"), std::string::npos);
  EXPECT_NE(entries[1].text().find(R"("data_url":"")"), std::string::npos);
  EXPECT_NE(entries[1].text().find(R"("error":"no tool")"), std::string::npos);
  EXPECT_TRUE(entries[1].text().starts_with(R"({"capture_ms":4,)"));
}

}  // namespace
}  // namespace varmello::sync
