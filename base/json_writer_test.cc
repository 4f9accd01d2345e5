/*
 * Checks the writer's exact text, compact and pretty, and reads it back through the reader. Small
 * records declared here exercise the different kinds of value: sample() fills an Outer for the two
 * layout tests and the round trip, Event covers tagged variants, and Sealed covers optionals that
 * are left out when empty. A table of numbers checks format_float on its own.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/json_float.h"

namespace varmello::json_writer_test {

enum class Kind { plain_file, folder };
VARMELLO_ENUM(Kind, (plain_file, "plain_file"), (folder, "folder"));

struct Inner {
  std::uint32_t n = 1;
};
VARMELLO_RECORD(Inner, JDEF(n));

// Holds one member for each kind of value under test: text, an absent optional, an enum, records
// in a vector, an empty vector, a map, a free-form Value and a floating number.
struct Outer {
  std::string name;
  std::optional<std::string> missing;
  Kind kind = Kind::folder;
  std::vector<Inner> inners;
  std::vector<std::string> empty;
  std::map<std::string, std::int64_t> counts;
  base::json::Value extra;
  double ratio = 0.25;
};
// `missing` is JREQ although it is optional and stays empty, and the expected texts show it
// written as null all the same.
VARMELLO_RECORD(Outer, JREQ(name), JREQ(missing), JDEF(kind), JDEF(inners), JDEF(empty),
                JDEF(counts), JDEF(extra), JDEF(ratio));

struct Updated {
  Inner job;
};
VARMELLO_RECORD(Updated, JREQ(job));
struct Deleted {
  std::string job_id;
  std::optional<std::string> reason;
};
VARMELLO_RECORD(Deleted, JREQ(job_id), JOMIT(reason));
using Event = std::variant<Updated, Deleted>;
// The two names follow the order of the alternatives in Event: index 0 is Updated, index 1 is
// Deleted.
VARMELLO_TAGGED(Event, "Event", "type", "job_updated", "job_deleted");

Outer sample() {
  Outer outer;
  outer.name = "a\"b\\c\n\x01\xc3\xa9";
  outer.inners = {Inner{2}, Inner{3}};
  // Given as z then a, but std::map sorts its keys, so the expected texts have a first.
  outer.counts = {{"z", -1}, {"a", 2}};
  // The source has y before x while the expected texts have x first: a Value does not keep the
  // order of the keys it was parsed from.
  base::json::Value::parse(R"({"y":[1,{}],"x":"s"})", outer.extra);
  return outer;
}

TEST(JsonWriter, CompactWritesEveryKeyInDeclarationOrder) {
  EXPECT_EQ(base::json::to_json(sample()),
            R"({"name":"a\"b\\c\n\u0001é","missing":null,"kind":"folder",)"
            R"("inners":[{"n":2},{"n":3}],"empty":[],"counts":{"a":2,"z":-1},)"
            R"("extra":{"x":"s","y":[1,{}]},"ratio":0.25})");
}

TEST(JsonWriter, PrettyUsesTwoSpaces) {
  // Empty containers stay on one line as [] and {}, while filled ones put each element on a line
  // of its own, even a single number.
  EXPECT_EQ(base::json::to_json_pretty(sample()),
            "{\n"
            "  \"name\": \"a\\\"b\\\\c\\n\\u0001é\",\n"
            "  \"missing\": null,\n"
            "  \"kind\": \"folder\",\n"
            "  \"inners\": [\n"
            "    {\n"
            "      \"n\": 2\n"
            "    },\n"
            "    {\n"
            "      \"n\": 3\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"counts\": {\n"
            "    \"a\": 2,\n"
            "    \"z\": -1\n"
            "  },\n"
            "  \"extra\": {\n"
            "    \"x\": \"s\",\n"
            "    \"y\": [\n"
            "      1,\n"
            "      {}\n"
            "    ]\n"
            "  },\n"
            "  \"ratio\": 0.25\n"
            "}");
}

TEST(JsonWriter, RoundTripsThroughTheReader) {
  Outer outer = sample();
  auto back = base::json::read_json<Outer>(base::json::to_json_pretty(outer));
  ASSERT_TRUE(back) << back.error();
  // Outer has no equality operator, so the two records are compared through their compact text.
  EXPECT_EQ(base::json::to_json(*back), base::json::to_json(outer));
}

TEST(JsonWriter, TaggedUnionsWriteTheTagFirst) {
  EXPECT_EQ(base::json::to_json(Event{Updated{Inner{4}}}),
            R"({"type":"job_updated","job":{"n":4}})");
  // An empty omitted-when-absent field is left out of a variant as of a record.
  EXPECT_EQ(base::json::to_json(Event{Deleted{"j1", std::nullopt}}),
            R"({"type":"job_deleted","job_id":"j1"})");
  EXPECT_EQ(base::json::to_json(Event{Deleted{"j1", "done"}}),
            R"({"type":"job_deleted","job_id":"j1","reason":"done"})");
  // The tag stands second here: the reader must find it wherever it is in the object, although the
  // writer puts it first.
  auto back = base::json::read_json<Event>(R"({"job_id":"j2","type":"job_deleted"})");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(std::get<Deleted>(*back).job_id, "j2");
  auto unknown = base::json::read_json<Event>(R"({"type":"other"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text,
            "unknown variant `other`, expected `job_updated` or `job_deleted`");
}

TEST(JsonFloat, ShortestFormsLikeTheWriter) {
  // The cases bracket the switch between plain and exponent form: 1e15 and 0.00001 are written
  // out, 1e16 and 1e-6 are not. Whole numbers keep a ".0", negative zero keeps its sign, and
  // infinity becomes null because JSON has no number for it.
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {123.456, "123.456"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(base::json::format_float(value), expected);
  }
}

}  // namespace varmello::json_writer_test

namespace varmello::json_writer_test {

// The field that can be left out stands between two that are written, so a stray or missing comma
// around the gap would show.
struct Sealed {
  std::optional<std::string> shown;
  std::optional<Inner> envelope;
  std::string after;
};
VARMELLO_RECORD(Sealed, JDEF(shown), JOMIT(envelope), JDEF(after));

TEST(JsonWriter, OmittedWhenAbsentLeavesOutOnlyAnEmptyOptional) {
  Sealed empty;
  EXPECT_EQ(base::json::to_json(empty), R"({"shown":null,"after":""})");
  EXPECT_EQ(base::json::to_json_pretty(empty), "{\n  \"shown\": null,\n  \"after\": \"\"\n}");
  Sealed full{"s", Inner{4}, "a"};
  EXPECT_EQ(base::json::to_json(full), R"({"shown":"s","envelope":{"n":4},"after":"a"})");
  // Read like a defaulted field: absent, null or given.
  for (auto text : {R"({})", R"({"envelope":null})"}) {
    auto read = base::json::read_json<Sealed>(text);
    ASSERT_TRUE(read) << text;
    EXPECT_FALSE(read->envelope);
  }
  // A record can also be read from an array by position: "s" goes to shown, the object to
  // envelope, and `after`, which has no element, keeps its default.
  EXPECT_EQ(base::json::read_json<Sealed>(R"(["s",{"n":7}])")->envelope->n, 7u);
}

}  // namespace varmello::json_writer_test
