#pragma once
// A free-form JSON value that a record carries as it is (settings blobs, payloads, metadata).
// It holds its canonical compact text: object keys sorted, numbers and strings as the record
// writer writes them. Code that needs to look inside parses it with json_value_nlohmann.h.

#include <string>
#include <string_view>

namespace varmello::base::json {

class Value {
 public:
  Value() = default;  // null

  // Parses any JSON text into a Value; the failure is the reader's message.
  static bool parse(std::string_view text, Value& out, std::string* error = nullptr);

  // `text` must already be canonical JSON (as made by this class or by to_nlohmann's writer).
  static Value from_canonical_text(std::string text) {
    Value value;
    value.text_ = std::move(text);
    return value;
  }

  const std::string& text() const { return text_; }
  bool is_null() const { return text_ == "null"; }
  bool is_object() const { return !text_.empty() && text_.front() == '{'; }
  bool is_array() const { return !text_.empty() && text_.front() == '['; }
  bool is_string() const { return !text_.empty() && text_.front() == '"'; }

  // The value as the pretty writer lays it out on its own.
  std::string pretty_text() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::string text_ = "null";
};

}  // namespace varmello::base::json
