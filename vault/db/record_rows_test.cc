/*
 * Checks how records are written to and read from SQLite rows, matching parameters and columns to
 * fields by name. The fixture opens a connection on a file and creates the items table, so a test
 * starts with no rows in it. Tests insert records through named parameters, look at what was
 * stored with plain SQL, and read rows back as records to compare whole. Other tests feed in
 * literal columns that do not fit, and cover lenient reads and two fields whose names differ only
 * by a suffix.
 */
#include "vault/db/record_rows.h"

#include <gtest/gtest.h>

#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

enum class Shelf { top, bottom };
// These texts are what the shelf column holds: Shelf::bottom is stored as "bottom", and a text
// outside the list, such as 'middle', fails the read.
VARMELLO_ENUM(Shelf, (top, "top"), (bottom, "bottom"));

struct Dimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};
VARMELLO_RECORD(Dimensions, JREQ(width), JREQ(height));

struct Item {
  std::string id;
  std::uint64_t size = 0;
  std::int64_t balance = 0;
  bool is_dir = false;
  double ratio = 0;
  std::optional<std::string> note;
  Shelf shelf = Shelf::top;
  std::vector<std::uint8_t> key;  // "key_hex"
  Dimensions dimensions;          // "dimensions_json"
  std::vector<std::string> tags;  // "tags_json"
  std::uint64_t created_at_ms = 0;
  // The table has no column for it, so SELECT * leaves it false; a query can still fill it through
  // an alias.
  bool is_online = false;  // computed, never stored
  friend bool operator==(const Item&, const Item&) = default;
};
VARMELLO_RECORD(Item, JREQ(id), JREQ(size), JREQ(balance), JREQ(is_dir), JREQ(ratio), JREQ(note),
                JREQ(shelf), JREQ(key), JREQ(dimensions), JREQ(tags), JREQ(created_at_ms),
                JREQ(is_online));

constexpr std::string_view kItemsTable =
    "CREATE TABLE items (id TEXT PRIMARY KEY, size INTEGER, balance INTEGER, is_dir INTEGER, "
    "ratio REAL, note TEXT, shelf TEXT, key_hex TEXT, dimensions_json TEXT, tags_json TEXT, "
    "created_at_ms INTEGER)";
// There is no :is_online here: a statement may leave fields out, but a named parameter that
// matches no field is an error.
constexpr std::string_view kInsertItem =
    "INSERT INTO items (id, size, balance, is_dir, ratio, note, shelf, key_hex, dimensions_json, "
    "tags_json, created_at_ms) VALUES (:id, :size, :balance, :is_dir, :ratio, :note, :shelf, "
    ":key_hex, :dimensions_json, :tags_json, :created_at_ms)";

// The values are picked to show losses: 1ull << 40 does not fit in 32 bits, 0.25 is exact in
// binary so == holds after a round trip, and the key starts with a zero byte that its hexadecimal
// text must keep.
Item sample_item() {
  Item item;
  item.id = "i1";
  item.size = 1ull << 40;
  item.balance = -7;
  item.is_dir = true;
  item.ratio = 0.25;
  item.note = "fragile";
  item.shelf = Shelf::bottom;
  item.key = {0x00, 0xAB, 0xFF};
  item.dimensions = {3, 4};
  item.tags = {"a", "b"};
  item.created_at_ms = 1'700'000'000'123;
  return item;
}

class RecordRowsTest : public testing::VaultTest {
 protected:
  RecordRowsTest() : connection_(db::Connection::open(dir() / "rows.db").value()) {
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(connection_.execute_batch(kItemsTable));
  }

  // Failures come back as marker texts, so they show up as a mismatch in the caller's EXPECT_EQ.
  // An integer or NULL result gives "<not text>", which is why the queries join their columns with
  // || or use typeof.
  std::string stored(std::string_view sql) {
    auto statement = connection_.prepare(sql);
    EXPECT_TRUE(statement.has_value());
    if (!statement || !statement->step().value_or(false)) return "<no row>";
    return statement->column_text(0).value_or("<not text>");
  }

  db::Connection connection_;
};

TEST_F(RecordRowsTest, RecordsRoundTripInTheStorageConventions) {
  Item empty;
  empty.id = "i2";  // none for the optional, empty lists and bytes
  ASSERT_TRUE(db::execute_record(connection_, kInsertItem, sample_item()));
  ASSERT_TRUE(db::execute_record(connection_, kInsertItem, empty));

  EXPECT_EQ(stored("SELECT key_hex || '|' || dimensions_json || '|' || tags_json || '|' || "
                   "is_dir || '|' || shelf || '|' || typeof(size) FROM items WHERE id = 'i1'"),
            R"(00abff|{"width":3,"height":4}|["a","b"]|1|bottom|integer)");
  // Empty bytes are stored as empty text. Were key_hex NULL, the whole || expression would be NULL
  // and stored would return "<not text>".
  EXPECT_EQ(stored("SELECT typeof(note) || '|' || key_hex FROM items WHERE id = 'i2'"), "null|");

  auto items = db::query_records<Item>(connection_, "SELECT * FROM items ORDER BY id");
  ASSERT_TRUE(items.has_value()) << items.error();
  // The ORDER BY puts i1 before i2, as this list expects.
  EXPECT_EQ(*items, (std::vector<Item>{sample_item(), empty}));

  auto one = db::query_record<Item>(connection_, "SELECT * FROM items WHERE id = ?1", "i2");
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(*one, empty);
  // Finding no row is a success that holds nothing, not an error.
  auto none = db::query_record<Item>(connection_, "SELECT * FROM items WHERE id = ?1", "nope");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(RecordRowsTest, ColumnsAreMatchedByNameOrAliasAndOthersAreLeftAlone) {
  ASSERT_TRUE(db::execute_record(connection_, kInsertItem, sample_item()));
  // Reordered, renamed by alias, one extra column, most fields absent (they keep defaults).
  auto items = db::query_records<Item>(
      connection_, "SELECT 1 AS is_online, 'x' AS unrelated, size * 2 AS size, id FROM items");
  ASSERT_TRUE(items.has_value()) << items.error();
  ASSERT_EQ(items->size(), 1u);
  // The stored row has a note, a key and tags, but the query does not select them, so they stay at
  // their defaults here.
  Item expected;
  expected.id = "i1";
  expected.size = 2ull << 40;
  expected.is_online = true;
  EXPECT_EQ(items->front(), expected);
}

TEST_F(RecordRowsTest, StoredValuesThatDoNotFitAreErrorsNamingTheColumn) {
  // The queries select literals, so no stored row is needed. An integer is refused for the text
  // field note rather than converted, 'abc' has an odd number of digits, and the JSON text is 11
  // characters long, so column 11 is its closing brace.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SELECT 'many' AS size", "Invalid column type Text at index: 0, name: size"},
      {"SELECT NULL AS id", "Invalid column type Null at index: 0, name: id"},
      {"SELECT 5 AS note", "Invalid column type Integer at index: 0, name: note"},
      {"SELECT 'abc' AS key_hex", "Invalid hexadecimal text in column key_hex"},
      {"SELECT '{\"width\":1}' AS dimensions_json", "missing field `height` at line 1 column 11"},
      {"SELECT 'middle' AS shelf", "Invalid value 'middle' in column shelf"},
  };
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(sql);
    auto read = db::query_records<Item>(connection_, sql);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), message);
  }
}

TEST_F(RecordRowsTest, LenientFieldsKeepTheirValueWhenTheStoredOneDoesNotFit) {
  auto statement =
      connection_.prepare("SELECT 'i1' AS id, 'many' AS size, 'not json' AS dimensions_json");
  ASSERT_TRUE(statement.has_value());
  ASSERT_TRUE(statement->step().value_or(false));
  // These are field names, not column names: "dimensions" also covers the column dimensions_json.
  static constexpr std::string_view kLenient[] = {"size", "dimensions"};
  Item item;
  // Values other than the defaults tell a kept field from one that was reset to 0.
  item.size = 9;
  item.dimensions = {1, 1};
  ASSERT_TRUE(db::RowReader<Item>(*statement, kLenient).read_into(item));
  EXPECT_EQ(item.id, "i1");
  EXPECT_EQ(item.size, 9u);
  EXPECT_EQ(item.dimensions, (Dimensions{1, 1}));
}

TEST_F(RecordRowsTest, NamedParametersMustNameAFieldAndPositionalOnesAreTheCallers) {
  auto misspelt = db::execute_record(
      connection_, "INSERT INTO items (id, size) VALUES (:id, :sise)", sample_item());
  ASSERT_FALSE(misspelt.has_value());
  EXPECT_EQ(misspelt.error().message(), "SQL parameter :sise names no field of Item");

  // The id is the primary key, so this insert also shows that the misspelt one left no row i1
  // behind.
  ASSERT_TRUE(db::execute_record(connection_, kInsertItem, sample_item()));
  auto update = connection_.prepare("UPDATE items SET balance = ?1, size = :size WHERE id = :id");
  ASSERT_TRUE(update.has_value()) << update.error();
  Item changed = sample_item();
  changed.size = 5;
  auto bound = db::bind_record(*update, changed);
  ASSERT_TRUE(bound.has_value()) << bound.error();
  // bind_record leaves ?1 to the caller. The record still has balance -7, so the -1 read back
  // below can only come from this bind.
  ASSERT_TRUE(update->bind(1, std::int64_t{-1}));
  ASSERT_TRUE(update->run());
  EXPECT_EQ(stored("SELECT size || '|' || balance FROM items"), "5|-1");
}

// A field "nonce" and a field "nonce_hex" side by side: each column goes to its own field.
struct Sealed {
  std::vector<std::uint8_t> nonce;
  std::string nonce_hex;
};
VARMELLO_RECORD(Sealed, JREQ(nonce), JREQ(nonce_hex));

TEST_F(RecordRowsTest, TheExactNameWinsOverASuffixedOne) {
  // The suffixed column comes first, so taking columns in order would put '0a0b' into the wrong
  // field.
  auto sealed = db::query_record<Sealed>(connection_, "SELECT '0a0b' AS nonce_hex, 'ff' AS nonce");
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  ASSERT_TRUE(sealed->has_value());
  EXPECT_EQ((*sealed)->nonce_hex, "0a0b");
  EXPECT_EQ((*sealed)->nonce, std::vector<std::uint8_t>{0xff});  // bytes are hexadecimal text

  // Without a "nonce" column, "nonce_hex" still belongs to the field of that name alone.
  auto one = db::query_record<Sealed>(connection_, "SELECT '0a0b' AS nonce_hex");
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ((*one)->nonce_hex, "0a0b");
  EXPECT_TRUE((*one)->nonce.empty());

  // Binding: ":nonce_hex" is the text field's, ":nonce" the bytes' own.
  ASSERT_TRUE(connection_.execute_batch("CREATE TABLE sealed (nonce TEXT, nonce_hex TEXT)"));
  ASSERT_TRUE(db::execute_record(connection_, "INSERT INTO sealed VALUES (:nonce, :nonce_hex)",
                                 Sealed{{0x01, 0x02}, "text"}));
  // The bytes 0x01, 0x02 arrive as "0102", while the text field is stored as it is.
  EXPECT_EQ(stored("SELECT nonce || '|' || nonce_hex FROM sealed"), "0102|text");
}

}  // namespace
}  // namespace varmello::vault
