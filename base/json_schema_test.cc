/*
 * Checks the JSON text produced for shapes and schema sets against exact strings, using a small
 * family of types declared with the JSON macros. Garden is the root that reaches the other types
 * at the top level of the namespace, while other::Holder brings in a second type named Leaf. Each
 * test owns its SchemaSet, so types registered by one walk cannot affect another test.
 */
#include "base/json_schema.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace varmello::json_schema_test {

// The declared texts use a hyphen where the enumerators use an underscore, so the expected output
// shows that the texts are what gets listed.
enum class Colour { dark_red, light_blue };
VARMELLO_ENUM(Colour, (dark_red, "dark-red"), (light_blue, "light-blue"));

struct Leaf {
  std::uint32_t weight = 0;
};
VARMELLO_RECORD(Leaf, JDEF(weight));

// A tree node holds its children: the walk must stop at a record it is already walking.
struct Node {
  std::string label;
  std::vector<Node> children;
};
VARMELLO_RECORD(Node, JREQ(label), JDEF(children));

struct Circle {
  double radius = 0;
};
VARMELLO_RECORD(Circle, JREQ(radius));
struct Square {
  std::int64_t side = 0;
};
VARMELLO_RECORD(Square, JREQ(side));
using Figure = std::variant<Circle, Square>;
// The texts pair with the variant's alternatives by position: "circle" with Circle, "square" with
// Square. Reordering the variant without reordering them would change the pairing.
VARMELLO_TAGGED(Figure, "Figure", "shape", "circle", "square");

// Reaches Leaf through both a vector and a map, and Colour both directly and through an optional,
// so listing a type twice would show up in the expected text.
struct Garden {
  std::string name;
  bool open = false;
  std::optional<std::string> gate;
  std::optional<std::uint64_t> fence;
  std::vector<Leaf> leaves;
  std::vector<std::vector<std::string>> rows;
  std::map<std::string, Leaf> by_name;
  Colour colour = Colour::dark_red;
  std::optional<Colour> second_colour;
  Node tree;
  base::json::Value notes;
  Figure figure;
};
// Both gate and fence are optional, but only fence is declared with JOMIT, and it is the only
// field expected to have omitted_when_absent set to true. JREQ and JDEF fields both expect false.
VARMELLO_RECORD(Garden, JREQ(name), JDEF(open), JREQ(gate), JOMIT(fence), JDEF(leaves), JDEF(rows),
                JDEF(by_name), JDEF(colour), JDEF(second_colour), JDEF(tree), JDEF(notes),
                JDEF(figure));

// Another record named "Leaf", from another namespace.
namespace other {
// Has the same declared name as the outer Leaf but is a distinct C++ type, so its identity address
// differs.
struct Leaf {
  std::string text;
};
VARMELLO_RECORD(Leaf, JREQ(text));
// Reaches the second Leaf through a field, so the clash arises inside a nested walk rather than at
// its root.
struct Holder {
  Leaf leaf;
};
VARMELLO_RECORD(Holder, JREQ(leaf));
}  // namespace other

using base::json::SchemaSet;
using base::json::shape_json;
using base::json::shape_of;

TEST(JsonSchema, ScalarsAndContainersHaveTheWrittenShapes) {
  struct Case {
    std::string name;
    std::string shape;
  };
  // One set serves all the cases, which lets the last check cover them together.
  SchemaSet set;
  const Case cases[] = {
      {"bool", shape_json(shape_of<bool>(set))},
      {"string", shape_json(shape_of<std::string>(set))},
      {"u64", shape_json(shape_of<std::uint64_t>(set))},
      {"i32", shape_json(shape_of<std::int32_t>(set))},
      {"double", shape_json(shape_of<double>(set))},
      {"value", shape_json(shape_of<base::json::Value>(set))},
      {"optional", shape_json(shape_of<std::optional<std::string>>(set))},
      {"vector", shape_json(shape_of<std::vector<std::uint8_t>>(set))},
      {"map", shape_json(shape_of<std::map<std::string, std::vector<bool>>>(set))},
  };
  // Keyed by the case name; at() throws for a name with no entry, so a case added without its
  // expectation fails the test.
  const std::map<std::string, std::string> expected = {
      {"bool", R"({"kind":"boolean"})"},
      {"string", R"({"kind":"string"})"},
      {"u64", R"({"kind":"number"})"},
      {"i32", R"({"kind":"number"})"},
      {"double", R"({"kind":"number"})"},
      {"value", R"({"kind":"json"})"},
      {"optional", R"({"kind":"optional","of":{"kind":"string"}})"},
      {"vector", R"({"kind":"array","of":{"kind":"number"}})"},
      {"map", R"({"kind":"map","of":{"kind":"array","of":{"kind":"boolean"}}})"},
  };
  for (const auto& [name, shape] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shape, expected.at(name));
  }
  // Scalars and containers are described wholly by their shape and never call begin, so nothing is
  // registered.
  EXPECT_TRUE(set.schemas().empty());
}

TEST(JsonSchema, RecordWalkListsEveryReachedTypeOnce) {
  SchemaSet set;
  // The outer vector appears only in the returned shape; the set receives Garden and what it
  // reaches, with no entry for the array.
  const auto shape = shape_of<std::vector<Garden>>(set);
  EXPECT_EQ(shape_json(shape), R"({"kind":"array","of":{"kind":"record","name":"Garden"}})");
  // Walking it again adds nothing.
  (void)shape_of<Garden>(set);
  auto text = set.to_json();
  ASSERT_TRUE(text.has_value()) << text.error();
  // Entries are sorted by name, so Circle comes before Garden although the walk began at Garden.
  // Fields, enum values and alternatives keep their declared order. Node's children name Node
  // again without repeating its fields.
  EXPECT_EQ(
      *text,
      R"([{"kind":"record","name":"Circle","fields":[)"
      R"({"name":"radius","type":{"kind":"number"},"omitted_when_absent":false}]},)"
      R"({"kind":"enum","name":"Colour","values":["dark-red","light-blue"]},)"
      R"({"kind":"tagged","name":"Figure","tag_key":"shape","alternatives":[)"
      R"({"tag":"circle","record":"Circle"},{"tag":"square","record":"Square"}]},)"
      R"({"kind":"record","name":"Garden","fields":[)"
      R"({"name":"name","type":{"kind":"string"},"omitted_when_absent":false},)"
      R"({"name":"open","type":{"kind":"boolean"},"omitted_when_absent":false},)"
      R"({"name":"gate","type":{"kind":"optional","of":{"kind":"string"}},"omitted_when_absent":false},)"
      R"({"name":"fence","type":{"kind":"optional","of":{"kind":"number"}},"omitted_when_absent":true},)"
      R"({"name":"leaves","type":{"kind":"array","of":{"kind":"record","name":"Leaf"}},"omitted_when_absent":false},)"
      R"({"name":"rows","type":{"kind":"array","of":{"kind":"array","of":{"kind":"string"}}},"omitted_when_absent":false},)"
      R"({"name":"by_name","type":{"kind":"map","of":{"kind":"record","name":"Leaf"}},"omitted_when_absent":false},)"
      R"({"name":"colour","type":{"kind":"enum","name":"Colour"},"omitted_when_absent":false},)"
      R"({"name":"second_colour","type":{"kind":"optional","of":{"kind":"enum","name":"Colour"}},"omitted_when_absent":false},)"
      R"({"name":"tree","type":{"kind":"record","name":"Node"},"omitted_when_absent":false},)"
      R"({"name":"notes","type":{"kind":"json"},"omitted_when_absent":false},)"
      R"({"name":"figure","type":{"kind":"tagged","name":"Figure"},"omitted_when_absent":false}]},)"
      R"({"kind":"record","name":"Leaf","fields":[)"
      R"({"name":"weight","type":{"kind":"number"},"omitted_when_absent":false}]},)"
      R"({"kind":"record","name":"Node","fields":[)"
      R"({"name":"label","type":{"kind":"string"},"omitted_when_absent":false},)"
      R"({"name":"children","type":{"kind":"array","of":{"kind":"record","name":"Node"}},"omitted_when_absent":false}]},)"
      R"({"kind":"record","name":"Square","fields":[)"
      R"({"name":"side","type":{"kind":"number"},"omitted_when_absent":false}]}])");
}

// Garden registers the outer Leaf first, then Holder's field meets the same name with another
// identity. Neither walk reports a failure itself; the recorded conflict makes to_json fail.
TEST(JsonSchema, TwoTypesWithOneNameAreRefused) {
  SchemaSet set;
  (void)shape_of<Garden>(set);
  (void)shape_of<other::Holder>(set);
  auto text = set.to_json();
  // An ASSERT, since error() below is meaningful only when there is no value.
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "two types are declared with the name `Leaf`");
}

}  // namespace varmello::json_schema_test
