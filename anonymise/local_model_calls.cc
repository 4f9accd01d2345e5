/*
 * Sends a text or an image to a local model server and turns the JSON that comes back into
 * records. Each question follows the same path: check the input, build a body, post it, then parse
 * the string in the server's `response` member, which is itself JSON. An answer is therefore
 * parsed twice, first as the server's envelope and then as what the model wrote. Entity lists are
 * all or nothing, while image answers keep the members that fit. Failures come back as an empty
 * optional without a cause, and no state is kept between calls.
 */
#include "anonymise/local_model_calls.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "auth/http_client.h"
#include "base/encoding.h"
#include "base/json_bounded_parse.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "knowledge/local_model.h"

namespace varmello::anonymise {

namespace {

using vault::ExtractedEntityInput;
using Json = nlohmann::json;

constexpr std::size_t kNerExcerptCharacters = 4500;
constexpr std::string_view kEgressService = "palquinder_local_ai";
constexpr std::string_view kNerPrompt =
    "Extract personal & corporate identifying entities from this document as a strict JSON "
    "array `[ "
    R"({"name":"","title":"","company":"","email":"","phone":"","address":"","website":""})"
    " ]`. Reply ONLY with valid JSON array:\n\n";
constexpr std::string_view kVisionPrompt =
    "Describe this image concisely in Hungarian and English for search indexing, extract "
    "visible text (OCR), and list 4-8 descriptive tags. Respond strictly as JSON: "
    R"({"description":"...","tags":["..."],"ocr_text":"..."})";

// Counts code points, not bytes, so the cut does not split a letter such as "é". 4500 two-byte
// letters make an excerpt of 9000 bytes, and a shorter text is returned whole.
std::string excerpt(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < characters && at < text.size(); ++n) {
    (void)base::next_code_point(text, at);
  }
  return std::string(text.substr(0, at));
}

// Trailing slashes are dropped first, so a base address ending in "/" or "//" does not give a
// doubled slash in the path.
std::string generate_url(std::string_view base_url) {
  std::string url(base_url);
  while (url.ends_with('/')) url.pop_back();
  return url + "/api/generate";
}

// The `response` text of a successful generate answer.
std::optional<std::string> generate(std::string_view base_url, std::string body,
                                    std::string_view user_agent, std::chrono::seconds timeout) {
  // The server is on this machine and the text is not yet redacted: no proxy of the
  // environment is asked to carry it.
  const auth::HttpClient client =
      auth::build_client_inner(std::string(user_agent), timeout, auth::ProxyUse::none);
  auto answer = client.send_blocking(auth::HttpRequest{
      .method = "POST",
      .url = generate_url(base_url),
      .headers = {{.name = "Content-Type", .value = "application/json"}},
      .body = std::move(body),
      .service = std::string(kEgressService),
      // The text is not redacted yet: it goes to the server named here and nowhere else, and
      // an answer without end is not read into memory.
      .follow_redirects = false,
      .addresses = auth::AddressPolicy::private_only,
      .max_body_bytes = knowledge::kLocalModelAnswerMaxBytes,
  });
  // A request that got no answer and an answer with an error status are treated alike.
  if (!answer || !answer->success()) return std::nullopt;
  // A deeply nested answer would build a tree hundreds of times its size: it reads as none.
  const Json parsed = base::json::parse_bounded_tree(answer->body);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto found = parsed.find("response");
  if (found == parsed.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Takes either shape of a record. An array is read by position, so ["Anna","CEO"] fills the name
// and the title and leaves the other five fields empty; an object is read by key.
std::optional<ExtractedEntityInput> read_entity(const Json& value) {
  ExtractedEntityInput entity;
  // The two tables run in parallel: entry i of `kKeys` names the field at entry i of `fields`. A
  // change of order in one must be made in the other, and it also changes what array records mean.
  std::string* const fields[] = {&entity.name,  &entity.title,   &entity.company, &entity.email,
                                 &entity.phone, &entity.address, &entity.website};
  constexpr std::string_view kKeys[] = {"name",  "title",   "company", "email",
                                        "phone", "address", "website"};
  if (value.is_array()) {
    // This bound keeps the index below within the seven entries of `fields`.
    if (value.size() > 7) return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_string()) return std::nullopt;
      *fields[i] = value[i].get<std::string>();
    }
    return entity;
  }
  if (!value.is_object()) return std::nullopt;
  for (std::size_t i = 0; i < 7; ++i) {
    const auto found = value.find(std::string(kKeys[i]));
    if (found == value.end()) continue;
    // A missing key leaves its field empty, but a key that is present with null or a number
    // refuses the record.
    if (!found->is_string()) return std::nullopt;
    *fields[i] = found->get<std::string>();
  }
  return entity;
}

std::optional<std::vector<ExtractedEntityInput>> read_entities(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<ExtractedEntityInput> entities;
  for (const Json& element : value) {
    auto entity = read_entity(element);
    // One unreadable record discards the whole list, including the records already read. An empty
    // array is a valid list with no entities.
    if (!entity) return std::nullopt;
    entities.push_back(std::move(*entity));
  }
  return entities;
}

// Parses `text`; `duplicate_key` tells whether an object below the top level names a key twice
// (the JSON library keeps the last one silently, the record read refuses it).
Json parse_noting_duplicates(std::string_view text, bool& duplicate_key) {
  // One list of keys per object still open, the innermost last. The same key in two sibling
  // objects is therefore no duplicate.
  std::vector<std::vector<std::string>> keys;
  duplicate_key = false;
  const Json::parser_callback_t note = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    // Keys of a top-level object arrive at depth 1 and are not checked. In
    // [{"name":"a","name":"b"}] the keys arrive at depth 2, and the second one sets the flag.
    if (event == Json::parse_event_t::key && !keys.empty() && depth >= 2) {
      std::vector<std::string>& seen = keys.back();
      const std::string key = parsed.get<std::string>();
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate_key = true;
      seen.push_back(key);
    }
    // Returning false would make the parser drop the value; the callback only watches.
    return true;
  };
  // The depth is tested before the tree is built. The discarded value returned here looks the same
  // as a failed parse, which with exceptions turned off by the last argument below also gives one,
  // so the caller needs a single test.
  if (base::json::json_nesting_exceeds(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, note, false);
}

}  // namespace

std::string ner_request_body(std::string_view model, std::string_view text) {
  // The ordered variant keeps keys in the order of insertion, where the plain json type would sort
  // them by name.
  nlohmann::ordered_json body;
  body["format"] = "json";
  body["model"] = std::string(base::trim_white_space(model));
  body["prompt"] = std::string(kNerPrompt) + excerpt(text, kNerExcerptCharacters);
  body["stream"] = false;
  // Bytes that are not valid UTF-8 are written as the replacement character; with the default
  // handler dump would throw on them.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string vision_request_body(std::string_view model, std::string_view image_base64) {
  nlohmann::ordered_json body;
  body["model"] = std::string(base::trim_white_space(model));
  body["prompt"] = std::string(kVisionPrompt);
  body["images"] = nlohmann::ordered_json::array({std::string(image_base64)});
  body["stream"] = false;
  body["format"] = "json";
  return body.dump();
}

std::optional<std::vector<ExtractedEntityInput>> parse_model_entities(std::string_view response) {
  const std::string_view text = base::trim_white_space(response);
  bool duplicate = false;
  const Json parsed = parse_noting_duplicates(text, duplicate);
  // A repeated key refuses the answer even if it lies in a member that is not read afterwards.
  if (parsed.is_discarded() || duplicate) return std::nullopt;
  if (parsed.is_array()) return read_entities(parsed);
  if (!parsed.is_object()) return std::nullopt;
  const auto found = parsed.find("entities");
  if (found == parsed.end()) return std::nullopt;
  return read_entities(*found);
}

std::optional<std::vector<ExtractedEntityInput>> try_local_ollama_ner(std::string_view base_url,
                                                                      std::string_view model,
                                                                      std::string_view text) {
  if (base::trim_white_space(model).empty() || base::trim_white_space(text).empty()) {
    return std::nullopt;
  }
  auto response =
      generate(base_url, ner_request_body(model, text), "Quendrial-Palquinder-NER", kNerTimeout);
  if (!response) return std::nullopt;
  return parse_model_entities(*response);
}

std::optional<VisionAnswer> try_local_ollama_vision(const std::filesystem::path& image,
                                                    std::string_view model,
                                                    std::string_view base_url) {
  if (base::trim_white_space(model).empty()) return std::nullopt;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(image, error);
  // The error must be looked at together with the size, since a failed call has no usable size. A
  // file of exactly 16,777,216 bytes is still accepted.
  if (error || size > kVisionImageCap) return std::nullopt;
  // Only a regular file is read: a pipe put in the picture's place would hold the run.
  auto read = base::read_regular_file_prefix(image, static_cast<std::size_t>(size));
  // A file that became shorter after it was measured is refused, so a partial picture is not sent.
  if (!read || read->size() != size) return std::nullopt;
  const std::string& bytes = *read;
  // Base64 writes four characters for every three bytes, so a picture at the cap adds about 22.4
  // million characters to the body.
  auto response = generate(base_url, vision_request_body(model, base::base64_encode(bytes)),
                           "Quendrial-Palquinder-Vision", kVisionTimeout);
  if (!response) return std::nullopt;
  const Json inner = base::json::parse_bounded_tree(base::trim_white_space(*response));
  if (inner.is_discarded()) return std::nullopt;
  VisionAnswer answer;
  // Valid JSON that is not an object, such as [], gives an answer with empty fields, whereas text
  // that is not JSON gives none. Having a value therefore does not mean that there is a
  // description.
  if (!inner.is_object()) return answer;
  // Each member is optional, and one of the wrong type is passed over without losing the others.
  if (auto found = inner.find("description"); found != inner.end() && found->is_string()) {
    answer.description = found->get<std::string>();
  }
  if (auto found = inner.find("ocr_text"); found != inner.end() && found->is_string()) {
    answer.ocr_text = found->get<std::string>();
  }
  if (auto found = inner.find("tags"); found != inner.end() && found->is_array()) {
    for (const Json& tag : *found) {
      // Unlike an entity record, a bad tag costs only itself: ["cat", 5, "  "] gives the single
      // tag "cat".
      if (!tag.is_string()) continue;
      const std::string_view kept = base::trim_white_space(tag.get_ref<const std::string&>());
      // `kept` is a view into the parsed tree, so the tag is stored as a string of its own that
      // outlives it.
      if (!kept.empty()) answer.tags.emplace_back(kept);
    }
  }
  return answer;
}

}  // namespace varmello::anonymise
