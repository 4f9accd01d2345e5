/*
 * Pins down which JSON text base::json turns into C++ records, and the exact message, path, line
 * and column it reports for the rest. The enums and structs are registered through macros, and
 * their field order and their required or defaulted marks shape both the object form and the
 * positional array form. Most tests are tables of input and expected text run through failure_of,
 * which folds a read into one string. Tests that need the value call read_json directly, and those
 * that need the kind of failure call read_json_into. The tests share the types and the helper, but
 * no variables.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"

namespace varmello::json_test {

enum class Mode { copy, move, sync };
// The quoted names are the spellings the reader accepts, and they are case-sensitive: "Copy" is an
// unknown variant. The failure text lists the names in this order, so reordering or adding one
// changes the expected strings below.
VARMELLO_ENUM(Mode, (copy, "copy"), (move, "move"), (sync, "sync"));

enum class Pair { left, right };
VARMELLO_ENUM(Pair, (left, "left"), (right, "right"));

// The innermost record, reached through Settings::items. It gives the tests paths with an index in
// them, such as sections.items[1].port.
struct Item {
  std::string label;
  // Stays 7 when the input leaves the field out. The 16-bit type sets the accepted range: 70000 is
  // still an integer, so it fails as an invalid value for u16 and not as a wrong type.
  std::uint16_t port = 7;
};
// The order here is also the order of the array form, so ["b",9] reads as label "b" and port 9. An
// object without label fails as a missing field, and the position is its closing brace.
VARMELLO_RECORD(Item, JREQ(label), JDEF(port));

// Every field is defaulted, so both {} and [] are complete inputs. A null in place of the whole
// record is still a wrong type.
struct Settings {
  bool enabled = true;
  std::string theme = "dark";
  // The optional is what lets null through here. The same null given to enabled fails with
  // "expected a boolean", because having a default covers an absent field and not a null one.
  std::optional<std::string> note;
  std::vector<Item> items;
};
VARMELLO_RECORD(Settings, JDEF(enabled), JDEF(theme), JDEF(note), JDEF(items));

// The top-level record of most tables. Its name and its number of fields appear in expected texts
// ("expected struct Doc with 6 elements"), so renaming it or adding a field means updating those
// strings.
struct Doc {
  std::string id;
  Mode mode = Mode::copy;
  // Read as u64, which makes this the field for provoking number failures: -1 is an invalid value,
  // while 1.5 and "5" are invalid types.
  std::optional<std::uint64_t> size;
  std::uint64_t count = 0;
  Settings sections;
  // The signed counterpart of count. 9223372036854775808 is one above the i64 maximum but fits
  // u64, so it is reported as an integer out of range; -9223372036854775809 fits neither integer
  // type and is reported as a floating point number.
  std::int64_t delta = 0;
};
// A required field of optional type behaves differently in the two forms. {"id":"a"} reads, with
// size left empty, but ["a","move"] fails because the array must reach the size position;
// ["a","move",null] is enough.
VARMELLO_RECORD(Doc, JREQ(id), JDEF(mode), JREQ(size), JDEF(count), JDEF(sections), JDEF(delta));

// Holds what the other records lack: a value of free shape, a byte list and a floating point
// number. All of it is defaulted, so a test can give just the field it is about.
struct Free {
  base::json::Value payload;
  // Each element is range-checked as u8, and a failure names the index, as in bytes[1] for 256.
  std::vector<std::uint8_t> bytes;
  double ratio = 0.5;
};
VARMELLO_RECORD(Free, JDEF(payload), JDEF(bytes), JDEF(ratio));

// Reduces a read to a single comparable string. The value that was read is dropped, so an "ok"
// case shows only that the input was accepted and says nothing about the fields.
template <class T>
std::string failure_of(std::string_view text) {
  auto result = base::json::read_json<T>(text);
  if (result) return "ok";
  return result.error().message();
}

// Columns count the bytes consumed on the current line, which is why empty input stands at column
// 0. Multi-byte characters count once per byte: a two-byte letter as the mode puts the closing
// quote at 30, after 27 bytes up to the opening quote. A newline starts the count again, so in the
// second line "size":01 the stray 1 is column 9.
TEST(JsonReader, FailureTextsLinesColumnsAndPaths) {
  struct Case {
    // A view is enough because the inputs are string literals, which outlive the table.
    std::string_view input;
    std::string expected;
  };
  // In the array form, "invalid length" gives the position of the first required element that is
  // absent, not the number of elements present. ["a"] holds one element but reports 2: id is
  // filled at index 0, mode at index 1 falls back to its default, and size at index 2 has nothing
  // to read. [] stops at index 0 for id. Elements are read in order, so in ["a",null,"move"] the
  // null already fails as mode, at [1].
  const Case cases[] = {
      {"null",
       "invalid type: null, expected struct Doc at line 1 column 4"},
      {"",
       "EOF while parsing a value at line 1 column 0"},
      {"{} x",
       "missing field `id` at line 1 column 2"},
      {"{}",
       "missing field `id` at line 1 column 2"},
      {"{\"id\":\"a\"}",
       "ok"},
      {"{\"id\":\"a\",\"id\":\"b\",\"size\":1}",
       "duplicate field `id` at line 1 column 14"},
      {"{\"id\":\"a\",\"size\":null,\"size\":2}",
       "duplicate field `size` at line 1 column 28"},
      {"{\"id\":\"a\",\"size\":-1}",
       "size: invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {"{\"id\":\"a\",\"size\":1.5}",
       "size: invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
      {"{\"id\":\"a\",\"size\":\"5\"}",
       "size: invalid type: string \"5\", expected u64 at line 1 column 20"},
      {"{\"id\":5,\"size\":1}",
       "id: invalid type: integer `5`, expected a string at line 1 column 7"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":\"Copy\"}",
       "mode: unknown variant `Copy`, expected one of `copy`, `move`, `sync` at line 1 column 32"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":5}",
       "mode: expected value at line 1 column 27"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"move\":1}}",
       "mode.move: invalid type: integer `1`, expected unit at line 1 column 35"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":\"x\"},{\"port\":70000}]}}",
       "sections.items[1].port: invalid value: integer `70000`, expected u16 at line 1 column 67"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":\"x\"},{\"port\":7}]}}",
       "sections.items[1]: missing field `label` at line 1 column 64"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"enabled\":true \"theme\":\"x\"}}",
       "sections.?: expected `,` or `}` at line 1 column 47"},
      {"{\"id\":\"a\" \"size\":1}",
       "expected `,` or `}` at line 1 column 11"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":null}",
       "sections: invalid type: null, expected struct Settings at line 1 column 34"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"enabled\":null}}",
       "sections.enabled: invalid type: null, expected a boolean at line 1 column 45"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":{}}}",
       "sections.items: invalid type: map, expected a sequence at line 1 column 39"},
      {"{\"id\":\"a\",\"size\":1,}",
       "trailing comma at line 1 column 20"},
      {"{\"id\":\"a\",\"size\":1,\"x\":[1,}]}",
       "x: expected value at line 1 column 27"},
      {"{\"id\":\"a\",\"size\":1,\"x\":[1,{\"deep\":[[[{}]]]}]}",
       "ok"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":\"x\"},]}}",
       "sections.items: trailing comma at line 1 column 55"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":\"x\"} {\"label\":\"y\"}]}}",
       "sections.items: expected `,` or `]` at line 1 column 55"},
      {"{\"id\" \"a\"}",
       "expected `:` at line 1 column 7"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"theme\" 1}}",
       "sections: expected `:` at line 1 column 40"},
      {"{\"id\":\"a",
       "id: EOF while parsing a string at line 1 column 8"},
      {"{\"id\":\"a\"",
       "EOF while parsing an object at line 1 column 9"},
      {"{\"id\":\"a\",",
       "EOF while parsing a value at line 1 column 10"},
      {"{\"id\":",
       "id: EOF while parsing a value at line 1 column 6"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[",
       "sections.items: EOF while parsing a list at line 1 column 40"},
      {"{\"id\":\"a\",\n\"size\":01}",
       "size: invalid number at line 2 column 9"},
      {"{\"id\":\"a\",\"size\":1,\"delta\":-9223372036854775809}",
       "delta: invalid type: floating point `-9223372036854776000`, expected i64 at line 1 column 47"},
      {"{\"id\":\"a\",\"size\":18446744073709551615,\"count\":18446744073709551616}",
       "count: invalid type: floating point `18446744073709552000`, expected u64 at line 1 column 66"},
      {"{\"id\":\"a\",\"size\":1e400}",
       "size: number out of range at line 1 column 22"},
      {"{\"id\":\"a\",\"size\":-0}",
       "size: invalid type: floating point `-0`, expected u64 at line 1 column 19"},
      {"{\"id\":\"a\\q\",\"size\":1}",
       "id: invalid escape at line 1 column 10"},
      {"{\"id\":\"\\ud800x\",\"size\":1}",
       "id: unexpected end of hex escape at line 1 column 14"},
      {"{\"id\":\"\\udc00\",\"size\":1}",
       "id: lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"id\":\"a\tb\",\"size\":1}",
       "id: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"id\":\"a\",\"size\":1,\"x\":tru}",
       "x: expected ident at line 1 column 27"},
      {"{\"id\":\"a\",\"size\":1} ]",
       "trailing characters at line 1 column 21"},
      {"{\"id\":\"a\",\"size\":1,5:1}",
       "key must be a string at line 1 column 20"},
      {"[\"a\"]",
       "invalid length 2, expected struct Doc with 6 elements at line 1 column 5"},
      {"[]",
       "invalid length 0, expected struct Doc with 6 elements at line 1 column 2"},
      {"[\"a\",null]",
       "[1]: expected value at line 1 column 6"},
      {"[\"a\",null,\"move\",1,{},-3]",
       "[1]: expected value at line 1 column 6"},
      {"[\"a\",null,\"move\",1,{},-3,9]",
       "[1]: expected value at line 1 column 6"},
      {"[\"a\",null,\"move\",1,{},-3,]",
       "[1]: expected value at line 1 column 6"},
      {"[\"a\",\"move\"]",
       "invalid length 2, expected struct Doc with 6 elements at line 1 column 12"},
      {"[\"a\",1,{\"move\":null}]",
       "[1]: expected value at line 1 column 6"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":[false,\"x\",null,[[\"y\",8]]]}",
       "ok"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[[]]}}",
       "sections.items[0]: invalid length 0, expected struct Item with 2 elements at line 1 column 42"},
      {"[\"a\",\"move\",null]",
       "ok"},
      {"[\"a\",\"move\",null,1,{},-3]",
       "ok"},
      {"[\"a\",\"move\",null,1,{},-3,9]",
       "trailing characters at line 1 column 26"},
      {"[\"a\",\"move\",null,1,{},-3,]",
       "trailing comma at line 1 column 26"},
      {"[\"a\",{\"move\":null},1]",
       "ok"},
      {"[\"a\",1]",
       "[1]: expected value at line 1 column 6"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"theme\":\"x\",\"theme\":\"y\"}}",
       "sections: duplicate field `theme` at line 1 column 50"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"move\":null,\"x\":1}}",
       "mode: expected value at line 1 column 38"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"move\"}}",
       "mode: expected `:` at line 1 column 34"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"mov\":null}}",
       "mode: unknown variant `mov`, expected one of `copy`, `move`, `sync` at line 1 column 32"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{1:null}}",
       "mode: invalid type: integer `1`, expected variant identifier at line 1 column 28"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{}}",
       "mode: expected value at line 1 column 28"},
      {"{\"id\":\"a\",\"size\":1,\"x\":{\"a\":1,}}",
       "x: key must be a string at line 1 column 31"},
      {"{\"id\":\"a\",\"size\":1,\"x\":[1 2]}",
       "x: expected `,` or `]` at line 1 column 27"},
      {"{\"id\":\"a\",\"size\":1,\"x\":\"\\u12\"}",
       "x: invalid escape at line 1 column 29"},
      {"{\"id\":\"a\",\"size\":1,\"x\":-}",
       "x: invalid number at line 1 column 25"},
      {"{\"id\":\"a\",\"size\":1,\"x\":1.}",
       "x: invalid number at line 1 column 26"},
      {"{\"id\":\"a\",\"size\":1,\"x\":1e}",
       "x: invalid number at line 1 column 26"},
      {"{\"id\":\"a\",\"size\":1,\"count\":1.}",
       "count: invalid number at line 1 column 30"},
      {"{\"id\":\"a\",\"size\":1,\"count\":1e5}",
       "count: invalid type: floating point `100000`, expected u64 at line 1 column 30"},
      {"{\"id\":\"a\",\"size\":1,\"count\":-}",
       "count: invalid number at line 1 column 29"},
      {"{\"id\":\"a\",\"size\":1,\"x\":\"a\tb\"}",
       "x: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 25"},
      {"{\"id\":\"\\ud800\",\"size\":1}",
       "id: unexpected end of hex escape at line 1 column 14"},
      {"{\"id\":\"\\ud800\\u0041\",\"size\":1}",
       "id: lone leading surrogate in hex escape at line 1 column 19"},
      {"{\"id\":\"a\",\"size\":1,\"x\":nul}",
       "x: expected ident at line 1 column 27"},
      {"{\"id\":\"a\",\"size\":1,\"x\":[}",
       "x: expected value at line 1 column 25"},
      {"  \n {\"id\":\"a\",\n \"size\" : true }",
       "size: invalid type: boolean `true`, expected u64 at line 3 column 14"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":\"x\",\"label\":\"y\"}]}}",
       "sections.items[0]: duplicate field `label` at line 1 column 60"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":[true,\"t\",null,[],9]}",
       "sections: trailing characters at line 1 column 49"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":[true,\"t\",null,[]]}",
       "ok"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"note\":5}}",
       "sections.note: invalid type: integer `5`, expected a string at line 1 column 39"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[[\"x\",1,2]]}}",
       "sections.items[0]: trailing characters at line 1 column 48"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":\"move\" }  ",
       "ok"},
      {"{\"id\":\"a\",\"size\":1,\"delta\":9223372036854775808}",
       "delta: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 46"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":\"x\"}],}}",
       "sections.?: trailing comma at line 1 column 56"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":\"x\"}}}",
       "sections.items: expected `,` or `]` at line 1 column 54"},
      {"{\"id\":\"a\",\"size\":1,\"sections\"",
       "EOF while parsing an object at line 1 column 29"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":",
       "sections: EOF while parsing a value at line 1 column 30"},
      {"{\"id\":\"a\",\"size\":1,\"sections\":{\"items\":[{\"label\":",
       "sections.items[0].label: EOF while parsing a value at line 1 column 49"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"move\":null}",
       "EOF while parsing an object at line 1 column 39"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"move\":null",
       "mode: EOF while parsing an object at line 1 column 38"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"move\":",
       "mode.move: EOF while parsing a value at line 1 column 34"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{\"move\"",
       "mode: EOF while parsing an object at line 1 column 33"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":{",
       "mode: EOF while parsing a value at line 1 column 27"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":true}",
       "mode: expected value at line 1 column 27"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":\"m\\u00e9\"}",
       "mode: unknown variant `m\xc3""\xa9""`, expected one of `copy`, `move`, `sync` at line 1 column 35"},
      {"{\"id\":\"a\",\"size\":1,\"mode\":\"\xc3""\xbf""\"}",
       "mode: unknown variant `\xc3""\xbf""`, expected one of `copy`, `move`, `sync` at line 1 column 30"},
      {"{\"id\":\"\xc3""\x83""(\",\"size\":1}",
       "ok"},
  };
  // The path in front of a message names the place being read. A failure inside a field's value
  // carries the field's name, a missing or duplicate field carries the path of the record around
  // it, and a bad separator between the fields of a nested record shows as "sections.?". At the
  // top level those last cases have no path at all.
  for (const auto& [input, expected] : cases) {
    // Adds the input to a failed expectation, since the expected text alone does not tell which
    // row broke.
    SCOPED_TRACE(input);
    EXPECT_EQ(failure_of<Doc>(input), expected);
  }
}

// The input puts an unknown key first and size before id, so it also shows that object fields may
// come in any order and that an unknown nested value is passed over.
TEST(JsonReader, ReadsValuesDefaultsAndBothForms) {
  auto doc = base::json::read_json<Doc>(
      R"({"unknown":{"a":[1,2,{"b":null}]},"size":null,"id":"x\u00e9\ud83d\ude00",)"
      R"("sections":{"theme":"light","items":[{"label":"a"},["b",9]]}})");
  // Must be an assertion that stops the test, because the lines below dereference the result.
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->id, "x\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(doc->mode, Mode::copy);
  EXPECT_FALSE(doc->size.has_value());
  EXPECT_TRUE(doc->sections.enabled);
  EXPECT_EQ(doc->sections.theme, "light");
  // Stops the test on a wrong size, so the indexing below stays in bounds. The first item is in
  // object form and takes the default port; the second is in array form and gives both fields.
  ASSERT_EQ(doc->sections.items.size(), 2u);
  EXPECT_EQ(doc->sections.items[0].port, 7);
  EXPECT_EQ(doc->sections.items[1].label, "b");
  EXPECT_EQ(doc->sections.items[1].port, 9);

  // Four of the six elements are given. The array may end early here because the remaining fields,
  // sections and delta, are defaulted. The enum uses its object form, the variant's name with null
  // as its value.
  auto from_array = base::json::read_json<Doc>(R"(["x",{"sync":null},5,3])");
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->size, 5u);
  EXPECT_EQ(from_array->mode, Mode::sync);
  EXPECT_EQ(from_array->count, 3u);

  // All-defaulted records read the same from {} and [].
  auto empty_object = base::json::read_json<Settings>("{}");
  auto empty_array = base::json::read_json<Settings>("[]");
  ASSERT_TRUE(empty_object && empty_array);
  // Comparing the written JSON covers all the registered fields at once, without needing an
  // equality operator on Settings.
  EXPECT_EQ(base::json::to_json(*empty_object), base::json::to_json(*empty_array));
}

// The depth limit guards values that are built into a record. A value under an unknown key is
// skipped, and the skip accepts far deeper nesting.
TEST(JsonReader, NestingLimitAppliesToReadValuesOnly) {
  auto nested = [](int depth) {
    std::string text = R"({"payload":)";
    for (int i = 0; i < depth; ++i) text += "[";
    for (int i = 0; i < depth; ++i) text += "]";
    return text + "}";
  };
  // The record itself is one level, so 126 arrays inside it are the 127th level.
  EXPECT_EQ(failure_of<Free>(nested(126)), "ok");
  // The failing bracket is the 127th, and each of the 126 brackets before it adds one [0] to the
  // path.
  std::string path = "payload";
  for (int i = 0; i < 126; ++i) path += "[0]";
  // The prefix {"payload": is 11 bytes, so the 127th opening bracket is byte 11 + 127 = 138. The
  // failure is placed on that bracket, before any closing one is read.
  EXPECT_EQ(failure_of<Free>(nested(127)),
            path + ": recursion limit exceeded at line 1 column 138");
  // Doc has no field called other, which is what sends these 1000 arrays down the skipping path.
  std::string skipped = R"({"id":"a","size":1,"other":)";
  for (int i = 0; i < 1000; ++i) skipped += "[";
  for (int i = 0; i < 1000; ++i) skipped += "]";
  skipped += "}";
  EXPECT_EQ(failure_of<Doc>(skipped), "ok");
}

// A free value is kept in one normal form whatever the layout of the input was, so its text can be
// compared directly.
TEST(JsonReader, FreeValuesAreCanonical) {
  auto free = base::json::read_json<Free>(
      R"({"payload":{"b":[1,-2,3.0e0,"x\n"],"a":{"z":true,"y":null},"a":{"k":1}},"ratio":1})");
  ASSERT_TRUE(free) << free.error();
  // Keys come out sorted, and a repeated key keeps its last value: the first "a" is gone and
  // {"k":1} stands. This differs from records, where a repeated field is a failure. 3.0e0 is
  // written as 3.0 and so stays a floating point number, while 1 and -2 stay integers.
  EXPECT_EQ(free->payload.text(), R"({"a":{"k":1},"b":[1,-2,3.0,"x\n"]})");
  // The input gives the integer 1, which a double field accepts. The reverse does not hold: an
  // integer field refuses 1e5 although its value is whole.
  EXPECT_DOUBLE_EQ(free->ratio, 1.0);
  EXPECT_EQ(failure_of<Free>(R"({"bytes":[1,256]})"),
            "bytes[1]: invalid value: integer `256`, expected u8 at line 1 column 15");
}

// An enumeration is a string or the one-key object form; any other kind of value cannot start
// one, and is the syntax failure "expected value" just past the value's first byte.
TEST(JsonReader, EnumerationsOfAnotherKindFailAsExpectedValue) {
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"id":"a","size":1,"mode":123})", "mode: expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":-5})", "mode: expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":1.5})", "mode: expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":false})", "mode: expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":true})", "mode: expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":null})", "mode: expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":[]})", "mode: expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":["copy"]})", "mode: expected value at line 1 column 27"},
      // An object form without a key fails where the key should stand.
      {R"({"id":"a","size":1,"mode":{}})", "mode: expected value at line 1 column 28"},
      {R"({"id":"a","size":1,"mode":{ }})", "mode: expected value at line 1 column 29"},
      {"{\"id\":\"a\",\n \"size\":1,\n \"mode\": \n   null}",
       "mode: expected value at line 4 column 4"},
      {R"(["a",[],1])", "[1]: expected value at line 1 column 6"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Doc doc;
    // The result has the opposite sense to read_json: it is true when the read failed, and it then
    // holds the failure. It is used here because failure_of drops the kind.
    auto failure = base::json::read_json_into(input, doc);
    // Guards the two dereferences below. It also ends the whole test, so later rows do not run
    // after an input that was wrongly accepted.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), expected);
    // Distinguishes this from a wrong type. The reader gives up before it knows what value it has,
    // so the text says neither "integer" nor "null".
    EXPECT_EQ(failure->kind, base::json::FailureKind::syntax);
  }
  // The accepted forms still read.
  EXPECT_EQ(failure_of<Doc>(R"({"id":"a","size":1,"mode":{ "sync" : null }})"), "ok");
  EXPECT_EQ(failure_of<Doc>(R"({"id":"a","size":1,"mode":"move"})"), "ok");
}

// In the object form the key names the variant: a key of another kind is a wrong type (a data
// failure), described as any value is, where the reader stands after it.
TEST(JsonReader, ObjectFormEnumerationsWithAKeyThatIsNotAStringAreAWrongType) {
  // The position depends on whether the key was consumed. The opening brace of the enum is byte
  // 27; a scalar key is read to its end, so 1 gives 28 and -2.5 gives 31. A [ or { is only
  // recognised and not entered, so the column stays at 27.
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"id":"a","size":1,"mode":{1:null}})",
       "mode: invalid type: integer `1`, expected variant identifier at line 1 column 28"},
      {R"({"id":"a","size":1,"mode":{-2.5:null}})",
       "mode: invalid type: floating point `-2.5`, expected variant identifier at line 1 column "
       "31"},
      {R"({"id":"a","size":1,"mode":{true:null}})",
       "mode: invalid type: boolean `true`, expected variant identifier at line 1 column 31"},
      {R"({"id":"a","size":1,"mode":{ null:null}})",
       "mode: invalid type: null, expected variant identifier at line 1 column 32"},
      {R"({"id":"a","size":1,"mode":{[]:null}})",
       "mode: invalid type: sequence, expected variant identifier at line 1 column 27"},
      {R"({"id":"a","size":1,"mode":{{}:null}})",
       "mode: invalid type: map, expected variant identifier at line 1 column 27"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Doc doc;
    auto failure = base::json::read_json_into(input, doc);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), expected);
    EXPECT_EQ(failure->kind, base::json::FailureKind::data);
  }
}

// Numbers in failure texts: the shortest digits that read back, in plain decimal notation.
class JsonReaderLocaleTest : public base::testing::SandboxedTest {};

// A fraction reads as written when the process locale (set by the desktop's toolkit) makes the
// decimal mark a comma: "2.5" is 2.5, not 2.
TEST_F(JsonReaderLocaleTest, FloatsDoNotFollowTheProcessLocale) {
  // A named object lives until the end of the test and so spans every read below; a temporary
  // would be gone before the check on the next line.
  const base::testing::CommaDecimalNumbers comma(root());
  if (!base::testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  const std::pair<std::string_view, double> cases[] = {
      {"2.5", 2.5}, {"-0.75", -0.75}, {"1.25e-3", 0.00125}, {"3e2", 300}, {"0.1", 0.1}};
  for (const auto& [number, value] : cases) {
    SCOPED_TRACE(number);
    // The number is spliced in without quotes so that the reader sees it as a JSON number.
    auto read = base::json::read_json<Free>(R"({"ratio":)" + std::string(number) + "}");
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // Exact equality is meant here: the result must be the same double the compiler makes from the
    // literal, with no tolerance for a rounding difference.
    EXPECT_EQ(read->ratio, value);
  }
  // Overflow is still reported under the comma locale. The column is that of the last digit, 9
  // bytes of prefix plus the 7 of 1.5e999.
  EXPECT_EQ(failure_of<Free>(R"({"ratio":1.5e999})"),
            "ratio: number out of range at line 1 column 16");
}

TEST(JsonReader, FloatsInFailureTextsArePlainDecimal) {
  // Any literal with a fraction or an exponent counts as floating point, even when whole like
  // 1000.0, so the u64 field refuses it and quotes it back. 18446744073709551616 gets there by
  // being one above the u64 maximum; its shortest digits are 18446744073709552, padded with three
  // zeros. The sign of a negative zero is kept.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1e3", "1000"},
      {"1E+3", "1000"},
      {"1000.0", "1000"},
      {"1e20", "100000000000000000000"},
      {"1e-7", "0.0000001"},
      {"-2.5e2", "-250"},
      {"123.456", "123.456"},
      {"0.1", "0.1"},
      {"1.25e-10", "0.000000000125"},
      {"-0.0", "-0"},
      {"0e5", "0"},
      {"18446744073709551616", "18446744073709552000"},
      {"1.7976931348623157e308",
       "1797693134862315700000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000"},
      {"5e-324",
       "0."
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000005"},
  };
  for (const auto& [number, shown] : cases) {
    SCOPED_TRACE(number);
    std::string input = R"({"id":"a","size":)" + std::string(number) + "}";
    // The failure stands on the last byte of the number, just before the closing brace, hence
    // size() - 1. For 1e3 the input is 21 bytes long and the column is 20.
    EXPECT_EQ(failure_of<Doc>(input), "size: invalid type: floating point `" + std::string(shown) +
                                          "`, expected u64 at line 1 column " +
                                          std::to_string(input.size() - 1));
  }
}

// Strings in type failures escape what would not show as itself: controls, format characters,
// separators other than the space, private-use code points and combining marks.
TEST(JsonReader, StringsInTypeFailuresEscapeWhatWouldNotShow) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"e\\u0301", "e\\u{301}"},
      {"e\xcc\x81", "e\\u{301}"},
      {"a\\u0308", "a\\u{308}"},
      {"\\u200b", "\\u{200b}"},
      {"\\ufeff", "\\u{feff}"},
      {"\\u00ad", "\\u{ad}"},
      {"\\u00a0", "\\u{a0}"},
      {"a\\u2028b", "a\\u{2028}b"},
      {"\\ue000", "\\u{e000}"},
      {"\\u0007\\u001b\\u007f", "\\u{7}\\u{1b}\\u{7f}"},
      {"\\t\\n\\r\\u0000", "\\t\\n\\r\\0"},
      {"\\\"\\\\", "\\\"\\\\"},
      {"a b", "a b"},
      {"\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91", "\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [value, shown] : cases) {
    SCOPED_TRACE(value);
    std::string input = R"({"id":"a","size":")" + std::string(value) + "\"}";
    EXPECT_EQ(failure_of<Doc>(input), "size: invalid type: string \"" + std::string(shown) +
                                          "\", expected u64 at line 1 column " +
                                          std::to_string(input.size() - 1));
  }
}

// Where a failure stands: an exponent that overflows fails at the digit where it does, and a
// duplicate key is placed after a closing brace but never after a "]".
TEST(JsonReader, PositionsOfExponentOverflowAndDuplicateKeys) {
  // The exponent is accumulated digit by digit against a limit of 2147483647. In 1e21474836470000
  // the first ten digits still fit and end at column 29, so the eleventh fails at column 30.
  // 1e2147483647 fits and fails only once the number is complete, also at 29. A zero mantissa or a
  // huge negative exponent gives 0 and not an overflow, and under an unknown key the size of the
  // exponent does not matter.
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"id":"a","size":1e21474836470000})", "size: number out of range at line 1 column 30"},
      {R"({"id":"a","size":-1.5e99999999999999})", "size: number out of range at line 1 column 32"},
      {R"({"id":"a","size":1e2147483647})", "size: number out of range at line 1 column 29"},
      {R"({"id":"a","size":1e400})", "size: number out of range at line 1 column 22"},
      {R"({"id":"a","size":0.000e99999999999999})",
       "size: invalid type: floating point `0`, expected u64 at line 1 column 37"},
      {R"({"id":"a","size":1e-99999999999999})",
       "size: invalid type: floating point `0`, expected u64 at line 1 column 34"},
      {R"({"id":"a","size":1,"other":1e99999999999999})", "ok"},
      {R"({"id":"a","id"])", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","id" ])", "duplicate field `id` at line 1 column 15"},
      {R"({"id":"a","id"})", "duplicate field `id` at line 1 column 15"},
      {R"({"id":"a","size":1,"sections":{"theme":"x","theme"]})",
       "sections: duplicate field `theme` at line 1 column 50"},
      {R"({"id":"a","size":1,"sections":{"theme":"x","theme":"y"}})",
       "sections: duplicate field `theme` at line 1 column 50"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    // A duplicate is noticed as soon as the key is read, before the colon is looked for, which is
    // why {"id":"a","id"] reports the duplicate and not the missing colon. Spaces after the key
    // are consumed first, moving the column from 14 to 15.
    EXPECT_EQ(failure_of<Doc>(input), expected);
  }
}

}  // namespace varmello::json_test
